// Regression of the matching half of a recognition pass on the bundled sample pictures: the
// classification of every scene descriptor against the training descriptors (kd-tree at the
// demo's 70 leaves and unbounded) and the matches RANSAC keeps. The expected checksums were
// recorded from the plain scalar code in an -O2 build; every later build type, compiler,
// optimisation, dispatch path and thread count must reproduce them bit for bit; the
// classification is checked on every way of running the fast paths this processor offers.

#include "features/DynamicArray.h"
#include "features/HarrisSIFTFeatureCalculator.h"
#include "features/SIFTFeatureEntry.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"
#include "matching/NearestNeighbor.h"
#include "numerics/Execution.h"
#include "numerics/RANSAC.h"
#include "numerics/Random.h"
#include "numerics/ValueArray.h"
#include "numerics/Vector.h"
#include "tests/numerics/ExecutionWays.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifndef HARRISSIFT_DATA_DIR
#error "HARRISSIFT_DATA_DIR must name the folder of the sample pictures"
#endif

namespace {

// 64-bit FNV-1a over 32-bit words, fed byte by byte in little-endian order.
constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

void HashWord(uint64_t* hash, uint32_t word) {
    for (int i = 0; i < 4; i++) {
        *hash ^= (word >> (8 * i)) & 0xFFu;
        *hash *= kFnvPrime;
    }
}

void HashFloat(uint64_t* hash, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    HashWord(hash, bits);
}

// The demo's settings.
constexpr float kQualityThreshold = 0.01f;
constexpr int kLevels = 3;
constexpr int kMaxInterestPoints = 500;
constexpr float kMatchingThreshold = 0.5f;
constexpr float kRansacMaxError = 5.0f;
constexpr int kRansacIterations = 500;
constexpr int kDemoLeaves = 70;

// Features of a sample picture as the demo computes them (fast gray rule).
struct SampleFeatures {
    CDynamicArray list{1000};
    std::vector<float> descriptors;  // count rows of dimension floats
    int count = 0;
    int dimension = 0;

    const CSIFTFeatureEntry* At(int i) const {
        return static_cast<const CSIFTFeatureEntry*>(list.GetElement(i));
    }
};

bool LoadFeatures(const char* fileName, SampleFeatures* features) {
    const std::string path = std::string(HARRISSIFT_DATA_DIR) + "/" + fileName;
    CPixelImage colour;
    if (!colour.LoadFromFile(path.c_str())) return false;
    CPixelImage gray(colour.width, colour.height, ImageType::Gray8);
    ImageProcessor::ConvertImage(&colour, &gray, true, nullptr);
    CHarrisSIFTFeatureCalculator calculator(kQualityThreshold, kLevels, kMaxInterestPoints);
    features->count = calculator.CalculateFeatures(&gray, &features->list, true);
    if (features->count < 1) return false;
    features->dimension = features->At(0)->dimension;
    for (int i = 0; i < features->count; i++) {
        const CSIFTFeatureEntry* entry = features->At(i);
        features->descriptors.insert(features->descriptors.end(), entry->descriptor,
                                     entry->descriptor + features->dimension);
    }
    return true;
}

class MatchingRegressionTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        training = new SampleFeatures;
        scene = new SampleFeatures;
        loaded = LoadFeatures("training_image.bmp", training) &&
                 LoadFeatures("scene_left.bmp", scene) && training->dimension == scene->dimension;
    }
    static void TearDownTestSuite() {
        delete training;
        delete scene;
    }

    // Classifies every scene descriptor with the given leaf budget into indices and distances.
    static void Classify(int leaves, std::vector<int>* indices, std::vector<float>* distances) {
        CNearestNeighbor classifier(NearestNeighborMethod::KdTree);
        ASSERT_TRUE(
            classifier.Train(training->descriptors.data(), training->dimension, training->count));
        classifier.kdTreeMaxLeaves = leaves;
        indices->assign(scene->count, -2);
        distances->assign(scene->count, -1.0f);
        ASSERT_TRUE(classifier.ClassifyBundle(scene->descriptors.data(), scene->dimension,
                                              scene->count, indices->data(), distances->data()));
    }

    static uint64_t ClassificationChecksum(const std::vector<int>& indices,
                                           const std::vector<float>& distances) {
        uint64_t checksum = kFnvOffsetBasis;
        for (size_t k = 0; k < indices.size(); k++) {
            HashWord(&checksum, static_cast<uint32_t>(indices[k]));
            HashFloat(&checksum, distances[k]);
        }
        return checksum;
    }

    static SampleFeatures* training;
    static SampleFeatures* scene;
    static bool loaded;
};

