// NEON twins of the SIFT fast path's window and descriptor steps (64-bit ARM, taken when the
// processor runs the NEON path; see SIFTKernels.h). Every lane does the operations of the
// scalar code in the same precision: integer gradients (pixel differences exact in 16-bit
// lanes), the table lookups one lane at a time (NEON has no gather), sqrt and division in
// double lanes (correctly rounded, like the scalar instructions), conversions to float with
// rounding to nearest (as a cast rounds), conversions to int that truncate toward zero (as a
// cast does; every value converted here is far inside the int range). Only the accumulation
// into the 128 values, whose order matters, stays scalar.
//
// AArch64's Advanced SIMD arithmetic is IEEE 754 arithmetic under the same control register
// (FPCR) as its scalar unit: no flush of subnormals unless FPCR.FZ is set, which nothing here
// does. GCC's arm_neon.h writes vmulq and vaddq as plain * and +, and GCC contracts a * b + c
// into one fused multiply-add by default on AArch64, which would round the weighted magnitude
// and the rotated positions once instead of twice; the build forbids that for this file as for
// every other (-ffp-contract=off).
//
// Like every kernel file, this one uses only intrinsics and functions of its own.

#include "features/SIFTKernels.h"

#include <cstddef>
#include <cstdint>

#include <arm_neon.h>

