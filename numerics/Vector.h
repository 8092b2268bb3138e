#pragma once

// Small single-precision geometric value types. They are plain aggregates (trivially copyable,
// fixed layout) because lists of them are stored by value and handed to the accelerator
// library as they are.

// A 2-D point or vector in pixel coordinates: x to the right, y downward.
struct Vec2f {
    float x;
    float y;
};

struct Vec3f {
    float x;
    float y;
    float z;
};

// A 3 x 3 matrix stored row by row: r1 r2 r3 is the first row, r7 r8 r9 the last.
struct Mat3f {
    float r1, r2, r3;
    float r4, r5, r6;
    float r7, r8, r9;
};

// One match: p1 is the point found in the current frame, p2 the matched training point.
struct Vec2fPair {
    Vec2f p1;
    Vec2f p2;
};

namespace Geometry {

// Euclidean distance between a and b (not its square), in single precision.
float PointDistance(const Vec2f& a, const Vec2f& b);

// p mapped through M in homogeneous coordinates: ((r1 x + r2 y + r3) / w, (r4 x + r5 y + r6) / w)
// with w = r7 x + r8 y + r9. There is no check of w against zero.
Vec2f TransformPoint(const Mat3f& M, const Vec2f& p);

}  // namespace Geometry
