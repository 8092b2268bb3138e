#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The tests' one maker of BMP files, independent of the image library's writer so that a
// reader test does not check the reader against code of its own module. Every header field the
// readers look at can be set, including to values they must refuse.
namespace BmpBuilder {

struct Layout {
    int32_t width = 3;
    int32_t height = 2;  // negative: rows stored top-down
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint16_t reserved1 = 0;
    uint16_t reserved2 = 0;
    uint32_t infoHeaderBytes = 40;  // 40, or 124 as common tools write; bytes past 40 are 0x5A
    uint32_t paletteEntries = 256;  // at 8 bits
    size_t gapBytes = 0;            // bytes of 0xCD between the palette and the pixel data
    uint32_t dataOffset = 0;        // 0: where the pixel data really start
    bool writePixels = true;
    size_t cutBytes = 0;  // bytes cut off the end of the file
};

// Channel c of pixel (x, y): 0 red, 1 green, 2 blue, or the palette index (c = 0) at 8 bits.
using PixelValue = std::function<uint8_t(int x, int y, int c)>;

// The file: both headers (the file size field holds the real size), at 8 bits a palette that
// is unlike the identity (entry i is 255 - i, so a reader that applied it would show), the
// rows with padding bytes 0xEE and, at 32 bits, fourth bytes 0xAB.
std::vector<uint8_t> Build(const Layout& layout, const PixelValue& value);

// Writes bytes to path; false when that fails.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace BmpBuilder
