#include "app/match/SideBySide.h"

#include <algorithm>
#include <cstring>

namespace SideBySide {
namespace {

constexpr int kRgbBytes = 3;

// Copies every row of display into canvas starting at column left, row 0.
void Place(const CPixelImage* display, int left, CPixelImage* canvas) {
    size_t rowBytes = static_cast<size_t>(display->width) * kRgbBytes;
    for (int y = 0; y < display->height; y++) {
        std::memcpy(canvas->pixels + (static_cast<size_t>(y) * canvas->width + left) * kRgbBytes,
                    display->pixels + y * rowBytes, rowBytes);
    }
}

}  // namespace

void CanvasSize(const CPixelImage* sceneDisplay, const CPixelImage* trainingDisplay, int* width,
                int* height) {
    *width = sceneDisplay->width + trainingDisplay->width;
    *height = std::max(sceneDisplay->height, trainingDisplay->height);
}

bool Compose(const CPixelImage* sceneDisplay, const CPixelImage* trainingDisplay,
             CPixelImage* canvas) {
    int width = 0;
    int height = 0;
    CanvasSize(sceneDisplay, trainingDisplay, &width, &height);
    if (sceneDisplay->type != ImageType::RGB24 || trainingDisplay->type != ImageType::RGB24 ||
        sceneDisplay->pixels == nullptr || trainingDisplay->pixels == nullptr ||
        canvas->type != ImageType::RGB24 || canvas->pixels == nullptr || canvas->width != width ||
        canvas->height != height) {
        return false;
    }
    std::memset(canvas->pixels, 0, static_cast<size_t>(width) * height * kRgbBytes);
    Place(sceneDisplay, 0, canvas);
    Place(trainingDisplay, sceneDisplay->width, canvas);
    return true;
}

}  // namespace SideBySide
