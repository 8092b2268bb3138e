// The HarrisSIFT feature calculator.
//
// Level n (n = 0 .. numberOfLevels - 1) is the full image reduced by 0.75^n with bilinear
// interpolation, always resized from the full image so that reduction errors do not add up;
// for a 640 x 480 image and three levels: 640 x 480, 480 x 360, 360 x 270. Harris points are
// found on every level and described there by SIFT descriptors; dividing by the level's scale
// (1, 0.75, 0.5625, ...) puts every feature in full-image coordinates.
//
// The fast path computes the same levels, in two parallel steps instead of a sequence of level
// after level: first every level is resized and its Harris points found, one task per level
// (the sort and the greedy pick of each level are serial, so this is what lets them run side
// by side); then the points of all levels are dealt out in contiguous chunks, every point's
// angles and descriptor values are kept per chunk (normalised together once the chunk's points
// are described, several descriptors at a time, and those without length dropped, as
// describing point by point does), and the entries are made from them and
// appended to the feature array level by level in point order afterwards: the array receives
// exactly the sequence of the serial calculation. Two waits per calculation instead of a dozen keep
// a thread that the system does not schedule for a while from holding up more than twice. The level
// pictures, point lists and slots are kept for the next calculation. A huge picture has its
// levels detected in turn, each with the threads over its bands, so that the candidate lists of
// its levels do not add up.

#include "features/HarrisSIFTFeatureCalculator.h"

