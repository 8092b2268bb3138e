// Singular value decomposition by the Golub-Kahan-Reinsch method, and least squares on top.
//
// The decomposition works on an m x n matrix with m >= n (a wider matrix is decomposed through
// its transpose, exchanging the roles of U and V):
// 1. Householder bidiagonalisation. Alternately a left reflection clears column i below the
//    diagonal (giving d[i]) and a right reflection clears row i right of the superdiagonal
//    (giving e[i + 1]). A reflection is I + h v v^T with h = 1 / (f g - s) <= 0, built from the
//    scaled vector v (s = |v|^2, f = v[0], g = -sign(f) sqrt(s), v[0] -= g).
// 2. Accumulation. The reflection vectors are kept in the rows of U^T and V^T, which are then
//    turned into the products of the reflections in place, from the last reflection back to
//    the first, so that A = (U^T)^T * B * V^T with B upper bidiagonal (d, e).
// 3. Diagonalisation. For k = n - 1 down to 0, implicit-shift QR sweeps (Givens rotations
//    chasing the bulge, shift from the trailing 2 x 2 block) run on the unreduced block ending
//    at k until e[k] is negligible. A negligible d[l - 1] first cancels e[l] by rotations
//    against row l - 1. At most 30 sweeps per value, so NaN or Inf input terminates.
// 4. Negative values are made positive by negating the row of V^T, and the values are sorted
//    in descending order together with the rows of U^T and V^T.
//
//        B = | d0 e1          |     e0 is 0, so the split search always stops at l = 0.
//            |    d1 e2       |
//            |       ..  ..   |
//            |          d_n-1 |
//
// Elements are stored in single precision; scales, sums of squares, reflection coefficients,
// row products, the shift, rotation parameters and hypotenuses are computed in double and
// rounded when stored. U^T and V^T are built directly in the callers' arrays.
//
// The pseudo-inverse of a tall matrix needs only the first n rows of U^T, so it builds only
// those: the least-squares fit of many point pairs then costs time and memory linear in the
// number of equations instead of quadratic.

#include "numerics/SVD.h"

#include "diagnostics/Diagnostics.h"
#include "numerics/FloatMatrix.h"
#include "numerics/LinearAlgebra.h"
#include "numerics/MatrixOperations.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace LinearAlgebra {

