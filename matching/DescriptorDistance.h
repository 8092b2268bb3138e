#pragma once

#include <cfloat>
#include <cstddef>
#include <limits>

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

// Screening. A screened sum adds the float squares of the same float differences in any order
// and grouping, in float, with at most one rounded product or fused multiply-add per
// coordinate (vector lanes, partial sums): much cheaper than the ordered sum, and within a
// rigorous bound of it. ScreenBound turns a screened sum s into an interval [Low(s), High(s)]
// that holds the ordered sum SquaredDistance of the same vectors; a search compares intervals
// and sums in order only where they cannot decide. The derivation is in DescriptorDistance.cpp.
// It assumes the default floating-point environment (round to nearest, subnormals kept), as
// the ordered sum itself does.

// Largest dimension the bounds hold for.
constexpr int kMaxScreenedDimension = 1 << 16;

struct ScreenBound {
    double lowFactor;
    double lowOffset;
    double highFactor;
    double highOffset;

    // Not above the ordered sum. An infinite screened sum still bounds it from below (by the
    // value for FLT_MAX); a NaN gives -infinity.
    double Low(float screened) const {
        if (screened <= FLT_MAX) return static_cast<double>(screened) * lowFactor - lowOffset;
        if (screened != screened) return -std::numeric_limits<double>::infinity();
        return static_cast<double>(FLT_MAX) * lowFactor - lowOffset;
    }
    // Not below the ordered sum; +infinity for an infinite or NaN screened sum.
    double High(float screened) const {
        if (screened <= FLT_MAX) return static_cast<double>(screened) * highFactor + highOffset;
        return std::numeric_limits<double>::infinity();
    }
};

// The bound for vectors of dimension floats (1 <= dimension <= kMaxScreenedDimension; other
// dimensions get the bound of kMaxScreenedDimension's, which is not valid for them: check
// first).
ScreenBound MakeScreenBound(int dimension);

// Screened sums of query against count vectors (count >= 0), vector r at first + r * stride,
// with the kernels of the active vector path (Execution::ActiveSimdPath).
void ScreenedSums(const float* query, const float* first, std::ptrdiff_t stride, int count,
                  int dimension, float* screened);

}  // namespace DescriptorDistance
