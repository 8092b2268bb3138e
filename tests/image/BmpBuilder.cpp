/*
 * Assembles a BMP in memory from front to back: headers, palette, gap, then rows sampled through
 * the caller's callback. Header fields are patched at absolute offsets, so the data offset waits
 * until palette and gap are in place, and the file size comes last, after any cut.
 */
#include "tests/image/BmpBuilder.h"

#include <algorithm>
#include <fstream>

namespace BmpBuilder {
namespace {

void PutU16(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    (*b)[at] = static_cast<uint8_t>(v);
    (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> Build(const Layout& layout, const PixelValue& value) {
    // At least 54 bytes, so the fixed offsets below exist even for a smaller infoHeaderBytes; 124
    // gives 138 bytes.
    std::vector<uint8_t> b(14 + std::max<uint32_t>(layout.infoHeaderBytes, 40), 0x5A);
    std::fill(b.begin(), b.begin() + 54, 0);
    b[0] = 'B';
    b[1] = 'M';
    PutU16(&b, 6, layout.reserved1);
    PutU16(&b, 8, layout.reserved2);
    PutU32(&b, 14, layout.infoHeaderBytes);
    PutU32(&b, 18, static_cast<uint32_t>(layout.width));
    PutU32(&b, 22, static_cast<uint32_t>(layout.height));
    PutU16(&b, 26, 1);
    PutU16(&b, 28, layout.bitCount);
    PutU32(&b, 30, layout.compression);
    if (layout.bitCount == 8) {
        // Zero colours used means the full 256 at 8 bits.
        PutU32(&b, 46, layout.paletteEntries == 256 ? 0 : layout.paletteEntries);
        for (uint32_t i = 0; i < layout.paletteEntries; ++i) {
            const uint8_t entry = static_cast<uint8_t>(255 - i);
            b.insert(b.end(), {entry, 0, entry, 0});
        }
    }
    b.insert(b.end(), layout.gapBytes, 0xCD);
    // The size is now where pixels start, such as 14 + 40 + 1024 = 1078 with a full palette and no
    // gap.
    PutU32(&b, 10, layout.dataOffset != 0 ? layout.dataOffset : static_cast<uint32_t>(b.size()));
    if (layout.writePixels) {
        const int rows = layout.height < 0 ? -layout.height : layout.height;
        const int fileBpp = layout.bitCount / 8;
        // Width 3 at 24 bits: 9 bytes, 3 of padding. The outer remainder turns 4 into 0 for
        // aligned rows.
        const int padding = (4 - (layout.width * fileBpp) % 4) % 4;
        for (int i = 0; i < rows; ++i) {
            const int y = layout.height < 0 ? i : rows - 1 - i;
            for (int x = 0; x < layout.width; ++x) {
                if (fileBpp == 1) {
                    b.push_back(value(x, y, 0));
                } else {
                    b.insert(b.end(), {value(x, y, 2), value(x, y, 1), value(x, y, 0)});
                    if (fileBpp == 4) b.push_back(0xAB);
                }
            }
            for (int p = 0; p < padding; ++p) b.push_back(0xEE);
        }
    }
    // The limit keeps the subtraction from wrapping; an oversized cut leaves an empty file.
    b.resize(b.size() - std::min(layout.cutBytes, b.size()));
    if (b.size() >= 6) PutU32(&b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace BmpBuilder
