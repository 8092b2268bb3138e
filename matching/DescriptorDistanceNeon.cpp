// NEON kernels of the descriptor distances (64-bit ARM, taken when the processor runs the NEON
// path; see DescriptorDistanceKernels.h).
//
// The side-by-side ordered sums run in the four float lanes of one register, and every step
// is the plain rule itself, in double lanes: the difference rounded to float, widened to
// double (exact), squared in double (exact: the 24 significant bits of a float give at most 48
// of the 53 of a double), added to the widened sum in double (the first rounding) and
// narrowed to float with rounding to nearest (the second, as a cast rounds). These are the
// plain code's operations in its order, so every lane's sum is the plain sum and no lane ever
// needs summing again: unlike the FMA lanes of the x86 kernels, this needs no check of the
// double result. (A fused multiply-add in double would give the same bits too, the square
// being exact; the float FMA would not.)
//
// AArch64's Advanced SIMD arithmetic is IEEE 754 arithmetic under the same control register
// (FPCR) as its scalar unit: subnormals are kept unless FPCR.FZ is set, which nothing here
// does, and conversions round to nearest. (32-bit ARM NEON flushes subnormals to zero and has
// no double lanes; this file is for AArch64 only.) GCC's arm_neon.h writes vmulq and vaddq as
// plain * and +, which the compiler would contract into fused multiply-adds by default on
// AArch64; the build forbids that for this file as for every other (-ffp-contract=off).
//
// Like every kernel file, this one uses only intrinsics and functions of its own.

#include "matching/DescriptorDistance.h"
#include "matching/DescriptorDistanceKernels.h"

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

namespace {

constexpr int kLanes = DescriptorDistance::kLaneCount;
static_assert(kLanes == 4, "one register of four float lanes");
// Coordinates summed between two comparisons with the bound.
constexpr int kBlockLength = 8;

// One coordinate for all lanes: sums = float(double(sums) + double(q - column)^2).
inline float32x4_t Step(float32x4_t sums, float q, const float* column) {
    const float32x4_t difference = vsubq_f32(vdupq_n_f32(q), vld1q_f32(column));
    const float64x2_t low = vcvt_f64_f32(vget_low_f32(difference));
    const float64x2_t high = vcvt_high_f64_f32(difference);
    const float64x2_t totalLow = vaddq_f64(vcvt_f64_f32(vget_low_f32(sums)), vmulq_f64(low, low));
    const float64x2_t totalHigh = vaddq_f64(vcvt_high_f64_f32(sums), vmulq_f64(high, high));
    return vcvt_high_f32_f64(vcvt_f32_f64(totalLow), totalHigh);
}

// The plain sums of count (<= kLanes) vectors, four lanes at a time; never a lane to redo.
int LanesBelow(const float* query, const float* columns, const float* /*first*/,
               std::ptrdiff_t /*stride*/, int count, int dimension, float bound,
               float* distances) {
    // Padding lanes count as having reached the bound.
    alignas(16) const uint32_t paddingLanes[kLanes] = {0, count < 2 ? ~0u : 0, count < 3 ? ~0u : 0,
                                                       count < 4 ? ~0u : 0};
    const uint32x4_t padding = vld1q_u32(paddingLanes);
    const float32x4_t limit = vdupq_n_f32(bound);
    float32x4_t sums = vdupq_n_f32(0.0f);
    int k = 0;
    bool allReached = false;
    while (!allReached && k + kBlockLength <= dimension) {
        for (int end = k + kBlockLength; k < end; k++) {
            sums = Step(sums, query[k], columns + static_cast<std::ptrdiff_t>(k) * kLanes);
        }
        const uint32x4_t reached = vorrq_u32(vcgeq_f32(sums, limit), padding);
        allReached = vminvq_u32(reached) != 0;
    }
    if (!allReached) {
        for (; k < dimension; k++) {
            sums = Step(sums, query[k], columns + static_cast<std::ptrdiff_t>(k) * kLanes);
        }
    }
    alignas(16) float lanes[kLanes];
    vst1q_f32(lanes, sums);
    for (int r = 0; r < count; r++) distances[r] = lanes[r];
    return 0;
}

}  // namespace

namespace DescriptorDistanceKernels {

extern const KernelSet kNeon;
const KernelSet kNeon = {LanesBelow};

}  // namespace DescriptorDistanceKernels
