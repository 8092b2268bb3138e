// Elementary matrix operations. Every sum runs in single precision in ascending index order so
// that results are reproducible bit for bit. A result that shares its array with an operand is
// computed into a temporary of the result's size and copied over at the end.
//
// Invert is Gauss-Jordan elimination without row exchanges: row i picks as pivot the column g
// holding its largest magnitude, is scaled to 1 there, and column g is cleared (to exact zeros)
// in every other row, while the same row operations run on an identity matrix. Because cleared
// columns hold exact zeros, later rows can only pick unused columns unless their remaining
// elements are all zero, in which case the pivot is below the threshold and the inversion
// stops. At the end the elimination matrix's rows are put in pivot-column order.

#include "numerics/LinearAlgebra.h"

#include "diagnostics/Diagnostics.h"
#include "numerics/FloatMatrix.h"
#include "numerics/MatrixOperations.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace LinearAlgebra {

namespace {

// Pivots of smaller magnitude count as zero: the inversion gives up.
constexpr float kMinPivotMagnitude = 0.00001f;

}  // namespace

void Multiply(const CFloatMatrix* A, const CFloatMatrix* B, CFloatMatrix* pResultMatrix,
              bool useBTransposed) {
    const bool sizesMatch = useBTransposed
                                ? (A->columns == B->columns && pResultMatrix->columns == B->rows &&
                                   pResultMatrix->rows == A->rows)
                                : (A->columns == B->rows && pResultMatrix->columns == B->columns &&
                                   pResultMatrix->rows == A->rows);
    if (!sizesMatch) {
        Diagnostics::Print(
            "error: matrices A, B, and pResultMatrix do not satisfy requirements for "
            "LinearAlgebra::Multiply\n");
        return;
    }

    const bool aliased = pResultMatrix->data == A->data || pResultMatrix->data == B->data;
    CFloatMatrix temporary(aliased ? pResultMatrix->columns : 0, aliased ? pResultMatrix->rows : 0,
                           !aliased);
    CFloatMatrix* target = aliased ? &temporary : pResultMatrix;

    const int rows = A->rows;
    const int inner = A->columns;
    const int columns = target->columns;
    if (useBTransposed) {
        for (int i = 0; i < rows; i++) {
            const float* a = A->data + static_cast<size_t>(i) * inner;
            for (int j = 0; j < columns; j++) {
                const float* b = B->data + static_cast<size_t>(j) * inner;
                float sum = 0.0f;
                for (int k = 0; k < inner; k++) sum += a[k] * b[k];
                target->data[static_cast<size_t>(i) * columns + j] = sum;
            }
        }
    } else {
        ImageProcessor::Zero(target);
        for (int i = 0; i < rows; i++) {
            const float* a = A->data + static_cast<size_t>(i) * inner;
            float* t = target->data + static_cast<size_t>(i) * columns;
            for (int k = 0; k < inner; k++) {
                const float factor = a[k];
                const float* b = B->data + static_cast<size_t>(k) * columns;
                for (int j = 0; j < columns; j++) t[j] += factor * b[j];
            }
        }
    }

    if (aliased) ImageProcessor::CopyMatrix(&temporary, pResultMatrix);
}

void Transpose(const CFloatMatrix* A, CFloatMatrix* pResultMatrix) {
    if (pResultMatrix->rows != A->columns || pResultMatrix->columns != A->rows) {
        // Fixed output, word for word: the missing "for" stays, since callers and tests compare
        // the line byte for byte.
        Diagnostics::Print(
            "error: input and output matrix do not match LinearAlgebra::Transpose\n");
        return;
    }

    const bool aliased = pResultMatrix->data == A->data;
    CFloatMatrix temporary(aliased ? pResultMatrix->columns : 0, aliased ? pResultMatrix->rows : 0,
                           !aliased);
    CFloatMatrix* target = aliased ? &temporary : pResultMatrix;

    const int rows = A->rows;
    const int columns = A->columns;
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < columns; c++) {
            target->data[static_cast<size_t>(c) * rows + r] =
                A->data[static_cast<size_t>(r) * columns + c];
        }
    }

    if (aliased) ImageProcessor::CopyMatrix(&temporary, pResultMatrix);
}

