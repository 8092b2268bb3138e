#pragma once

#include "numerics/ValueArray.h"
#include "numerics/Vector.h"

namespace RANSAC {

// Keeps the matches consistent with one affine transformation mapping p2 (training picture)
// onto p1 (frame). Each of `iterations` hypotheses is fitted (normal equations) to three
// distinct matches drawn with Random::Draw; a match is an inlier when the distance in pixels
// between p1 and the mapped p2 is strictly below maxError. The first hypothesis with the most
// inliers wins, and *result is set to exactly its inliers, in input order. result may be the
// same list as matches: it is then filtered in place (and never grows). When no hypothesis
// has an inlier (iterations <= 0, maxError <= 0, ...) result ends up empty. With fewer than
// 3 matches prints "error: at least 3 match candidates must be provided for
// RANSAC::RANSACAffineTransformation (%i provided)\n" and returns false, result untouched;
// otherwise returns true.
bool RANSACAffineTransformation(const CValueArray<Vec2fPair>* matches,
                                CValueArray<Vec2fPair>* result, float maxError, int iterations);

// The same, and with adaptive the loop stops as soon as RequiredHypotheses(best count, n, 3,
// kAdaptiveFailureProbability) hypotheses (numerics/Homography.h) have been drawn, iterations
// staying the cap. Without adaptive it is the call above, draw for draw.
bool RANSACAffineTransformation(const CValueArray<Vec2fPair>* matches,
                                CValueArray<Vec2fPair>* result, float maxError, int iterations,
                                bool adaptive);

}  // namespace RANSAC
