/*
 * Writes an image as an uncompressed BMP of 8, 24 or 32 bits per pixel, into memory or into a
 * file. Head is the gate for every route: it checks image and format and builds the header bytes,
 * and FileRow, which checks nothing itself, may run only after it has succeeded. Encode gathers
 * all rows in one vector, while Write sends them out one at a time and Save wraps Write with
 * opening and closing the file.
 */
#include "image/BmpWriter.h"

#include "image/PixelImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace BmpWriter {
namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kPaletteEntries = 256;
constexpr uint32_t kPaletteEntryBytes = 4;  // blue, green, red, unused
constexpr uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch
constexpr uint32_t kRowAlignment = 4;
// Files above this size cannot state it in their 32-bit size field.
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFu;

// Appends the count lowest bytes of value, least significant first: 40 with count 4 becomes 28 00
// 00 00 in hexadecimal.
void PutLittleEndian(std::vector<unsigned char>* bytes, uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes->push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Red, green and blue of pixel (x, y) of a Gray8, RGB24 or RGB24Planar image.
void PixelRgb(const CPixelImage* image, size_t x, size_t y, unsigned char rgb[3]) {
    const size_t index = y * static_cast<size_t>(image->width) + x;
    switch (image->type) {
        case ImageType::Gray8:
            rgb[0] = rgb[1] = rgb[2] = image->pixels[index];
            break;
        case ImageType::RGB24:
            for (int c = 0; c < 3; ++c) rgb[c] = image->pixels[3 * index + c];
            break;
        // The planes follow each other whole, red, green, blue. In a 4 x 2 image a plane has 8
        // bytes, so pixel 5 has its red at 5, green at 13 and blue at 21.
        case ImageType::RGB24Planar: {
            const size_t plane = static_cast<size_t>(image->width) * image->height;
            for (int c = 0; c < 3; ++c) rgb[c] = image->pixels[c * plane + index];
            break;
        }
    }
}

// Lets the unique_ptr in Save close the file if Write leaves by an exception, such as a failed
// allocation of its row buffer.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The headers (and the palette) of image's file in *head, and the padded bytes of one row in
// *rowBytes. False for what Encode refuses.
bool Head(const CPixelImage* image, const Format& format, std::vector<unsigned char>* head,
          uint64_t* rowBytes) {
    const int bits = format.bitsPerPixel;
    if (image->pixels == nullptr || image->width <= 0 || image->height <= 0) return false;
    if (bits != 8 && bits != 24 && bits != 32) return false;
    // FileRow copies 8-bit pixels straight through as palette indices, which is right only for one
    // gray byte per pixel.
    if (bits == 8 && image->type != ImageType::Gray8) return false;

    // Rounds the row up to a multiple of 4 bytes: width 5 at 24 bits is 15 bytes, (15 + 3) / 4 * 4
    // = 16.
    const uint64_t fileBytesPerPixel = static_cast<uint64_t>(bits) / 8;
    *rowBytes = (static_cast<uint64_t>(image->width) * fileBytesPerPixel + kRowAlignment - 1) /
                kRowAlignment * kRowAlignment;
    // In 64 bits even the largest int width and height at 4 bytes per pixel do not wrap, so the
    // size test below sees the true total.
    const uint64_t dataBytes = *rowBytes * static_cast<uint64_t>(image->height);
    const uint32_t paletteBytes = bits == 8 ? kPaletteEntries * kPaletteEntryBytes : 0;
    // 54 without a palette, 54 + 1024 = 1078 with one.
    const uint64_t dataOffset = kFileHeaderBytes + kInfoHeaderBytes + paletteBytes;
    if (dataOffset + dataBytes > kMaxFileBytes) return false;

    head->clear();
    head->reserve(static_cast<size_t>(dataOffset));
    head->push_back('B');
    head->push_back('M');
    PutLittleEndian(head, static_cast<uint32_t>(dataOffset + dataBytes), 4);
    PutLittleEndian(head, 0, 4);  // two reserved 16-bit fields
    PutLittleEndian(head, static_cast<uint32_t>(dataOffset), 4);
    PutLittleEndian(head, kInfoHeaderBytes, 4);
    PutLittleEndian(head, static_cast<uint32_t>(image->width), 4);
    // A negative height marks rows stored top-down, and FileRow orders the rows by the same flag.
    // Negating cannot overflow, as height is positive here.
    const int32_t height = format.topDown ? -image->height : image->height;
    PutLittleEndian(head, static_cast<uint32_t>(height), 4);
    PutLittleEndian(head, 1, 2);  // planes
    PutLittleEndian(head, static_cast<uint32_t>(bits), 2);
    PutLittleEndian(head, 0, 4);  // no compression
    PutLittleEndian(head, static_cast<uint32_t>(dataBytes), 4);
    PutLittleEndian(head, kPixelsPerMetre, 4);
    PutLittleEndian(head, kPixelsPerMetre, 4);
    PutLittleEndian(head, 0, 4);  // colours used: all of the palette
    PutLittleEndian(head, 0, 4);  // important colours: all
    // Entry i is the gray value i, so gray pixels serve as indices unchanged. Runs zero times for
    // 24 and 32 bits.
    for (uint32_t i = 0; i < paletteBytes / kPaletteEntryBytes; ++i) {
        const unsigned char gray = static_cast<unsigned char>(i);
        head->insert(head->end(), {gray, gray, gray, 0});
    }
    return true;
}

// The i-th row of the file (bottom-up unless format.topDown) into row, rowBytes bytes with
// the padding zero.
void FileRow(const CPixelImage* image, const Format& format, size_t i, unsigned char* row) {
    const int bits = format.bitsPerPixel;
    const size_t width = static_cast<size_t>(image->width);
    const size_t rows = static_cast<size_t>(image->height);
    // Bottom-up, file row 0 of a 3-row image is picture row 2.
    const size_t y = format.topDown ? i : rows - 1 - i;
    unsigned char* out = row;
    for (size_t x = 0; x < width; ++x) {
        if (bits == 8) {
            *out++ = image->pixels[y * width + x];
            continue;
        }
        // Pixels arrive as red, green, blue and are stored in reverse order; at 32 bits a zero
        // fourth byte follows.
        unsigned char rgb[3] = {0, 0, 0};
        PixelRgb(image, x, y, rgb);
        *out++ = rgb[2];
        *out++ = rgb[1];
        *out++ = rgb[0];
        if (bits == 32) *out++ = 0;
    }
}

}  // namespace

