/*
 * Checks the calculator that finds Harris corners on a picture and on smaller copies of it, and
 * appends a SIFT entry or more for the corners it can describe. Most tests run it on a generated
 * texture and compare the entries, bit for bit where results must agree, with a fresh calculator,
 * an earlier call or the same steps done by hand. A replaceable accelerator function serves as a
 * probe for the level sizes; it is global state, so a guard object installs it and takes it out
 * again. Each level has 0.75 times the width and height of the one before.
 */
#include "accel/AcceleratorLibrary.h"
#include "features/DynamicArray.h"
#include "features/Harris.h"
#include "features/HarrisSIFTFeatureCalculator.h"
#include "features/SIFT.h"
#include "features/SIFTFeatureEntry.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"
#include "numerics/Execution.h"
#include "numerics/Vector.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Bitwise comparison also tells 0.0 from -0.0, so results must agree exactly and not just within a
// tolerance.
uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Smooth blobs on a gradient with a little noise: corners on every level (fixed seed).
void FillTextured(CPixelImage* image, unsigned seed) {
    // The generator restarts from the seed on each call, so the same size and seed give the same
    // picture within a run.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(0, 20);
    for (int y = 0; y < image->height; y++) {
        for (int x = 0; x < image->width; x++) {
            int value = (x * 3 + y * 2) % 160;
            // Brightens every third 12 x 9 block along a row and shifts the pattern from one row
            // of blocks to the next; the block borders supply the corners.
            if (((x / 12) + (y / 9)) % 3 == 0) value += 80;
            // The sum can reach 159 + 80 + 20 = 259, and the conversion keeps the low eight bits,
            // so 259 is stored as 3. Pixels are addressed row by row with no padding.
            image->pixels[y * image->width + x] = static_cast<unsigned char>(value + noise(rng));
        }
    }
}

// The cast is unchecked, so the index must be valid and the element must be a SIFT entry.
const CSIFTFeatureEntry* Entry(const CDynamicArray& features, int index) {
    return static_cast<const CSIFTFeatureEntry*>(features.GetElement(index));
}

// Expects 128 values in both descriptors. Neither point3d nor the deleteWithArray flag is
// compared.
void ExpectSameFeature(const CSIFTFeatureEntry* actual, const CSIFTFeatureEntry* expected) {
    EXPECT_EQ(Bits(actual->point.x), Bits(expected->point.x));
    EXPECT_EQ(Bits(actual->point.y), Bits(expected->point.y));
    EXPECT_EQ(Bits(actual->angle), Bits(expected->angle));
    EXPECT_EQ(Bits(actual->scale), Bits(expected->scale));
    for (int i = 0; i < 128; i++) {
        ASSERT_EQ(Bits(actual->descriptor[i]), Bits(expected->descriptor[i])) << "value " << i;
    }
}

// Records the size of every image the Harris step is asked about, then declines so that the
// built-in detector runs.
std::vector<std::pair<int, int>> harrisImageSizes;

int RecordingDetection(const CPixelImage* image, Vec2f*, int, float, float, int*) {
    // Sizes pile up over calls, in call order, until the next guard clears them.
    harrisImageSizes.emplace_back(image->width, image->height);
    return 0;
}

// Keeps the probe installed for one scope, so a failed ASSERT that leaves the test early still
// removes it. The destructor sets the pointer to null and does not bring back an earlier value, so
// guards must not be nested. Copying is ruled out because the copy's end would remove the probe
// while the original is still in use.
class CRecordingHarrisGuard {
public:
    CRecordingHarrisGuard() {
        harrisImageSizes.clear();
        Accelerator::CalculateHarrisInterestPoints = &RecordingDetection;
    }
    ~CRecordingHarrisGuard() { Accelerator::CalculateHarrisInterestPoints = nullptr; }
    CRecordingHarrisGuard(const CRecordingHarrisGuard&) = delete;
    CRecordingHarrisGuard& operator=(const CRecordingHarrisGuard&) = delete;
};

TEST(HarrisSIFTFeatureCalculatorTest, ConstructorSetsParameters) {
    CHarrisSIFTFeatureCalculator calculator(0.01f, 3, 500);
    EXPECT_EQ(calculator.qualityThreshold, 0.01f);
    EXPECT_EQ(calculator.numberOfLevels, 3);
    EXPECT_EQ(calculator.maxInterestPoints, 500);
    // The spacing and the orientation setting are not constructor arguments; the hand-made
    // pipeline below passes the same 5.0 for the spacing.
    EXPECT_EQ(calculator.minDistance, 5.0f);
    EXPECT_TRUE(calculator.multipleOrientations);
}

