// AVX2 + FMA kernels of the descriptor distances (compiled with -mavx2 -mfma, taken only when
// the processor runs the AVX2 path; see DescriptorDistanceKernels.h).
//
// Side-by-side ordered sums in float FMA lanes. The plain rule rounds s + d^2 to double and
// then to float; a float FMA rounds the exact s + d^2 once. The square of a float is exact in
// double, so the two agree unless the double result lies exactly halfway between two floats
// (then the double rounding may go the other way) or in the float subnormal range (fewer
// fraction bits). Every step also computes the double result off the critical path and flags
// a lane that ever meets such a value; the caller sums flagged lanes again the plain way.
//
// Like every kernel file, this one uses only intrinsics and functions of its own: an inline
// function from a shared header compiled here with AVX2 could be the one the linker keeps for
// every caller.

#include "matching/DescriptorDistance.h"
#include "matching/DescriptorDistanceKernels.h"

#include <cstddef>

#include <immintrin.h>

namespace {

constexpr int kLanes = DescriptorDistance::kLaneCount;
// Coordinates summed between two comparisons with the bound.
constexpr int kBlockLength = 8;

// The low 29 of the 52 fraction bits of a double that lies halfway between two normal floats.
constexpr long long kMidpointBits = 0x10000000;
constexpr long long kBelowFloatPrecision = 0x1FFFFFFF;
// Smallest normal float: a sum below it is rounded to fewer bits than a normal float has.
constexpr double kSmallestNormalFloat = 0x1p-126;

struct FmaLanes {
    __m128 sums;
    __m256i flags;  // all ones in a lane whose double result ever needed the plain rounding
};

// One coordinate for all lanes: sums += d^2 in float FMA, and the flag test on the double
// result double(sums) + double(d)^2 (exact square), which is what the plain rule rounds.
inline void FmaStep(FmaLanes* lanes, float q, const float* column) {
    const __m128 difference = _mm_sub_ps(_mm_set1_ps(q), _mm_loadu_ps(column));
    const __m256d wide = _mm256_cvtps_pd(difference);
    const __m256d total = _mm256_fmadd_pd(wide, wide, _mm256_cvtps_pd(lanes->sums));
    lanes->sums = _mm_fmadd_ps(difference, difference, lanes->sums);
    const __m256i low =
        _mm256_and_si256(_mm256_castpd_si256(total), _mm256_set1_epi64x(kBelowFloatPrecision));
    const __m256i midpoint = _mm256_cmpeq_epi64(low, _mm256_set1_epi64x(kMidpointBits));
    const __m256d tiny =
        _mm256_and_pd(_mm256_cmp_pd(total, _mm256_set1_pd(kSmallestNormalFloat), _CMP_LT_OQ),
                      _mm256_cmp_pd(total, _mm256_setzero_pd(), _CMP_GT_OQ));
    lanes->flags =
        _mm256_or_si256(lanes->flags, _mm256_or_si256(midpoint, _mm256_castpd_si256(tiny)));
}

// The FMA lanes over count (<= kLanes) vectors; returns the mask of flagged lanes.
int LanesBelow(const float* query, const float* columns, const float* /*first*/,
               std::ptrdiff_t /*stride*/, int count, int dimension, float bound, float* distances) {
    const int used = (1 << count) - 1;
    // Padding lanes count as having reached the bound.
    const int padding = ((1 << kLanes) - 1) & ~used;
    const __m128 limit = _mm_set1_ps(bound);
    FmaLanes state{_mm_setzero_ps(), _mm256_setzero_si256()};
    int k = 0;
    bool allReached = false;
    while (!allReached && k + kBlockLength <= dimension) {
        for (int end = k + kBlockLength; k < end; k++) {
            FmaStep(&state, query[k], columns + static_cast<std::ptrdiff_t>(k) * kLanes);
        }
        const int reached = _mm_movemask_ps(_mm_cmpge_ps(state.sums, limit)) | padding;
        allReached = reached == (1 << kLanes) - 1;
    }
    if (!allReached) {
        for (; k < dimension; k++) {
            FmaStep(&state, query[k], columns + static_cast<std::ptrdiff_t>(k) * kLanes);
        }
    }
    alignas(16) float sums[kLanes];
    _mm_store_ps(sums, state.sums);
    for (int r = 0; r < count; r++) distances[r] = sums[r];
    return _mm256_movemask_pd(_mm256_castsi256_pd(state.flags)) & used;
}

}  // namespace

namespace DescriptorDistanceKernels {

extern const KernelSet kAvx2;
const KernelSet kAvx2 = {LanesBelow};

}  // namespace DescriptorDistanceKernels
