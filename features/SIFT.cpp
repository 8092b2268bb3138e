// SIFT-style descriptors without interpolation (after Lowe, "Distinctive Image Features from
// Scale-Invariant Keypoints", sections 5 and 6, simplified).
//
// Around the interest point a 16 x 16 window of central-difference gradients is measured
// (pixel columns ix - 8 .. ix + 7, rows iy - 8 .. iy + 7). Orientations: a 36-bin histogram
// of the gradient directions weighted by their magnitudes; every local peak reaching 0.8 of
// the highest bin gives an angle, refined by a parabola through the peak and its neighbours.
// Angle bin i spans 10i .. 10i + 10 degrees and collects the directions 10i - 180 .. 10i - 170.
//
// Descriptor, per angle: every window sample (k, j) is rotated by -angle about the window's
// centre to (u, v); when that lands inside the window its magnitude, weighted by the Gaussian
// (sigma 8) at (u, v), is added to one of the 8 direction bins of the 4 x 4-sample block
// containing (u, v). The direction is taken relative to the angle. No interpolation between
// blocks or bins. The 128 values are normalised to unit length, clamped at 0.2 and, when
// anything was clamped, normalised once more.
//
//        column k ->                  block layout (8 values each)
//     +----+----+----+----+             0  1  2  3
//     | 16 x 16 samples   |             4  5  6  7
//     | in 4 x 4 blocks   |             8  9 10 11
//     +----+----+----+----+            12 13 14 15
//
// Reproducibility: the results are defined bit for bit. The roundings to single precision
// are written out as casts where they happen; the other intermediate steps are evaluated in
// double precision. atan2, sqrt, exp, cos and sin are the double-precision functions with the
// result rounded to float.
//
// Fast path (the plain code stays beside it as the reference, see Execution): gradients are
// integers from -255 to 255, so the direction of every possible (dx, dy) pair is tabulated once
// with the very expression of the plain code; the direction in units of pi, which does not
// depend on the angle, is computed once per point instead of once per angle; and the rotated
// position splits into a column part and a row part computed once per angle, with the same
// double operations in the same order. The per-bin order of the additions is unchanged.

#include "features/SIFT.h"

#include "features/DynamicArray.h"
#include "features/SIFTFeatureEntry.h"
#include "image/PixelImage.h"
#include "numerics/Execution.h"
#include "numerics/FloatMatrix.h"

#include <cmath>
#include <cstdint>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HARRISSIFT_HAVE_AVX2_KERNELS 1
#endif

namespace {

constexpr int kWindowSize = 16;
constexpr int kSampleCount = kWindowSize * kWindowSize;
// The window starts 8 pixels left of and above the point; the gradients reach one pixel
// further, so 9 pixels are needed on the left and top and 8 on the right and bottom.
constexpr int kWindowOffset = 8;
constexpr int kMarginBefore = 9;
constexpr int kMarginAfter = 8;
// A point belongs to the pixel found by truncating coordinate + 0.5.
constexpr double kPixelRounding = 0.5;
// Middle of the 16 x 16 grid of samples, and of the rotated grid.
constexpr double kWindowCentre = 7.5;
constexpr double kRotatedCentre = 8.0;
// Gaussian weight exp(-r² / (2 sigma²)) with sigma 8: 1 / 128.
constexpr float kWeightExponentScale = 0.0078125f;

constexpr int kBlockSize = 4;
constexpr int kBlocksPerRow = kWindowSize / kBlockSize;
constexpr int kBinsPerBlock = 8;
constexpr int kLastBin = kBinsPerBlock - 1;
constexpr int kDescriptorValues = kBlocksPerRow * kBlocksPerRow * kBinsPerBlock;
static_assert(kDescriptorValues == CSIFTFeatureEntry::kDimension, "descriptor layout");

// pi, pi / 180 and 18 / pi in single precision.
constexpr float kPi = 3.1415927410125732f;
constexpr float kRadiansPerDegree = 0.01745329238474369f;
constexpr float kBinsPerRadian = 5.729578018188477f;
// 36 bins of 10 degrees; bin 36 only receives the direction +pi and is folded into bin 0.
constexpr int kHistogramBins = 36;
constexpr double kHalfHistogram = 18.0;
constexpr double kDegreesPerBin = 10.0;
constexpr double kHalfBinDegrees = 5.0;
constexpr double kFullTurnDegrees = 360.0;
// Secondary orientations must reach this fraction of the strongest bin.
constexpr float kPeakRatio = 0.800000011920929f;
// Descriptor values are limited to this after the first normalisation, so that a few strong
// gradients do not dominate.
constexpr float kMaxDescriptorValue = 0.20000000298023224f;
// Relative directions in units of pi span 0 .. 2; 4 bins per unit give the 8 bins.
constexpr float kBinsPerPiUnit = 4.0f;
constexpr double kTurnInPiUnits = 2.0;
// At most 18 non-adjacent peaks exist among 36 bins.
constexpr int kInitialAngleCapacity = 20;

// Central differences of 8-bit pixels: -255 .. 255 in both directions.
constexpr int kMaxGradient = 255;
constexpr int kGradientSpan = 2 * kMaxGradient + 1;

float sampleWeight[kSampleCount];
int blockOffset[kSampleCount];
// directionTable[(dy + 255) x 511 + dx + 255] = (float)atan2(dy, dx), as the plain code rounds it.
float directionTable[kGradientSpan * kGradientSpan];
std::once_flag tablesOnce;

float Direction(int dx, int dy) {
    return static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx)));
}

