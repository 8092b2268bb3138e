// The HarrisSIFT feature calculator.
//
// Level n (n = 0 .. numberOfLevels - 1) is the full image reduced by 0.75^n with bilinear
// interpolation, always resized from the full image so that reduction errors do not add up;
// for a 640 x 480 image and three levels: 640 x 480, 480 x 360, 360 x 270. Harris points are
// found on every level and described there by SIFT descriptors; dividing by the level's scale
// (1, 0.75, 0.5625, ...) puts every feature in full-image coordinates.
//
// The fast path computes the same levels in one parallel call instead of a sequence of level
// after level. Its first tasks resize a level and find its Harris points, one task per level
// (the sort and the greedy pick of each level are serial, so this is what lets them run side
// by side); the tasks after them describe a fixed share of one level's points each, as soon as
// that level's points are known, so that the threads without a level to detect describe the
// points of the levels found first while the slowest level is still being detected. Every
// point's angles and descriptor values are kept per task (normalised together once the task's
// points are described, several descriptors at a time, and those without length dropped, as
// describing point by point does), and the task puts them into entries in blocks that the
// calling thread took for it beforehand; the entries are appended to the feature array level by
// level in point order afterwards: the array receives exactly the sequence of the serial
// calculation. One wait per calculation keeps a thread that the system does not schedule for a
// while from holding up more than once. The level pictures, point lists and slots are kept for
// the next calculation. A huge picture has its levels detected in turn before the call, each
// with the threads over its bands, so that the candidate lists of its levels do not add up.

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

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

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

// Blocks for entries taken before a calculation: the last calculation's count and this many
// more (and an eighth), or for the first calculation this many per point that may be found.
constexpr size_t kSpareEntryBlocks = 64;
constexpr size_t kFirstEntryBlocksPerPoint = 2;

// A feature entry in block (from CSIFTFeatureEntry's operator new, so that deleting the entry
// gives it back the usual way) at a level point with its angle and normalised descriptor.
CSIFTFeatureEntry* MakeEntry(void* block, Vec2f point, float levelScale, float angle,
                             const float* values) {
    CSIFTFeatureEntry* entry = ::new (block)
        CSIFTFeatureEntry(point.x / levelScale, point.y / levelScale, angle, levelScale);
    for (int i = 0; i < SIFT::kDescriptorLength; i++) entry->descriptor[i] = values[i];
    return entry;
}

// How long a description task yields, waiting for a level's detection, before it sleeps.
constexpr std::chrono::microseconds kLevelYieldTime{200};

// The description work of the levels whose points are known. Each description task takes the
// next chunk of the finest level that is open and has chunks left; when none has, it waits for
// the next level to open: it yields the processor for a while (a detection usually ends within
// that time) and then sleeps. So no task waits for one level while the chunks of another
// could be described.
class CDescriptionQueue {
public:
    explicit CDescriptionQueue(int levelCount_) : levelCount(levelCount_), opened(0) {
        for (int l = 0; l < kMaxLevels; l++) {
            open[l] = false;
            taken[l] = 0;
        }
    }

    // The level's points (and everything its detection wrote) become visible to Take.
    void Open(int level) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            open[level] = true;
            opened.fetch_add(1, std::memory_order_release);
        }
        openedLevel.notify_all();
    }

    // The level and chunk (of chunksPerLevel per level) for the calling task. As many tasks
    // call it as there are chunks, so while no open level has chunks left some level is not
    // open yet, and the task that detects it is running.
    void Take(int chunksPerLevel, int* level, int* chunk) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            for (int l = 0; l < levelCount; l++) {
                if (open[l] && taken[l] < chunksPerLevel) {
                    *level = l;
                    *chunk = taken[l]++;
                    return;
                }
            }
            const int seen = opened.load(std::memory_order_relaxed);
            lock.unlock();
            const auto yieldEnd = std::chrono::steady_clock::now() + kLevelYieldTime;
            while (opened.load(std::memory_order_acquire) == seen &&
                   std::chrono::steady_clock::now() < yieldEnd) {
                std::this_thread::yield();
            }
            lock.lock();
            openedLevel.wait(lock, [&] { return opened.load(std::memory_order_relaxed) != seen; });
        }
    }

