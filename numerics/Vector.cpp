/*
 * Stateless single-precision point arithmetic that leaves its inputs unchanged.
 */
#include "numerics/Vector.h"

#include <cmath>

namespace Geometry {

float PointDistance(const Vec2f& a, const Vec2f& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

Vec2f TransformPoint(const Mat3f& M, const Vec2f& p) {
    // With a last row of 0 0 1, w is 1 and the map is affine.
    const float w = M.r7 * p.x + M.r8 * p.y + M.r9;
    return Vec2f{(M.r1 * p.x + M.r2 * p.y + M.r3) / w, (M.r4 * p.x + M.r5 * p.y + M.r6) / w};
}

}  // namespace Geometry
