// AVX2 twins of the SIFT fast path's window and descriptor steps (compiled with -mavx2 -mfma,
// taken only when the processor runs the AVX2 path; see SIFTKernels.h). Every lane does the
// operations of the scalar code in the same precision: integer gradients, the table lookup as
// a gather, sqrt and division in double lanes (correctly rounded, like the scalar
// instructions), conversions to float with the current rounding mode (round to nearest, as a
// cast does), truncating conversions to int. Only the accumulation into the 128 values, whose
// order matters, stays scalar; the normalisation, whose sums have an order too, runs eight
// descriptors side by side, one per lane, each summed in its own order. The build forbids
// contracting a * b + c into an FMA in this file as in every other one.
//
// Like every kernel file, this one uses only intrinsics and functions of its own: an inline
// function from a shared header compiled here with AVX2 could be the one the linker keeps for
// every caller.

#include "features/SIFTKernels.h"

#include <cstddef>
#include <cstdint>

#include <immintrin.h>

namespace {

// The window, layout and angle constants.
using SIFTKernels::kBinsPerPiUnit;
using SIFTKernels::kDescriptorValues;
using SIFTKernels::kGradientSpan;
using SIFTKernels::kLastBin;
using SIFTKernels::kMaxDescriptorValue;
using SIFTKernels::kMaxGradient;
using SIFTKernels::kNormaliseGroup;
using SIFTKernels::kPi;
using SIFTKernels::kRotatedCentre;
using SIFTKernels::kSampleCount;
using SIFTKernels::kTurnInPiUnits;
using SIFTKernels::kWindowCentre;
using SIFTKernels::kWindowOffset;
using SIFTKernels::kWindowSize;

constexpr int kLanes = 8;
constexpr int kDoubleLanes = 4;
static_assert(kNormaliseGroup == kLanes, "one descriptor per lane");

inline __m256i LoadPixels(const unsigned char* at) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
}

// float(sqrt(double(n))) for 8 non-negative integers.
inline __m256 SquareRoots(__m256i n) {
    const __m128 low =
        _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(n))));
    const __m128 high =
        _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(n, 1))));
    return _mm256_set_m128(high, low);
}

// The gradient window of the point (ix, iy): directions from the table, magnitudes.
void GradientWindowAvx2(const unsigned char* pixels, int width, int ix, int iy,
                        const float* directionTable, float* orientation, float* magnitude) {
    const __m256i tableOffset = _mm256_set1_epi32(kMaxGradient);
    const __m256i tableRow = _mm256_set1_epi32(kGradientSpan);
    for (int j = 0; j < kWindowSize; j++) {
        const unsigned char* row =
            pixels + static_cast<size_t>(iy - kWindowOffset + j) * width + (ix - kWindowOffset);
        for (int k = 0; k < kWindowSize; k += kLanes) {
            const unsigned char* at = row + k;
            const __m256i dx = _mm256_sub_epi32(LoadPixels(at + 1), LoadPixels(at - 1));
            const __m256i dy = _mm256_sub_epi32(LoadPixels(at + width), LoadPixels(at - width));
            const __m256i index =
                _mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(dy, tableOffset), tableRow),
                                 _mm256_add_epi32(dx, tableOffset));
            const __m256 direction = _mm256_i32gather_ps(directionTable, index, sizeof(float));
            const __m256i squares =
                _mm256_add_epi32(_mm256_mullo_epi32(dx, dx), _mm256_mullo_epi32(dy, dy));
            _mm256_storeu_ps(orientation + j * kWindowSize + k, direction);
            _mm256_storeu_ps(magnitude + j * kWindowSize + k, SquareRoots(squares));
        }
    }
}

// float(double(orientation) / double(pi) + 1) for all samples.
void DirectionsInPiUnitsAvx2(const float* orientation, float* directionInPiUnits) {
    const __m256d pi = _mm256_set1_pd(static_cast<double>(kPi));
    const __m256d one = _mm256_set1_pd(1.0);
    for (int i = 0; i < kSampleCount; i += kDoubleLanes) {
        const __m256d value = _mm256_cvtps_pd(_mm_loadu_ps(orientation + i));
        _mm_storeu_ps(directionInPiUnits + i,
                      _mm256_cvtpd_ps(_mm256_add_pd(_mm256_div_pd(value, pi), one)));
    }
}

// 8 truncating conversions of doubles to int (two groups of four).
inline __m256i Truncate(__m256d low, __m256d high) {
    return _mm256_set_m128i(_mm256_cvttpd_epi32(high), _mm256_cvttpd_epi32(low));
}

// float(double(x) + addend) for 8 floats.
inline __m256 AddInDouble(__m256 x, __m256d addend) {
    const __m128 low =
        _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), addend));
    const __m128 high =
        _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), addend));
    return _mm256_set_m128(high, low);
}

