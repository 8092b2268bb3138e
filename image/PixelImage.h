#pragma once

#include <cstddef>

// The one image type of the system: width x height pixels, 8 bits per channel, rows top-down
// without padding, in one of three layouts.

enum class ImageType : int {
    Gray8 = 0,        // one byte per pixel, pixel (x, y) at y * width + x
    RGB24 = 1,        // interleaved R, G, B at 3 * (y * width + x)
    RGB24Planar = 2,  // three whole planes: all R bytes, then all G, then all B
};

class CPixelImage {
public:
    // 0 x 0 Gray8 image without a buffer.
    CPixelImage();
    // Sets the size and type; unless headerOnly, allocates an uninitialised owned buffer of
    // width * height * bytesPerPixel bytes of pixels (PixelBuffer::Allocate). Negative sizes
    // are treated as 0.
    CPixelImage(int width, int height, ImageType type, bool headerOnly = false);
    // FreePixels().
    ~CPixelImage();

    // Images are never copied by value; pixels move through the ImageProcessor operations.
    CPixelImage(const CPixelImage&) = delete;
    CPixelImage& operator=(const CPixelImage&) = delete;

    // Releases an owned buffer, then leaves pixels null and ownsPixels false. Width, height
    // and type stay.
    void FreePixels();

    // True when width, height and type are equal (bytesPerPixel is not compared).
    bool IsCompatible(const CPixelImage* other) const;

    // Reads a BMP (".bmp", ".BMP") or PGM/PPM (".pgm", ".PGM", ".ppm", ".PPM") file, chosen by
    // the first occurrence of the extension ending the name. Replaces size, type and buffer;
    // false on any failure, without a message. An unknown extension leaves the image as it is.
    bool LoadFromFile(const char* fileName);
    // Uncompressed BMP with 8 (palette indices as gray, Gray8), 24 or 32 bits per pixel
    // (RGB24), the pixel data read from the file header's data offset. Drops the current
    // buffer first; false (no buffer afterwards) for anything but a regular file, a short or
    // rejected header, an information header under 40 bytes, a width that is not positive, a
    // height of 0, a data offset inside the headers or beyond the file, a buffer above
    // 256 MiB or short pixel data. Width, height and type may hold header values after a
    // failure.
    bool LoadBMP(const char* fileName);
    // Binary PGM (P5, Gray8) or PPM (P6, RGB24) with maximum value 255. Drops the current buffer
    // first; false (no buffer afterwards) for anything but a regular file, another magic or
    // maximum value, a header that ends early, an empty or over-long (16 characters or more)
    // token, a width or height that is not positive, a buffer above 256 MiB or short pixel
    // data.
    bool LoadPNM(const char* fileName);

    int width;
    int height;
    int bytesPerPixel;      // 1 for Gray8, 3 for the colour types
    unsigned char* pixels;  // the pixel buffer, or null
    ImageType type;
    bool ownsPixels;  // the image allocated pixels and releases them
};

// Owned pixel buffers. Each has one byte more than its pixels need, never read or written by
// this system: images are handed as they are to the optional accelerator library, which was
// built against buffers of that size. Builds with AddressSanitizer mark the spare byte as
// unaddressable, so an operation that runs one byte past the pixels is still reported.
namespace PixelBuffer {

// An uninitialised buffer of pixelBytes + 1 bytes, to be released with delete[].
unsigned char* Allocate(size_t pixelBytes);

}  // namespace PixelBuffer