private:
    const int levelCount;
    std::mutex mutex;
    std::condition_variable openedLevel;
    bool open[kMaxLevels];    // guarded by mutex
    int taken[kMaxLevels];    // chunks given out per level, guarded by mutex
    std::atomic<int> opened;  // levels opened so far (changed under mutex)
};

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
      interestPoints(nullptr),
      nextBlock(0),
      entryCountBefore(0) {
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

    // Detection: one task per level (resize, Harris points), each writing only its own points.
    // Description: a fixed number of tasks per level, each taking a contiguous part of that
    // level's points once they are known. Both kinds are tasks of one parallel call, the
    // detections first, so the threads that find no level to detect describe the points of
    // each level as soon as its detection has ended instead of waiting for the slowest level.
    // An accelerator library's entry may not be reentrant, so with one bound the levels take
    // their turns; a huge picture does too, each level with the threads over its bands, so that
    // at most one level's candidate list (which may hold every pixel when the detector has to
    // sort it whole) exists at a time.
    const size_t room = static_cast<size_t>(maxInterestPoints > 0 ? maxInterestPoints : 0);
    if (levelPoints.size() < room * levelCount) levelPoints.resize(room * levelCount);
    if (entryCounts.size() < room * levelCount) entryCounts.resize(room * levelCount);
    int pointCounts[kMaxLevels] = {};
    CDescriptionQueue queue(levelCount);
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
        queue.Open(l);
    };
    const size_t cells =
        static_cast<size_t>(fullImage->width) * static_cast<size_t>(fullImage->height);
    const bool levelsInTurn = Accelerator::CalculateHarrisInterestPoints != nullptr ||
                              cells > kLevelsInTurnBytes / ImageProcessor::kHarrisCandidateBytes;
    if (levelsInTurn) {
        for (int l = 0; l < levelCount; l++) detect(l);
    }
    if (room == 0) return;

    // In 64 bits: any thread count times the chunks per thread fits.
    const int64_t chunksWanted = static_cast<int64_t>(Execution::ThreadCount()) * kChunksPerThread;
    const int64_t perLevel = chunksWanted / levelCount;
    const int levelChunks = static_cast<int>(
        perLevel < 1 ? 1 : (perLevel > static_cast<int64_t>(room) ? room : perLevel));
    const int chunkCount = levelChunks * levelCount;
    if (chunkValues.size() < static_cast<size_t>(chunkCount)) chunkValues.resize(chunkCount);
    for (int c = 0; c < chunkCount; c++) {
        ChunkValues& chunk = chunkValues[static_cast<size_t>(c)];
        if (chunk.angleScratch == nullptr) {
            chunk.angleScratch.reset(new CValueArray<float>(kAngleScratchCapacity));
        }
    }
    // The points [first, end) of level l that its chunk c describes.
    const auto chunkStart = [&](int l, int c) {
        return static_cast<int>(static_cast<int64_t>(pointCounts[l]) * c / levelChunks);
    };
    const auto describe = [&](int l, int c) {
        const Vec2f* points = levelPoints.data() + room * l;
        int* counts = entryCounts.data() + room * l;
        const CPixelImage* levelImage = imageOf(l);
        ChunkValues& chunk = chunkValues[static_cast<size_t>(l * levelChunks + c)];
        chunk.angles.clear();
        chunk.descriptors.clear();
        float angles[SIFT::kMaxEntriesPerPoint];
        float descriptors[SIFT::kMaxEntriesPerPoint * SIFT::kDescriptorLength];
        const int first = chunkStart(l, c);
        const int end = chunkStart(l, c + 1);
        for (int p = first; p < end; p++) {
            const int count = SIFT::AccumulateInterestPointValues(
                levelImage, points[p].x, points[p].y, multipleOrientations,
                chunk.angleScratch.get(), angles, descriptors);
            counts[p] = count;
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
        for (int p = first; p < end; p++) {
            int pointKept = 0;
            for (int e = 0; e < counts[p]; e++, next++) {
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
            counts[p] = pointKept;
        }
        chunk.angles.resize(static_cast<size_t>(kept));
        chunk.descriptors.resize(static_cast<size_t>(kept) * SIFT::kDescriptorLength);
        // The chunk's entries, in blocks the calling thread took for them, while its values
        // are at hand; when the blocks have run out, the calling thread makes them afterwards.
        chunk.entries.clear();
        const size_t firstBlock = nextBlock.fetch_add(static_cast<size_t>(kept));
        if (firstBlock + static_cast<size_t>(kept) > entryBlocks.size()) return;
        const float levelScale = levels[l].scale;
        const float* angle = chunk.angles.data();
        const float* values = chunk.descriptors.data();
        void* const* block = entryBlocks.data() + firstBlock;
        for (int p = first; p < end; p++) {
            for (int e = 0; e < counts[p]; e++) {
                chunk.entries.push_back(
                    MakeEntry(*block++, points[p], levelScale, *angle++, values));
                values += SIFT::kDescriptorLength;
            }
        }
    };
    // Blocks for the entries, taken here (a thread's blocks of deleted entries serve its own
    // next entries, and the entries of the last calculation were deleted on this thread), as
    // many as the last calculation made and some more; the description tasks take theirs in
    // turn, and the blocks left over are given back afterwards.
    const size_t blocksWanted =
        entryCountBefore > 0 ? entryCountBefore + entryCountBefore / 8 + kSpareEntryBlocks
                             : room * static_cast<size_t>(levelCount) * kFirstEntryBlocksPerPoint;
    entryBlocks.clear();
    for (size_t b = 0; b < blocksWanted; b++) {
        entryBlocks.push_back(CSIFTFeatureEntry::operator new(sizeof(CSIFTFeatureEntry)));
    }
    nextBlock.store(0, std::memory_order_relaxed);

    // Every description task comes after every detection task, and tasks are claimed in
    // order, so a level a description task waits for is being detected by a running thread
    // (on one thread, every level is detected before any description starts).
    const int detections = levelsInTurn ? 0 : levelCount;
    Execution::ParallelFor(detections + chunkCount, [&](int task) {
        if (task < detections) {
            detect(task);
            return;
        }
        int l = 0;
        int c = 0;
        queue.Take(levelChunks, &l, &c);
        describe(l, c);
    });

    // The entries appended level by level in point order; those of chunks that found no blocks
    // left are made here from the chunks' values. The claims of blocks are consecutive, so
    // every claim from the first that did not fit on failed: the blocks from it on are unused.
    size_t usedBlocks = 0;
    size_t entryCount = 0;
    for (int l = 0; l < levelCount; l++) {
        const Vec2f* points = levelPoints.data() + room * l;
        const int* counts = entryCounts.data() + room * l;
        const float levelScale = levels[l].scale;
        for (int c = 0; c < levelChunks; c++) {
            const ChunkValues& chunk = chunkValues[static_cast<size_t>(l * levelChunks + c)];
            const size_t kept = chunk.angles.size();
            entryCount += kept;
            if (chunk.entries.size() == kept) {
                usedBlocks += kept;
                for (CSIFTFeatureEntry* entry : chunk.entries) {
                    features->AddElement(entry, false, deleteWithArray);
                }
                continue;
            }
            const float* angle = chunk.angles.data();
            const float* values = chunk.descriptors.data();
            for (int p = chunkStart(l, c); p < chunkStart(l, c + 1); p++) {
                for (int e = 0; e < counts[p]; e++) {
                    void* block = CSIFTFeatureEntry::operator new(sizeof(CSIFTFeatureEntry));
                    features->AddElement(MakeEntry(block, points[p], levelScale, *angle++, values),
                                         false, deleteWithArray);
                    values += SIFT::kDescriptorLength;
                }
            }
        }
    }
    for (size_t b = usedBlocks; b < entryBlocks.size(); b++) {
        CSIFTFeatureEntry::operator delete(entryBlocks[b], sizeof(CSIFTFeatureEntry));
    }
    entryBlocks.clear();
    entryCountBefore = entryCount;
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