float Magnitude(int dx, int dy) {
    return static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

void FillTables() {
    for (int row = 0; row < kWindowSize; row++) {
        for (int column = 0; column < kWindowSize; column++) {
            const int sample = row * kWindowSize + column;
            blockOffset[sample] =
                kBinsPerBlock * (kBlocksPerRow * (row / kBlockSize) + column / kBlockSize);
            // Exact in single precision: squares of halves, scaled by a power of two.
            const float dy = static_cast<float>(row) - 7.5f;
            const float dx = static_cast<float>(column) - 7.5f;
            const float exponent = -(dy * dy + dx * dx) * kWeightExponentScale;
            sampleWeight[sample] = static_cast<float>(std::exp(static_cast<double>(exponent)));
        }
    }
    for (int dy = -kMaxGradient; dy <= kMaxGradient; dy++) {
        float* row = &directionTable[(dy + kMaxGradient) * kGradientSpan + kMaxGradient];
        for (int dx = -kMaxGradient; dx <= kMaxGradient; dx++) row[dx] = Direction(dx, dy);
    }
}

int Pixel(const unsigned char* pixels, int width, int x, int y) {
    return pixels[static_cast<size_t>(y) * width + x];
}

// Scales the descriptor to unit length; clamps values above kMaxDescriptorValue while doing
// so and, when that happened, scales once more (values may then exceed the clamp again).
// False for an all-zero descriptor, which has no direction.
bool Normalise(float* descriptor) {
    float sum = 0.0f;
    for (int i = 0; i < kDescriptorValues; i++) sum += descriptor[i] * descriptor[i];
    const float norm = static_cast<float>(std::sqrt(static_cast<double>(sum)));
    if (norm == 0.0f) return false;
    const float inverse = static_cast<float>(1.0 / static_cast<double>(norm));

    bool clamped = false;
    float clampedSum = 0.0f;
    for (int i = 0; i < kDescriptorValues; i++) {
        float value = descriptor[i] * inverse;
        if (value > kMaxDescriptorValue) {
            value = kMaxDescriptorValue;
            clamped = true;
        }
        descriptor[i] = value;
        clampedSum += value * value;
    }
    if (clamped) {
        const float clampedNorm = static_cast<float>(std::sqrt(static_cast<double>(clampedSum)));
        const float clampedInverse = static_cast<float>(1.0 / static_cast<double>(clampedNorm));
        for (int i = 0; i < kDescriptorValues; i++) descriptor[i] = descriptor[i] * clampedInverse;
    }
    return true;
}

// Accumulates the rotated, weighted gradient samples into the 128 values.
void AccumulateDescriptorPlain(const float* orientation, const float* magnitude, float angleDegrees,
                               float* descriptor) {
    const float theta = static_cast<float>(-static_cast<double>(angleDegrees) *
                                           static_cast<double>(kRadiansPerDegree));
    const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
    const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
    const double thetaInPiUnits = static_cast<double>(theta) / static_cast<double>(kPi);

    for (int j = 0; j < kWindowSize; j++) {
        const double dj = j - kWindowCentre;
        for (int k = 0; k < kWindowSize; k++) {
            const double dk = k - kWindowCentre;
            const int u = static_cast<int>(kRotatedCentre + c * dk - s * dj);
            const int v = static_cast<int>(kRotatedCentre + s * dk + c * dj);
            if (u < 0 || u >= kWindowSize || v < 0 || v >= kWindowSize) continue;
            const int sample = v * kWindowSize + u;
            const int source = j * kWindowSize + k;

            float rel = static_cast<float>(
                static_cast<double>(orientation[source]) / static_cast<double>(kPi) + 1.0);
            rel = static_cast<float>(static_cast<double>(rel) + thetaInPiUnits);
            if (rel < 0.0f) rel = static_cast<float>(static_cast<double>(rel) + kTurnInPiUnits);
            int bin = static_cast<int>(rel * kBinsPerPiUnit);
            if (bin > kLastBin) bin = kLastBin;
            descriptor[blockOffset[sample] + bin] += sampleWeight[sample] * magnitude[source];
        }
    }
}

// AccumulateDescriptorPlain with the direction in units of pi (orientation / pi + 1, rounded to
// float) given per sample, and the rotated positions from per-column and per-row terms:
// 8 + c·dk - s·dj is evaluated as (8 + c·dk) - s·dj and 8 + s·dk + c·dj as (8 + s·dk) + c·dj,
// exactly as the plain expression associates.
void AccumulateDescriptorFast(const float* directionInPiUnits, const float* magnitude,
                              float angleDegrees, float* descriptor) {
    const float theta = static_cast<float>(-static_cast<double>(angleDegrees) *
                                           static_cast<double>(kRadiansPerDegree));
    const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
    const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
    const double thetaInPiUnits = static_cast<double>(theta) / static_cast<double>(kPi);

    double columnU[kWindowSize];
    double columnV[kWindowSize];
    double rowU[kWindowSize];
    double rowV[kWindowSize];
    for (int n = 0; n < kWindowSize; n++) {
        const double d = n - kWindowCentre;
        columnU[n] = kRotatedCentre + c * d;
        columnV[n] = kRotatedCentre + s * d;
        rowU[n] = s * d;
        rowV[n] = c * d;
    }

    for (int j = 0; j < kWindowSize; j++) {
        for (int k = 0; k < kWindowSize; k++) {
            const int u = static_cast<int>(columnU[k] - rowU[j]);
            const int v = static_cast<int>(columnV[k] + rowV[j]);
            if (u < 0 || u >= kWindowSize || v < 0 || v >= kWindowSize) continue;
            const int sample = v * kWindowSize + u;
            const int source = j * kWindowSize + k;

            float rel = static_cast<float>(static_cast<double>(directionInPiUnits[source]) +
                                           thetaInPiUnits);
            if (rel < 0.0f) rel = static_cast<float>(static_cast<double>(rel) + kTurnInPiUnits);
            int bin = static_cast<int>(rel * kBinsPerPiUnit);
            if (bin > kLastBin) bin = kLastBin;
            descriptor[blockOffset[sample] + bin] += sampleWeight[sample] * magnitude[source];
        }
    }
}

#ifdef HARRISSIFT_HAVE_AVX2_KERNELS
// AVX2 twins of the fast path's window and descriptor steps. Every lane does the operations of
// the scalar code in the same precision: integer gradients, the table lookup as a gather,
// sqrt and division in double lanes (correctly rounded, like the scalar instructions),
// conversions to float with the current rounding mode (round to nearest, as a cast does),
// truncating conversions to int. Only the accumulation into the 128 values, whose order
// matters, stays scalar.
constexpr int kLanes = 8;
constexpr int kDoubleLanes = 4;

__attribute__((target("avx2"))) inline __m256i LoadPixels(const unsigned char* at) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
}