TEST(HarrisSIFTFeatureCalculatorTest, ColourImageIsRefused) {
    CHarrisSIFTFeatureCalculator calculator(0.01f, 3, 500);
    CPixelImage image(40, 40, ImageType::RGB24);
    std::memset(image.pixels, 0, 40 * 40 * 3);
    CDynamicArray features(10);
    // Put in beforehand to show that a refused picture leaves the array as it was.
    CSIFTFeatureEntry* existing = new CSIFTFeatureEntry(1.0f, 2.0f, 3.0f, 1.0f);
    features.AddElement(existing, false, true);
    testing::internal::CaptureStdout();
    // A refusal is -1, distinct from the 0 of a valid picture without features.
    EXPECT_EQ(calculator.CalculateFeatures(&image, &features, true), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: input image is not a grayscale image\n");
    ASSERT_EQ(features.GetSize(), 1);
    EXPECT_EQ(features.GetElement(0), existing);
}

// Levels of 640 x 480 with three levels: 640 x 480, 480 x 360, 360 x 270, each found once.
TEST(HarrisSIFTFeatureCalculatorTest, LevelSizes) {
    CPixelImage image(640, 480, ImageType::Gray8);
    FillTextured(&image, 42);
    CHarrisSIFTFeatureCalculator calculator(0.01f, 3, 50);
    CDynamicArray features(1000);
    CRecordingHarrisGuard guard;
    calculator.CalculateFeatures(&image, &features, true);
    const std::vector<std::pair<int, int>> expected = {{640, 480}, {480, 360}, {360, 270}};
    // Comparing whole vectors checks the order as well: the full picture comes first, and no level
    // is asked about twice.
    EXPECT_EQ(harrisImageSizes, expected);
}

// The calculator keeps its level pictures and buffers between calculations: pictures of
// changing sizes, one after the other, on one calculator and at several thread counts, each
// give what a fresh calculator on one thread gives.
// Also: a picture with many more entries than the one before finds too few entry blocks taken
// for it, so part of its entries are made after the parallel step (in their places).
TEST(HarrisSIFTFeatureCalculatorTest, KeptBuffersFollowChangingPictureSizes) {
    const struct {
        int width;
        int height;
    } sizes[] = {{320, 240}, {97, 61}, {320, 240}, {400, 300}, {2, 2}, {160, 200}};
    // Lives through all pictures and thread counts, so anything left over from a larger or smaller
    // picture would show up as a difference.
    CHarrisSIFTFeatureCalculator kept(0.01f, 3, 200);
    for (const int threads : {1, 3, 8}) {
        for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; i++) {
            CPixelImage image(sizes[i].width, sizes[i].height, ImageType::Gray8);
            // The seed follows the picture's place in the list: the two 320 x 240 pictures differ
            // in their noise, while each thread count sees the same six pictures.
            FillTextured(&image, static_cast<unsigned>(7 + i));
            Execution::SetThreadCount(1);
            CHarrisSIFTFeatureCalculator fresh(0.01f, 3, 200);
            CDynamicArray expected(1000);
            const int expectedCount = fresh.CalculateFeatures(&image, &expected, true);
            Execution::SetThreadCount(threads);
            CDynamicArray actual(1000);
            const int count = kept.CalculateFeatures(&image, &actual, true);
            // Done before the assertions, since a failed ASSERT leaves the test and would carry
            // this thread count into later ones.
            Execution::SetThreadCount(0);
            // Must come before the loop, which uses count as an index bound for both arrays.
            ASSERT_EQ(count, expectedCount) << threads << " threads, picture " << i;
            for (int f = 0; f < count; f++) {
                SCOPED_TRACE(std::to_string(threads) + " threads, picture " + std::to_string(i) +
                             ", feature " + std::to_string(f));
                ExpectSameFeature(Entry(actual, f), Entry(expected, f));
            }
        }
    }
}

TEST(HarrisSIFTFeatureCalculatorTest, OneLevelOrLessUsesOnlyTheFullImage) {
    CPixelImage image(80, 60, ImageType::Gray8);
    FillTextured(&image, 42);
    // Zero and negative level counts act like 1: one Harris call on the full picture, and scale 1
    // for each entry.
    for (const int levels : {1, 0, -2}) {
        CHarrisSIFTFeatureCalculator calculator(0.01f, levels, 100);
        CDynamicArray features(1000);
        CRecordingHarrisGuard guard;
        const int count = calculator.CalculateFeatures(&image, &features, true);
        EXPECT_EQ(harrisImageSizes.size(), 1u) << levels;
        ASSERT_GT(count, 0);
        for (int f = 0; f < count; f++) ASSERT_EQ(Entry(features, f)->scale, 1.0f);
    }
}

