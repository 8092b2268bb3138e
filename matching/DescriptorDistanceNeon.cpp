// NEON kernels of the descriptor distances (64-bit ARM, taken when the processor runs the NEON
// path; see DescriptorDistanceKernels.h).
//
// Screen: four float FMA lanes over the coordinates, four accumulators of them, then a
// horizontal sum; every term passes one FMA per later coordinate of its lane and the additions
// of the reduction, within the count that DescriptorDistance's screening bound allows. The
// FMA is the explicit vfmaq_f32 (one rounding, which the screen permits); the reduction's
// additions are plain float additions.
//
// The exact ordered sum keeps the plain kernel: its chain of conversions and additions in
// double, one coordinate after the other, gains nothing from vector lanes.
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

#include <arm_neon.h>

namespace {

constexpr int kLanes = 4;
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

}  // namespace

namespace DescriptorDistanceKernels {

extern const KernelSet kNeon;
const KernelSet kNeon = {Screen, nullptr};

}  // namespace DescriptorDistanceKernels
