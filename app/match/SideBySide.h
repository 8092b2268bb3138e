#pragma once

#include "image/PixelImage.h"

// The picture the demo's window shows in its two panes, as one image: the scene display at
// the left, the training display directly right of it, each at its own size, both aligned at
// the top. Where the shorter of the two ends, the canvas is black.
namespace SideBySide {

// Width and height of the canvas for the two displays: the sum of the widths and the larger
// height.
void CanvasSize(const CPixelImage* sceneDisplay, const CPixelImage* trainingDisplay, int* width,
                int* height);

// Copies both RGB24 displays into canvas, an RGB24 image of CanvasSize. Returns false, and
// leaves canvas unchanged, when a display is not RGB24 or the canvas does not have that size
// and type.
bool Compose(const CPixelImage* sceneDisplay, const CPixelImage* trainingDisplay,
             CPixelImage* canvas);

}  // namespace SideBySide
