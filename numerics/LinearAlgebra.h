#pragma once

// Elementary dense linear algebra on CFloatMatrix. Common rules:
// - The caller constructs every result with the required size; nothing here allocates,
//   resizes or replaces a result's array.
// - Sizes are checked first. On a mismatch the operation prints its "error: ..." line and
//   returns with the result untouched. No operation returns a status.
// - Products are summed in single precision in ascending index order.
// - A result may share its element array with an operand (for example an in-place transpose
//   of a square matrix): the operation then computes into a temporary and copies it over at
//   the end. Invert is the exception and refuses such a call.

class CFloatMatrix;

namespace LinearAlgebra {

// pResultMatrix = A * B, or A * B^T with useBTransposed.
// Sizes: A.columns == B.rows, result B.columns x A.rows; with useBTransposed
// A.columns == B.columns, result B.rows (columns) x A.rows (rows).
void Multiply(const CFloatMatrix* A, const CFloatMatrix* B, CFloatMatrix* pResultMatrix,
              bool useBTransposed = false);

// pResultMatrix = A^T; the result must have A.rows columns and A.columns rows.
void Transpose(const CFloatMatrix* A, CFloatMatrix* pResultMatrix);

// pResultMatrix = A^T * A (A.columns x A.columns), or A * A^T (A.rows x A.rows) with
// rowProducts. The upper triangle is summed and mirrored, so the result is exactly symmetric.
void SelfProduct(const CFloatMatrix* A, CFloatMatrix* pResultMatrix, bool rowProducts = false);

// pResultMatrix = inverse of the square pInputMatrix, by Gauss-Jordan elimination in which
// every row picks its own pivot column (its largest magnitude). The two matrices must not share
// their element array and must have the same size. When a pivot's magnitude falls below 1e-5
// the inversion stops silently and the result keeps its previous contents.
void Invert(const CFloatMatrix* pInputMatrix, CFloatMatrix* pResultMatrix);

}  // namespace LinearAlgebra