// AccumulateDescriptorFast: for every sample the descriptor value it adds to (the spare value
// 128 when it rotates out of the window) and the weighted magnitude, 8 samples at a time; then the
// additions one by one in sample order, so every value sums its terms in the plain order.
void AccumulateDescriptorAvx2(const float* directionInPiUnits, const float* magnitude, float c,
                              float s, double thetaInPiUnits, const float* sampleWeight,
                              float* descriptor) {
    alignas(32) double columnU[kWindowSize];
    alignas(32) double columnV[kWindowSize];
    for (int n = 0; n < kWindowSize; n++) {
        const double d = n - kWindowCentre;
        columnU[n] = kRotatedCentre + c * d;
        columnV[n] = kRotatedCentre + s * d;
    }

    alignas(32) int32_t target[kSampleCount];
    alignas(32) float term[kSampleCount];
    const __m256d thetaLanes = _mm256_set1_pd(thetaInPiUnits);
    const __m256d turn = _mm256_set1_pd(kTurnInPiUnits);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 binsPerPiUnit = _mm256_set1_ps(kBinsPerPiUnit);
    const __m256i lastBin = _mm256_set1_epi32(kLastBin);
    const __m256i below = _mm256_set1_epi32(-1);
    const __m256i size = _mm256_set1_epi32(kWindowSize);
    const __m256i outside = _mm256_set1_epi32(kDescriptorValues);
    for (int j = 0; j < kWindowSize; j++) {
        const double dj = j - kWindowCentre;
        const __m256d rowU = _mm256_set1_pd(s * dj);
        const __m256d rowV = _mm256_set1_pd(c * dj);
        for (int k = 0; k < kWindowSize; k += kLanes) {
            const int source = j * kWindowSize + k;
            const __m256i u =
                Truncate(_mm256_sub_pd(_mm256_load_pd(columnU + k), rowU),
                         _mm256_sub_pd(_mm256_load_pd(columnU + k + kDoubleLanes), rowU));
            const __m256i v =
                Truncate(_mm256_add_pd(_mm256_load_pd(columnV + k), rowV),
                         _mm256_add_pd(_mm256_load_pd(columnV + k + kDoubleLanes), rowV));
            const __m256i inside = _mm256_and_si256(
                _mm256_and_si256(_mm256_cmpgt_epi32(u, below), _mm256_cmpgt_epi32(size, u)),
                _mm256_and_si256(_mm256_cmpgt_epi32(v, below), _mm256_cmpgt_epi32(size, v)));
            // Outside samples read weight 0 of sample 0 and are dropped below anyway.
            const __m256i sample =
                _mm256_and_si256(inside, _mm256_add_epi32(_mm256_slli_epi32(v, 4), u));

            __m256 rel = AddInDouble(_mm256_loadu_ps(directionInPiUnits + source), thetaLanes);
            const __m256 negative = _mm256_cmp_ps(rel, zero, _CMP_LT_OQ);
            rel = _mm256_blendv_ps(rel, AddInDouble(rel, turn), negative);
            const __m256i bin =
                _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(rel, binsPerPiUnit)), lastBin);
            // blockOffset[v x 16 + u] = 8 x (4 x (v div 4) + u div 4).
            const __m256i block = _mm256_add_epi32(_mm256_slli_epi32(_mm256_srli_epi32(v, 2), 2),
                                                   _mm256_srli_epi32(u, 2));
            const __m256i value = _mm256_add_epi32(_mm256_slli_epi32(block, 3), bin);
            _mm256_store_si256(reinterpret_cast<__m256i*>(target + source),
                               _mm256_blendv_epi8(outside, value, inside));
            const __m256 weight = _mm256_i32gather_ps(sampleWeight, sample, sizeof(float));
            _mm256_store_ps(term + source,
                            _mm256_mul_ps(weight, _mm256_loadu_ps(magnitude + source)));
        }
    }

    // Samples outside the window add to a spare value past the 128, so the loop has no branch
    // to mispredict; every value still sums its terms in sample order.
    float values[kDescriptorValues + 1];
    for (int i = 0; i < kDescriptorValues; i++) values[i] = descriptor[i];
    for (int i = 0; i < kSampleCount; i++) values[target[i]] += term[i];
    for (int i = 0; i < kDescriptorValues; i++) descriptor[i] = values[i];
}

