// AVX-512 twin of the SIFT fast path's descriptor accumulation (compiled with the AVX-512
// flags, taken only when the processor runs the AVX-512 path; see SIFTKernels.h): a whole row
// of 16 window samples at a time, with the operations of the scalar code in the same
// precision (the rotated positions in double lanes, truncating conversions, the relative
// direction in double and rounded to float, the bin from a float product). The additions into
// the 128 values, whose order matters, stay scalar, in sample order. The other kernels of the
// path are those of the AVX2 set (null members here).
//
// Like every kernel file, this one uses only intrinsics and functions of its own: an inline
// function from a shared header compiled here with AVX-512 could be the one the linker keeps for
// every caller.

#include "features/SIFTKernels.h"

#include <cstddef>
#include <cstdint>

#include <immintrin.h>

namespace {

using SIFTKernels::kBinsPerPiUnit;
using SIFTKernels::kDescriptorValues;
using SIFTKernels::kLastBin;
using SIFTKernels::kRotatedCentre;
using SIFTKernels::kSampleCount;
using SIFTKernels::kTurnInPiUnits;
using SIFTKernels::kWindowCentre;
using SIFTKernels::kWindowSize;

// One row of the window per register of 16 lanes; doubles take two registers of 8.
constexpr int kLanes = 16;
constexpr int kDoubleLanes = 8;
static_assert(kWindowSize == kLanes, "a window row per register");
// blockOffset[v x 16 + u] = 8 x (4 x (v div 4) + u div 4): shifts of the block layout.
constexpr int kBlockShift = 2;
constexpr int kValueShift = 3;
constexpr int kRowShift = 4;
// The masked forms of the intrinsics with every lane: GCC 12 warns about the undefined source
// of several plain ones.
constexpr __mmask8 kAll8 = 0xFF;
constexpr __mmask16 kAll16 = 0xFFFF;

// Sixteen int32 from two groups of eight.
inline __m512i Join(__m256i low, __m256i high) {
    return _mm512_maskz_inserti64x4(
        kAll8, _mm512_maskz_inserti64x4(kAll8, _mm512_setzero_si512(), low, 0), high, 1);
}

// float(double(x) + addend) for 16 floats.
inline __m512 AddInDouble(__m512 x, __m512d addend) {
    const __m256 low = _mm512_maskz_cvtpd_ps(
        kAll8,
        _mm512_add_pd(_mm512_maskz_cvtps_pd(kAll8, _mm512_maskz_extractf32x8_ps(kAll8, x, 0)),
                      addend));
    const __m256 high = _mm512_maskz_cvtpd_ps(
        kAll8,
        _mm512_add_pd(_mm512_maskz_cvtps_pd(kAll8, _mm512_maskz_extractf32x8_ps(kAll8, x, 1)),
                      addend));
    return _mm512_maskz_insertf32x8(
        kAll16, _mm512_maskz_insertf32x8(kAll16, _mm512_setzero_ps(), low, 0), high, 1);
}

void AccumulateDescriptorAvx512(const float* directionInPiUnits, const float* magnitude, float c,
                                float s, double thetaInPiUnits, const float* sampleWeight,
                                float* descriptor) {
    alignas(64) double columnU[kWindowSize];
    alignas(64) double columnV[kWindowSize];
    for (int n = 0; n < kWindowSize; n++) {
        const double d = n - kWindowCentre;
        columnU[n] = kRotatedCentre + c * d;
        columnV[n] = kRotatedCentre + s * d;
    }
    const __m512d columnULow = _mm512_load_pd(columnU);
    const __m512d columnUHigh = _mm512_load_pd(columnU + kDoubleLanes);
    const __m512d columnVLow = _mm512_load_pd(columnV);
    const __m512d columnVHigh = _mm512_load_pd(columnV + kDoubleLanes);

    alignas(64) int32_t target[kSampleCount];
    alignas(64) float term[kSampleCount];
    const __m512d thetaLanes = _mm512_set1_pd(thetaInPiUnits);
    const __m512d turn = _mm512_set1_pd(kTurnInPiUnits);
    const __m512 zero = _mm512_setzero_ps();
    const __m512 binsPerPiUnit = _mm512_set1_ps(kBinsPerPiUnit);
    const __m512i lastBin = _mm512_set1_epi32(kLastBin);
    const __m512i none = _mm512_setzero_si512();
    const __m512i size = _mm512_set1_epi32(kWindowSize);
    const __m512i outside = _mm512_set1_epi32(kDescriptorValues);
    for (int j = 0; j < kWindowSize; j++) {
        const double dj = j - kWindowCentre;
        const __m512d rowU = _mm512_set1_pd(s * dj);
        const __m512d rowV = _mm512_set1_pd(c * dj);
        const int source = j * kWindowSize;
        const __m512i u = Join(_mm512_maskz_cvttpd_epi32(kAll8, _mm512_sub_pd(columnULow, rowU)),
                               _mm512_maskz_cvttpd_epi32(kAll8, _mm512_sub_pd(columnUHigh, rowU)));
        const __m512i v = Join(_mm512_maskz_cvttpd_epi32(kAll8, _mm512_add_pd(columnVLow, rowV)),
                               _mm512_maskz_cvttpd_epi32(kAll8, _mm512_add_pd(columnVHigh, rowV)));
        const __mmask16 inside =
            _mm512_cmpge_epi32_mask(u, none) & _mm512_cmplt_epi32_mask(u, size) &
            _mm512_cmpge_epi32_mask(v, none) & _mm512_cmplt_epi32_mask(v, size);
        // Outside samples read the weight of sample 0 and are dropped below anyway.
        const __m512i sample =
            _mm512_maskz_add_epi32(inside, _mm512_maskz_slli_epi32(kAll16, v, kRowShift), u);

        __m512 rel = AddInDouble(_mm512_loadu_ps(directionInPiUnits + source), thetaLanes);
        const __mmask16 negative = _mm512_cmp_ps_mask(rel, zero, _CMP_LT_OQ);
        rel = _mm512_mask_mov_ps(rel, negative, AddInDouble(rel, turn));
        const __m512i bin = _mm512_maskz_min_epi32(
            kAll16,
            _mm512_maskz_cvttps_epi32(kAll16, _mm512_maskz_mul_ps(kAll16, rel, binsPerPiUnit)),
            lastBin);
        const __m512i block = _mm512_maskz_add_epi32(
            kAll16,
            _mm512_maskz_slli_epi32(kAll16, _mm512_maskz_srli_epi32(kAll16, v, kBlockShift),
                                    kBlockShift),
            _mm512_maskz_srli_epi32(kAll16, u, kBlockShift));
        const __m512i value = _mm512_maskz_add_epi32(
            kAll16, _mm512_maskz_slli_epi32(kAll16, block, kValueShift), bin);
        _mm512_store_si512(target + source, _mm512_mask_mov_epi32(outside, inside, value));
        const __m512 weight =
            _mm512_mask_i32gather_ps(zero, kAll16, sample, sampleWeight, sizeof(float));
        _mm512_store_ps(term + source,
                        _mm512_maskz_mul_ps(kAll16, weight, _mm512_loadu_ps(magnitude + source)));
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

extern const KernelSet kAvx512;
const KernelSet kAvx512 = {nullptr, nullptr, AccumulateDescriptorAvx512, nullptr};

}  // namespace SIFTKernels
