// NEON twins of the Harris row kernels (64-bit ARM, taken when the processor runs the NEON
// path; see HarrisKernels.h). Integer arithmetic, so the bits are the plain kernels' whatever
// the order: the pixel differences are exact in 16-bit lanes (-255 .. 255), their products
// are widened to 32 bits exactly (vmull), and the sums, shifts (arithmetic, like >> on int32_t)
// and products of the responses are the plain code's 32-bit operations.
//
// Like every kernel file, this one uses only intrinsics and functions of its own.

#include "features/HarrisKernels.h"

#include <cstdint>

#include <arm_neon.h>

namespace {

using HarrisKernels::ProductRow;

// Gradients need one pixel on each side, the 3 x 3 window sums one more.
constexpr int kGradientBorder = 1;
constexpr int kResponseBorder = 2;
// The window sums are scaled down by 16 and the trace by 4, as in the plain kernels.
constexpr int kSumShift = 4;
constexpr int kTraceShift = 2;

// The products 8 columns at a time (8 pixels in one 64-bit load), the other kernels 4 columns
// (one register of 32-bit lanes); the columns left over take the plain kernels.
constexpr int kPixelLanes = 8;
constexpr int kLanes = 4;

// a - b of 8 pixels each, as signed 16-bit values.
inline int16x8_t Differences(const unsigned char* a, const unsigned char* b) {
    return vreinterpretq_s16_u16(vsubl_u8(vld1_u8(a), vld1_u8(b)));
}

// The 8 products p x q, exact in 32 bits, stored from at on.
inline void StoreProducts(int32_t* at, int16x8_t p, int16x8_t q) {
    vst1q_s32(at, vmull_s16(vget_low_s16(p), vget_low_s16(q)));
    vst1q_s32(at + kLanes, vmull_high_s16(p, q));
}

void ProductsNeon(const unsigned char* line, int width, ProductRow row) {
    int x = kGradientBorder;
    for (; x + kPixelLanes <= width - kGradientBorder; x += kPixelLanes) {
        const int16x8_t dx = Differences(line + x + 1, line + x - 1);
        const int16x8_t dy = Differences(line + x + width, line + x - width);
        StoreProducts(row.xx + x, dx, dx);
        StoreProducts(row.yy + x, dy, dy);
        StoreProducts(row.xy + x, dx, dy);
    }
    HarrisKernels::ProductsFrom(line, width, x, row);
}

// (a + b) + c, each 4 values, in the plain code's order.
inline int32x4_t Sum3(const int32_t* a, const int32_t* b, const int32_t* c) {
    return vaddq_s32(vaddq_s32(vld1q_s32(a), vld1q_s32(b)), vld1q_s32(c));
}

void ColumnSumsNeon(const ProductRow* rows, int width, ProductRow sums) {
    int x = kGradientBorder;
    for (; x + kLanes <= width - kGradientBorder; x += kLanes) {
        vst1q_s32(sums.xx + x, Sum3(rows[0].xx + x, rows[1].xx + x, rows[2].xx + x));
        vst1q_s32(sums.yy + x, Sum3(rows[0].yy + x, rows[1].yy + x, rows[2].yy + x));
        vst1q_s32(sums.xy + x, Sum3(rows[0].xy + x, rows[1].xy + x, rows[2].xy + x));
    }
    HarrisKernels::ColumnSumsFrom(rows, width, x, sums);
}

void ResponsesNeon(ProductRow sums, int width, int32_t* responses) {
    int x = kResponseBorder;
    for (; x + kLanes <= width - kResponseBorder; x += kLanes) {
        const int32x4_t sxx = Sum3(sums.xx + x - 1, sums.xx + x, sums.xx + x + 1);
        const int32x4_t syy = Sum3(sums.yy + x - 1, sums.yy + x, sums.yy + x + 1);
        const int32x4_t sxy = Sum3(sums.xy + x - 1, sums.xy + x, sums.xy + x + 1);
        const int32x4_t a = vshrq_n_s32(sxx, kSumShift);
        const int32x4_t b = vshrq_n_s32(syy, kSumShift);
        const int32x4_t c = vshrq_n_s32(vabsq_s32(sxy), kSumShift);
        const int32x4_t t = vshrq_n_s32(vaddq_s32(a, b), kTraceShift);
        const int32x4_t ab = vmulq_s32(a, b);
        const int32x4_t tt = vmulq_s32(t, t);
        const int32x4_t cc = vmulq_s32(c, c);
        vst1q_s32(responses + x, vsubq_s32(vsubq_s32(ab, tt), cc));
    }
    HarrisKernels::ResponsesFrom(sums, width, x, responses);
}

int32_t RowMaximumNeon(const int32_t* responses, int width, int32_t maximum) {
    int32x4_t lanes = vdupq_n_s32(maximum);
    int x = 0;
    for (; x + kLanes <= width; x += kLanes) lanes = vmaxq_s32(lanes, vld1q_s32(responses + x));
    maximum = vmaxvq_s32(lanes);
    for (; x < width; x++) maximum = responses[x] > maximum ? responses[x] : maximum;
    return maximum;
}

// Counts responses > below, for below in the int32 range.
int RowCountAboveNeon(const int32_t* responses, int width, int32_t below) {
    const int32x4_t limit = vdupq_n_s32(below);
    int32x4_t counts = vdupq_n_s32(0);
    int x = 0;
    // A true comparison is all ones, -1 as a signed lane: subtracting it counts.
    for (; x + kLanes <= width; x += kLanes) {
        counts =
            vsubq_s32(counts, vreinterpretq_s32_u32(vcgtq_s32(vld1q_s32(responses + x), limit)));
    }
    int count = vaddvq_s32(counts);
    for (; x < width; x++) count += responses[x] > below;
    return count;
}

}  // namespace

namespace HarrisKernels {

extern const KernelSet kNeon;
const KernelSet kNeon = {ProductsNeon,   ColumnSumsNeon,    ResponsesNeon,
                         RowMaximumNeon, RowCountAboveNeon, nullptr};

}  // namespace HarrisKernels
