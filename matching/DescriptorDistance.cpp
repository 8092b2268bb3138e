#include "matching/DescriptorDistance.h"

#include "matching/DescriptorDistanceKernels.h"
#include "numerics/Execution.h"

#include <cmath>

// Every rounded partial sum is at least the previous one: the added square is not negative
// and rounding to float is monotonic. Once a partial sum has reached the bound, the complete
// sum cannot fall below it, so the remaining coordinates need not be read. Checking the bound
// after every block of coordinates instead of every coordinate keeps the loop tight; the block
// length does not affect the result.
//
// One sum is a chain of dependent conversions and additions, so its speed is bound by their
// latency. Several sums computed side by side, each with its own chain and rounding, overlap
// these latencies (and may share vector lanes) without changing a bit of any sum.

// Screening bound (MakeScreenBound). Write u = 2^-24 (the float unit roundoff), eta = 2^-150
// (half the smallest subnormal float: the absolute error of a float result in the subnormal
// range), n the dimension, d_k = float(q_k - t_k) the differences (the same floats in both
// sums, a subtraction being correctly rounded), a_k = d_k^2 >= 0 as real numbers and
// E = a_1 + ... + a_n the exact sum. A float rounding of a real x >= 0 with a finite result
// gives x (1 + delta) + zeta with |delta| <= u, |zeta| <= eta.
//
// The ordered sum S: s_k = float(double(s_(k-1)) + a_k). a_k is exact in double (48
// significant bits, exponent within double's normal range for every float d_k), and the
// double addition of values >= 0 is within a factor 1 +- 2^-53 of exact (the sum is 0 or far
// above double's subnormal range). So s_k = (s_(k-1) + a_k)(1 + e_k) + zeta_k with
// |e_k| <= v = u + 2^-53 + u 2^-53 < 2u, and by induction over the n steps
//     E (1 - v)^n - n eta  <=  S  <=  E (1 + v)^n + n eta (1 + v)^n.            (1)
// (If S overflows it is +infinity and the left inequality holds trivially; the right one is
// used only for finite upper bounds below FLT_MAX, where no step can overflow.)
//
// The screened sum F: any tree of float operations over the a_k in which each term passes
// through at most m = n + 1 roundings (its product, or a fused multiply-add, and the additions
// above it), with at most 2n roundings in all. All partial sums are >= 0 and, rounding being
// monotonic, none exceeds F; so a finite F means no step overflowed, and
//     E (1 - u)^m - 2n eta  <=  F  <=  E (1 + u)^m + 2n eta (1 + u)^m.            (2)
// If F is +infinity, the step that overflowed had an exact result above FLT_MAX, which obeys
// the right side of (2): the lower bound below then holds with FLT_MAX in place of F.
//
// Combining, with lambda = (n + 1) 2^-22 = 4 (n + 1) u (so n v + m u < 3 (n + 1) u < lambda;
// n <= 2^16 keeps lambda <= 2^-6, small enough for the estimates (1 - x)^n >= 1 - n x and
// (1 + v)^n / (1 - u)^m <= exp(3 lambda / 4 (1 + 2u)) <= 1 + lambda):
//     S >= E (1 - v)^n - n eta >= F (1 - v)^n / (1 + u)^m - 3n eta >= F (1 - lambda) - 3n eta
//     S <= (F + 2n eta)(1 + v)^n / (1 - u)^m + n eta (1 + v)^n <= F (1 + lambda) + 4n eta.
// The bounds used are wider by a factor 2 in both terms, Low = F (1 - 2 lambda) - 6n eta and
// High = F (1 + 4 lambda) + 12n eta, evaluated in double: 1 - 2 lambda, 1 + 4 lambda and the
// offsets are exact in double, and the two double roundings of each evaluation (relative
// 2^-53 each) are far inside the extra margin. So Low <= S <= High for every pair of finite
// vectors; for n = 128 the interval is about 1.2e-4 F wide.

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

ScreenBound MakeScreenBound(int dimension) {
    const int n =
        dimension >= 1 && dimension <= kMaxScreenedDimension ? dimension : kMaxScreenedDimension;
    // lambda = (n + 1) 2^-22 and n eta = n 2^-150, both exact in double.
    const double lambda = std::ldexp(static_cast<double>(n + 1), -22);
    const double nEta = std::ldexp(static_cast<double>(n), -150);
    return ScreenBound{1.0 - 2.0 * lambda, 6.0 * nEta, 1.0 + 4.0 * lambda, 12.0 * nEta};
}

void ScreenedSums(const float* query, const float* first, std::ptrdiff_t stride, int count,
                  int dimension, float* screened) {
    DescriptorDistanceKernels::For(Execution::ActiveSimdPath())
        .screen(query, first, stride, count, dimension, screened);
}

}  // namespace DescriptorDistance

namespace {

// The plain screen: eight partial sums, coordinate k into sum k mod 8, then added pairwise.
// Every term passes through one rounded product and at most dimension / 8 + 3 additions.
constexpr int kPlainScreenSums = 8;

void PlainScreen(const float* query, const float* first, std::ptrdiff_t stride, int count,
                 int dimension, float* screened) {
    for (int r = 0; r < count; r++) {
        const float* vector = first + r * stride;
        float sums[kPlainScreenSums] = {};
        int k = 0;
        for (; k + kPlainScreenSums <= dimension; k += kPlainScreenSums) {
            for (int j = 0; j < kPlainScreenSums; j++) {
                const float difference = query[k + j] - vector[k + j];
                sums[j] += difference * difference;
            }
        }
        for (int j = 0; k < dimension; k++, j++) {
            const float difference = query[k] - vector[k];
            sums[j] += difference * difference;
        }
        screened[r] = ((sums[0] + sums[1]) + (sums[2] + sums[3])) +
                      ((sums[4] + sums[5]) + (sums[6] + sums[7]));
    }
}

bool PlainExactBelow(const float* a, const float* b, int dimension, float bound, float* distance) {
    *distance = DescriptorDistance::SquaredDistanceBelow(a, b, dimension, bound);
    return true;
}

}  // namespace

namespace DescriptorDistanceKernels {

const KernelSet kPlain = {PlainScreen, PlainExactBelow};

}  // namespace DescriptorDistanceKernels