// The 8 x 8 floats of rows[0 .. 7] transposed in place (rows[k][l] becomes rows[l][k]).
inline void Transpose(__m256* rows) {
    const __m256 t0 = _mm256_unpacklo_ps(rows[0], rows[1]);
    const __m256 t1 = _mm256_unpackhi_ps(rows[0], rows[1]);
    const __m256 t2 = _mm256_unpacklo_ps(rows[2], rows[3]);
    const __m256 t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
    const __m256 t4 = _mm256_unpacklo_ps(rows[4], rows[5]);
    const __m256 t5 = _mm256_unpackhi_ps(rows[4], rows[5]);
    const __m256 t6 = _mm256_unpacklo_ps(rows[6], rows[7]);
    const __m256 t7 = _mm256_unpackhi_ps(rows[6], rows[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    constexpr int kLowHalves = 0x20;
    constexpr int kHighHalves = 0x31;
    rows[0] = _mm256_permute2f128_ps(u0, u4, kLowHalves);
    rows[1] = _mm256_permute2f128_ps(u1, u5, kLowHalves);
    rows[2] = _mm256_permute2f128_ps(u2, u6, kLowHalves);
    rows[3] = _mm256_permute2f128_ps(u3, u7, kLowHalves);
    rows[4] = _mm256_permute2f128_ps(u0, u4, kHighHalves);
    rows[5] = _mm256_permute2f128_ps(u1, u5, kHighHalves);
    rows[6] = _mm256_permute2f128_ps(u2, u6, kHighHalves);
    rows[7] = _mm256_permute2f128_ps(u3, u7, kHighHalves);
}

// float(sqrt(double(x))) for 8 floats.
inline __m256 RoundedSquareRoots(__m256 x) {
    const __m128 low = _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x))));
    const __m128 high =
        _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1))));
    return _mm256_set_m128(high, low);
}

// float(1 / double(x)) for 8 floats.
inline __m256 RoundedInverses(__m256 x) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m128 low =
        _mm256_cvtpd_ps(_mm256_div_pd(one, _mm256_cvtps_pd(_mm256_castps256_ps128(x))));
    const __m128 high =
        _mm256_cvtpd_ps(_mm256_div_pd(one, _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1))));
    return _mm256_set_m128(high, low);
}

// Normalise of the scalar code for 8 descriptors, one per lane: the values are transposed so
// that a register holds value i of every descriptor, and each lane then does the scalar
// operations of its descriptor in their order (ordered comparisons, as the scalar's: false
// for NaN; "has a length" is norm != 0, true for NaN as there).
void NormaliseGroupAvx2(float* const* descriptors, unsigned char* kept) {
    alignas(32) float lanes[kDescriptorValues][kNormaliseGroup];
    for (int first = 0; first < kDescriptorValues; first += kNormaliseGroup) {
        __m256 rows[kNormaliseGroup];
        for (int l = 0; l < kNormaliseGroup; l++) rows[l] = _mm256_loadu_ps(descriptors[l] + first);
        Transpose(rows);
        for (int k = 0; k < kNormaliseGroup; k++) _mm256_store_ps(lanes[first + k], rows[k]);
    }
    const __m256 zero = _mm256_setzero_ps();
    __m256 sum = zero;
    for (int i = 0; i < kDescriptorValues; i++) {
        const __m256 value = _mm256_load_ps(lanes[i]);
        sum = _mm256_add_ps(sum, _mm256_mul_ps(value, value));
    }
    const __m256 norm = RoundedSquareRoots(sum);
    const __m256 hasLength = _mm256_cmp_ps(norm, zero, _CMP_NEQ_UQ);
    const __m256 inverse = _mm256_and_ps(RoundedInverses(norm), hasLength);

    const __m256 limit = _mm256_set1_ps(kMaxDescriptorValue);
    __m256 clamped = zero;
    __m256 clampedSum = zero;
    for (int i = 0; i < kDescriptorValues; i++) {
        __m256 value = _mm256_mul_ps(_mm256_load_ps(lanes[i]), inverse);
        const __m256 over = _mm256_cmp_ps(value, limit, _CMP_GT_OQ);
        value = _mm256_blendv_ps(value, limit, over);
        clamped = _mm256_or_ps(clamped, over);
        _mm256_store_ps(lanes[i], value);
        clampedSum = _mm256_add_ps(clampedSum, _mm256_mul_ps(value, value));
    }
    const __m256 again = _mm256_and_ps(clamped, hasLength);
    if (_mm256_movemask_ps(again) != 0) {
        const __m256 clampedInverse = RoundedInverses(RoundedSquareRoots(clampedSum));
        for (int i = 0; i < kDescriptorValues; i++) {
            const __m256 value = _mm256_load_ps(lanes[i]);
            _mm256_store_ps(lanes[i],
                            _mm256_blendv_ps(value, _mm256_mul_ps(value, clampedInverse), again));
        }
    }

    for (int first = 0; first < kDescriptorValues; first += kNormaliseGroup) {
        __m256 rows[kNormaliseGroup];
        for (int k = 0; k < kNormaliseGroup; k++) rows[k] = _mm256_load_ps(lanes[first + k]);
        Transpose(rows);
        for (int l = 0; l < kNormaliseGroup; l++) _mm256_storeu_ps(descriptors[l] + first, rows[l]);
    }
    const int lengths = _mm256_movemask_ps(hasLength);
    for (int l = 0; l < kNormaliseGroup; l++)
        kept[l] = static_cast<unsigned char>((lengths >> l) & 1);
}

}  // namespace

namespace SIFTKernels {

extern const KernelSet kAvx2;
const KernelSet kAvx2 = {GradientWindowAvx2, DirectionsInPiUnitsAvx2, AccumulateDescriptorAvx2,
                         NormaliseGroupAvx2};

}  // namespace SIFTKernels
