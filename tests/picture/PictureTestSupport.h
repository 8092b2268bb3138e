#pragma once

#include "image/PixelImage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Helpers of the tests of picture files: fixtures written by the tests themselves.
namespace PictureTestSupport {

// A fresh empty folder under the test's temporary folder, removed with its content when the
// current test ends (or, outside a test, when the program ends).
std::string MakeTemporaryFolder();

// Writes bytes to path as they are; false when that fails.
bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> ReadBytes(const std::string& path);

// Writes a Gray8 or RGB24 image as a baseline JPEG of the given quality (1 to 100), without
// chroma subsampling, through libjpeg (on Windows through the Windows Imaging Component,
// whose encoder may subsample chroma all the same).
bool WriteJpeg(const std::string& path, const CPixelImage& image, int quality);

// The CRC-32 of PNG chunks (over a chunk's type and data) of count bytes.
uint32_t PngCrc(const unsigned char* bytes, size_t count);

// Writes an 8-bit RGBA PNG of width x height pixels from rgba (4 bytes a pixel, rows
// top-down), by hand: its image data in stored (uncompressed) deflate blocks, so that no
// library is needed on any platform.
bool WriteRgbaPng(const std::string& path, int width, int height, const unsigned char* rgba);

// Fills image (Gray8 or RGB24, already sized) with a reproducible pattern of rectangles on a
// mid-gray ground, from seed.
void FillBlocks(CPixelImage* image, unsigned seed);

}  // namespace PictureTestSupport
