#include "matching/DescriptorDistance.h"

#include "matching/DescriptorDistanceKernels.h"
#include "numerics/Execution.h"

// Every rounded partial sum is at least the previous one: the added square is not negative
// and rounding to float is monotonic. Once a partial sum has reached the bound, the complete
// sum cannot fall below it, so the remaining coordinates need not be read. Checking the bound
// after every block of coordinates instead of every coordinate keeps the loop tight; the block
// length does not affect the result.
//
// One sum is a chain of dependent conversions and additions, so its speed is bound by their
// latency. Several sums computed side by side, each with its own chain and rounding, overlap
// these latencies (and may share vector lanes) without changing a bit of any sum.

// The roundings are written as explicit conversion instructions wherever the processor has
// them (SSE2, part of every x86-64 processor). Written as plain float/double casts, the chain
// float(double(s) + double(d) * d) may be kept in packed doubles across an unrolled block and
// converted to float once per block, which drops the roundings in between (GCC 12.2 at -O3
// does so for the side-by-side sums). A conversion instruction is never merged away, so every
// optimisation level and every -march gives the same bits. Elsewhere the casts are
// used, and the build disables the vectorisers for this file (see matching/CMakeLists.txt).

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define HARRISSIFT_DISTANCE_SSE2 1
#endif

namespace {

// Coordinates summed between two comparisons with the bound.
constexpr int kBlockLength = 8;

// float(double(sum) + double(a - b)^2), the difference rounded to float.
inline float AddSquaredDifference(float sum, float a, float b) {
#if defined(HARRISSIFT_DISTANCE_SSE2)
    const __m128d zero = _mm_setzero_pd();
    const __m128 difference = _mm_sub_ss(_mm_set_ss(a), _mm_set_ss(b));
    const __m128d wide = _mm_cvtss_sd(zero, difference);
    const __m128d total = _mm_add_sd(_mm_cvtss_sd(zero, _mm_set_ss(sum)), _mm_mul_sd(wide, wide));
    return _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), total));
#else
    const float difference = a - b;
    const double square = static_cast<double>(difference) * static_cast<double>(difference);
    return static_cast<float>(static_cast<double>(sum) + square);
#endif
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

void SquaredDistancesBelowColumns(const float* query, const float* columns, const float* first,
                                  std::ptrdiff_t stride, int count, int dimension, float bound,
                                  float* distances) {
    if (count < 1 || count > kLaneCount) return;
    const DescriptorDistanceKernels::KernelSet& kernels =
        DescriptorDistanceKernels::For(Execution::ActiveSimdPath());
    int redo =
        kernels.lanesBelow(query, columns, first, stride, count, dimension, bound, distances);
    for (int r = 0; redo != 0; r++, redo >>= 1) {
        if ((redo & 1) != 0) {
            distances[r] = SquaredDistanceBelow(query, first + r * stride, dimension, bound);
        }
    }
}

}  // namespace DescriptorDistance

namespace {

// The plain kernel set sums the vectors themselves, side by side.
int PlainLanesBelow(const float* query, const float* /*columns*/, const float* first,
                    std::ptrdiff_t stride, int count, int dimension, float bound,
                    float* distances) {
    DescriptorDistance::SquaredDistancesBelow(query, first, stride, count, dimension, bound,
                                              distances);
    return 0;
}

}  // namespace

namespace DescriptorDistanceKernels {

const KernelSet kPlain = {PlainLanesBelow};

}  // namespace DescriptorDistanceKernels