// float(sqrt(double(n))) for 8 non-negative integers.
__attribute__((target("avx2"))) inline __m256 SquareRoots(__m256i n) {
    const __m128 low =
        _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(n))));
    const __m128 high =
        _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(n, 1))));
    return _mm256_set_m128(high, low);
}

// The gradient window of the point (ix, iy): directions from the table, magnitudes.
__attribute__((target("avx2"))) void GradientWindowAvx2(const unsigned char* pixels, int width,
                                                        int ix, int iy, float* orientation,
                                                        float* magnitude) {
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
__attribute__((target("avx2"))) void DirectionsInPiUnitsAvx2(const float* orientation,
                                                             float* directionInPiUnits) {
    const __m256d pi = _mm256_set1_pd(static_cast<double>(kPi));
    const __m256d one = _mm256_set1_pd(1.0);
    for (int i = 0; i < kSampleCount; i += kDoubleLanes) {
        const __m256d value = _mm256_cvtps_pd(_mm_loadu_ps(orientation + i));
        _mm_storeu_ps(directionInPiUnits + i,
                      _mm256_cvtpd_ps(_mm256_add_pd(_mm256_div_pd(value, pi), one)));
    }
}

// 8 truncating conversions of doubles to int (two groups of four).
__attribute__((target("avx2"))) inline __m256i Truncate(__m256d low, __m256d high) {
    return _mm256_set_m128i(_mm256_cvttpd_epi32(high), _mm256_cvttpd_epi32(low));
}

// float(double(x) + addend) for 8 floats.
__attribute__((target("avx2"))) inline __m256 AddInDouble(__m256 x, __m256d addend) {
    const __m128 low =
        _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), addend));
    const __m128 high =
        _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), addend));
    return _mm256_set_m128(high, low);
}