// bytes is emptied first, so a refused image leaves it empty rather than with old content.
bool Encode(const CPixelImage* image, const Format& format, std::vector<unsigned char>* bytes) {
    bytes->clear();
    std::vector<unsigned char> head;
    uint64_t rowBytes = 0;
    if (!Head(image, format, &head, &rowBytes)) return false;
    const size_t rows = static_cast<size_t>(image->height);
    // The zero fill supplies the row padding, which FileRow does not write.
    bytes->assign(head.size() + static_cast<size_t>(rowBytes) * rows, 0);
    std::copy(head.begin(), head.end(), bytes->begin());
    for (size_t i = 0; i < rows; ++i) {
        FileRow(image, format, i, bytes->data() + head.size() + i * static_cast<size_t>(rowBytes));
    }
    return true;
}

// A refused image writes nothing, but a failed fwrite leaves the part already written in the file.
// The file stays open for the caller.
bool Write(std::FILE* file, const CPixelImage* image, const Format& format) {
    std::vector<unsigned char> head;
    uint64_t rowBytes = 0;
    if (!Head(image, format, &head, &rowBytes)) return false;
    if (std::fwrite(head.data(), 1, head.size(), file) != head.size()) return false;
    // One buffer serves all rows: each overwrites the same pixel bytes, so the zero padding at the
    // end survives.
    std::vector<unsigned char> row(static_cast<size_t>(rowBytes), 0);
    for (size_t i = 0; i < static_cast<size_t>(image->height); ++i) {
        FileRow(image, format, i, row.data());
        if (std::fwrite(row.data(), 1, row.size(), file) != row.size()) return false;
    }
    return true;
}

bool Save(const char* fileName, const CPixelImage* image, const Format& format) {
    std::vector<unsigned char> head;
    uint64_t rowBytes = 0;
    // Checked before fopen, because mode "wb" would empty an existing file even for an image that
    // is then refused. Write builds the header again for itself.
    if (!Head(image, format, &head, &rowBytes)) return false;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName, "wb"));
    if (!file) return false;
    const bool written = Write(file.get(), image, format);
    // Buffered data may reach the disk only at closing, so a failed fclose counts as a failed
    // save. It stands first in the condition so that the file is closed even when Write failed,
    // and release keeps FileCloser from closing it twice.
    return std::fclose(file.release()) == 0 && written;
}

}  // namespace BmpWriter
