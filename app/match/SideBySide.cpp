/*
 * Builds one RGB24 picture from two displays and draws a four-sided outline over its scene part.
 * The caller takes the dimensions from CanvasSize, provides a canvas of that size, fills it with
 * Compose and only then calls DrawOutline, because Compose clears the canvas first. DrawOutline
 * clips each side to the scene, walks along it and leaves the final bounds check to SetPixel. No
 * state is kept between calls.
 */
#include "app/match/SideBySide.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SideBySide {
namespace {

constexpr int kRgbBytes = 3;

// Copies every row of display into canvas starting at column left, row 0.
void Place(const CPixelImage* display, int left, CPixelImage* canvas) {
    size_t rowBytes = static_cast<size_t>(display->width) * kRgbBytes;
    for (int y = 0; y < display->height; y++) {
        // Canvas rows are longer than display rows, so each row is copied separately. With a
        // canvas 500 wide and left 300, row 2 starts at byte (2 * 500 + 300) * 3 = 3900.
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
    // Place checks no bounds itself; the exact size match here keeps its copies inside the canvas.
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

namespace {

// The part of the segment from a to b inside [0, right] x [0, bottom] (Liang-Barsky), as
// parameters t0 <= t1 of a + t (b - a); false when none of it is inside.
bool ClipSegment(double ax, double ay, double bx, double by, double right, double bottom,
                 double* t0, double* t1) {
    const double dx = bx - ax;
    const double dy = by - ay;
    const double p[4] = {-dx, dx, -dy, dy};
    // A point at t is inside edge k (left, right, top, bottom) while t * p[k] <= q[k].
    const double q[4] = {ax, right - ax, ay, bottom - ay};
    *t0 = 0.0;
    *t1 = 1.0;
    for (int k = 0; k < 4; k++) {
        // Parallel to this edge: the segment is either wholly outside it or not limited by it, and
        // dividing by zero is avoided.
        if (p[k] == 0.0) {
            if (q[k] < 0.0) return false;
            continue;
        }
        const double t = q[k] / p[k];
        // Negative p enters through the edge, positive p leaves. From x = -10 to 30 with right =
        // 19, t0 becomes 10/40 = 0.25 and t1 29/40 = 0.725.
        if (p[k] < 0.0) {
            *t0 = std::max(*t0, t);
        } else {
            *t1 = std::min(*t1, t);
        }
        if (*t0 > *t1) return false;
    }
    return true;
}

void SetPixel(CPixelImage* canvas, int x, int y, int sceneWidth, int sceneHeight) {
    // The x + 1 and y + 1 neighbours can fall one past the scene; unchecked, they would colour the
    // training picture or overrun the canvas.
    if (x < 0 || y < 0 || x >= sceneWidth || y >= sceneHeight) return;
    unsigned char* pixel =
        canvas->pixels + (static_cast<size_t>(y) * canvas->width + x) * kRgbBytes;
    pixel[0] = static_cast<unsigned char>(kOutlineRed);
    pixel[1] = static_cast<unsigned char>(kOutlineGreen);
    pixel[2] = static_cast<unsigned char>(kOutlineBlue);
}

}  // namespace

void DrawOutline(const ObjectOutline& outline, int sceneWidth, int sceneHeight,
                 CPixelImage* canvas) {
    if (canvas->type != ImageType::RGB24 || canvas->pixels == nullptr || sceneWidth <= 0 ||
        sceneHeight <= 0 || sceneWidth > canvas->width || sceneHeight > canvas->height) {
        return;
    }
    // All corners are tested before the first side is drawn, so a bad one never leaves a partial
    // outline.
    for (const Vec2f& corner : outline.corners) {
        if (!std::isfinite(corner.x) || !std::isfinite(corner.y)) return;
    }
    for (int side = 0; side < 4; side++) {
        const Vec2f& a = outline.corners[side];
        const Vec2f& b = outline.corners[(side + 1) % 4];
        double t0 = 0.0;
        double t1 = 0.0;
        if (!ClipSegment(a.x, a.y, b.x, b.y, sceneWidth - 1, sceneHeight - 1, &t0, &t1)) continue;
        const double x0 = a.x + t0 * (b.x - a.x);
        const double y0 = a.y + t0 * (b.y - a.y);
        const double x1 = a.x + t1 * (b.x - a.x);
        const double y1 = a.y + t1 * (b.y - a.y);
        // One step per pixel along the longer axis of the clipped part: at most the scene's
        // width or height.
        const int steps =
            static_cast<int>(std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))));
        for (int i = 0; i <= steps; i++) {
            // A side clipped to a single point has zero steps and is painted once, without
            // dividing by zero.
            const double t = steps > 0 ? static_cast<double>(i) / steps : 0.0;
            const int x = static_cast<int>(std::lround(x0 + t * (x1 - x0)));
            const int y = static_cast<int>(std::lround(y0 + t * (y1 - y0)));
            SetPixel(canvas, x, y, sceneWidth, sceneHeight);
            // The right neighbour thickens steep sides, the lower one flat sides.
            SetPixel(canvas, x + 1, y, sceneWidth, sceneHeight);
            SetPixel(canvas, x, y + 1, sceneWidth, sceneHeight);
        }
    }
}

}  // namespace SideBySide
