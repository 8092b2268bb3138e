// Affine fit as a linear least-squares problem in the six unknowns r1 .. r6. Pair i gives two
// equations:
//
//   row 2i     | s.x  s.y  1    0    0    0 |   = t.x
//   row 2i + 1 |  0    0   0   s.x  s.y   1 |   = t.y

#include "numerics/AffineTransformation.h"

#include "diagnostics/Diagnostics.h"
#include "numerics/FloatMatrix.h"
#include "numerics/SVD.h"

#include <cstddef>

#include <climits>

namespace LinearAlgebra {

namespace {

constexpr int kUnknowns = 6;
constexpr int kMinPairs = 3;
// Two equation rows per pair must fit the int row count of a matrix.
constexpr int kMaxPairs = INT_MAX / 2;

}  // namespace

bool DetermineAffineTransformation(const Vec2f* sourcePoints, const Vec2f* targetPoints, int count,
                                   Mat3f* result, bool useSVD) {
    if (count < kMinPairs) {
        Diagnostics::Print(
            "error: not enough input point pairs for LinearAlgebra::DetermineAffineTransformation "
            "(must be at least 3)\n");
        return false;
    }
    if (count > kMaxPairs) {
        Diagnostics::Print(
            "error: too many input point pairs for "
            "LinearAlgebra::DetermineAffineTransformation\n");
        return false;
    }

    const int equations = 2 * count;
    CFloatMatrix A(kUnknowns, equations);
    CFloatVec b(equations);
    CFloatVec x(kUnknowns);
    for (int i = 0; i < kUnknowns; i++) x.data[i] = 0.0f;
    for (int i = 0; i < count; i++) {
        const Vec2f& s = sourcePoints[i];
        float* even = A.data + static_cast<size_t>(2 * i) * kUnknowns;
        float* odd = even + kUnknowns;
        even[0] = s.x;
        even[1] = s.y;
        even[2] = 1.0f;
        even[3] = 0.0f;
        even[4] = 0.0f;
        even[5] = 0.0f;
        odd[0] = 0.0f;
        odd[1] = 0.0f;
        odd[2] = 0.0f;
        odd[3] = s.x;
        odd[4] = s.y;
        odd[5] = 1.0f;
        b.data[2 * i] = targetPoints[i].x;
        b.data[2 * i + 1] = targetPoints[i].y;
    }

    if (useSVD) {
        SolveLinearLeastSquaresSVD(&A, &b, &x);
    } else {
        SolveLinearLeastSquaresSimple(&A, &b, &x);
    }

    *result =
        Mat3f{x.data[0], x.data[1], x.data[2], x.data[3], x.data[4], x.data[5], 0.0f, 0.0f, 1.0f};
    return true;
}

}  // namespace LinearAlgebra
