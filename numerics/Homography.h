#pragma once

#include "numerics/ValueArray.h"
#include "numerics/Vector.h"

// The projective model of a planar object seen by a camera, beside the affine one of
// RANSAC.h: a homography H maps a training point (x, y) to ((h11 x + h12 y + h13) / w,
// (h21 x + h22 y + h23) / w) with w = h31 x + h32 y + h33, stored as a Mat3f row by row and
// scaled so that h33 = 1. Everything here computes in double and rounds to float once at the
// end, so the results are the same on every platform and compiler the project builds with.

namespace Geometry {

// p mapped through the homography H into *result. False (result untouched) when p maps to or
// beyond the horizon line (w <= 0, or w too small for a finite result): a point of the object
// in front of the camera always has w > 0 under a homography normalised to h33 = 1 that
// maps the object's own points.
bool ProjectPoint(const Mat3f& H, const Vec2f& p, Vec2f* result);

}  // namespace Geometry

namespace LinearAlgebra {

// The homography mapping the four sourcePoints exactly onto the four targetPoints (eight
// equations in h11 .. h32 with h33 = 1, Gaussian elimination with partial pivoting). False,
// *result untouched, when the four pairs do not determine one (three source or three target
// points collinear, coincident points, or a non-finite result).
bool DetermineHomographyFromFour(const Vec2f* sourcePoints, const Vec2f* targetPoints,
                                 Mat3f* result);

// The least-squares homography of count >= 4 pairs by the normalised direct linear
// transformation: both point sets are shifted to their centroid and scaled to a mean distance
// of sqrt(2) from it, the 2 count x 9 system is solved for the unit vector that minimises the
// algebraic error (the eigenvector of the smallest eigenvalue of its 9 x 9 normal matrix), and
// the result is mapped back and scaled to h33 = 1. False, *result untouched, with fewer than
// 4 pairs or when the points do not determine a homography (all on one line, or a result
// with h33 = 0).
bool DetermineHomography(const Vec2f* sourcePoints, const Vec2f* targetPoints, int count,
                         Mat3f* result);

}  // namespace LinearAlgebra

namespace RANSAC {

// The number of hypotheses after which the chance that every sample of sampleSize matches
// drawn so far contained an outlier falls below failureProbability, when inliers of n
// matches are inliers: log(failureProbability) / log(1 - (inliers / n)^sampleSize), rounded
// up, at least 1. With no inlier the answer is the largest int (never stop early); with every
// match an inlier it is 1.
int RequiredHypotheses(int inliers, int n, int sampleSize, double failureProbability);

// The chance of having missed a better model that adaptive RANSAC accepts.
constexpr double kAdaptiveFailureProbability = 0.01;

// RANSAC under the homography model. Like RANSACAffineTransformation (same process-wide
// sequence Random::Draw, same inlier rule: the distance in pixels between p1 and the mapped
// p2 strictly below maxError, the first hypothesis with the most inliers wins) but with four
// distinct matches per hypothesis, fitted exactly by DetermineHomographyFromFour; a sample
// that determines no homography counts as a hypothesis without inliers. With adaptive the
// loop stops as soon as RequiredHypotheses(best count, n, 4, kAdaptiveFailureProbability)
// hypotheses have been drawn (iterations stays the cap). The best hypothesis is then refined:
// its inliers are fitted by DetermineHomography, and the fit replaces it while the fit keeps at
// least as many matches (a few rounds). *result receives that model's inliers in input order
// (it may be matches itself: filtered in place), so it never holds fewer matches than the best
// hypothesis had. When homography is not null it receives the least-squares homography of the
// kept matches within half of maxError (of all kept matches when fewer than 8 are that close;
// the model itself when that fit fails), or the least-squares affine map of the same matches
// (h31 = h32 = 0) when the homography's perspective part does not fit them significantly
// better (an F-test at the 1 % level, see Homography.cpp); it is untouched when nothing is
// kept.
// With fewer than 4 matches prints "error: at least 4 match candidates must be provided for
// RANSAC::RANSACHomography (%i provided)\n" and returns false, result untouched.
bool RANSACHomography(const CValueArray<Vec2fPair>* matches, CValueArray<Vec2fPair>* result,
                      float maxError, int iterations, bool adaptive, Mat3f* homography);

// RANSACHomography's refinement of a model found otherwise (start, training -> scene): start's
// inliers among matches (the distance in pixels between p1 and the mapped p2 strictly below
// maxError) are refitted by least squares while the refit keeps at least as many, *result
// receives the final model's inliers in input order (it may be matches itself) and
// *homography, when not null, the least-squares fit of the kept matches by RANSACHomography's rule.
// With affineOnly every fit is the least-squares affine map (h31 = h32 = 0) instead. False, *result
// emptied and *homography untouched, when start has no inlier.
bool RefineModel(const CValueArray<Vec2fPair>* matches, CValueArray<Vec2fPair>* result,
                 float maxError, const Mat3f& start, bool affineOnly, Mat3f* homography);

}  // namespace RANSAC
