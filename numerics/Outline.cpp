// Mapping of the training picture's border into a scene and the plausibility of that outline.
// The outline is a quadrilateral; its orientation and convexity come from the cross products
// of consecutive edges, computed in double so that no rounding decides a verdict differently on
// another platform.

#include "numerics/Outline.h"

#include "numerics/Homography.h"

#include <cmath>

namespace Geometry {

namespace {

constexpr int kCorners = 4;
// sin(kLeastCornerDegrees) written out, so that no C library's sine decides a verdict.
constexpr double kLeastCornerSine = 0.17364817766693033;

}  // namespace

bool MapOutline(const Mat3f& sceneFromTraining, float width, float height, Vec2f corners[4]) {
    const Vec2f border[kCorners] = {{0.0f, 0.0f}, {width, 0.0f}, {width, height}, {0.0f, height}};
    Vec2f mapped[kCorners];
    for (int i = 0; i < kCorners; i++) {
        if (!ProjectPoint(sceneFromTraining, border[i], &mapped[i])) return false;
    }
    for (int i = 0; i < kCorners; i++) corners[i] = mapped[i];
    return true;
}

bool IsPlausiblePose(const Mat3f& sceneFromTraining, float width, float height) {
    if (!(width > 0.0f) || !(height > 0.0f)) return false;
    Vec2f corners[kCorners];
    if (!MapOutline(sceneFromTraining, width, height, corners)) return false;

    // With y pointing down, the border's order (0, 0), (w, 0), (w, h), (0, h) turns with
    // positive cross products; a pose that keeps the orientation keeps every sign.
    double twiceArea = 0.0;
    for (int i = 0; i < kCorners; i++) {
        const Vec2f& a = corners[i];
        const Vec2f& b = corners[(i + 1) % kCorners];
        const Vec2f& c = corners[(i + 2) % kCorners];
        const double ex = static_cast<double>(b.x) - a.x;
        const double ey = static_cast<double>(b.y) - a.y;
        const double fx = static_cast<double>(c.x) - b.x;
        const double fy = static_cast<double>(c.y) - b.y;
        const double cross = ex * fy - ey * fx;
        const double lengths = std::sqrt(ex * ex + ey * ey) * std::sqrt(fx * fx + fy * fy);
        if (!(cross > 0.0) || !(cross >= kLeastCornerSine * lengths)) return false;
        twiceArea += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    const double scale =
        std::sqrt(twiceArea / 2.0 / (static_cast<double>(width) * static_cast<double>(height)));
    return scale >= kLeastPoseScale && scale <= kLargestPoseScale;
}

}  // namespace Geometry
