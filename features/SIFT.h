#pragma once

// SIFT-style descriptors for interest points: the dominant gradient orientations of a
// 16 x 16 pixel window, and for each of them a 128-value descriptor (4 x 4 blocks of 8
// orientation bins) of the window rotated to that orientation.

#include "numerics/ValueArray.h"

class CDynamicArray;
class CFloatMatrix;
class CPixelImage;
class CSIFTFeatureEntry;

namespace SIFT {

// Most entries one point can give: peaks are strict local maxima of a circular 36-bin
// histogram, so no two are neighbours.
constexpr int kMaxEntriesPerPoint = 18;
// Values of one descriptor.
constexpr int kDescriptorLength = 128;

// Fills the process-wide tables (Gaussian sample weights, block offsets, and the direction of
// every integer gradient pair) on the first call; later calls return at once, and concurrent
// first calls wait for the one that fills them. Must run before CalculateSIFTDescriptors (the
// CHarrisSIFTFeatureCalculator constructor calls it).
void InitSIFTTables();

// Describes the interest point (x, y), in pixels of the Gray8 level image, with one
// CSIFTFeatureEntry per orientation found (see CalculateSIFTOrientations), appended to
// features in increasing angle order with the given deleteWithArray flag. Each entry is placed
// at (x / scale, y / scale), the full-image position for a level of that relative size, and
// carries its angle in degrees and the scale. A point closer than 9 pixels to the left or top
// edge or 8 pixels to the right or bottom edge (after rounding to a pixel) adds nothing.
void CalculateSIFTDescriptors(const CPixelImage* image, CDynamicArray* features, float x, float y,
                              float scale, bool deleteWithArray, bool multipleOrientations);

// The direction in radians the fast path takes from its table for the integer gradient
// (dx, dy), both from -255 to 255; InitSIFTTables must have run. Equal bit for bit to
// (float)atan2(dy, dx) of the plain path (the tests check every pair).
float TabulatedDirection(int dx, int dy);

// The entries CalculateSIFTDescriptors would append, handed to the caller instead: writes the
// new entries (owned by the caller, in increasing angle order) to entries[0 .. result - 1] and
// returns their number, at most kMaxEntriesPerPoint. Touches no shared state, so several
// threads may describe points of the same image at once.
int DescribeInterestPoint(const CPixelImage* image, float x, float y, float scale,
                          bool multipleOrientations, CSIFTFeatureEntry** entries);

// What DescribeInterestPoint computes, without allocating: writes the angle in degrees of each
// entry to entryAngles[0 .. result - 1] and its kDescriptorLength descriptor values to
// descriptors[kDescriptorLength x i ..], in increasing angle order, and returns their number,
// at most kMaxEntriesPerPoint. angleScratch (any capacity, contents replaced) holds the
// orientation peaks; a caller that keeps it allocates nothing per point. The entries'
// positions are (x / scale, y / scale) for the level's scale. Several threads may describe
// points at once, each with its own scratch and outputs.
int DescribeInterestPointValues(const CPixelImage* image, float x, float y,
                                bool multipleOrientations, CValueArray<float>* angleScratch,
                                float* entryAngles, float* descriptors);

// The first part of DescribeInterestPointValues: the descriptor values of every orientation
// before they are normalised (entries whose descriptor has no length included), with the same
// outputs and limits. NormaliseDescriptorValues finishes them.
int AccumulateInterestPointValues(const CPixelImage* image, float x, float y,
                                  bool multipleOrientations, CValueArray<float>* angleScratch,
                                  float* entryAngles, float* descriptors);

// Normalises count descriptors of kDescriptorLength values each (descriptors[kDescriptorLength
// x i ..]) in place, bit for bit as DescribeInterestPointValues does, several at a time; kept[i]
// becomes 0 for a descriptor without length, which DescribeInterestPointValues drops (its
// values are then arbitrary), and 1 otherwise.
void NormaliseDescriptorValues(float* descriptors, int count, unsigned char* kept);

// Appends to angles, in degrees (0 to 360) and increasing order, the peaks of a 36-bin
// histogram of the gradient directions (radians, -pi to pi) in orientations, weighted by
// magnitudes; both are square matrices of the same size. With multipleOrientations every local
// peak reaching 0.8 of the highest bin counts, otherwise only the highest bin, if it is a
// strict local peak. Directions outside -pi .. pi are ignored.
void CalculateSIFTOrientations(const CFloatMatrix* orientations, const CFloatMatrix* magnitudes,
                               CValueArray<float>* angles, bool multipleOrientations);

}  // namespace SIFT
