#include "matching/DescriptorDistance.h"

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
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define HARRISSIFT_DISTANCE_AVX2 1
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

#if defined(HARRISSIFT_DISTANCE_AVX2)

#define HARRISSIFT_AVX2_FMA __attribute__((target("avx2,fma")))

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
HARRISSIFT_AVX2_FMA inline void FmaStep(FmaLanes* lanes, float q, const float* column) {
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

// The FMA lanes over count (<= kLaneCount) vectors; returns the mask of flagged lanes.
HARRISSIFT_AVX2_FMA int FmaLaneDistances(const float* query, const float* columns, int count,
                                         int dimension, float bound, float* distances) {
    constexpr int lanes = DescriptorDistance::kLaneCount;
    const int used = (1 << count) - 1;
    // Padding lanes count as having reached the bound.
    const int padding = ((1 << lanes) - 1) & ~used;
    const __m128 limit = _mm_set1_ps(bound);
    FmaLanes state{_mm_setzero_ps(), _mm256_setzero_si256()};
    int k = 0;
    bool allReached = false;
    while (!allReached && k + kBlockLength <= dimension) {
        for (int end = k + kBlockLength; k < end; k++) {
            FmaStep(&state, query[k], columns + static_cast<std::ptrdiff_t>(k) * lanes);
        }
        const int reached = _mm_movemask_ps(_mm_cmpge_ps(state.sums, limit)) | padding;
        allReached = reached == (1 << lanes) - 1;
    }
    if (!allReached) {
        for (; k < dimension; k++) {
            FmaStep(&state, query[k], columns + static_cast<std::ptrdiff_t>(k) * lanes);
        }
    }
    alignas(16) float sums[lanes];
    _mm_store_ps(sums, state.sums);
    for (int r = 0; r < count; r++) distances[r] = sums[r];
    return _mm256_movemask_pd(_mm256_castsi256_pd(state.flags)) & used;
}

bool ProcessorTakesFmaLanes() { return Execution::ActiveSimd() == Execution::SimdLevel::Avx2; }

#else

bool ProcessorTakesFmaLanes() { return false; }

#endif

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

bool UsesFmaLanes() { return ProcessorTakesFmaLanes(); }

void SquaredDistancesBelowColumns(const float* query, const float* columns, const float* first,
                                  std::ptrdiff_t stride, int count, int dimension, float bound,
                                  float* distances) {
#if defined(HARRISSIFT_DISTANCE_AVX2)
    if (count >= 1 && count <= kLaneCount && ProcessorTakesFmaLanes()) {
        int flagged = FmaLaneDistances(query, columns, count, dimension, bound, distances);
        for (int r = 0; flagged != 0; r++, flagged >>= 1) {
            if ((flagged & 1) != 0) {
                distances[r] = SquaredDistanceBelow(query, first + r * stride, dimension, bound);
            }
        }
        return;
    }
#else
    (void)columns;
#endif
    SquaredDistancesBelow(query, first, stride, count, dimension, bound, distances);
}

}  // namespace DescriptorDistance