namespace {

// Single-precision machine epsilon 2^-23: values of the bidiagonal below it times the largest
// |d[i]| + |e[i]| count as zero.
constexpr double kEpsilon = 1.1920928955078125e-07;
// QR sweeps allowed per singular value before the decomposition gives up.
constexpr int kMaxSweeps = 30;
// 2^-22: singular values below this fraction of their sum are dropped from the pseudo-inverse.
constexpr double kPseudoInverseTolerance = 2.384185791015625e-07;

// sqrt(a^2 + b^2) without overflow or destructive underflow.
double Hypot(double a, double b) {
    const double absA = std::fabs(a);
    const double absB = std::fabs(b);
    if (absB < absA) {
        const double ratio = absB / absA;
        return absA * std::sqrt(ratio * ratio + 1.0);
    }
    if (absB == 0.0) return 0.0;
    const double ratio = absA / absB;
    return absB * std::sqrt(ratio * ratio + 1.0);
}

// Rows p and q (length elements each) rotated by (c, s): p = c p + s q, q = c q - s p.
void Rotate(float* p, float* q, int length, double c, double s) {
    for (int j = 0; j < length; j++) {
        const double pj = p[j];
        const double qj = q[j];
        p[j] = static_cast<float>(c * pj + s * qj);
        q[j] = static_cast<float>(c * qj - s * pj);
    }
}

// Scales the reflection vector v (length elements) and turns it into the Householder vector.
// Returns the coefficient h (0 for a zero vector: the reflection is the identity) and stores
// in *value the element the reflection leaves behind (g * scale).
double BuildReflection(float* v, int length, float* value) {
    double scale = 0.0;
    for (int j = 0; j < length; j++) scale += std::fabs(static_cast<double>(v[j]));
    if (scale == 0.0) {
        *value = 0.0f;
        return 0.0;
    }
    double s = 0.0;
    for (int j = 0; j < length; j++) {
        v[j] = static_cast<float>(v[j] / scale);
        s += static_cast<double>(v[j]) * v[j];
    }
    const double f = v[0];
    const double g = f >= 0.0 ? -std::sqrt(s) : std::sqrt(s);
    v[0] = static_cast<float>(f - g);
    *value = static_cast<float>(g * scale);
    return 1.0 / (f * g - s);
}

// Turns the matrix T of rows x size elements, whose rows 0 .. count - 1 hold reflection vectors
// from their diagonal on (coefficients h), into the first rows rows of the size x size product
// of the reflections, in place (count <= rows <= size). Rows from count on become unit rows.
// Every row of the product depends only on the reflection vectors, which the rows above it
// hold, never on the rows below it: leaving rows out changes no bit of the rows kept.
void Accumulate(float* T, int size, int rows, int count, const double* h) {
    for (int r = count; r < rows; r++) {
        float* row = T + static_cast<size_t>(r) * size;
        for (int c = count; c < size; c++) row[c] = r == c ? 1.0f : 0.0f;
    }
    for (int i = count - 1; i >= 0; i--) {
        float* rowI = T + static_cast<size_t>(i) * size;
        if (h[i] == 0.0) {
            for (int c = i; c < size; c++) rowI[c] = c == i ? 1.0f : 0.0f;
            for (int r = i + 1; r < rows; r++) T[static_cast<size_t>(r) * size + i] = 0.0f;
            continue;
        }
        const double v0 = rowI[i];
        for (int r = i + 1; r < rows; r++) {
            float* rowR = T + static_cast<size_t>(r) * size;
            double sum = 0.0;
            for (int c = i + 1; c < size; c++) sum += static_cast<double>(rowI[c]) * rowR[c];
            const double t = h[i] * sum;
            rowR[i] = static_cast<float>(t * v0);
            for (int c = i + 1; c < size; c++) rowR[c] = static_cast<float>(rowR[c] + t * rowI[c]);
        }
        const double factor = h[i] * v0;
        for (int c = i; c < size; c++) rowI[c] = static_cast<float>(rowI[c] * factor);
        rowI[i] = static_cast<float>(rowI[i] + 1.0);
    }
}

// The decomposition proper of the m x n matrix a (m >= n, row-major, destroyed) into
// d (n values), the first uRows rows of U^T (uRows x m, n <= uRows <= m, may be null) and vT
// (n x n, may be null). e (n values) and scratch (n values) are work space; reflection holds
// m floats. Only the accumulation touches rows of U^T from n on: the reflections, rotations
// and the sort work on rows 0 .. n - 1, so uRows = n gives the same first n rows as uRows = m.
void Decompose(float* a, int m, int n, float* d, float* e, float* scratch, float* reflection,
               float* uT, int uRows, float* vT) {
    std::vector<double> hLeft(static_cast<size_t>(n), 0.0);
    std::vector<double> hRight(static_cast<size_t>(n), 0.0);  // by row of V^T; row 0 has none
    for (int i = 0; i < n; i++) {
        d[i] = 0.0f;
        e[i] = 0.0f;
    }

    // 1. Bidiagonalisation.
    for (int i = 0; i < n; i++) {
        const int leftLength = m - i;
        float* v = uT != nullptr ? uT + static_cast<size_t>(i) * m + i : reflection;
        for (int j = 0; j < leftLength; j++) v[j] = a[static_cast<size_t>(i + j) * n + i];
        hLeft[i] = BuildReflection(v, leftLength, &d[i]);
        if (hLeft[i] != 0.0) {
            // Column products collected row by row in single precision, in storage order.
            for (int c = i + 1; c < n; c++) scratch[c] = 0.0f;
            for (int j = 0; j < leftLength; j++) {
                const float* row = a + static_cast<size_t>(i + j) * n;
                for (int c = i + 1; c < n; c++) scratch[c] += v[j] * row[c];
            }
            for (int j = 0; j < leftLength; j++) {
                float* row = a + static_cast<size_t>(i + j) * n;
                for (int c = i + 1; c < n; c++) {
                    const double t = hLeft[i] * scratch[c];
                    row[c] = static_cast<float>(row[c] + t * v[j]);
                }
            }
        }
        if (i == n - 1) break;

        const int rightLength = n - i - 1;
        float* w = vT != nullptr ? vT + static_cast<size_t>(i + 1) * n + i + 1 : reflection;
        const float* rowI = a + static_cast<size_t>(i) * n + i + 1;
        for (int j = 0; j < rightLength; j++) w[j] = rowI[j];
        const double h = BuildReflection(w, rightLength, &e[i + 1]);
        hRight[i + 1] = h;
        if (h != 0.0) {
            for (int r = i + 1; r < m; r++) {
                float* row = a + static_cast<size_t>(r) * n + i + 1;
                double sum = 0.0;
                for (int j = 0; j < rightLength; j++) sum += static_cast<double>(w[j]) * row[j];
                const double t = h * sum;
                for (int j = 0; j < rightLength; j++)
                    row[j] = static_cast<float>(row[j] + t * w[j]);
            }
        }
    }

    // 2. Accumulation.
    if (uT != nullptr) Accumulate(uT, m, uRows, n, hLeft.data());
    if (vT != nullptr) Accumulate(vT, n, n, n, hRight.data());

    // 3. Diagonalisation.
    double largest = 0.0;
    for (int i = 0; i < n; i++) {
        largest = std::max(largest, std::fabs(static_cast<double>(d[i])) + std::fabs(e[i]));
    }
    const double eps = kEpsilon * largest;

    bool converged = true;
    for (int k = n - 1; k >= 0 && converged; k--) {
        int sweeps = 0;
        for (;;) {
            // Split test: find the start l of the unreduced block ending at k.
            int l = k;
            bool cancel = false;
            for (; l > 0; l--) {
                if (std::fabs(e[l]) <= eps) break;
                if (std::fabs(d[l - 1]) <= eps) {
                    cancel = true;
                    break;
                }
            }
            if (cancel) {
                // d[l - 1] is negligible: rotate e[l] away against row l - 1.
                double c = 0.0;
                double s = 1.0;
                for (int i = l; i <= k; i++) {
                    const double f = s * e[i];
                    e[i] = static_cast<float>(c * e[i]);
                    if (eps + std::fabs(f) == eps) break;
                    const double g = d[i];
                    const double h = Hypot(f, g);
                    d[i] = static_cast<float>(h);
                    c = g / h;
                    s = -f / h;
                    if (uT != nullptr) {
                        Rotate(uT + static_cast<size_t>(l - 1) * m, uT + static_cast<size_t>(i) * m,
                               m, c, s);
                    }
                }
            }

            double z = d[k];
            if (l == k) {
                if (z < 0.0) {
                    d[k] = static_cast<float>(-z);
                    if (vT != nullptr) {
                        float* row = vT + static_cast<size_t>(k) * n;
                        for (int j = 0; j < n; j++) row[j] = -row[j];
                    }
                }
                break;
            }
            if (sweeps == kMaxSweeps) {
                converged = false;
                break;
            }
            sweeps++;

            // Shift from the trailing 2 x 2 block.
            double x = d[l];
            double y = d[k - 1];
            double g = e[k - 1];
            double h = e[k];
            double f = 0.5 * (((g - z) / y) * ((g + z) / h) + y / h - h / y);
            g = Hypot(f, 1.0);
            if (f < 0.0) g = -g;
            f = x - (z / x) * z + (h / x) * (y / (f + g) - h);

            // QR sweep chasing the bulge from l to k.
            double c = 1.0;
            double s = 1.0;
            for (int i = l + 1; i <= k; i++) {
                g = e[i];
                y = d[i];
                h = s * g;
                g = c * g;
                z = Hypot(f, h);
                e[i - 1] = static_cast<float>(z);
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y = y * c;
                if (vT != nullptr) {
                    Rotate(vT + static_cast<size_t>(i - 1) * n, vT + static_cast<size_t>(i) * n, n,
                           c, s);
                }
                z = Hypot(f, h);
                d[i - 1] = static_cast<float>(z);
                if (z != 0.0) {
                    c = f / z;
                    s = h / z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                if (uT != nullptr) {
                    Rotate(uT + static_cast<size_t>(i - 1) * m, uT + static_cast<size_t>(i) * m, m,
                           c, s);
                }
            }
            e[l] = 0.0f;
            e[k] = static_cast<float>(f);
            d[k] = static_cast<float>(x);
        }
    }

    // 4. Descending sort; the first of equal values stays in front.
    for (int i = 0; i < n; i++) {
        int k = i;
        for (int j = i + 1; j < n; j++) {
            if (d[j] > d[k]) k = j;
        }
        if (k == i) continue;
        std::swap(d[i], d[k]);
        if (vT != nullptr) {
            std::swap_ranges(vT + static_cast<size_t>(i) * n, vT + static_cast<size_t>(i + 1) * n,
                             vT + static_cast<size_t>(k) * n);
        }
        if (uT != nullptr) {
            std::swap_ranges(uT + static_cast<size_t>(i) * m, uT + static_cast<size_t>(i + 1) * m,
                             uT + static_cast<size_t>(k) * m);
        }
    }
}

// SVD after its size checks. A's elements are used as work space only when overwriteA is set
// (and A is not wider than tall); otherwise A is read once and never written.
void RunSVD(const CFloatMatrix* A, CFloatMatrix* W, CFloatMatrix* U, CFloatMatrix* V,
            bool overwriteA, bool returnUTransposed, bool returnVTransposed) {
    const int rows = A->rows;
    const int columns = A->columns;
    if (rows < 0 || columns < 0) return;

    // Work on an m x n matrix with m >= n; for a wide A that is A^T, whose left singular
    // vectors are A's right ones and vice versa.
    const bool exchanged = rows < columns;
    const int m = exchanged ? columns : rows;
    const int n = exchanged ? rows : columns;
    CFloatMatrix* builtU = exchanged ? V : U;  // receives U^T of the work matrix
    CFloatMatrix* builtV = exchanged ? U : V;  // receives V^T of the work matrix
    const bool keepUTransposed = exchanged ? returnVTransposed : returnUTransposed;
    const bool keepVTransposed = exchanged ? returnUTransposed : returnVTransposed;

    // A's own array is the work matrix only when no output is built in the same array.
    const bool inPlace = overwriteA && !exchanged && (U == nullptr || U->data != A->data) &&
                         (V == nullptr || V->data != A->data);

    const size_t workSize = inPlace ? 0 : static_cast<size_t>(m) * static_cast<size_t>(n);
    std::vector<float> space(3 * static_cast<size_t>(n) + workSize);
    float* e = space.data();
    float* scratch = e + n;
    float* d = scratch + n;
    float* a = inPlace ? A->data : d + n;
    if (!inPlace) {
        if (exchanged) {
            for (int r = 0; r < m; r++) {
                for (int c = 0; c < n; c++) {
                    a[static_cast<size_t>(r) * n + c] = A->data[static_cast<size_t>(c) * m + r];
                }
            }
        } else {
            std::copy(A->data, A->data + workSize, a);
        }
    }
    std::vector<float> reflection(static_cast<size_t>(m) + 2);

    Decompose(a, m, n, d, e, scratch, reflection.data(), builtU != nullptr ? builtU->data : nullptr,
              m, builtV != nullptr ? builtV->data : nullptr);

    ImageProcessor::Zero(W);
    for (int i = 0; i < n; i++) W->data[static_cast<size_t>(i) * W->columns + i] = d[i];
    if (builtU != nullptr && !keepUTransposed) Transpose(builtU, builtU);
    if (builtV != nullptr && !keepVTransposed) Transpose(builtV, builtV);
}

// The reciprocal that the pseudo-inverse takes of a singular value: 0 for values below the
// threshold and for zero ones. A zero value is dropped even when the threshold is 0 (A all
// zeros): its reciprocal would spread Inf and NaN through the whole result.
float InvertedSingularValue(float value, float threshold) {
    return (value < threshold || value == 0.0f) ? 0.0f : 1.0f / value;
}

// The pseudo-inverse of an m x n matrix with m >= n (R: m columns, n rows) in time and memory
// linear in m. The full route forms R = V T U^T with T (m columns, n rows) zero except its
// diagonal and U^T m x m. Only the first n rows of U^T meet a diagonal element of T, so they
// are the only rows built (see Decompose), and R = (V T') U'^T with T' the n x n diagonal part
// and U'^T those n rows. This is the full route bit for bit on finite input: the products the
// full route adds on top are zeros (0 times a finite element) added to sums that start at +0
// and so can never be -0, which adding a zero leaves unchanged.
void PseudoInverseOfTall(const CFloatMatrix* A, CFloatMatrix* R) {
    const int m = A->rows;
    const int n = A->columns;
    std::vector<float> space(3 * static_cast<size_t>(n) + static_cast<size_t>(m) * n);
    float* e = space.data();
    float* scratch = e + n;
    float* d = scratch + n;
    float* a = d + n;
    std::copy(A->data, A->data + static_cast<size_t>(m) * n, a);
    std::vector<float> reflection(static_cast<size_t>(m) + 2);
    CFloatMatrix uT(m, n);  // the first n rows of U^T
    CFloatMatrix V(n, n);
    Decompose(a, m, n, d, e, scratch, reflection.data(), uT.data, n, V.data);
    Transpose(&V, &V);

    float sum = 0.0f;
    for (int i = 0; i < n; i++) sum += d[i];
    const float threshold = static_cast<float>(sum * kPseudoInverseTolerance);
    CFloatMatrix T(n, n);
    ImageProcessor::Zero(&T);
    for (int i = 0; i < n; i++) {
        T.data[static_cast<size_t>(i) * n + i] = InvertedSingularValue(d[i], threshold);
    }

    CFloatMatrix Q(n, n);
    Multiply(&V, &T, &Q);
    Multiply(&Q, &uT, R);
}

}  // namespace

void SVD(CFloatMatrix* A, CFloatMatrix* W, CFloatMatrix* U, CFloatMatrix* V, bool allowOverwriteA,
         bool returnUTransposed, bool returnVTransposed) {
    const int m = A->rows;
    const int n = A->columns;
    if (W->columns != n || W->rows != m) {
        Diagnostics::Print("error: W should have %i columns and %i rows for LinearAlgebra::SVD\n",
                           n, m);
        return;
    }
    if (U != nullptr && (U->columns != m || U->rows != m)) {
        Diagnostics::Print("error: U should have %i columns and %i rows for LinearAlgebra::SVD\n",
                           m, m);
        return;
    }
    if (V != nullptr && (V->columns != n || V->rows != n)) {
        Diagnostics::Print("error: V should have %i columns and %i rows for LinearAlgebra::SVD\n",
                           n, n);
        return;
    }
    RunSVD(A, W, U, V, allowOverwriteA, returnUTransposed, returnVTransposed);
}

void CalculatePseudoInverseSVD(const CFloatMatrix* A, CFloatMatrix* pResultMatrix) {
    const int m = A->rows;
    const int n = A->columns;
    if (pResultMatrix->columns != m || pResultMatrix->rows != n) {
        // Fixed output, word for word and without a line feed: callers and tests compare it
        // byte for byte, so the missing "for" and line feed stay.
        Diagnostics::Print(
            "error: input and output matrix do not match LinearAlgebra::CalculatePseudoInverseSVD");
        return;
    }
    if (m >= n && n >= 0) {
        PseudoInverseOfTall(A, pResultMatrix);
        return;
    }

    CFloatMatrix W(n, m);
    CFloatMatrix T(m, n);
    CFloatMatrix U(m, m);
    CFloatMatrix V(n, n);
    RunSVD(A, &W, &U, &V, false, true, false);  // U receives U^T
    Transpose(&W, &T);

    const int count = std::min(m, n);
    float sum = 0.0f;
    for (int i = 0; i < count; i++) sum += T.data[static_cast<size_t>(i) * m + i];
    const float threshold = static_cast<float>(sum * kPseudoInverseTolerance);
    for (int i = 0; i < count; i++) {
        float& value = T.data[static_cast<size_t>(i) * m + i];
        value = InvertedSingularValue(value, threshold);
    }

    CFloatMatrix Q(m, n);
    Multiply(&V, &T, &Q);
    Multiply(&Q, &U, pResultMatrix);
}

void CalculatePseudoInverseSimple(const CFloatMatrix* A, CFloatMatrix* pResultMatrix) {
    const int m = A->rows;
    const int n = A->columns;
    if (pResultMatrix->columns != m || pResultMatrix->rows != n) {
        // Fixed output, word for word and without a line feed: callers and tests compare it
        // byte for byte, so the missing "for" and line feed stay.
        Diagnostics::Print(
            "error: input and output matrix do not match "
            "LinearAlgebra::CalculatePseudoInverseSimple");
        return;
    }

    CFloatMatrix transposed(m, n);
    CFloatMatrix G(n, n);
    CFloatMatrix inverse(n, n);
    Transpose(A, &transposed);
    SelfProduct(A, &G);
    // Invert leaves its result untouched when it gives up on A^T A; the zeros make the
    // pseudo-inverse all zeros then instead of a product with undefined values.
    ImageProcessor::Zero(&inverse);
    Invert(&G, &inverse);
    Multiply(&inverse, &transposed, pResultMatrix);
}

void SolveLinearLeastSquaresSVD(const CFloatMatrix* A, const CFloatVec* b, CFloatVec* x) {
    const int m = A->rows;
    const int n = A->columns;
    if (n != x->size || m != b->size) {
        // Fixed output, word for word and without a line feed: callers and tests compare it
        // byte for byte, so the missing "for" and line feed stay.
        Diagnostics::Print("error: A, b, x do not match LinearAlgebra::SolveLinearLeastSquaresSVD");
        return;
    }
    if (m < n) {
        Diagnostics::Print(
            "error: equation system is underdetermined in "
            "LinearAlgebra::SolveLinearLeastSquaresSVD\n");
        return;
    }
    CFloatMatrix P(m, n);
    CalculatePseudoInverseSVD(A, &P);
    CFloatMatrix::Multiply(&P, b, x);
}

void SolveLinearLeastSquaresSimple(const CFloatMatrix* A, const CFloatVec* b, CFloatVec* x) {
    const int m = A->rows;
    const int n = A->columns;
    if (n != x->size || m != b->size) {
        // Fixed output, word for word and without a line feed: callers and tests compare it
        // byte for byte, so the missing "for" and line feed stay.
        Diagnostics::Print(
            "error: A, b, x do not match LinearAlgebra::SolveLinearLeastSquaresSimple");
        return;
    }
    if (m < n) {
        Diagnostics::Print(
            "error: equation system is underdetermined in "
            "LinearAlgebra::SolveLinearLeastSquaresSimple\n");
        return;
    }
    CFloatMatrix P(m, n);
    CalculatePseudoInverseSimple(A, &P);
    CFloatMatrix::Multiply(&P, b, x);
}

}  // namespace LinearAlgebra
