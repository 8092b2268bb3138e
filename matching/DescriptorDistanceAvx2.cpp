// AVX2 + FMA kernels of the descriptor distances (compiled with -mavx2 -mfma, taken only when
// the processor runs the AVX2 path; see DescriptorDistanceKernels.h).
//
// Screen: eight float FMA lanes over the coordinates, four accumulators of them, then a
// horizontal sum; every term passes one FMA per later coordinate of its lane and the additions
// of the reduction, within the count that DescriptorDistance's screening bound allows.
//
// Exact sum: the ordered sum as one float FMA chain. The plain rule rounds s + d^2 to double
// and then to float; a float FMA rounds the exact s + d^2 once. The square of a float is exact
// in double, so the two agree unless the double result lies exactly halfway between two
// floats (the double rounding may then go the other way) or in the float subnormal range
// (fewer fraction bits). Every step also computes the double result off the critical path and
// notes such a value; the sum is then left to the plain code.
//
// Like every kernel file, this one uses only intrinsics and functions of its own: an inline
// function from a shared header compiled here with AVX2 could be the one the linker keeps for
// every caller.

#include "matching/DescriptorDistanceKernels.h"

#include <cstddef>

#include <immintrin.h>

namespace {

constexpr int kLanes = 8;
// Independent accumulators of the screen, enough to cover the FMA latency.
constexpr int kAccumulators = 4;
// Coordinates summed between two comparisons with the bound.
constexpr int kBlockLength = 8;

// The low 29 of the 52 fraction bits of a double that lies halfway between two normal floats.
constexpr long long kMidpointBits = 0x10000000;
constexpr long long kBelowFloatPrecision = 0x1FFFFFFF;
// Smallest normal float: a sum below it is rounded to fewer bits than a normal float has.
constexpr double kSmallestNormalFloat = 0x1p-126;

float HorizontalSum(__m256 v) {
    const __m128 quarter = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 half = _mm_add_ps(quarter, _mm_movehl_ps(quarter, quarter));
    return _mm_cvtss_f32(_mm_add_ss(half, _mm_movehdup_ps(half)));
}

// Lanes 0 .. count - 1 all ones (count <= 8).
__m256i FirstLanes(int count) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

void Screen(const float* query, const float* first, std::ptrdiff_t stride, int count, int dimension,
            float* screened) {
    for (int r = 0; r < count; r++) {
        const float* vector = first + r * stride;
        __m256 sums[kAccumulators];
        for (__m256& sum : sums) sum = _mm256_setzero_ps();
        int k = 0;
        for (; k + kAccumulators * kLanes <= dimension; k += kAccumulators * kLanes) {
            for (int j = 0; j < kAccumulators; j++) {
                const int at = k + j * kLanes;
                const __m256 d =
                    _mm256_sub_ps(_mm256_loadu_ps(query + at), _mm256_loadu_ps(vector + at));
                sums[j] = _mm256_fmadd_ps(d, d, sums[j]);
            }
        }
        for (; k + kLanes <= dimension; k += kLanes) {
            const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(query + k), _mm256_loadu_ps(vector + k));
            sums[0] = _mm256_fmadd_ps(d, d, sums[0]);
        }
        if (k < dimension) {
            // Masked lanes load 0 from both vectors: their squares add exact zeros.
            const __m256i mask = FirstLanes(dimension - k);
            const __m256 d = _mm256_sub_ps(_mm256_maskload_ps(query + k, mask),
                                           _mm256_maskload_ps(vector + k, mask));
            sums[1] = _mm256_fmadd_ps(d, d, sums[1]);
        }
        screened[r] = HorizontalSum(
            _mm256_add_ps(_mm256_add_ps(sums[0], sums[1]), _mm256_add_ps(sums[2], sums[3])));
    }
}

bool ExactBelow(const float* a, const float* b, int dimension, float bound, float* distance) {
    const __m128d zero = _mm_setzero_pd();
    const __m128i fraction = _mm_set1_epi64x(kBelowFloatPrecision);
    const __m128i midpoint = _mm_set1_epi64x(kMidpointBits);
    const __m128d smallestNormal = _mm_set1_pd(kSmallestNormalFloat);
    const __m128 limit = _mm_set_ss(bound);
    __m128 sum = _mm_setzero_ps();
    __m128i flags = _mm_setzero_si128();
    int k = 0;
    for (int end = 0; k < dimension; k = end) {
        end = k + kBlockLength <= dimension ? k + kBlockLength : dimension;
        for (int j = k; j < end; j++) {
            const __m128 d = _mm_sub_ss(_mm_load_ss(a + j), _mm_load_ss(b + j));
            const __m128d wide = _mm_cvtss_sd(zero, d);
            // The double result the plain rule rounds to float (the square is exact).
            const __m128d total = _mm_fmadd_sd(wide, wide, _mm_cvtss_sd(zero, sum));
            sum = _mm_fmadd_ss(d, d, sum);
            const __m128i low = _mm_and_si128(_mm_castpd_si128(total), fraction);
            const __m128d tiny =
                _mm_and_pd(_mm_cmplt_sd(total, smallestNormal), _mm_cmpgt_sd(total, zero));
            flags = _mm_or_si128(
                flags, _mm_or_si128(_mm_cmpeq_epi64(low, midpoint), _mm_castpd_si128(tiny)));
        }
        if (_mm_comige_ss(sum, limit)) break;
    }
    *distance = _mm_cvtss_f32(sum);
    // Only the low lane carries a step; the upper lanes stay zero.
    return (_mm_movemask_pd(_mm_castsi128_pd(flags)) & 1) == 0;
}

}  // namespace

namespace DescriptorDistanceKernels {

extern const KernelSet kAvx2;
const KernelSet kAvx2 = {Screen, ExactBelow};

}  // namespace DescriptorDistanceKernels
