#pragma once

// Squared Euclidean distance between two float vectors with a fixed summation order and
// rounding: coordinates in increasing order, each difference rounded to float, its square
// added in double precision, the running sum (starting at 0) rounded to float after every
// addition. The classifier's exhaustive scan and the kd-tree's leaf scan both use it, so the
// two search methods report bit-identical distances for the same pair of vectors.

namespace DescriptorDistance {

// Squared distance between a and b, dimension floats each (dimension < 1 gives 0).
float SquaredDistance(const float* a, const float* b, int dimension);

// The same sum, abandoned as soon as a partial sum reaches bound. Returns exactly
// SquaredDistance(a, b, dimension) when that value is smaller than bound; otherwise returns a
// value that is not smaller than bound. Scans that keep only distances strictly below their
// current best therefore get the same results as with SquaredDistance, with less work.
float SquaredDistanceBelow(const float* a, const float* b, int dimension, float bound);

}  // namespace DescriptorDistance
