#pragma once

// Singular value decomposition and the least-squares solvers built on it. Same rules as
// LinearAlgebra.h: the caller pre-sizes every output, sizes are checked first, a mismatch
// prints one line and leaves the outputs untouched, and nothing returns a status. Numerical
// trouble is not reported. With m = A.rows and n = A.columns:

class CFloatMatrix;
class CFloatVec;

namespace LinearAlgebra {

// A = U * W * V^T. W (n columns, m rows) is set to zero except its diagonal, which receives the
// min(m, n) singular values in descending order. U (m x m) receives the left singular vectors
// as columns, or as rows with returnUTransposed; V (n x n) likewise the right singular vectors
// with returnVTransposed. U and V may be null when not wanted. With allowOverwriteA and
// m >= n the elements of A serve as work space and are destroyed; otherwise A is left intact.
// Each value gets at most 30 QR sweeps; a value that does not converge within them stops the
// decomposition, leaving it and all values of smaller index unfinished (possibly negative).
// Size errors: "error: W should have %i columns and %i rows for LinearAlgebra::SVD\n" (n, m),
// then the same for U (m, m) and for V (n, n); only the first failing check prints.
void SVD(CFloatMatrix* A, CFloatMatrix* W, CFloatMatrix* U, CFloatMatrix* V,
         bool allowOverwriteA = false, bool returnUTransposed = false,
         bool returnVTransposed = false);

// pResultMatrix (m columns, n rows) = pseudo-inverse of A through the SVD. Singular values
// below (sum of all singular values) * 2^-22, and zero ones, are dropped (their reciprocal is
// taken as 0), so the pseudo-inverse of an all-zero matrix is all zeros. For m >= n it takes
// time and memory linear in m: of U it forms only the n columns that the result uses, which
// gives the same result bit for bit as the full decomposition on finite input. On a size mismatch
// prints "error: input and output matrix do not match
// LinearAlgebra::CalculatePseudoInverseSVD" without a line feed.
void CalculatePseudoInverseSVD(const CFloatMatrix* A, CFloatMatrix* pResultMatrix);

// pResultMatrix (m columns, n rows) = (A^T A)^-1 A^T, the normal-equation route. When the
// inversion of A^T A gives up (a pivot below 1e-5, e.g. for rank-deficient A) the inverse is
// taken as all zeros, so the result is all zeros. On a size mismatch prints "error: input and
// output matrix do not match LinearAlgebra::CalculatePseudoInverseSimple" without a line feed.
void CalculatePseudoInverseSimple(const CFloatMatrix* A, CFloatMatrix* pResultMatrix);

// x (n elements) minimising |A x - b| for b of m elements, as x = pinv(A) * b through
// CalculatePseudoInverseSVD. Prints "error: A, b, x do not match
// LinearAlgebra::SolveLinearLeastSquaresSVD" (no line feed) on a size mismatch, or else, if
// m < n, "error: equation system is underdetermined in
// LinearAlgebra::SolveLinearLeastSquaresSVD\n"; x is then untouched.
void SolveLinearLeastSquaresSVD(const CFloatMatrix* A, const CFloatVec* b, CFloatVec* x);

// The same through CalculatePseudoInverseSimple, with the messages naming
// LinearAlgebra::SolveLinearLeastSquaresSimple.
void SolveLinearLeastSquaresSimple(const CFloatMatrix* A, const CFloatVec* b, CFloatVec* x);

}  // namespace LinearAlgebra