namespace {

// The window, layout and angle constants.
using SIFTKernels::kBinsPerPiUnit;
using SIFTKernels::kDescriptorValues;
using SIFTKernels::kGradientSpan;
using SIFTKernels::kLastBin;
using SIFTKernels::kMaxGradient;
using SIFTKernels::kPi;
using SIFTKernels::kRotatedCentre;
using SIFTKernels::kSampleCount;
using SIFTKernels::kTurnInPiUnits;
using SIFTKernels::kWindowCentre;
using SIFTKernels::kWindowOffset;
using SIFTKernels::kWindowSize;

// Four samples per register of 32-bit lanes, eight per load of pixels.
constexpr int kLanes = 4;
constexpr int kPixelLanes = 8;

// a - b of 8 pixels each, as signed 16-bit values.
inline int16x8_t Differences(const unsigned char* a, const unsigned char* b) {
    return vreinterpretq_s16_u16(vsubl_u8(vld1_u8(a), vld1_u8(b)));
}

// float(sqrt(double(n))) for 4 non-negative integers.
inline float32x4_t SquareRoots(int32x4_t n) {
    const float64x2_t low = vsqrtq_f64(vcvtq_f64_s64(vmovl_s32(vget_low_s32(n))));
    const float64x2_t high = vsqrtq_f64(vcvtq_f64_s64(vmovl_high_s32(n)));
    return vcvt_high_f32_f64(vcvt_f32_f64(low), high);
}

// Table entries (dy + 255) x 511 + dx + 255 and magnitudes of 4 gradients, stored at at.
inline void StoreGradients(int32x4_t dx, int32x4_t dy, const float* directionTable,
                           float* orientation, float* magnitude) {
    const int32x4_t index =
        vaddq_s32(vmulq_s32(vaddq_s32(dy, vdupq_n_s32(kMaxGradient)), vdupq_n_s32(kGradientSpan)),
                  vaddq_s32(dx, vdupq_n_s32(kMaxGradient)));
    alignas(16) int32_t entries[kLanes];
    vst1q_s32(entries, index);
    for (int lane = 0; lane < kLanes; lane++) orientation[lane] = directionTable[entries[lane]];
    const int32x4_t squares = vaddq_s32(vmulq_s32(dx, dx), vmulq_s32(dy, dy));
    vst1q_f32(magnitude, SquareRoots(squares));
}

// The gradient window of the point (ix, iy): directions from the table, magnitudes.
void GradientWindowNeon(const unsigned char* pixels, int width, int ix, int iy,
                        const float* directionTable, float* orientation, float* magnitude) {
    for (int j = 0; j < kWindowSize; j++) {
        const unsigned char* row =
            pixels + static_cast<size_t>(iy - kWindowOffset + j) * width + (ix - kWindowOffset);
        for (int k = 0; k < kWindowSize; k += kPixelLanes) {
            const unsigned char* at = row + k;
            const int16x8_t dx = Differences(at + 1, at - 1);
            const int16x8_t dy = Differences(at + width, at - width);
            const int sample = j * kWindowSize + k;
            StoreGradients(vmovl_s16(vget_low_s16(dx)), vmovl_s16(vget_low_s16(dy)), directionTable,
                           orientation + sample, magnitude + sample);
            StoreGradients(vmovl_high_s16(dx), vmovl_high_s16(dy), directionTable,
                           orientation + sample + kLanes, magnitude + sample + kLanes);
        }
    }
}

// float(double(orientation) / double(pi) + 1) for all samples.
void DirectionsInPiUnitsNeon(const float* orientation, float* directionInPiUnits) {
    const float64x2_t pi = vdupq_n_f64(static_cast<double>(kPi));
    const float64x2_t one = vdupq_n_f64(1.0);
    for (int i = 0; i < kSampleCount; i += kLanes) {
        const float32x4_t value = vld1q_f32(orientation + i);
        const float64x2_t low = vaddq_f64(vdivq_f64(vcvt_f64_f32(vget_low_f32(value)), pi), one);
        const float64x2_t high = vaddq_f64(vdivq_f64(vcvt_high_f64_f32(value), pi), one);
        vst1q_f32(directionInPiUnits + i, vcvt_high_f32_f64(vcvt_f32_f64(low), high));
    }
}

// 4 conversions of doubles to int that truncate toward zero (two groups of two).
inline int32x4_t Truncate(float64x2_t low, float64x2_t high) {
    return vcombine_s32(vmovn_s64(vcvtq_s64_f64(low)), vmovn_s64(vcvtq_s64_f64(high)));
}

// float(double(x) + addend) for 4 floats.
inline float32x4_t AddInDouble(float32x4_t x, float64x2_t addend) {
    const float64x2_t low = vaddq_f64(vcvt_f64_f32(vget_low_f32(x)), addend);
    const float64x2_t high = vaddq_f64(vcvt_high_f64_f32(x), addend);
    return vcvt_high_f32_f64(vcvt_f32_f64(low), high);
}

// AccumulateDescriptorFast: for every sample the descriptor value it adds to (the spare value
// 128 when it rotates out of the window) and the weighted magnitude, 4 samples at a time; then
// the additions one by one in sample order, so every value sums its terms in the plain order.
void AccumulateDescriptorNeon(const float* directionInPiUnits, const float* magnitude, float c,
                              float s, double thetaInPiUnits, const float* sampleWeight,
                              float* descriptor) {
    alignas(16) double columnU[kWindowSize];
    alignas(16) double columnV[kWindowSize];
    for (int n = 0; n < kWindowSize; n++) {
        const double d = n - kWindowCentre;
        columnU[n] = kRotatedCentre + c * d;
        columnV[n] = kRotatedCentre + s * d;
    }

    alignas(16) int32_t target[kSampleCount];
    alignas(16) float term[kSampleCount];
    const float64x2_t thetaLanes = vdupq_n_f64(thetaInPiUnits);
    const float64x2_t turn = vdupq_n_f64(kTurnInPiUnits);
    const float32x4_t zero = vdupq_n_f32(0.0f);
    const float32x4_t binsPerPiUnit = vdupq_n_f32(kBinsPerPiUnit);
    const int32x4_t lastBin = vdupq_n_s32(kLastBin);
    const int32x4_t first = vdupq_n_s32(0);
    const int32x4_t size = vdupq_n_s32(kWindowSize);
    const int32x4_t outside = vdupq_n_s32(kDescriptorValues);
    constexpr int kDoubleLanes = 2;
    for (int j = 0; j < kWindowSize; j++) {
        const double dj = j - kWindowCentre;
        const float64x2_t rowU = vdupq_n_f64(s * dj);
        const float64x2_t rowV = vdupq_n_f64(c * dj);
        for (int k = 0; k < kWindowSize; k += kLanes) {
            const int source = j * kWindowSize + k;
            const int32x4_t u = Truncate(vsubq_f64(vld1q_f64(columnU + k), rowU),
                                         vsubq_f64(vld1q_f64(columnU + k + kDoubleLanes), rowU));
            const int32x4_t v = Truncate(vaddq_f64(vld1q_f64(columnV + k), rowV),
                                         vaddq_f64(vld1q_f64(columnV + k + kDoubleLanes), rowV));
            const uint32x4_t inside = vandq_u32(vandq_u32(vcgeq_s32(u, first), vcltq_s32(u, size)),
                                                vandq_u32(vcgeq_s32(v, first), vcltq_s32(v, size)));
            // Outside samples read weight 0 of sample 0 and are dropped below anyway.
            const int32x4_t sample = vreinterpretq_s32_u32(
                vandq_u32(inside, vreinterpretq_u32_s32(vaddq_s32(vshlq_n_s32(v, 4), u))));

            float32x4_t rel = AddInDouble(vld1q_f32(directionInPiUnits + source), thetaLanes);
            const uint32x4_t negative = vcltq_f32(rel, zero);
            rel = vbslq_f32(negative, AddInDouble(rel, turn), rel);
            const int32x4_t bin = vminq_s32(vcvtq_s32_f32(vmulq_f32(rel, binsPerPiUnit)), lastBin);
            // blockOffset[v x 16 + u] = 8 x (4 x (v div 4) + u div 4), for 0 <= u, v < 16.
            const int32x4_t block = vaddq_s32(vshlq_n_s32(vshrq_n_s32(v, 2), 2), vshrq_n_s32(u, 2));
            const int32x4_t value = vaddq_s32(vshlq_n_s32(block, 3), bin);
            vst1q_s32(target + source, vbslq_s32(inside, value, outside));

            alignas(16) int32_t samples[kLanes];
            alignas(16) float weights[kLanes];
            vst1q_s32(samples, sample);
            for (int lane = 0; lane < kLanes; lane++) weights[lane] = sampleWeight[samples[lane]];
            vst1q_f32(term + source, vmulq_f32(vld1q_f32(weights), vld1q_f32(magnitude + source)));
        }
    }

    // Samples outside the window add to a spare value past the 128, so the loop has no branch
    // to mispredict; every value still sums its terms in sample order.
    float values[kDescriptorValues + 1];
    for (int i = 0; i < kDescriptorValues; i++) values[i] = descriptor[i];
    for (int i = 0; i < kSampleCount; i++) values[target[i]] += term[i];
    for (int i = 0; i < kDescriptorValues; i++) descriptor[i] = values[i];
}

}  // namespace

namespace SIFTKernels {

extern const KernelSet kNeon;
const KernelSet kNeon = {GradientWindowNeon, DirectionsInPiUnitsNeon, AccumulateDescriptorNeon,
                         nullptr};

}  // namespace SIFTKernels
