// The HarrisSIFT feature calculator.
//
// Level n (n = 0 .. numberOfLevels - 1) is the full image reduced by 0.75^n with bilinear
// interpolation, always resized from the full image so that reduction errors do not add up;
// for a 640 x 480 image and three levels: 640 x 480, 480 x 360, 360 x 270. Harris points are
// found on every level and described there by SIFT descriptors; dividing by the level's scale
// (1, 0.75, 0.5625, ...) puts every feature in full-image coordinates.
//
// The fast path processes the same levels in the same order. Within a level the Harris
// detection spreads over the threads itself; the points are then dealt out in contiguous
// chunks, every point's entries land in that point's own slots, and the slots are appended to
// the feature array in point order afterwards: the array receives exactly the sequence of
// the serial calculation.

#include "features/HarrisSIFTFeatureCalculator.h"

#include "diagnostics/Diagnostics.h"
#include "features/DynamicArray.h"
#include "features/Harris.h"
#include "features/SIFT.h"
#include "features/SIFTFeatureEntry.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"
#include "numerics/Execution.h"
#include "numerics/Vector.h"

#include <cmath>
#include <cstdint>

namespace {

// Each level is this much smaller than the previous one in both directions.
constexpr float kLevelReduction = 0.75f;
// Minimum distance between Harris points of one level, in level pixels.
constexpr float kMinDistance = 5.0f;
// Level sizes are rounded to the nearest pixel.
constexpr double kRoundingOffset = 0.5;
// Bilinear resizing needs at least 2 x 2 source pixels and a non-empty output.
constexpr int kMinResizableSize = 2;
// Points per parallel task: a few chunks per thread balance points of differing cost.
constexpr int kChunksPerThread = 8;

}  // namespace

CHarrisSIFTFeatureCalculator::CHarrisSIFTFeatureCalculator(float qualityThreshold_,
                                                           int numberOfLevels_,
                                                           int maxInterestPoints_)
    : maxInterestPoints(maxInterestPoints_ > 0 ? maxInterestPoints_ : 0),
      qualityThreshold(qualityThreshold_),
      minDistance(kMinDistance),
      numberOfLevels(numberOfLevels_),
      multipleOrientations(true),
      features(nullptr),
      deleteWithArray(true),
      fullImage(nullptr),
      interestPointCount(0),
      interestPoints(nullptr) {
    SIFT::InitSIFTTables();
    interestPoints = new Vec2f[maxInterestPoints > 0 ? maxInterestPoints : 1];
}

CHarrisSIFTFeatureCalculator::~CHarrisSIFTFeatureCalculator() { delete[] interestPoints; }

int CHarrisSIFTFeatureCalculator::CalculateFeatures(const CPixelImage* image,
                                                    CDynamicArray* features_,
                                                    bool deleteWithArray_) {
    if (image->type != ImageType::Gray8) {
        Diagnostics::Print("error: input image is not a grayscale image\n");
        return -1;
    }
    deleteWithArray = deleteWithArray_;
    features = features_;
    fullImage = image;
    if (Execution::PlainPathsForced()) {
        CalculateFeaturesAtLevel(image, 1.0f, numberOfLevels);
    } else {
        CalculateFeaturesInParallel();
    }
    return features->GetSize();
}

void CHarrisSIFTFeatureCalculator::CalculateFeaturesInParallel() {
    DescribeLevelInParallel(fullImage, 1.0f);
    float scale = 1.0f;
    for (int level = numberOfLevels; level > 1; level--) {
        const int reductions = numberOfLevels - level + 1;
        const float factor =
            static_cast<float>(std::pow(static_cast<double>(kLevelReduction), reductions));
        const int width =
            static_cast<int>(fullImage->width * static_cast<double>(factor) + kRoundingOffset);
        const int height =
            static_cast<int>(fullImage->height * static_cast<double>(factor) + kRoundingOffset);
        if (fullImage->width < kMinResizableSize || fullImage->height < kMinResizableSize ||
            width < 1 || height < 1) {
            return;
        }
        CPixelImage reduced(width, height, ImageType::Gray8);
        ImageProcessor::Resize(fullImage, &reduced, nullptr, true);
        scale = scale * kLevelReduction;
        DescribeLevelInParallel(&reduced, scale);
    }
}

