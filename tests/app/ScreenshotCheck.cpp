// harrissift-screenshot-check SCREENSHOT.ppm LEFT TOP WIDTH HEIGHT FRAME_WIDTH
//
// Checks a screenshot of the running demo: the window's client area at (LEFT, TOP), WIDTH x
// HEIGHT, must be 2 * FRAME_WIDTH wide, and below the 100-pixel control strip both panes must
// show red feature crosses and the left pane green match lines. Prints the counts; exit code
// 0 when the picture passes, 1 when it does not, 2 on bad arguments or an unreadable file.

#include "image/PixelImage.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kControlAreaHeight = 100;
// A cross of size 5 has about 20 pixels; the samples give hundreds of features.
constexpr int kMinRedPixels = 200;
// A single match line across a pane already has more pixels than this.
constexpr int kMinGreenPixels = 100;

int CountColour(const CPixelImage& image, int left, int top, int right, int bottom, unsigned char r,
                unsigned char g, unsigned char b) {
    int count = 0;
    for (int y = top; y < bottom; y++) {
        for (int x = left; x < right; x++) {
            const unsigned char* p = image.pixels + 3 * (y * image.width + x);
            if (p[0] == r && p[1] == g && p[2] == b) count++;
        }
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s SCREENSHOT.ppm LEFT TOP WIDTH HEIGHT FRAME_WIDTH\n",
                     argv[0]);
        return 2;
    }
    CPixelImage shot;
    if (!shot.LoadFromFile(argv[1]) || shot.type != ImageType::RGB24) {
        std::fprintf(stderr, "cannot read %s as a colour PPM\n", argv[1]);
        return 2;
    }
    const int left = std::atoi(argv[2]);
    const int top = std::atoi(argv[3]);
    const int width = std::atoi(argv[4]);
    const int height = std::atoi(argv[5]);
    const int frameWidth = std::atoi(argv[6]);
    if (left < 0 || top < 0 || left + width > shot.width || top + height > shot.height ||
        height <= kControlAreaHeight) {
        std::fprintf(stderr, "window %dx%d at (%d, %d) outside the %dx%d screenshot\n", width,
                     height, left, top, shot.width, shot.height);
        return 1;
    }
    bool ok = true;
    if (width != 2 * frameWidth) {
        std::printf("window width %d, expected %d\n", width, 2 * frameWidth);
        ok = false;
    }
    const int paneTop = top + kControlAreaHeight;
    const int paneBottom = top + height;
    const int middle = left + frameWidth;
    const int leftRed = CountColour(shot, left, paneTop, middle, paneBottom, 255, 0, 0);
    const int leftGreen = CountColour(shot, left, paneTop, middle, paneBottom, 0, 255, 0);
    const int rightRed = CountColour(shot, middle, paneTop, left + width, paneBottom, 255, 0, 0);
    const int rightGreen = CountColour(shot, middle, paneTop, left + width, paneBottom, 0, 255, 0);
    std::printf("left pane: %d red, %d green; right pane: %d red, %d green\n", leftRed, leftGreen,
                rightRed, rightGreen);
    if (leftRed < kMinRedPixels || rightRed < kMinRedPixels || leftGreen < kMinGreenPixels) {
        ok = false;
    }
    return ok ? 0 : 1;
}
