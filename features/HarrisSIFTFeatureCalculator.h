#pragma once

#include "features/FeatureCalculatorInterface.h"
#include "numerics/ValueArray.h"
#include "numerics/Vector.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

class CPixelImage;
class CSIFTFeatureEntry;

// HarrisSIFT features: Harris corners of a gray image on numberOfLevels scale levels (the full
// image and copies reduced by 0.75, 0.75², ..., each resized from the full image), each
// described by SIFT descriptors, one per dominant orientation.
class CHarrisSIFTFeatureCalculator : public CFeatureCalculatorInterface {
public:
    // Fills the SIFT tables (once per process), then keeps the parameters: Harris quality
    // threshold (fraction of the strongest response), number of levels (1 or less: the full
    // image only) and the largest number of Harris points per level (negative counts as 0).
    CHarrisSIFTFeatureCalculator(float qualityThreshold, int numberOfLevels, int maxInterestPoints);
    ~CHarrisSIFTFeatureCalculator() override;

    CHarrisSIFTFeatureCalculator(const CHarrisSIFTFeatureCalculator&) = delete;
    CHarrisSIFTFeatureCalculator& operator=(const CHarrisSIFTFeatureCalculator&) = delete;

    // Appends the features of a Gray8 image to features (which is never cleared here): level
    // by level, finest first, within a level in Harris order, per point in increasing angle
    // order, all positions in full-image pixels. Returns features->GetSize(). Any other image
    // type prints "error: input image is not a grayscale image\n" and returns -1 with the
    // array untouched. The image must stay valid during the call. Unless the plain paths are
    // forced (Execution), the Harris detection and the descriptors of each level run on up to
    // Execution::ThreadCount() threads; the result is the same for every thread count.
    int CalculateFeatures(const CPixelImage* image, CDynamicArray* features,
                          bool deleteWithArray) override;

    int maxInterestPoints;
    float qualityThreshold;  // may be changed between calculations
    float minDistance;       // 5 pixels between Harris points
    int numberOfLevels;
    bool multipleOrientations;

private:
    // Describes the Harris points of levelImage (of the given scale relative to the full
    // image), then builds the next smaller level from the full image while level > 1.
    void CalculateFeaturesAtLevel(const CPixelImage* levelImage, float scale, int level);
    // The fast path of the same levels: the Harris points of all levels found side by side,
    // then the descriptors of all their points in parallel, appended in the serial order.
    void CalculateFeaturesInParallel();

    CDynamicArray* features;       // output of the calculation in progress, not owned
    bool deleteWithArray;          // flag for every entry added by that calculation
    const CPixelImage* fullImage;  // input of that calculation, not owned
    int interestPointCount;        // Harris points found on the current level
    Vec2f* interestPoints;         // maxInterestPoints points, owned, reused for every level
    // The fast path's buffers, grown on demand and reused: the reduced level pictures (entry 0
    // unused, level 0 is the input), maxInterestPoints points per level, the number of entries
    // of every point of all levels, and per chunk of points the angles and descriptor values
    // of their entries (filled by the threads, made into entries in point order) with the
    // scratch for the orientation peaks.
    struct ChunkValues {
        std::vector<float> angles;
        std::vector<float> descriptors;
        std::vector<unsigned char> kept;  // per entry: its descriptor has a length
        std::unique_ptr<CValueArray<float>> angleScratch;
        std::vector<CSIFTFeatureEntry*> entries;  // made by the chunk's task, or none
    };
    std::vector<std::unique_ptr<CPixelImage>> levelImages;
    std::vector<Vec2f> levelPoints;
    std::vector<int> entryCounts;
    std::vector<ChunkValues> chunkValues;
    // Blocks for the entries of the calculation in progress, claimed in turn by its tasks.
    std::vector<void*> entryBlocks;
    std::atomic<size_t> nextBlock;
    size_t entryCountBefore;  // entries the last calculation made
};