void CHarrisSIFTFeatureCalculator::DescribeLevelInParallel(const CPixelImage* levelImage,
                                                           float scale) {
    interestPointCount = ImageProcessor::CalculateHarrisInterestPoints(
        levelImage, interestPoints, maxInterestPoints, qualityThreshold, minDistance);
    // The buffer has room for maxInterestPoints; a larger count cannot be described.
    const int pointCount =
        interestPointCount < maxInterestPoints ? interestPointCount : maxInterestPoints;
    if (pointCount <= 0) return;

    const size_t slotCount = static_cast<size_t>(pointCount) * SIFT::kMaxEntriesPerPoint;
    if (entrySlots.size() < slotCount) entrySlots.resize(slotCount);
    if (entryCounts.size() < static_cast<size_t>(pointCount)) entryCounts.resize(pointCount);
    // In 64 bits: any thread count times the chunks per thread fits.
    const int64_t chunksWanted = static_cast<int64_t>(Execution::ThreadCount()) * kChunksPerThread;
    const int chunkCount = chunksWanted < pointCount ? static_cast<int>(chunksWanted) : pointCount;
    Execution::ParallelFor(chunkCount, [&](int chunk) {
        const int first = static_cast<int>(static_cast<int64_t>(pointCount) * chunk / chunkCount);
        const int end =
            static_cast<int>(static_cast<int64_t>(pointCount) * (chunk + 1) / chunkCount);
        for (int i = first; i < end; i++) {
            entryCounts[i] = SIFT::DescribeInterestPoint(
                levelImage, interestPoints[i].x, interestPoints[i].y, scale, multipleOrientations,
                &entrySlots[static_cast<size_t>(i) * SIFT::kMaxEntriesPerPoint]);
        }
    });
    for (int i = 0; i < pointCount; i++) {
        CSIFTFeatureEntry* const* entries =
            &entrySlots[static_cast<size_t>(i) * SIFT::kMaxEntriesPerPoint];
        for (int e = 0; e < entryCounts[i]; e++) {
            features->AddElement(entries[e], false, deleteWithArray);
        }
    }
}

void CHarrisSIFTFeatureCalculator::CalculateFeaturesAtLevel(const CPixelImage* levelImage,
                                                            float scale, int level) {
    interestPointCount = ImageProcessor::CalculateHarrisInterestPoints(
        levelImage, interestPoints, maxInterestPoints, qualityThreshold, minDistance);
    for (int i = 0; i < interestPointCount; i++) {
        SIFT::CalculateSIFTDescriptors(levelImage, features, interestPoints[i].x,
                                       interestPoints[i].y, scale, deleteWithArray,
                                       multipleOrientations);
    }
    if (level <= 1) return;

    const int reductions = numberOfLevels - level + 1;
    const float factor =
        static_cast<float>(std::pow(static_cast<double>(kLevelReduction), reductions));
    const int width =
        static_cast<int>(fullImage->width * static_cast<double>(factor) + kRoundingOffset);
    const int height =
        static_cast<int>(fullImage->height * static_cast<double>(factor) + kRoundingOffset);
    // Too small to resize: this level and all smaller ones are far below the 18 pixels a
    // descriptor window needs, so none of them can contribute a feature.
    if (fullImage->width < kMinResizableSize || fullImage->height < kMinResizableSize ||
        width < 1 || height < 1) {
        return;
    }
    CPixelImage reduced(width, height, ImageType::Gray8);
    ImageProcessor::Resize(fullImage, &reduced, nullptr, true);
    CalculateFeaturesAtLevel(&reduced, scale * kLevelReduction, level - 1);
}
