#pragma once

#include "numerics/Vector.h"

namespace LinearAlgebra {

// Fits the affine transformation x' = r1 x + r2 y + r3, y' = r4 x + r5 y + r6 mapping
// sourcePoints[i] onto targetPoints[i] (count pairs, at least 3) in the least-squares sense,
// through SolveLinearLeastSquaresSVD with useSVD or the cheaper normal equations
// (SolveLinearLeastSquaresSimple) without it. *result receives (r1 .. r6, 0, 0, 1). When the
// normal equations cannot be solved (the inversion meets a pivot below 1e-5, as coincident or
// collinear points usually cause) r1 .. r6 come out as 0; the return value stays true. With fewer
// than 3 pairs prints "error: not enough input point pairs for
// LinearAlgebra::DetermineAffineTransformation (must be at least 3)\n" and returns false; with more
// pairs than an int row count can hold prints "error: too many input point pairs for
// LinearAlgebra::DetermineAffineTransformation\n" and returns false. *result is then not written.
bool DetermineAffineTransformation(const Vec2f* sourcePoints, const Vec2f* targetPoints, int count,
                                   Mat3f* result, bool useSVD);

// DetermineAffineTransformation(sourcePoints, targetPoints, 3, result, false) for exactly three
// pairs: the same normal equations with the same operations in the same order, so the same
// bits, but on fixed arrays on the stack. Allocates nothing (RANSAC fits one such triple per
// hypothesis).
void DetermineAffineTransformationOfThree(const Vec2f* sourcePoints, const Vec2f* targetPoints,
                                          Mat3f* result);

}  // namespace LinearAlgebra
