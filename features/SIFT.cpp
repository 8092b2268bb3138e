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
// double operations in the same order. The per-bin order of the additions is unchanged. The
// calculator normalises many descriptors together (NormaliseDescriptorValues): several side by
// side, each with its own operations in its own order, so that their chains of additions
// overlap.

#include "features/SIFT.h"

#include "features/DynamicArray.h"
#include "features/SIFTFeatureEntry.h"
#include "features/SIFTKernels.h"
#include "image/PixelImage.h"
#include "numerics/Execution.h"
#include "numerics/FloatMatrix.h"

#include <cmath>
#include <cstdint>
#include <mutex>

namespace {

// The window, layout and angle constants shared with the vector kernels.
using SIFTKernels::kBinsPerBlock;
using SIFTKernels::kBinsPerPiUnit;
using SIFTKernels::kBlockSize;
using SIFTKernels::kBlocksPerRow;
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

// The window starts 8 pixels left of and above the point; the gradients reach one pixel
// further, so 9 pixels are needed on the left and top and 8 on the right and bottom.
constexpr int kMarginBefore = 9;
constexpr int kMarginAfter = 8;
// A point belongs to the pixel found by truncating coordinate + 0.5.
constexpr double kPixelRounding = 0.5;
// Gaussian weight exp(-r² / (2 sigma²)) with sigma 8: 1 / 128.
constexpr float kWeightExponentScale = 0.0078125f;

static_assert(kDescriptorValues == CSIFTFeatureEntry::kDimension &&
                  kDescriptorValues == SIFT::kDescriptorLength,
              "descriptor layout");

// pi / 180 and 18 / pi in single precision (pi itself: SIFTKernels::kPi).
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
// Descriptor values are limited to kMaxDescriptorValue after the first normalisation, so that
// a few strong gradients do not dominate.
using SIFTKernels::kMaxDescriptorValue;
// At most 18 non-adjacent peaks exist among 36 bins.
constexpr int kInitialAngleCapacity = 20;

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

}  // namespace

namespace SIFT {

void InitSIFTTables() { std::call_once(tablesOnce, FillTables); }

float TabulatedDirection(int dx, int dy) {
    return directionTable[(dy + kMaxGradient) * kGradientSpan + dx + kMaxGradient];
}

}  // namespace SIFT

