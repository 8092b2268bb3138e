#pragma once

// The vector kernels of the SIFT fast path (see SIFT.cpp), one set per vector path of the
// capability list (numerics/SimdDispatch.h) in files of their own (SIFT<Path>.cpp), compiled
// with their instruction set's flags. The scalar fast path and the plain code stay in SIFT.cpp.
// For picks the set of a path; this header names no instruction set.

namespace SIFTKernels {

// The sample window and the descriptor layout, shared by the scalar code and the kernels.
constexpr int kWindowSize = 16;
constexpr int kSampleCount = kWindowSize * kWindowSize;
// The window starts 8 pixels left of and above the point.
constexpr int kWindowOffset = 8;
// Middle of the 16 x 16 grid of samples, and of the rotated grid.
constexpr double kWindowCentre = 7.5;
constexpr double kRotatedCentre = 8.0;
constexpr int kBlockSize = 4;
constexpr int kBlocksPerRow = kWindowSize / kBlockSize;
constexpr int kBinsPerBlock = 8;
constexpr int kLastBin = kBinsPerBlock - 1;
constexpr int kDescriptorValues = kBlocksPerRow * kBlocksPerRow * kBinsPerBlock;
// pi in single precision.
constexpr float kPi = 3.1415927410125732f;
// Relative directions in units of pi span 0 .. 2; 4 bins per unit give the 8 bins.
constexpr float kBinsPerPiUnit = 4.0f;
constexpr double kTurnInPiUnits = 2.0;
// Central differences of 8-bit pixels: -255 .. 255 in both directions.
constexpr int kMaxGradient = 255;
constexpr int kGradientSpan = 2 * kMaxGradient + 1;

struct KernelSet {
    // The gradient window of the point (ix, iy): orientation[j * 16 + k] from directionTable
    // (entry (dy + 255) * 511 + dx + 255), magnitude float(sqrt(double(dx² + dy²))).
    void (*gradientWindow)(const unsigned char* pixels, int width, int ix, int iy,
                           const float* directionTable, float* orientation, float* magnitude);
    // float(double(orientation) / double(pi) + 1) for the kSampleCount samples.
    void (*directionsInPiUnits)(const float* orientation, float* directionInPiUnits);
    // Adds the rotated, weighted samples of one angle to the 128 values, each value's terms in
    // sample order; c and s are the cosine and sine of the rotation, thetaInPiUnits its angle
    // in units of pi, all as the scalar code computes them.
    void (*accumulateDescriptor)(const float* directionInPiUnits, const float* magnitude, float c,
                                 float s, double thetaInPiUnits, const float* sampleWeight,
                                 float* descriptor);
    // Normalises the kNormaliseGroup descriptors (kDescriptorValues each) as the scalar code
    // does, each with its own operations in their order (the descriptors side by side in the
    // lanes); kept[l] = 0 for a descriptor without length (its values are then arbitrary).
    // Null: the scalar code runs.
    void (*normaliseGroup)(float* const* descriptors, unsigned char* kept);
};

// Descriptors normalised at a time.
constexpr int kNormaliseGroup = 8;
// Descriptor values are limited to this after the first normalisation.
constexpr float kMaxDescriptorValue = 0.20000000298023224f;

// The set of the widest path up to path that has one; null when there is none (path 0
// included): the scalar code runs then.
const KernelSet* For(int path);

}  // namespace SIFTKernels