#include "accel/AcceleratorLibrary.h"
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
#include <cstring>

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
// Levels beyond this are far below the 18 pixels a descriptor window needs even for a picture
// of 2^31 pixels a side (0.75^80 x 2^31 < 1), so they never contribute a feature.
constexpr int kMaxLevels = 80;
// Levels are detected in turn for a picture whose level-0 candidate list could pass this
// (more than 2^24 pixels, 4096 x 4096), and side by side below, where the lists of all levels
// together stay below 2.3 times this (levels 1, 2, ... have 0.5625, 0.316, ... of the pixels).
constexpr size_t kLevelsInTurnBytes = size_t{128} << 20;
// Room for the orientation peaks of a point at first (the scratch grows when needed).
constexpr int kAngleScratchCapacity = 20;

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
    // The levels that exist, their sizes and scales, in the order and with the arithmetic of
    // the plain recursion (which stops at the first level too small to resize).
    struct Level {
        int width;
        int height;
        float scale;
    };
    Level levels[kMaxLevels];
    int levelCount = 0;
    levels[levelCount++] = {fullImage->width, fullImage->height, 1.0f};
    float scale = 1.0f;
    for (int level = numberOfLevels; level > 1 && levelCount < kMaxLevels; level--) {
        const int reductions = numberOfLevels - level + 1;
        const float factor =
            static_cast<float>(std::pow(static_cast<double>(kLevelReduction), reductions));
        const int width =
            static_cast<int>(fullImage->width * static_cast<double>(factor) + kRoundingOffset);
        const int height =
            static_cast<int>(fullImage->height * static_cast<double>(factor) + kRoundingOffset);
        if (fullImage->width < kMinResizableSize || fullImage->height < kMinResizableSize ||
            width < 1 || height < 1) {
            break;
        }
        scale = scale * kLevelReduction;
        levels[levelCount++] = {width, height, scale};
    }
    if (levelImages.size() < static_cast<size_t>(levelCount)) levelImages.resize(levelCount);
    for (int l = 1; l < levelCount; l++) {
        std::unique_ptr<CPixelImage>& image = levelImages[static_cast<size_t>(l)];
        if (image == nullptr || image->width != levels[l].width ||
            image->height != levels[l].height) {
            image.reset(new CPixelImage(levels[l].width, levels[l].height, ImageType::Gray8));
        }
    }
    const auto imageOf = [&](int l) -> const CPixelImage* {
        return l == 0 ? fullImage : levelImages[static_cast<size_t>(l)].get();
    };

    // Detection: one task per level (resize, Harris points), all levels at once; each level
    // writes only its own points. An accelerator library's entry may not be reentrant, so with
    // one bound the levels take their turns.
    const size_t room = static_cast<size_t>(maxInterestPoints > 0 ? maxInterestPoints : 0);
    if (levelPoints.size() < room * levelCount) levelPoints.resize(room * levelCount);
    int pointCounts[kMaxLevels] = {};
    const auto detect = [&](int l) {
        if (l > 0) {
            ImageProcessor::Resize(fullImage, levelImages[static_cast<size_t>(l)].get(), nullptr,
                                   true);
        }
        const int found = ImageProcessor::CalculateHarrisInterestPoints(
            imageOf(l), levelPoints.data() + room * l, maxInterestPoints, qualityThreshold,
            minDistance);
        // The buffer has room for maxInterestPoints; a larger count cannot be described.
        pointCounts[l] = found < maxInterestPoints ? (found > 0 ? found : 0) : maxInterestPoints;
    };
    // A huge picture takes its levels in turn as well, each with the threads over its bands, so
    // that at most one level's candidate list (which may hold every pixel when the detector
    // has to sort it whole) exists at a time.
    const size_t cells =
        static_cast<size_t>(fullImage->width) * static_cast<size_t>(fullImage->height);
    if (Accelerator::CalculateHarrisInterestPoints != nullptr ||
        cells > kLevelsInTurnBytes / ImageProcessor::kHarrisCandidateBytes) {
        for (int l = 0; l < levelCount; l++) detect(l);
    } else {
        Execution::ParallelFor(levelCount, detect);
    }

    // Description: the points of every level in one list of tasks of consecutive points. Each
    // task writes its points' angles and descriptor values into buffers of its own; the
    // entries are made from them afterwards, level by level in point order, on this thread, so
    // the threads never allocate (a shared heap makes them wait for each other, under Wine
    // for most of the time they save).
    int firstPoint[kMaxLevels + 1];
    firstPoint[0] = 0;
    for (int l = 0; l < levelCount; l++) firstPoint[l + 1] = firstPoint[l] + pointCounts[l];
    const int pointCount = firstPoint[levelCount];
    if (pointCount <= 0) return;
    if (entryCounts.size() < static_cast<size_t>(pointCount)) entryCounts.resize(pointCount);
    // In 64 bits: any thread count times the chunks per thread fits.
    const int64_t chunksWanted = static_cast<int64_t>(Execution::ThreadCount()) * kChunksPerThread;
    const int chunkCount = chunksWanted < pointCount ? static_cast<int>(chunksWanted) : pointCount;
    if (chunkValues.size() < static_cast<size_t>(chunkCount)) chunkValues.resize(chunkCount);
    for (int c = 0; c < chunkCount; c++) {
        ChunkValues& chunk = chunkValues[static_cast<size_t>(c)];
        if (chunk.angleScratch == nullptr) {
            chunk.angleScratch.reset(new CValueArray<float>(kAngleScratchCapacity));
        }
    }
    const auto chunkStart = [&](int chunk) {
        return static_cast<int>(static_cast<int64_t>(pointCount) * chunk / chunkCount);
    };
    const auto levelOf = [&](int p, int* l) {
        while (p >= firstPoint[*l + 1]) (*l)++;
        return levelPoints[room * *l + static_cast<size_t>(p - firstPoint[*l])];
    };
    Execution::ParallelFor(chunkCount, [&](int c) {
        ChunkValues& chunk = chunkValues[static_cast<size_t>(c)];
        chunk.angles.clear();
        chunk.descriptors.clear();
        float angles[SIFT::kMaxEntriesPerPoint];
        float descriptors[SIFT::kMaxEntriesPerPoint * SIFT::kDescriptorLength];
        int l = 0;
        for (int p = chunkStart(c); p < chunkStart(c + 1); p++) {
            const Vec2f point = levelOf(p, &l);
            const int count = SIFT::AccumulateInterestPointValues(
                imageOf(l), point.x, point.y, multipleOrientations, chunk.angleScratch.get(),
                angles, descriptors);
            entryCounts[p] = count;
            chunk.angles.insert(chunk.angles.end(), angles, angles + count);
            chunk.descriptors.insert(chunk.descriptors.end(), descriptors,
                                     descriptors + count * SIFT::kDescriptorLength);
        }
        // All of the chunk's descriptors normalised together (several at a time), then those
        // without length dropped, as describing point by point does.
        const int raw = static_cast<int>(chunk.angles.size());
        chunk.kept.resize(chunk.angles.size());
        SIFT::NormaliseDescriptorValues(chunk.descriptors.data(), raw, chunk.kept.data());
        int kept = 0;
        int next = 0;
        for (int p = chunkStart(c); p < chunkStart(c + 1); p++) {
            int pointKept = 0;
            for (int e = 0; e < entryCounts[p]; e++, next++) {
                if (chunk.kept[static_cast<size_t>(next)] == 0) continue;
                if (kept != next) {
                    chunk.angles[static_cast<size_t>(kept)] =
                        chunk.angles[static_cast<size_t>(next)];
                    std::memmove(chunk.descriptors.data() +
                                     static_cast<size_t>(kept) * SIFT::kDescriptorLength,
                                 chunk.descriptors.data() +
                                     static_cast<size_t>(next) * SIFT::kDescriptorLength,
                                 sizeof(float) * SIFT::kDescriptorLength);
                }
                kept++;
                pointKept++;
            }
            entryCounts[p] = pointKept;
        }
        chunk.angles.resize(static_cast<size_t>(kept));
        chunk.descriptors.resize(static_cast<size_t>(kept) * SIFT::kDescriptorLength);
    });
    int l = 0;
    for (int c = 0; c < chunkCount; c++) {
        const ChunkValues& chunk = chunkValues[static_cast<size_t>(c)];
        const float* angle = chunk.angles.data();
        const float* values = chunk.descriptors.data();
        for (int p = chunkStart(c); p < chunkStart(c + 1); p++) {
            const Vec2f point = levelOf(p, &l);
            const float levelScale = levels[l].scale;
            for (int e = 0; e < entryCounts[p]; e++) {
                CSIFTFeatureEntry* entry = new CSIFTFeatureEntry(
                    point.x / levelScale, point.y / levelScale, *angle++, levelScale);
                for (int i = 0; i < SIFT::kDescriptorLength; i++) entry->descriptor[i] = values[i];
                values += SIFT::kDescriptorLength;
                features->AddElement(entry, false, deleteWithArray);
            }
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