SampleFeatures* MatchingRegressionTest::training = nullptr;
SampleFeatures* MatchingRegressionTest::scene = nullptr;
bool MatchingRegressionTest::loaded = false;

TEST_F(MatchingRegressionTest, ClassificationIsBitIdentical) {
    ASSERT_TRUE(loaded);
    ASSERT_EQ(training->count, 2499);
    ASSERT_EQ(scene->count, 2991);
    struct Case {
        int leaves;
        uint64_t checksum;  // of index and distance bits of every scene descriptor, in order
    };
    const Case cases[] = {{kDemoLeaves, 0xa32bfb2d1ea85281ull}, {0, 0xd366ccc2f9da87f7ull}};
    for (const ExecutionWay& way : AvailableWays()) {
        ScopedWay scoped(way);
        for (const Case& c : cases) {
            std::vector<int> indices;
            std::vector<float> distances;
            Classify(c.leaves, &indices, &distances);
            const uint64_t checksum = ClassificationChecksum(indices, distances);
            std::printf("%s, %d leaves: checksum 0x%016llx\n", way.name.c_str(), c.leaves,
                        static_cast<unsigned long long>(checksum));
            EXPECT_EQ(checksum, c.checksum) << way.name << ", " << c.leaves << " leaves";
        }
    }
}

// The two-nearest search of the ratio test: nearest index, nearest distance and second
// distance of every scene descriptor, the same bits on every way (the plain walk's).
TEST_F(MatchingRegressionTest, TwoNearestClassificationIsBitIdentical) {
    ASSERT_TRUE(loaded);
    struct Case {
        int leaves;
        uint64_t checksum;  // of index, distance and second distance bits, in order
    };
    const Case cases[] = {{kDemoLeaves, 0x2b9114e65a2c017aull}, {0, 0x3ecbe64d79b77dd5ull}};
    CNearestNeighbor classifier(NearestNeighborMethod::KdTree);
    ASSERT_TRUE(
        classifier.Train(training->descriptors.data(), training->dimension, training->count));
    for (const ExecutionWay& way : AvailableWays()) {
        ScopedWay scoped(way);
        for (const Case& c : cases) {
            classifier.kdTreeMaxLeaves = c.leaves;
            std::vector<int> indices(scene->count, -2);
            std::vector<float> distances(scene->count, -1.0f), seconds(scene->count, -1.0f);
            ASSERT_TRUE(classifier.ClassifyBundleTwo(scene->descriptors.data(), scene->dimension,
                                                     scene->count, indices.data(), distances.data(),
                                                     seconds.data()));
            uint64_t checksum = ClassificationChecksum(indices, distances);
            for (float second : seconds) HashFloat(&checksum, second);
            std::printf("%s, %d leaves, two nearest: checksum 0x%016llx\n", way.name.c_str(),
                        c.leaves, static_cast<unsigned long long>(checksum));
            EXPECT_EQ(checksum, c.checksum) << way.name << ", " << c.leaves << " leaves";
        }
    }
}

TEST_F(MatchingRegressionTest, KeptMatchesAreBitIdentical) {
    ASSERT_TRUE(loaded);
    std::vector<int> indices;
    std::vector<float> distances;
    Classify(kDemoLeaves, &indices, &distances);
    // As a pass collects them: scene point, training point, for distances below the threshold.
    CValueArray<Vec2fPair> matches(10);
    for (int j = 0; j < scene->count; j++) {
        if (distances[j] < kMatchingThreshold) {
            matches.AddElement({scene->At(j)->point, training->At(indices[j])->point});
        }
    }
    const int candidates = matches.GetSize();
    // The first pass of a run: the sequence from its start.
    Random::Restart();
    ASSERT_TRUE(
        RANSAC::RANSACAffineTransformation(&matches, &matches, kRansacMaxError, kRansacIterations));
    uint64_t checksum = kFnvOffsetBasis;
    for (int i = 0; i < matches.GetSize(); i++) {
        HashFloat(&checksum, matches[i].p1.x);
        HashFloat(&checksum, matches[i].p1.y);
        HashFloat(&checksum, matches[i].p2.x);
        HashFloat(&checksum, matches[i].p2.y);
    }
    std::printf("%d candidates, %d kept, checksum 0x%016llx\n", candidates, matches.GetSize(),
                static_cast<unsigned long long>(checksum));
    EXPECT_EQ(candidates, 150);
    EXPECT_EQ(matches.GetSize(), 131);
    EXPECT_EQ(checksum, 0x6d47f81f61d36ed8ull);
}

}  // namespace
