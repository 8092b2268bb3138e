#pragma once

#include <cstdio>
#include <vector>

class CPixelImage;

// The one BMP writer: uncompressed files of every form CPixelImage::LoadBMP reads.
namespace BmpWriter {

struct Format {
    int bitsPerPixel = 24;  // 8 (Gray8 images only), 24 or 32
    bool topDown = false;   // rows stored top-down, marked by a negative height
};

// The file of image as bytes: a 14-byte file header, a 40-byte information header (72 dots
// per inch), for 8 bits a palette of 256 grays (index i is gray i), then the rows, each padded
// with zero bytes to a multiple of 4, bottom-up unless format.topDown. A Gray8 image gives its
// gray value in every colour channel at 24 and 32 bits; the fourth byte of a 32-bit pixel is
// 0. False, with bytes emptied, for an image without pixels or a positive size, for another
// bit count, or for 8 bits from a colour image.
bool Encode(const CPixelImage* image, const Format& format, std::vector<unsigned char>* bytes);

// Encode's bytes written to the open file from its current position, one row at a time (no
// copy of the whole file is made). False when Encode refuses (nothing written then) or a
// write fails.
bool Write(std::FILE* file, const CPixelImage* image, const Format& format);

// Encode's bytes written to fileName (created or replaced), as Write does. False when Encode
// refuses (no file is created then) or the file cannot be written completely.
bool Save(const char* fileName, const CPixelImage* image, const Format& format = Format());

}  // namespace BmpWriter
