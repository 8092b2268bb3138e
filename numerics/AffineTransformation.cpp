// Affine fit as a linear least-squares problem in the six unknowns r1 .. r6. Pair i gives two
// equations:
//
//   row 2i     | s.x  s.y  1    0    0    0 |   = t.x
//   row 2i + 1 |  0    0   0   s.x  s.y   1 |   = t.y
//
// Without SVD the solution is x = (A^T A)^-1 A^T b: SolveLinearLeastSquaresSimple transposes A,
// forms A^T A (SelfProduct), inverts it (Invert, Gauss-Jordan with a pivot column per row),
// multiplies the inverse by A^T (Multiply) and that by b (CFloatMatrix::Multiply), each step in
// its own freshly allocated matrices. The three-pair twin below runs those very loops on 6 x 6
// arrays of its own; any change to one of those operations must be made to it as well (the
// tests compare the two on random, degenerate and non-finite triples).

#include "numerics/AffineTransformation.h"

#include "diagnostics/Diagnostics.h"
#include "numerics/FloatMatrix.h"
#include "numerics/SVD.h"

#include <cmath>
#include <cstddef>

#include <climits>

namespace LinearAlgebra {

namespace {

constexpr int kUnknowns = 6;
constexpr int kMinPairs = 3;
// Two equation rows per pair must fit the int row count of a matrix.
constexpr int kMaxPairs = INT_MAX / 2;

// The three-pair system: 6 equations in the 6 unknowns.
constexpr int kThreePairs = 3;
constexpr int kEquations = 2 * kThreePairs;
// Pivots of smaller magnitude stop the inversion (LinearAlgebra::Invert's threshold).
constexpr float kMinPivotMagnitude = 0.00001f;

using Square = float[kUnknowns][kUnknowns];

// LinearAlgebra::Invert of a 6 x 6 matrix into inverse, which keeps its contents when a pivot
// is too small.
void InvertSix(const Square& input, Square& inverse) {
    Square m;
    Square identity;
    for (int r = 0; r < kUnknowns; r++) {
        for (int c = 0; c < kUnknowns; c++) {
            m[r][c] = input[r][c];
            identity[r][c] = 0.0f;
        }
        identity[r][r] = 1.0f;
    }
    int perm[kUnknowns] = {};
    for (int i = 0; i < kUnknowns; i++) {
        float* mi = m[i];
        float* ii = identity[i];
        int g = 0;
        float largest = 0.0f;
        for (int j = 0; j < kUnknowns; j++) {
            const float magnitude = std::fabs(mi[j]);
            if (magnitude > largest) {
                largest = magnitude;
                g = j;
            }
        }
        perm[g] = i;
        const float pivot = mi[g];
        if (std::fabs(pivot) < kMinPivotMagnitude) return;
        const float q = 1.0f / pivot;
        for (int j = 0; j < kUnknowns; j++) {
            mi[j] *= q;
            ii[j] *= q;
        }
        for (int k = 0; k < kUnknowns; k++) {
            if (k == i) continue;
            float* mk = m[k];
            float* ik = identity[k];
            const float u = mk[g];
            for (int j = 0; j < kUnknowns; j++) mk[j] -= u * mi[j];
            mk[g] = 0.0f;
            for (int j = 0; j < kUnknowns; j++) ik[j] -= u * ii[j];
        }
    }
    for (int g = 0; g < kUnknowns; g++) {
        for (int j = 0; j < kUnknowns; j++) inverse[g][j] = identity[perm[g]][j];
    }
}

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

void DetermineAffineTransformationOfThree(const Vec2f* sourcePoints, const Vec2f* targetPoints,
                                          Mat3f* result) {
    float a[kEquations][kUnknowns];
    float b[kEquations];
    for (int i = 0; i < kThreePairs; i++) {
        const Vec2f& s = sourcePoints[i];
        float* even = a[2 * i];
        float* odd = a[2 * i + 1];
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
        b[2 * i] = targetPoints[i].x;
        b[2 * i + 1] = targetPoints[i].y;
    }

    // transposed = A^T (Transpose).
    float transposed[kUnknowns][kEquations];
    for (int r = 0; r < kEquations; r++) {
        for (int c = 0; c < kUnknowns; c++) transposed[c][r] = a[r][c];
    }
    // g = A^T A (SelfProduct: products of the rows of A^T, upper triangle mirrored).
    Square g;
    for (int i = 0; i < kUnknowns; i++) {
        for (int j = i; j < kUnknowns; j++) {
            float sum = 0.0f;
            for (int k = 0; k < kEquations; k++) sum += transposed[i][k] * transposed[j][k];
            g[i][j] = sum;
            g[j][i] = sum;
        }
    }
    // The inverse starts as zeros, which it keeps when the inversion gives up.
    Square inverse;
    for (auto& row : inverse) {
        for (float& element : row) element = 0.0f;
    }
    InvertSix(g, inverse);
    // pseudo = inverse * A^T (Multiply: each result row accumulated from zero over k).
    float pseudo[kUnknowns][kEquations];
    for (int i = 0; i < kUnknowns; i++) {
        float* t = pseudo[i];
        for (int j = 0; j < kEquations; j++) t[j] = 0.0f;
        for (int k = 0; k < kUnknowns; k++) {
            const float factor = inverse[i][k];
            for (int j = 0; j < kEquations; j++) t[j] += factor * transposed[k][j];
        }
    }
    // x = pseudo * b (CFloatMatrix::Multiply).
    float x[kUnknowns];
    for (int i = 0; i < kUnknowns; i++) {
        float sum = 0.0f;
        for (int k = 0; k < kEquations; k++) sum += pseudo[i][k] * b[k];
        x[i] = sum;
    }
    *result = Mat3f{x[0], x[1], x[2], x[3], x[4], x[5], 0.0f, 0.0f, 1.0f};
}

}  // namespace LinearAlgebra