// Each level equals Harris + SIFT run by hand on the level image, finest level first, and
// positions are in full-image pixels.
TEST(HarrisSIFTFeatureCalculatorTest, LevelsMatchHandMadePipeline) {
    CPixelImage image(160, 120, ImageType::Gray8);
    FillTextured(&image, 42);
    CHarrisSIFTFeatureCalculator calculator(0.01f, 3, 80);
    CDynamicArray features(1000);
    const int count = calculator.CalculateFeatures(&image, &features, true);
    ASSERT_EQ(count, features.GetSize());

    CDynamicArray expected(1000);
    const float scales[3] = {1.0f, 0.75f, 0.5625f};
    // Sizes are rounded to the nearest pixel: 120 * 0.5625 = 67.5 becomes 68.
    const int sizes[3][2] = {{160, 120}, {120, 90}, {90, 68}};
    int perLevel[3] = {};
    for (int level = 0; level < 3; level++) {
        CPixelImage levelImage(sizes[level][0], sizes[level][1], ImageType::Gray8);
        // Each level is made from the full picture and not from the level before. Resizing in
        // steps would smooth the pixels differently and break the exact match.
        ImageProcessor::Resize(&image, &levelImage, nullptr, true);
        // Room for the 80 points that the calculator above may find per level.
        std::vector<Vec2f> points(80);
        const int found = ImageProcessor::CalculateHarrisInterestPoints(&levelImage, points.data(),
                                                                        80, 0.01f, 5.0f);
        const int before = expected.GetSize();
        for (int i = 0; i < found; i++) {
            // The points are in level pixels, and passing the level's scale lets the result be in
            // full-image pixels: x = 60 on the 0.75 level stands for 80.
            SIFT::CalculateSIFTDescriptors(&levelImage, &expected, points[i].x, points[i].y,
                                           scales[level], true, true);
        }
        perLevel[level] = expected.GetSize() - before;
    }
    // An empty level would match trivially, so each must have contributed entries.
    for (int level = 0; level < 3; level++) EXPECT_GT(perLevel[level], 0) << level;
    ASSERT_EQ(count, expected.GetSize());
    for (int f = 0; f < count; f++) ExpectSameFeature(Entry(features, f), Entry(expected, f));
}

TEST(HarrisSIFTFeatureCalculatorTest, RepeatedCallsAppend) {
    CPixelImage image(120, 90, ImageType::Gray8);
    FillTextured(&image, 9);
    CHarrisSIFTFeatureCalculator calculator(0.01f, 3, 100);
    CDynamicArray features(1000);
    const int first = calculator.CalculateFeatures(&image, &features, true);
    ASSERT_GT(first, 0);
    std::vector<const CDynamicArrayElement*> firstEntries;
    firstEntries.reserve(first);
    for (int f = 0; f < first; f++) firstEntries.push_back(features.GetElement(f));

    // The result is the size of the whole array and not the number just added, hence twice the
    // first count.
    EXPECT_EQ(calculator.CalculateFeatures(&image, &features, true), 2 * first);
    for (int f = 0; f < first; f++) {
        // The pointers must be the same, so a second call neither replaces nor reorders earlier
        // entries.
        ASSERT_EQ(features.GetElement(f), firstEntries[f]);
        ExpectSameFeature(Entry(features, first + f), Entry(features, f));
    }
}

TEST(HarrisSIFTFeatureCalculatorTest, DeleteWithArrayFlagReachesEveryEntry) {
    CPixelImage image(80, 60, ImageType::Gray8);
    FillTextured(&image, 4);
    CHarrisSIFTFeatureCalculator calculator(0.01f, 2, 50);
    CDynamicArray features(1000);
    const int count = calculator.CalculateFeatures(&image, &features, false);
    ASSERT_GT(count, 0);
    // The array will not delete entries whose flag is false, so their pointers are collected
    // before Clear drops them and the test deletes them itself. With the flag true, that would
    // free them twice.
    std::vector<CDynamicArrayElement*> borrowed;
    for (int f = 0; f < count; f++) {
        EXPECT_FALSE(features.GetElement(f)->deleteWithArray);
        borrowed.push_back(features.GetElement(f));
    }
    features.Clear();
    for (CDynamicArrayElement* entry : borrowed) delete entry;
}