// AccumulateDescriptorFast: for every sample the descriptor value it adds to (the spare value
// 128 when it rotates out of the window) and the weighted magnitude, 8 samples at a time; then the
// additions one by one in sample order, so every value sums its terms in the plain order.
__attribute__((target("avx2"))) void AccumulateDescriptorAvx2(const float* directionInPiUnits,
                                                              const float* magnitude,
                                                              float angleDegrees,
                                                              float* descriptor) {
    const float theta = static_cast<float>(-static_cast<double>(angleDegrees) *
                                           static_cast<double>(kRadiansPerDegree));
    const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
    const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
    const double thetaInPiUnits = static_cast<double>(theta) / static_cast<double>(kPi);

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
#endif

}  // namespace

namespace SIFT {

void InitSIFTTables() { std::call_once(tablesOnce, FillTables); }

float TabulatedDirection(int dx, int dy) {
    return directionTable[(dy + kMaxGradient) * kGradientSpan + dx + kMaxGradient];
}

int DescribeInterestPoint(const CPixelImage* image, float x, float y, float scale,
                          bool multipleOrientations, CSIFTFeatureEntry** entries) {
    const int width = image->width;
    const int height = image->height;
    // Rounded to the pixel by truncating x + 0.5. Comparing before the conversion keeps it
    // defined for any x and is the same test as ix >= 9 and ix + 8 < width.
    const double roundedX = static_cast<double>(x) + kPixelRounding;
    const double roundedY = static_cast<double>(y) + kPixelRounding;
    if (!(roundedX >= kMarginBefore && roundedX < width - kMarginAfter)) return 0;
    if (!(roundedY >= kMarginBefore && roundedY < height - kMarginAfter)) return 0;
    const int ix = static_cast<int>(roundedX);
    const int iy = static_cast<int>(roundedY);
    const bool plain = Execution::PlainPathsForced();
    const bool avx2 = Execution::ActiveSimd() == Execution::SimdLevel::Avx2;

    float orientationValues[kSampleCount];
    float magnitudeValues[kSampleCount];
    const unsigned char* pixels = image->pixels;
#ifdef HARRISSIFT_HAVE_AVX2_KERNELS
    if (avx2) GradientWindowAvx2(pixels, width, ix, iy, orientationValues, magnitudeValues);
#endif
    for (int j = 0; j < kWindowSize && !avx2; j++) {
        const int py = iy - kWindowOffset + j;
        for (int k = 0; k < kWindowSize; k++) {
            const int px = ix - kWindowOffset + k;
            const int dx = Pixel(pixels, width, px + 1, py) - Pixel(pixels, width, px - 1, py);
            const int dy = Pixel(pixels, width, px, py + 1) - Pixel(pixels, width, px, py - 1);
            orientationValues[j * kWindowSize + k] =
                plain ? Direction(dx, dy)
                      : directionTable[(dy + kMaxGradient) * kGradientSpan + dx + kMaxGradient];
            magnitudeValues[j * kWindowSize + k] = Magnitude(dx, dy);
        }
    }
    // Headers over the stack windows: nothing to allocate per point.
    CFloatMatrix orientations(kWindowSize, kWindowSize, true);
    CFloatMatrix magnitudes(kWindowSize, kWindowSize, true);
    orientations.data = orientationValues;
    magnitudes.data = magnitudeValues;

    CValueArray<float> angles(kInitialAngleCapacity);
    CalculateSIFTOrientations(&orientations, &magnitudes, &angles, multipleOrientations);

    float directionInPiUnits[kSampleCount];
#ifdef HARRISSIFT_HAVE_AVX2_KERNELS
    if (avx2 && angles.GetSize() > 0)
        DirectionsInPiUnitsAvx2(orientationValues, directionInPiUnits);
#endif
    if (!plain && !avx2 && angles.GetSize() > 0) {
        for (int i = 0; i < kSampleCount; i++) {
            directionInPiUnits[i] = static_cast<float>(
                static_cast<double>(orientationValues[i]) / static_cast<double>(kPi) + 1.0);
        }
    }

    int count = 0;
    for (int a = 0; a < angles.GetSize() && count < kMaxEntriesPerPoint; a++) {
        CSIFTFeatureEntry* entry = new CSIFTFeatureEntry(x / scale, y / scale, angles[a], scale);
        for (int i = 0; i < kDescriptorValues; i++) entry->descriptor[i] = 0.0f;
        if (plain) {
            AccumulateDescriptorPlain(orientationValues, magnitudeValues, angles[a],
                                      entry->descriptor);
        } else if (!avx2) {
            AccumulateDescriptorFast(directionInPiUnits, magnitudeValues, angles[a],
                                     entry->descriptor);
        }
#ifdef HARRISSIFT_HAVE_AVX2_KERNELS
        if (avx2) {
            AccumulateDescriptorAvx2(directionInPiUnits, magnitudeValues, angles[a],
                                     entry->descriptor);
        }
#endif
        // Every gradient of the window can rotate out of it (they sit in its corners): such
        // a descriptor has no length and would turn into NaNs, so it is dropped.
        if (!Normalise(entry->descriptor)) {
            delete entry;
            continue;
        }
        entries[count++] = entry;
    }
    return count;
}

void CalculateSIFTDescriptors(const CPixelImage* image, CDynamicArray* features, float x, float y,
                              float scale, bool deleteWithArray, bool multipleOrientations) {
    CSIFTFeatureEntry* entries[kMaxEntriesPerPoint];
    const int count = DescribeInterestPoint(image, x, y, scale, multipleOrientations, entries);
    for (int i = 0; i < count; i++) features->AddElement(entries[i], false, deleteWithArray);
}

void CalculateSIFTOrientations(const CFloatMatrix* orientations, const CFloatMatrix* magnitudes,
                               CValueArray<float>* angles, bool multipleOrientations) {
    // columns² samples in storage order, never more than either matrix holds.
    long long sampleCount = static_cast<long long>(orientations->columns) * orientations->columns;
    const long long orientationElements =
        static_cast<long long>(orientations->columns) * orientations->rows;
    const long long magnitudeElements =
        static_cast<long long>(magnitudes->columns) * magnitudes->rows;
    if (sampleCount > orientationElements) sampleCount = orientationElements;
    if (sampleCount > magnitudeElements) sampleCount = magnitudeElements;

    float histogram[kHistogramBins + 1] = {};
    for (long long i = 0; i < sampleCount; i++) {
        const double position =
            static_cast<double>(orientations->data[i]) * static_cast<double>(kBinsPerRadian) +
            kHalfHistogram;
        // Only directions of -pi .. pi have a bin; anything else (or NaN) would index outside.
        if (!(position > -1.0 && position < kHistogramBins + 1)) continue;
        histogram[static_cast<int>(position)] += magnitudes->data[i];
    }
    histogram[0] += histogram[kHistogramBins];

    float maximum = 0.0f;
    int maximumBin = -1;
    for (int i = 0; i < kHistogramBins; i++) {
        if (histogram[i] > maximum) {
            maximum = histogram[i];
            maximumBin = i;
        }
    }
    const float threshold = maximum * kPeakRatio;

    for (int i = 0; i < kHistogramBins; i++) {
        if (!multipleOrientations && i != maximumBin) continue;
        const float h = histogram[i];
        const float left = histogram[(i + kHistogramBins - 1) % kHistogramBins];
        const float right = histogram[(i + 1) % kHistogramBins];
        if (multipleOrientations && !(h >= threshold)) continue;
        if (!(h > right && h > left)) continue;
        // Vertex of the parabola through the peak and its neighbours, in bins.
        const double offset =
            0.5 * (static_cast<double>(right) - static_cast<double>(left)) /
            (2.0 * static_cast<double>(h) - static_cast<double>(right) - static_cast<double>(left));
        float angle = static_cast<float>((i + offset) * kDegreesPerBin + kHalfBinDegrees);
        if (angle < 0.0f) angle = static_cast<float>(static_cast<double>(angle) + kFullTurnDegrees);
        angles->AddElement(angle);
    }
}

}  // namespace SIFT
