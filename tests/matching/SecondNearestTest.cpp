// The second nearest distance for the ratio test: the nearest result stays the one-nearest
// search's bit for bit, and with an unbounded search the second distance is the true second
// least distance.

#include "matching/DescriptorDistance.h"
#include "matching/NearestNeighbor.h"

#include <algorithm>
#include <cfloat>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int kDimension = 128;

// The generator is passed by pointer so that its state moves on: the training set and the queries
// drawn after it differ, yet both repeat from run to run.
std::vector<float> RandomVectors(int count, std::mt19937* rng) {
    // Few distinct values so that equal distances (ties) occur.
    std::uniform_int_distribution<int> value(0, 6);
    std::vector<float> data(static_cast<size_t>(count) * kDimension);
    // The coordinates take seven levels from 0 to 0.3.
    for (float& v : data) v = 0.05f * static_cast<float>(value(*rng));
    return data;
}

// The two least squared distances from query to the count vectors of data, by brute force.
void TwoLeast(const float* query, const std::vector<float>& data, int count, float* first,
              float* second) {
    // Needs at least one vector. Sorting keeps duplicates, so distances 9, 4, 4 give first 4 and
    // second 4: the second belongs to another vector, not to the next larger value.
    std::vector<float> distances;
    for (int i = 0; i < count; i++) {
        distances.push_back(DescriptorDistance::SquaredDistance(
            query, data.data() + static_cast<size_t>(i) * kDimension, kDimension));
    }
    std::sort(distances.begin(), distances.end());
    *first = distances[0];
    *second = count > 1 ? distances[1] : FLT_MAX;
}

TEST(SecondNearest, NearestIsTheOneNearestSearchsAndSecondIsExactWhenUnbounded) {
    std::mt19937 rng(42);
    const int trainingCount = 300;
    const int queryCount = 100;
    const std::vector<float> training = RandomVectors(trainingCount, &rng);
    const std::vector<float> queries = RandomVectors(queryCount, &rng);
    for (NearestNeighborMethod method :
         {NearestNeighborMethod::KdTree, NearestNeighborMethod::ExhaustiveSearch}) {
        CNearestNeighbor classifier(method);
        ASSERT_TRUE(classifier.Train(training.data(), kDimension, trainingCount));
        // 5 and 70 limit the kd-tree and 0 lifts the limit; the exhaustive search must give exact
        // results for all three.
        for (int leaves : {5, 70, 0}) {
            classifier.kdTreeMaxLeaves = leaves;
            std::vector<int> indices(queryCount), indicesTwo(queryCount);
            std::vector<float> distances(queryCount), distancesTwo(queryCount), seconds(queryCount);
            ASSERT_TRUE(classifier.ClassifyBundle(queries.data(), kDimension, queryCount,
                                                  indices.data(), distances.data()));
            ASSERT_TRUE(classifier.ClassifyBundleTwo(queries.data(), kDimension, queryCount,
                                                     indicesTwo.data(), distancesTwo.data(),
                                                     seconds.data()));
            for (int k = 0; k < queryCount; k++) {
                // Must hold under a budget too: looking for a second distance may not change which
                // vector is found first, nor how a tie for the first place is settled.
                EXPECT_EQ(indicesTwo[k], indices[k]) << k;
                EXPECT_EQ(distancesTwo[k], distances[k]) << k;
                // Equality is allowed because two vectors can tie for the nearest place.
                EXPECT_GE(seconds[k], distances[k]) << k;
                // A limited kd-tree may miss either of the two nearest vectors, so its distances
                // are not compared with brute force.
                const bool exact = method == NearestNeighborMethod::ExhaustiveSearch || leaves == 0;
                if (!exact) continue;
                float first, second;
                TwoLeast(queries.data() + static_cast<size_t>(k) * kDimension, training,
                         trainingCount, &first, &second);
                EXPECT_EQ(distances[k], first) << k;
                EXPECT_EQ(seconds[k], second) << k;
            }
        }
    }
}

// With nothing to fill the second place the call still succeeds and reports FLT_MAX, which a ratio
// test reads as no competitor at all. The start values -1 and 0 differ from the expected ones, so
// both outputs must really be written.
TEST(SecondNearest, OneTrainingVectorHasNoSecond) {
    const std::vector<float> training(kDimension, 0.5f);
    const std::vector<float> query(kDimension, 0.25f);
    CNearestNeighbor classifier(NearestNeighborMethod::KdTree);
    ASSERT_TRUE(classifier.Train(training.data(), kDimension, 1));
    int index = -1;
    float distance = 0.0f;
    float second = 0.0f;
    ASSERT_TRUE(
        classifier.ClassifyBundleTwo(query.data(), kDimension, 1, &index, &distance, &second));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(second, FLT_MAX);
}

}  // namespace
