#include "matching/DescriptorDistance.h"

// Every rounded partial sum is at least the previous one: the added square is not negative
// and rounding to float is monotonic. Once a partial sum has reached the bound, the complete
// sum cannot fall below it, so the remaining coordinates need not be read. Checking the bound
// after every block of coordinates instead of every coordinate keeps the loop tight; the block
// length does not affect the result.
//
// One sum is a chain of dependent conversions and additions, so its speed is bound by their
// latency. Several sums computed side by side, each with its own chain and rounding, overlap
// these latencies (and may share vector lanes) without changing a bit of any sum.

namespace {

// Coordinates summed between two comparisons with the bound.
constexpr int kBlockLength = 8;

inline float AddSquaredDifference(float sum, float a, float b) {
    const float difference = a - b;
    const double square = static_cast<double>(difference) * static_cast<double>(difference);
    return static_cast<float>(static_cast<double>(sum) + square);
}

// count sums side by side; stops after a block once every sum has reached the bound.
template <int count>
void SquaredDistancesBelowFixed(const float* query, const float* first, std::ptrdiff_t stride,
                                int dimension, float bound, float* distances) {
    const float* vectors[count];
    float sums[count];
    for (int r = 0; r < count; r++) {
        vectors[r] = first + r * stride;
        sums[r] = 0.0f;
    }
    int k = 0;
    bool allReached = false;
    while (!allReached && k + kBlockLength <= dimension) {
        for (int end = k + kBlockLength; k < end; k++) {
            for (int r = 0; r < count; r++) {
                sums[r] = AddSquaredDifference(sums[r], query[k], vectors[r][k]);
            }
        }
        allReached = true;
        for (int r = 0; r < count; r++) allReached = allReached && sums[r] >= bound;
    }
    if (!allReached) {
        for (; k < dimension; k++) {
            for (int r = 0; r < count; r++) {
                sums[r] = AddSquaredDifference(sums[r], query[k], vectors[r][k]);
            }
        }
    }
    for (int r = 0; r < count; r++) distances[r] = sums[r];
}

}  // namespace

namespace DescriptorDistance {

float SquaredDistance(const float* a, const float* b, int dimension) {
    float sum = 0.0f;
    for (int k = 0; k < dimension; k++) sum = AddSquaredDifference(sum, a[k], b[k]);
    return sum;
}

float SquaredDistanceBelow(const float* a, const float* b, int dimension, float bound) {
    float sum = 0.0f;
    int k = 0;
    while (k + kBlockLength <= dimension) {
        for (int end = k + kBlockLength; k < end; k++) sum = AddSquaredDifference(sum, a[k], b[k]);
        if (sum >= bound) return sum;
    }
    for (; k < dimension; k++) sum = AddSquaredDifference(sum, a[k], b[k]);
    return sum;
}

void SquaredDistancesBelow(const float* query, const float* first, std::ptrdiff_t stride, int count,
                           int dimension, float bound, float* distances) {
    static_assert(kLaneCount == 4, "one case per group size");
    switch (count) {
        case 1:
            SquaredDistancesBelowFixed<1>(query, first, stride, dimension, bound, distances);
            break;
        case 2:
            SquaredDistancesBelowFixed<2>(query, first, stride, dimension, bound, distances);
            break;
        case 3:
            SquaredDistancesBelowFixed<3>(query, first, stride, dimension, bound, distances);
            break;
        case 4:
            SquaredDistancesBelowFixed<4>(query, first, stride, dimension, bound, distances);
            break;
        default:
            break;
    }
}

}  // namespace DescriptorDistance
