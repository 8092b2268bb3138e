#pragma once

#include "image/PixelImage.h"
#include "numerics/Vector.h"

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

// The found object's outline: the training picture's border mapped into the scene, corner by
// corner (top left, top right, bottom right, bottom left), in scene pixel coordinates.
struct ObjectOutline {
    Vec2f corners[4];
};

// The outline's colour, its own beside the red crosses and the green match lines.
constexpr int kOutlineRed = 0;
constexpr int kOutlineGreen = 160;
constexpr int kOutlineBlue = 255;

// Draws outline's four sides, two pixels wide, into the scene part of a composed canvas (the
// left sceneWidth x sceneHeight pixels); what falls outside that part is cut off, and corners
// that are not finite draw nothing.
void DrawOutline(const ObjectOutline& outline, int sceneWidth, int sceneHeight,
                 CPixelImage* canvas);

}  // namespace SideBySide
