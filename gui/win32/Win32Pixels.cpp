// Pixel work of the image panes in the layout of a 24-bit device-independent bitmap.
//
//   memory row 0        picture row height - 1       (bottom-up, positive biHeight)
//   ...
//   memory row h - 1    picture row 0
//   each row: B G R  B G R ... [padding to a multiple of 4 bytes]
//
// The outline frames the block x0..x1-1 by y0..y1-1 of the picture:
//
//        x0          x1-1
//   y0   ##############        rows y0 and y1-1, columns x0..x1-1 (when x0 < x1)
//        #            #        columns x0 and x1-1, rows y0+1..y1-1
//   y1-1 ##############

#include "gui/win32/Win32Widgets.h"
#include "image/PixelImage.h"

#include <algorithm>

namespace {

constexpr size_t kBytesPerPixel = 3;
// Rows of a device-independent bitmap start at multiples of 4 bytes.
constexpr size_t kRowAlignment = 4;

// Outline colour, pure blue, in blue, green, red byte order.
constexpr unsigned char kOutlineBlue = 255;
constexpr unsigned char kOutlineGreen = 0;
constexpr unsigned char kOutlineRed = 0;

}  // namespace

namespace Win32Pixels {

size_t Stride(int width) {
    const size_t rowBytes = kBytesPerPixel * static_cast<size_t>(std::max(width, 0));
    return (rowBytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

void ConvertToSection(const CPixelImage& image, unsigned char* buffer) {
    const int width = image.width;
    const int height = image.height;
    const size_t stride = Stride(width);
    const size_t planeSize = static_cast<size_t>(width) * static_cast<size_t>(height);
    const unsigned char* pixels = image.pixels;
    for (int r = 0; r < height; ++r) {
        unsigned char* row = buffer + static_cast<size_t>(height - 1 - r) * stride;
        const size_t rowStart = static_cast<size_t>(r) * static_cast<size_t>(width);
        switch (image.type) {
            case ImageType::Gray8:
                for (int c = 0; c < width; ++c) {
                    const unsigned char gray = pixels[rowStart + c];
                    row[3 * c] = gray;
                    row[3 * c + 1] = gray;
                    row[3 * c + 2] = gray;
                }
                break;
            case ImageType::RGB24: {
                const unsigned char* source = pixels + kBytesPerPixel * rowStart;
                for (int c = 0; c < width; ++c) {
                    row[3 * c] = source[3 * c + 2];
                    row[3 * c + 1] = source[3 * c + 1];
                    row[3 * c + 2] = source[3 * c];
                }
                break;
            }
            case ImageType::RGB24Planar: {
                const unsigned char* red = pixels + rowStart;
                const unsigned char* green = red + planeSize;
                const unsigned char* blue = green + planeSize;
                for (int c = 0; c < width; ++c) {
                    row[3 * c] = blue[c];
                    row[3 * c + 1] = green[c];
                    row[3 * c + 2] = red[c];
                }
                break;
            }
        }
    }
}

void DrawSelectionOutline(unsigned char* buffer, int width, int height, int startX, int startY,
                          int currentX, int currentY) {
    const size_t stride = Stride(width);
    const int x0 = std::min(startX, currentX);
    const int y0 = std::min(startY, currentY);
    const int x1 = std::min(std::max(startX, currentX), width - 1);
    const int y1 = std::min(std::max(startY, currentY), height - 1);
    auto put = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        unsigned char* pixel =
            buffer + static_cast<size_t>(height - 1 - y) * stride + kBytesPerPixel * x;
        pixel[0] = kOutlineBlue;
        pixel[1] = kOutlineGreen;
        pixel[2] = kOutlineRed;
    };
    if (x0 < x1) {
        for (int x = x0; x < x1; ++x) {
            put(x, y0);
            put(x, y1 - 1);
        }
    }
    for (int y = y0 + 1; y <= y1 - 1; ++y) {
        put(x0, y);
        put(x1 - 1, y);
    }
}

}  // namespace Win32Pixels
