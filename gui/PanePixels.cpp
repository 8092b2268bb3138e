// Conversion into pane buffers and the selection outline, for any PanePixelLayout. The
// conversion runs twice per frame in the demo: the layout is looked at once per row, the
// pixel loops are written per pixel size.

#include "gui/PanePixels.h"

#include "image/PixelImage.h"

#include <algorithm>

namespace {

constexpr unsigned char kOpaque = 0xff;

// Outline colour, pure blue.
constexpr unsigned char kOutlineBlue = 255;
constexpr unsigned char kOutlineGreen = 0;
constexpr unsigned char kOutlineRed = 0;

// The start of picture row y in buffer.
unsigned char* RowStart(unsigned char* buffer, const PanePixelLayout& layout, int height, int y) {
    // With bottomUp and a height of 4, picture row 0 lies in memory row 3, so it starts 3 x stride
    // bytes in. The product is formed in size_t, which keeps large buffers from overflowing int.
    const int memoryRow = layout.bottomUp ? height - 1 - y : y;
    return buffer + static_cast<size_t>(memoryRow) * layout.stride;
}

template <int kBytesPerPixel>
void PutPixel(unsigned char* pixel, unsigned char red, unsigned char green, unsigned char blue) {
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
    // In a 3-byte layout pixel[3] is already the blue byte of the next pixel, or lies past the
    // last pixel of the row, so it must stay untouched. The test is on a template argument and so
    // is constant within each pixel loop.
    if (kBytesPerPixel == 4) {
        pixel[3] = kOpaque;
    }
}

template <int kBytesPerPixel>
void ConvertRow(const CPixelImage& image, int y, unsigned char* row) {
    const int width = image.width;
    // Counted in pixels, not bytes: source rows follow each other without padding, unlike the rows
    // of the pane buffer.
    const size_t rowStart = static_cast<size_t>(y) * static_cast<size_t>(width);
    const unsigned char* pixels = image.pixels;
    switch (image.type) {
        case ImageType::Gray8:
            for (int x = 0; x < width; ++x) {
                const unsigned char gray = pixels[rowStart + x];
                PutPixel<kBytesPerPixel>(row + kBytesPerPixel * x, gray, gray, gray);
            }
            break;
        case ImageType::RGB24: {
            const unsigned char* source = pixels + 3 * rowStart;
            for (int x = 0; x < width; ++x) {
                PutPixel<kBytesPerPixel>(row + kBytesPerPixel * x, source[3 * x], source[3 * x + 1],
                                         source[3 * x + 2]);
            }
            break;
        }
        case ImageType::RGB24Planar: {
            // The planes lie one after the other, so the same pixel is planeSize bytes further on
            // in the next one. In a 4 x 3 image, row 1 starts at byte 4 for red, 16 for green and
            // 28 for blue.
            const size_t planeSize = static_cast<size_t>(width) * static_cast<size_t>(image.height);
            const unsigned char* red = pixels + rowStart;
            const unsigned char* green = red + planeSize;
            const unsigned char* blue = green + planeSize;
            for (int x = 0; x < width; ++x) {
                PutPixel<kBytesPerPixel>(row + kBytesPerPixel * x, red[x], green[x], blue[x]);
            }
            break;
        }
    }
}

}  // namespace

namespace PanePixels {

size_t AlignedStride(int width, int bytesPerPixel, size_t alignment) {
    const size_t rowBytes =
        static_cast<size_t>(bytesPerPixel) * static_cast<size_t>(std::max(width, 0));
    // Integer division drops the remainder after alignment - 1 is added: 5 pixels of 3 bytes with
    // alignment 4 give 15 + 3 = 18, 18 / 4 = 4, and a stride of 16.
    return (rowBytes + alignment - 1) / alignment * alignment;
}

void ConvertImage(const CPixelImage& image, const PanePixelLayout& layout, unsigned char* buffer) {
    for (int y = 0; y < image.height; ++y) {
        unsigned char* row = RowStart(buffer, layout, image.height, y);
        if (layout.bytesPerPixel == 4) {
            ConvertRow<4>(image, y, row);
        } else {
            ConvertRow<3>(image, y, row);
        }
    }
}

void DrawSelectionOutline(unsigned char* buffer, const PanePixelLayout& layout, int width,
                          int height, int startX, int startY, int currentX, int currentY) {
    const int x0 = std::min(startX, currentX);
    const int y0 = std::min(startY, currentY);
    // Only the larger coordinates are clamped; a negative x0 or y0 is left to put, which skips
    // what falls outside. In a picture 100 wide, a drag from 10 to 120 gives x1 = 99, so the right
    // edge is drawn in column 98.
    const int x1 = std::min(std::max(startX, currentX), width - 1);
    const int y1 = std::min(std::max(startY, currentY), height - 1);
    auto put = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        unsigned char* pixel = RowStart(buffer, layout, height, y) +
                               static_cast<size_t>(layout.bytesPerPixel) * static_cast<size_t>(x);
        pixel[0] = kOutlineBlue;
        pixel[1] = kOutlineGreen;
        pixel[2] = kOutlineRed;
        if (layout.bytesPerPixel == 4) pixel[3] = kOpaque;
    };
    if (x0 < x1) {
        for (int x = x0; x < x1; ++x) {
            put(x, y0);
            put(x, y1 - 1);
        }
    }
    // The top row is already drawn, so the sides start one below it. With y0 = 2 and y1 = 6 they
    // cover rows 3 to 5, and the bottom corners are simply written again in the same colour.
    for (int y = y0 + 1; y <= y1 - 1; ++y) {
        put(x0, y);
        put(x1 - 1, y);
    }
}

}  // namespace PanePixels
