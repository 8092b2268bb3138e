// NEON kernels of the descriptor distances (64-bit ARM, taken when the processor runs the NEON
// path; see DescriptorDistanceKernels.h).
//
// Screen: four float FMA lanes over the coordinates, four accumulators of them, then a
// horizontal sum; every term passes one FMA per later coordinate of its lane and the additions
// of the reduction, within the count that DescriptorDistance's screening bound allows. The
// FMA is the explicit vfmaq_f32 (one rounding, which the screen permits); the reduction's
// additions are plain float additions.
//
// Exact sum: the ordered sum as one chain of float fused multiply-adds (fmadd, one rounding),
// whose latency is that of the FMA alone, where the plain rule's chain is a conversion to
// double, an addition and a conversion back. The plain rule rounds s + d^2 to double and then
// to float; a float FMA rounds the exact s + d^2 once. The square of a float is exact in
// double, so the two agree unless the double result lies exactly halfway between two floats
// (the double rounding may then go the other way) or in the float subnormal range (fewer
// fraction bits). Every step also computes the double result (a double FMA, exact square, one
// rounding: the plain rule's double) off the critical path and notes such a value; the sum is
// then left to the plain code. This is the x86 kernels' argument, step for step.
//
// AArch64's Advanced SIMD arithmetic is IEEE 754 arithmetic under the same control register
// (FPCR) as its scalar unit: subnormals are kept unless FPCR.FZ is set, which nothing here
// does. (32-bit ARM NEON flushes subnormals to zero and has no double lanes; this file is for
// AArch64 only.) GCC's arm_neon.h writes vmulq and vaddq as plain * and +, which GCC would
// contract into fused multiply-adds by default on AArch64; the build forbids that for this
// file as for every other (-ffp-contract=off).
//
// Like every kernel file, this one uses only intrinsics and functions of its own.

#include "matching/DescriptorDistanceKernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <arm_neon.h>

namespace {

constexpr int kLanes = 4;
// Coordinates summed between two comparisons with the bound.
constexpr int kBlockLength = 8;

// The low 29 of the 52 fraction bits of a double that lies halfway between two normal floats.
constexpr uint64_t kMidpointBits = 0x10000000;
constexpr uint64_t kBelowFloatPrecision = 0x1FFFFFFF;
// Smallest normal float: a sum below it is rounded to fewer bits than a normal float has.
constexpr double kSmallestNormalFloat = 0x1p-126;
// Independent accumulators of the screen, enough to cover the FMA latency.
constexpr int kAccumulators = 4;

void Screen(const float* query, const float* first, std::ptrdiff_t stride, int count, int dimension,
            float* screened) {
    for (int r = 0; r < count; r++) {
        const float* vector = first + r * stride;
        float32x4_t sums[kAccumulators];
        for (float32x4_t& sum : sums) sum = vdupq_n_f32(0.0f);
        int k = 0;
        for (; k + kAccumulators * kLanes <= dimension; k += kAccumulators * kLanes) {
            for (int j = 0; j < kAccumulators; j++) {
                const int at = k + j * kLanes;
                const float32x4_t d = vsubq_f32(vld1q_f32(query + at), vld1q_f32(vector + at));
                sums[j] = vfmaq_f32(sums[j], d, d);
            }
        }
        for (; k + kLanes <= dimension; k += kLanes) {
            const float32x4_t d = vsubq_f32(vld1q_f32(query + k), vld1q_f32(vector + k));
            sums[0] = vfmaq_f32(sums[0], d, d);
        }
        if (k < dimension) {
            // The lanes past the end hold 0 in both copies: their squares add exact zeros.
            float queryTail[kLanes] = {};
            float vectorTail[kLanes] = {};
            for (int j = 0; k + j < dimension; j++) {
                queryTail[j] = query[k + j];
                vectorTail[j] = vector[k + j];
            }
            const float32x4_t d = vsubq_f32(vld1q_f32(queryTail), vld1q_f32(vectorTail));
            sums[1] = vfmaq_f32(sums[1], d, d);
        }
        screened[r] =
            vaddvq_f32(vaddq_f32(vaddq_f32(sums[0], sums[1]), vaddq_f32(sums[2], sums[3])));
    }
}

bool ExactBelow(const float* a, const float* b, int dimension, float bound, float* distance) {
    float sum = 0.0f;
    bool flagged = false;
    int k = 0;
    for (int end = 0; k < dimension; k = end) {
        end = k + kBlockLength <= dimension ? k + kBlockLength : dimension;
        for (int j = k; j < end; j++) {
            const float d = a[j] - b[j];
            const double wide = static_cast<double>(d);
            // The double result the plain rule rounds to float (the square is exact).
            const double total = __builtin_fma(wide, wide, static_cast<double>(sum));
            sum = __builtin_fmaf(d, d, sum);
            uint64_t bits;
            std::memcpy(&bits, &total, sizeof bits);
            flagged = flagged || (bits & kBelowFloatPrecision) == kMidpointBits ||
                      (total < kSmallestNormalFloat && total > 0.0);
        }
        if (sum >= bound) break;
    }
    *distance = sum;
    return !flagged;
}

}  // namespace

namespace DescriptorDistanceKernels {

extern const KernelSet kNeon;
const KernelSet kNeon = {Screen, ExactBelow};

}  // namespace DescriptorDistanceKernels