void SelfProduct(const CFloatMatrix* A, CFloatMatrix* pResultMatrix, bool rowProducts) {
    const int size = rowProducts ? A->rows : A->columns;
    if (pResultMatrix->columns != size || pResultMatrix->rows != size) {
        Diagnostics::Print(
            "error: matrix dimensions do not match for LinearAlgebra::SelfProduct\n");
        return;
    }

    // The products are taken between rows of X, walked in storage order: X is A itself for
    // A * A^T and A^T for A^T * A.
    CFloatMatrix transposed(rowProducts ? 0 : A->rows, rowProducts ? 0 : A->columns, rowProducts);
    if (!rowProducts) Transpose(A, &transposed);
    const CFloatMatrix* X = rowProducts ? A : &transposed;

    const bool aliased = pResultMatrix->data == X->data;
    CFloatMatrix temporary(aliased ? size : 0, aliased ? size : 0, !aliased);
    CFloatMatrix* target = aliased ? &temporary : pResultMatrix;

    const int length = X->columns;
    for (int i = 0; i < size; i++) {
        const float* xi = X->data + static_cast<size_t>(i) * length;
        for (int j = i; j < size; j++) {
            const float* xj = X->data + static_cast<size_t>(j) * length;
            float sum = 0.0f;
            for (int k = 0; k < length; k++) sum += xi[k] * xj[k];
            target->data[static_cast<size_t>(i) * size + j] = sum;
            target->data[static_cast<size_t>(j) * size + i] = sum;
        }
    }

    if (aliased) ImageProcessor::CopyMatrix(&temporary, pResultMatrix);
}

void Invert(const CFloatMatrix* pInputMatrix, CFloatMatrix* pResultMatrix) {
    if (pInputMatrix->data == pResultMatrix->data) {
        Diagnostics::Print(
            "error: pInputMatrix and pResultMatrix may not point to the same data in "
            "LinearAlgebra::Invert\n");
        return;
    }
    if (pInputMatrix->columns != pInputMatrix->rows) {
        Diagnostics::Print("error: input matrix must be square matrix for LinearAlgebra::Invert\n");
        return;
    }
    if (pResultMatrix->columns != pInputMatrix->columns ||
        pResultMatrix->rows != pInputMatrix->rows) {
        // Fixed output, word for word: the missing "for" stays, since callers and tests compare
        // the line byte for byte.
        Diagnostics::Print("error: input and output matrix do not match LinearAlgebra::Invert\n");
        return;
    }

    const int n = pInputMatrix->columns;
    CFloatMatrix M(n, n);
    CFloatMatrix I(n, n);
    ImageProcessor::CopyMatrix(pInputMatrix, &M);
    ImageProcessor::Zero(&I);
    for (int i = 0; i < n; i++) I.data[static_cast<size_t>(i) * n + i] = 1.0f;
    // perm[g] is the row that pivoted on column g.
    std::vector<int> perm(static_cast<size_t>(n > 0 ? n : 0), 0);

    for (int i = 0; i < n; i++) {
        float* mi = M.data + static_cast<size_t>(i) * n;
        float* ii = I.data + static_cast<size_t>(i) * n;

        int g = 0;
        float largest = 0.0f;
        for (int j = 0; j < n; j++) {
            const float magnitude = std::fabs(mi[j]);
            if (magnitude > largest) {
                largest = magnitude;
                g = j;
            }
        }
        perm[static_cast<size_t>(g)] = i;

        const float pivot = mi[g];
        if (std::fabs(pivot) < kMinPivotMagnitude) return;

        const float q = 1.0f / pivot;
        for (int j = 0; j < n; j++) {
            mi[j] *= q;
            ii[j] *= q;
        }

        for (int k = 0; k < n; k++) {
            if (k == i) continue;
            float* mk = M.data + static_cast<size_t>(k) * n;
            float* ik = I.data + static_cast<size_t>(k) * n;
            const float u = mk[g];
            for (int j = 0; j < n; j++) mk[j] -= u * mi[j];
            mk[g] = 0.0f;
            for (int j = 0; j < n; j++) ik[j] -= u * ii[j];
        }
    }

    for (int g = 0; g < n; g++) {
        const float* source = I.data + static_cast<size_t>(perm[static_cast<size_t>(g)]) * n;
        float* destination = pResultMatrix->data + static_cast<size_t>(g) * n;
        for (int j = 0; j < n; j++) destination[j] = source[j];
    }
}

}  // namespace LinearAlgebra
