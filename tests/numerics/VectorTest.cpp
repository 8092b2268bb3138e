/*
 * Checks point distance and the mapping of a point by a 3x3 matrix, with inputs whose results are
 * exact in float, so plain equality needs no tolerance.
 */
#include "numerics/Vector.h"

#include <gtest/gtest.h>

namespace {

TEST(PointDistanceTest, IsThePlainEuclideanDistance) {
    EXPECT_EQ(Geometry::PointDistance(Vec2f{0, 0}, Vec2f{3, 4}), 5.0f);
    EXPECT_EQ(Geometry::PointDistance(Vec2f{3, 4}, Vec2f{0, 0}), 5.0f);
    EXPECT_EQ(Geometry::PointDistance(Vec2f{-1.5f, 2}, Vec2f{-1.5f, 2}), 0.0f);
}

TEST(TransformPointTest, IdentityKeepsThePoint) {
    const Mat3f identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Vec2f p = Geometry::TransformPoint(identity, Vec2f{12.25f, -7.5f});
    EXPECT_EQ(p.x, 12.25f);
    EXPECT_EQ(p.y, -7.5f);
}

TEST(TransformPointTest, AffineScaleAndShift) {
    // The matrix is listed row by row, shift last in each row: x = 2*1 + 0*1 + 10 = 12, y = 0*1 +
    // 2*1 + 20 = 22.
    const Mat3f m{2, 0, 10, 0, 2, 20, 0, 0, 1};
    const Vec2f p = Geometry::TransformPoint(m, Vec2f{1, 1});
    EXPECT_EQ(p.x, 12.0f);
    EXPECT_EQ(p.y, 22.0f);
}

TEST(TransformPointTest, DividesByTheHomogeneousCoordinate) {
    // The last row gives w = 2, so (4, 6) becomes (2, 3).
    const Mat3f m{1, 0, 0, 0, 1, 0, 0, 0, 2};
    const Vec2f p = Geometry::TransformPoint(m, Vec2f{4, 6});
    EXPECT_EQ(p.x, 2.0f);
    EXPECT_EQ(p.y, 3.0f);
}

}  // namespace