namespace {

// DescribeInterestPointValues, or with normalise false AccumulateInterestPointValues.
int DescribeValues(const CPixelImage* image, float x, float y, bool multipleOrientations,
                   CValueArray<float>* angleScratch, float* entryAngles, float* descriptors,
                   bool normalise) {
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
    // The vector kernels of the active path; null for the scalar code.
    const SIFTKernels::KernelSet* vector = SIFTKernels::For(Execution::ActiveSimdPath());
    const bool vectorPath = vector != nullptr;

    float orientationValues[kSampleCount];
    float magnitudeValues[kSampleCount];
    const unsigned char* pixels = image->pixels;
    if (vectorPath) {
        vector->gradientWindow(pixels, width, ix, iy, directionTable, orientationValues,
                               magnitudeValues);
    }
    for (int j = 0; j < kWindowSize && !vectorPath; j++) {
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

    CValueArray<float>& angles = *angleScratch;
    angles.Clear();
    SIFT::CalculateSIFTOrientations(&orientations, &magnitudes, &angles, multipleOrientations);

    float directionInPiUnits[kSampleCount];
    if (vectorPath && angles.GetSize() > 0) {
        vector->directionsInPiUnits(orientationValues, directionInPiUnits);
    }
    if (!plain && !vectorPath && angles.GetSize() > 0) {
        for (int i = 0; i < kSampleCount; i++) {
            directionInPiUnits[i] = static_cast<float>(
                static_cast<double>(orientationValues[i]) / static_cast<double>(kPi) + 1.0);
        }
    }

    int count = 0;
    for (int a = 0; a < angles.GetSize() && count < SIFT::kMaxEntriesPerPoint; a++) {
        float* descriptor = descriptors + static_cast<size_t>(count) * kDescriptorValues;
        for (int i = 0; i < kDescriptorValues; i++) descriptor[i] = 0.0f;
        if (plain) {
            AccumulateDescriptorPlain(orientationValues, magnitudeValues, angles[a], descriptor);
        } else if (!vectorPath) {
            AccumulateDescriptorFast(directionInPiUnits, magnitudeValues, angles[a], descriptor);
        }
        if (vectorPath) {
            const float theta = static_cast<float>(-static_cast<double>(angles[a]) *
                                                   static_cast<double>(kRadiansPerDegree));
            const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
            const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
            const double thetaInPiUnits = static_cast<double>(theta) / static_cast<double>(kPi);
            vector->accumulateDescriptor(directionInPiUnits, magnitudeValues, c, s, thetaInPiUnits,
                                         sampleWeight, descriptor);
        }
        // Every gradient of the window can rotate out of it (they sit in its corners): such
        // a descriptor has no length and would turn into NaNs, so it is dropped (its slot is
        // used by the next one).
        if (normalise && !Normalise(descriptor)) continue;
        entryAngles[count++] = angles[a];
    }
    return count;
}

// Normalise for kNormaliseGroup descriptors at once: for each the same operations in the same
// order, interleaved, so that the chains of their sums (each addition waits for the one
// before) overlap instead of following each other. kept[l] is Normalise's result; a
// descriptor without length is left with arbitrary values (it is dropped).
using SIFTKernels::kNormaliseGroup;

void NormaliseGroup(float* const* descriptor, unsigned char* kept) {
    float sum[kNormaliseGroup] = {};
    for (int i = 0; i < kDescriptorValues; i++) {
        for (int l = 0; l < kNormaliseGroup; l++) sum[l] += descriptor[l][i] * descriptor[l][i];
    }
    float inverse[kNormaliseGroup];
    for (int l = 0; l < kNormaliseGroup; l++) {
        const float norm = static_cast<float>(std::sqrt(static_cast<double>(sum[l])));
        kept[l] = norm != 0.0f ? 1 : 0;
        inverse[l] = kept[l] != 0 ? static_cast<float>(1.0 / static_cast<double>(norm)) : 0.0f;
    }

    bool clamped[kNormaliseGroup] = {};
    float clampedSum[kNormaliseGroup] = {};
    for (int i = 0; i < kDescriptorValues; i++) {
        for (int l = 0; l < kNormaliseGroup; l++) {
            float value = descriptor[l][i] * inverse[l];
            const bool over = value > kMaxDescriptorValue;
            value = over ? kMaxDescriptorValue : value;
            clamped[l] = clamped[l] || over;
            descriptor[l][i] = value;
            clampedSum[l] += value * value;
        }
    }
    for (int l = 0; l < kNormaliseGroup; l++) {
        if (kept[l] == 0 || !clamped[l]) continue;
        const float clampedNorm = static_cast<float>(std::sqrt(static_cast<double>(clampedSum[l])));
        const float clampedInverse = static_cast<float>(1.0 / static_cast<double>(clampedNorm));
        for (int i = 0; i < kDescriptorValues; i++) {
            descriptor[l][i] = descriptor[l][i] * clampedInverse;
        }
    }
}

}  // namespace

namespace SIFT {

int DescribeInterestPointValues(const CPixelImage* image, float x, float y,
                                bool multipleOrientations, CValueArray<float>* angleScratch,
                                float* entryAngles, float* descriptors) {
    return DescribeValues(image, x, y, multipleOrientations, angleScratch, entryAngles, descriptors,
                          true);
}

int AccumulateInterestPointValues(const CPixelImage* image, float x, float y,
                                  bool multipleOrientations, CValueArray<float>* angleScratch,
                                  float* entryAngles, float* descriptors) {
    return DescribeValues(image, x, y, multipleOrientations, angleScratch, entryAngles, descriptors,
                          false);
}

void NormaliseDescriptorValues(float* descriptors, int count, unsigned char* kept) {
    // A group short of descriptors fills up with a spare one, whose results are not used.
    const SIFTKernels::KernelSet* vector = SIFTKernels::For(Execution::ActiveSimdPath());
    float spare[kDescriptorValues] = {};
    unsigned char spareKept[kNormaliseGroup];
    for (int first = 0; first < count; first += kNormaliseGroup) {
        float* group[kNormaliseGroup];
        const int inGroup = count - first < kNormaliseGroup ? count - first : kNormaliseGroup;
        for (int l = 0; l < kNormaliseGroup; l++) {
            group[l] = l < inGroup
                           ? descriptors + static_cast<size_t>(first + l) * kDescriptorValues
                           : spare;
        }
        if (vector != nullptr && vector->normaliseGroup != nullptr) {
            vector->normaliseGroup(group, spareKept);
        } else {
            NormaliseGroup(group, spareKept);
        }
        for (int l = 0; l < inGroup; l++) kept[first + l] = spareKept[l];
    }
}

int DescribeInterestPoint(const CPixelImage* image, float x, float y, float scale,
                          bool multipleOrientations, CSIFTFeatureEntry** entries) {
    CValueArray<float> angleScratch(kInitialAngleCapacity);
    float entryAngles[kMaxEntriesPerPoint];
    float descriptors[kMaxEntriesPerPoint * kDescriptorValues];
    const int count = DescribeInterestPointValues(image, x, y, multipleOrientations, &angleScratch,
                                                  entryAngles, descriptors);
    for (int e = 0; e < count; e++) {
        CSIFTFeatureEntry* entry =
            new CSIFTFeatureEntry(x / scale, y / scale, entryAngles[e], scale);
        const float* values = descriptors + static_cast<size_t>(e) * kDescriptorValues;
        for (int i = 0; i < kDescriptorValues; i++) entry->descriptor[i] = values[i];
        entries[e] = entry;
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
