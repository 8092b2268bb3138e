#pragma once

// Painting into a CPixelImage of any of the three layouts. Positions are pixel coordinates,
// x to the right and y downward from the top-left pixel (0, 0); colours are r, g, b in 0..255
// (each stored as its low byte). Every function works pixel by pixel through SetPixel or
// BlendPixel, which silently discard pixels outside the image, and nothing is allocated. Thin
// lines alone take a shortcut with the same pixels: they leave out the steps whose position
// along the longer axis lies outside the image, and write RGB24 pixels directly.

#include "image/PixelImage.h"
#include "numerics/Vector.h"

namespace Drawing {

// Sets pixel (x, y) to (r, g, b); a Gray8 pixel becomes (r + 2g + b) >> 2.
void SetPixel(CPixelImage* image, int x, int y, int r, int g, int b);

// Blends (r, g, b) over pixel (x, y) with weight alpha (0..1): new = alpha * colour +
// (1 - alpha) * old, truncated; a Gray8 colour is (r + 2g + b + 1) >> 2.
void BlendPixel(CPixelImage* image, int x, int y, int r, int g, int b, float alpha);

// Sets the pixel nearest to p.
void DrawPoint(CPixelImage* image, const Vec2f& p, int r, int g, int b);

// A '+' centred on the pixel nearest to p, each arm size / 2 pixels long, truncated toward
// zero (size 5 and size 4 both give arms of 2 pixels; sizes -1 to 1 give the centre pixel
// alone; a size below -1 draws nothing).
void DrawCross(CPixelImage* image, const Vec2f& p, int size, int r, int g, int b);

// A line from p1 to p2 including both end pixels, stepped along its longer axis: one pixel
// per step for thickness 1, otherwise a filled disc of diameter thickness per step.
void DrawLine(CPixelImage* image, const Vec2f& p1, const Vec2f& p2, int r, int g, int b,
              int thickness);

// A circle of radius pixels around centre: filled for thickness -1, a one-pixel outline for 1,
// otherwise a ring of that thickness; antialiased blends the edge pixels by coverage.
void DrawCircle(CPixelImage* image, const Vec2f& centre, float radius, int r, int g, int b,
                int thickness, bool antialiased);
void DrawCircle(CPixelImage* image, float centreX, float centreY, float radius, int r, int g, int b,
                int thickness, bool antialiased);

}  // namespace Drawing
