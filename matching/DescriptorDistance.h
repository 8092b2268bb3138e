#pragma once

#include <cstddef>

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

// Largest number of vectors SquaredDistancesBelow compares with a query in one call.
constexpr int kLaneCount = 4;

// Distances from query to count vectors (1 <= count <= kLaneCount), vector r starting at
// first + r * stride: distances[r] is exactly SquaredDistance(query, vector r, dimension) when
// that is smaller than bound, and otherwise a value not smaller than bound. The sums run side
// by side, each with its own rounding, so the results are those of one call per vector. A scan
// that keeps the first vector strictly below its best distance gets the same result when it
// passes its best distance before the group as bound and then goes through the group in order.
void SquaredDistancesBelow(const float* query, const float* first, std::ptrdiff_t stride, int count,
                           int dimension, float bound, float* distances);

// The fast twin of SquaredDistancesBelow for vectors also stored coordinate-major: columns
// holds kLaneCount floats per coordinate, columns[k * kLaneCount + r] = coordinate k of vector
// r (lanes from count on are padding and ignored); the vectors themselves start at first +
// r * stride as for SquaredDistancesBelow. The results are bit for bit those of
// SquaredDistancesBelow(query, first, stride, count, dimension, bound, distances), whatever
// the path.
//
// Paths (see Execution::ActiveSimdPath): the x86 vector paths run the sums in float FMA lanes,
// which round s + d^2 once where the plain rule rounds it to double and then to float. The
// square of a float is exact in double, so the two roundings differ only when the double
// result lies exactly halfway between two floats (or in the float subnormal range); every
// step also computes the double result off the critical path, and a lane that ever meets such
// a value is summed again the plain way. The NEON path (64-bit ARM) runs the plain rule itself
// in double lanes, four sums side by side. The plain path runs the plain side-by-side sums.
void SquaredDistancesBelowColumns(const float* query, const float* columns, const float* first,
                                  std::ptrdiff_t stride, int count, int dimension, float bound,
                                  float* distances);

}  // namespace DescriptorDistance
