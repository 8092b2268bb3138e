#include "matching/DescriptorDistance.h"

// Every rounded partial sum is at least the previous one: the added square is not negative
// and rounding to float is monotonic. Once a partial sum has reached the bound, the complete
// sum cannot fall below it, so the remaining coordinates need not be read. Checking the bound
// after every block of coordinates instead of every coordinate keeps the loop tight; the block
// length does not affect the result.

namespace {

// Coordinates summed between two comparisons with the bound.
constexpr int kBlockLength = 8;

inline float AddSquaredDifference(float sum, float a, float b) {
    const float difference = a - b;
    const double square = static_cast<double>(difference) * static_cast<double>(difference);
    return static_cast<float>(static_cast<double>(sum) + square);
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

}  // namespace DescriptorDistance