TEST(HarrisSIFTFeatureCalculatorTest, AtMostMaxInterestPointsPerLevel) {
    CPixelImage image(200, 150, ImageType::Gray8);
    FillTextured(&image, 42);
    CHarrisSIFTFeatureCalculator calculator(0.0f, 3, 7);
    CDynamicArray features(1000);
    const int count = calculator.CalculateFeatures(&image, &features, true);
    // One corner can give several entries that differ in angle, so distinct positions per scale
    // are counted instead of entries.
    std::set<std::pair<float, std::pair<float, float>>> points;
    for (int f = 0; f < count; f++) {
        const CSIFTFeatureEntry* entry = Entry(features, f);
        points.insert({entry->scale, {entry->point.x, entry->point.y}});
    }
    for (const float scale : {1.0f, 0.75f, 0.5625f}) {
        int onLevel = 0;
        // Comparing floats for equality works here because 1, 0.75 and 0.5625 are exact in binary.
        for (const auto& p : points) onLevel += p.first == scale;
        EXPECT_LE(onLevel, 7) << scale;
    }
    // More than 7 in total shows that the limit applies to each level and not to the whole
    // picture.
    EXPECT_GT(points.size(), 7u);
}

// A level smaller than the descriptor window contributes nothing, the others still do:
// 30 x 30 gives levels 30, 23 and 17 pixels wide.
TEST(HarrisSIFTFeatureCalculatorTest, SmallLevelsContributeNothing) {
    CPixelImage image(30, 30, ImageType::Gray8);
    FillTextured(&image, 42);
    CHarrisSIFTFeatureCalculator calculator(0.0f, 3, 100);
    CDynamicArray features(1000);
    CRecordingHarrisGuard guard;
    const int count = calculator.CalculateFeatures(&image, &features, true);
    const std::vector<std::pair<int, int>> expected = {{30, 30}, {23, 23}, {17, 17}};
    // The 17 x 17 level is still searched for corners; it just yields no entries, as the scale
    // check below confirms.
    EXPECT_EQ(harrisImageSizes, expected);
    int perScale[2] = {};
    for (int f = 0; f < count; f++) {
        const float scale = Entry(features, f)->scale;
        ASSERT_TRUE(scale == 1.0f || scale == 0.75f) << scale;
        perScale[scale == 1.0f ? 0 : 1]++;
    }
    EXPECT_GT(perScale[0], 0);
    EXPECT_GT(perScale[1], 0);
}

TEST(HarrisSIFTFeatureCalculatorTest, TinyImagesGiveNoFeatures) {
    // From an empty picture up to 17 pixels, the size that gave nothing as a level above. Small
    // grayscale pictures are valid input, so the result is 0 and not -1.
    for (const int size : {0, 1, 2, 3, 17}) {
        CPixelImage image(size, size, ImageType::Gray8);
        if (size > 0) FillTextured(&image, 42);
        CHarrisSIFTFeatureCalculator calculator(0.01f, 3, 500);
        CDynamicArray features(10);
        EXPECT_EQ(calculator.CalculateFeatures(&image, &features, true), 0) << size;
    }
}

TEST(HarrisSIFTFeatureCalculatorTest, UniformImageGivesNoFeatures) {
    CPixelImage image(64, 48, ImageType::Gray8);
    // Equal pixels have no gradient anywhere, so there is no corner to find on the full picture or
    // on its smaller copies.
    std::memset(image.pixels, 128, 64 * 48);
    CHarrisSIFTFeatureCalculator calculator(0.01f, 3, 500);
    CDynamicArray features(10);
    EXPECT_EQ(calculator.CalculateFeatures(&image, &features, true), 0);
}

TEST(HarrisSIFTFeatureCalculatorTest, WorksThroughTheInterface) {
    CPixelImage image(80, 60, ImageType::Gray8);
    FillTextured(&image, 42);
    CHarrisSIFTFeatureCalculator concrete(0.01f, 3, 100);
    CFeatureCalculatorInterface* calculator = &concrete;
    // Each call gets its own array, because results are appended and the total is returned; with a
    // shared array the second call would report twice as many.
    CDynamicArray direct(100);
    CDynamicArray viaInterface(100);
    EXPECT_EQ(calculator->CalculateFeatures(&image, &viaInterface, true),
              concrete.CalculateFeatures(&image, &direct, true));
}

}  // namespace
