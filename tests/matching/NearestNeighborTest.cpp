#include "accel/AcceleratorLibrary.h"
#include "matching/NearestNeighbor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Both messages are compared with the whole captured output, so wording, final newline and number
// of repetitions all count.
const char kNotTrained[] = "error: classifier not trained in CNearestNeighbor::Classify\n";
const char kDimensionMismatch[] =
    "error: query dimension and trained dimension do not match in CNearestNeighbor::Classify\n";

// The distance rule written out once more: float difference, double square, float sum.
float PlainDistance(const float* a, const float* b, int dimension) {
    // The sum is rounded to float after each term, so the result depends on the order of
    // coordinates. Callers compare with EXPECT_EQ, and adding up in double or in another order
    // could change the last bit. For {1, 2, 3} against {0, 0, 0} the steps are 1, 5, 14.
    float sum = 0.0f;
    for (int k = 0; k < dimension; k++) {
        const float difference = a[k] - b[k];
        sum = static_cast<float>(static_cast<double>(sum) +
                                 static_cast<double>(difference) * difference);
    }
    return sum;
}

// Plain scan: first index of the smallest distance.
int PlainNearest(const std::vector<float>& data, int dimension, const float* query,
                 float& distance) {
    // data holds the vectors one after another, so its size must be a multiple of dimension, and
    // dimension must not be zero.
    const int count = static_cast<int>(data.size()) / dimension;
    // Starting at FLT_MAX means that an infinite or NaN distance can never win; if no distance is
    // smaller, the result is -1 with distance FLT_MAX.
    distance = FLT_MAX;
    int best = -1;
    for (int i = 0; i < count; i++) {
        const float d = PlainDistance(&data[i * dimension], query, dimension);
        // The strict comparison keeps the earlier index when two distances are equal, the tie rule
        // that the exhaustive search is held to.
        if (d < distance) {
            distance = d;
            best = i;
        }
    }
    return best;
}

// Gives every method except KdTree the same suffix. That suffices for the two methods instantiated
// below; another value would repeat a test name, which GoogleTest does not accept.
std::string MethodName(const testing::TestParamInfo<NearestNeighborMethod>& info) {
    return info.param == NearestNeighborMethod::KdTree ? "KdTree" : "ExhaustiveSearch";
}

// Has no state of its own: each TEST_P body builds its classifier from GetParam() and so runs once
// per host method.
class NearestNeighborMethodTest : public testing::TestWithParam<NearestNeighborMethod> {};

TEST_P(NearestNeighborMethodTest, OneTrainingVectorAnswersEveryQuery) {
    CNearestNeighbor classifier(GetParam());
    const float training[3] = {1.0f, 2.0f, 3.0f};
    ASSERT_TRUE(classifier.Train(training, 3, 1));
    // With one vector the index must be 0 however far the query is; the squared distances are 0,
    // 14 and 99*99 + 102*102 + 2*2 = 20209.
    const float queries[][3] = {{1, 2, 3}, {0, 0, 0}, {100, -100, 5}};
    for (const auto& query : queries) {
        // A squared distance cannot be negative, so -1 would reveal an output that was never
        // written.
        float distance = -1.0f;
        EXPECT_EQ(classifier.Classify(query, 3, distance), 0);
        EXPECT_EQ(distance, PlainDistance(query, training, 3));
    }
}

TEST_P(NearestNeighborMethodTest, QueryEqualToATrainingVectorFindsItAtDistanceZero) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> training(40 * 5);
    for (float& v : training) v = value(rng);
    CNearestNeighbor classifier(GetParam());
    ASSERT_TRUE(classifier.Train(training.data(), 5, 40));
    // Subtracting a float from itself gives exactly zero, hence the exact comparison. Expecting
    // index i relies on the 40 random vectors being distinct, because a duplicate would tie at
    // zero.
    for (int i = 0; i < 40; i++) {
        float distance = -1.0f;
        EXPECT_EQ(classifier.Classify(&training[i * 5], 5, distance), i);
        EXPECT_EQ(distance, 0.0f);
    }
}

TEST_P(NearestNeighborMethodTest, TrainWithCountZeroUntrainsAfterAGoodTraining) {
    CNearestNeighbor classifier(GetParam());
    const float training[4] = {1, 2, 3, 4};
    ASSERT_TRUE(classifier.Train(training, 2, 2));
    // A refused training does not leave the earlier one in force: after this call the classifier
    // must behave as if it had never been trained.
    EXPECT_FALSE(classifier.Train(training, 2, 0));
    EXPECT_FALSE(classifier.IsTrained());
    // 42 is a marker: a refused query has to leave the caller's variable as it was.
    float distance = 42.0f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(classifier.Classify(training, 2, distance), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kNotTrained);
    EXPECT_EQ(distance, 42.0f);
    // A good training makes it usable again.
    ASSERT_TRUE(classifier.Train(training, 2, 2));
    // training + 2 is the second vector {3, 4}, so index 1 shows that a real search ran; index 0
    // would lie at squared distance 8.
    EXPECT_EQ(classifier.Classify(training + 2, 2, distance), 1);
}

TEST_P(NearestNeighborMethodTest, UntrainedClassifierRefusesQueries) {
    CNearestNeighbor classifier(GetParam());
    const float query[2] = {0, 0};
    float distance = 42.0f;
    int index = 7;
    // One capture spans both calls, so the expected text is the message twice: a refused bundle
    // reports once, as a single query does.
    testing::internal::CaptureStdout();
    EXPECT_EQ(classifier.Classify(query, 2, distance), -1);
    EXPECT_FALSE(classifier.ClassifyBundle(query, 2, 1, &index, &distance));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kNotTrained) + kNotTrained);
    EXPECT_EQ(distance, 42.0f);
    EXPECT_EQ(index, 7);
}

TEST_P(NearestNeighborMethodTest, DimensionMismatchIsReportedAndTouchesNothing) {
    CNearestNeighbor classifier(GetParam());
    const float training[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(classifier.Train(training, 3, 2));
    float distance = 42.0f;
    int index = 7;
    testing::internal::CaptureStdout();
    // The trained dimension is 3; one query is too short with 2 and the other too long with 4. The
    // six floats of training are enough to back either length.
    EXPECT_EQ(classifier.Classify(training, 2, distance), -1);
    EXPECT_FALSE(classifier.ClassifyBundle(training, 4, 1, &index, &distance));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string(kDimensionMismatch) + kDimensionMismatch);
    EXPECT_EQ(distance, 42.0f);
    EXPECT_EQ(index, 7);
}

TEST_P(NearestNeighborMethodTest, BundleOfCountZeroSucceedsAndWritesNothing) {
    CNearestNeighbor classifier(GetParam());
    const float training[2] = {1, 2};
    ASSERT_TRUE(classifier.Train(training, 1, 2));
    int index = 7;
    float distance = 42.0f;
    EXPECT_TRUE(classifier.ClassifyBundle(training, 1, 0, &index, &distance));
    // A negative count is treated like an empty bundle, not as an error; both outputs must keep
    // their markers.
    EXPECT_TRUE(classifier.ClassifyBundle(training, 1, -3, &index, &distance));
    EXPECT_EQ(index, 7);
    EXPECT_EQ(distance, 42.0f);
}

TEST_P(NearestNeighborMethodTest, BundleGivesTheResultsOfSingleQueries) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> training(300 * 8), queries(50 * 8);
    for (float& v : training) v = value(rng);
    for (float& v : queries) v = value(rng);
    CNearestNeighbor classifier(GetParam());
    // With only 5 leaves the kd-tree may miss the true nearest vector. The test therefore does not
    // ask for the exact answer, only that a bundle and a single query end at the same one under
    // the same budget.
    classifier.kdTreeMaxLeaves = 5;
    ASSERT_TRUE(classifier.Train(training.data(), 8, 300));
    std::vector<int> indices(50);
    std::vector<float> distances(50);
    ASSERT_TRUE(classifier.ClassifyBundle(queries.data(), 8, 50, indices.data(), distances.data()));
    for (int k = 0; k < 50; k++) {
        float distance;
        EXPECT_EQ(classifier.Classify(&queries[k * 8], 8, distance), indices[k]);
        EXPECT_EQ(distance, distances[k]);
    }
}

TEST_P(NearestNeighborMethodTest, TrainingAgainReplacesTheTrainingSet) {
    CNearestNeighbor classifier(GetParam());
    const float first[3] = {0, 10, 20};
    const float second[2] = {21, 5};
    ASSERT_TRUE(classifier.Train(first, 1, 3));
    // Against the first set 19 has squared distances 361, 81 and 1, so index 2 wins. Against the
    // second they are 4 and 196, so index 0 wins. An index of 2 after retraining would point past
    // the two new vectors.
    const float query = 19.0f;
    float distance;
    EXPECT_EQ(classifier.Classify(&query, 1, distance), 2);
    ASSERT_TRUE(classifier.Train(second, 1, 2));
    EXPECT_EQ(classifier.Classify(&query, 1, distance), 0);
    EXPECT_EQ(distance, 4.0f);
}

TEST_P(NearestNeighborMethodTest, DimensionBelowOneIsRejected) {
    CNearestNeighbor classifier(GetParam());
    const float training[2] = {1, 2};
    // The count is a valid 2, so the dimension alone causes the refusal.
    EXPECT_FALSE(classifier.Train(training, 0, 2));
    EXPECT_FALSE(classifier.Train(training, -1, 2));
    EXPECT_FALSE(classifier.IsTrained());
}

// The accelerator method is left out because its results depend on which entry pointers are bound;
// it is tested separately with the guard in place.
INSTANTIATE_TEST_SUITE_P(Methods, NearestNeighborMethodTest,
                         testing::Values(NearestNeighborMethod::ExhaustiveSearch,
                                         NearestNeighborMethod::KdTree),
                         MethodName);

TEST(NearestNeighborTest, ExhaustiveTieKeepsTheLowerIndex) {
    CNearestNeighbor classifier(NearestNeighborMethod::ExhaustiveSearch);
    // From query 4 the squared distances are 1, 9 and 1: indices 0 and 2 tie, and the vector met
    // first has to stay.
    const float training[3] = {3, 1, 5};
    ASSERT_TRUE(classifier.Train(training, 1, 3));
    const float query = 4.0f;
    float distance;
    EXPECT_EQ(classifier.Classify(&query, 1, distance), 0);
    EXPECT_EQ(distance, 1.0f);
}

// Two training vectors at the same distance from the query, at various positions relative to
// the groups of vectors that are summed side by side; all others are farther. In dimension 9
// the sums are compared with the best distance after 8 coordinates, so a tie may be found
// either by a sum stopped early or by a complete one.
struct TieCase {
    // Becomes part of the test name, so it must be unique and made of letters, digits or
    // underscores.
    std::string name;
    // Must be less than second, since the test expects this index as the answer; both must be
    // below the 11 vectors trained.
    int first;
    int second;
    bool tieInLastCoordinate;  // the second vector reaches the tied distance only at the end
};

class ExhaustiveTieTest : public testing::TestWithParam<TieCase> {};

TEST_P(ExhaustiveTieTest, KeepsTheLowerIndex) {
    // Nine coordinates leave exactly one after the comparison at 8, so both ways of meeting a tie
    // can be produced.
    constexpr int kDimension = 9;
    // The positions below fit groups of four vectors: 0 to 3, 4 to 7 and an incomplete group 8 to
    // 10.
    constexpr int kCount = 11;
    const TieCase& row = GetParam();
    // A vector of nine threes is at squared distance 81 from the zero query, well behind the tied
    // distance of 1.
    std::vector<float> training(kCount * kDimension, 3.0f);
    std::fill(&training[row.first * kDimension], &training[(row.first + 1) * kDimension], 0.0f);
    std::fill(&training[row.second * kDimension], &training[(row.second + 1) * kDimension], 0.0f);
    training[row.first * kDimension] = 1.0f;
    // The sign does not matter after squaring, so both vectors are at distance 1. With the -1 in
    // coordinate 0 the sum already equals the best distance at the check after 8 coordinates; with
    // it in coordinate 8 the sum is still 0 there and reaches 1 only when complete.
    training[row.second * kDimension + (row.tieInLastCoordinate ? kDimension - 1 : 0)] = -1.0f;
    CNearestNeighbor classifier(NearestNeighborMethod::ExhaustiveSearch);
    ASSERT_TRUE(classifier.Train(training.data(), kDimension, kCount));
    const std::vector<float> query(kDimension, 0.0f);
    float distance = -1.0f;
    EXPECT_EQ(classifier.Classify(query.data(), kDimension, distance), row.first);
    EXPECT_EQ(distance, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Positions, ExhaustiveTieTest,
                         testing::Values(TieCase{"SameGroup", 0, 1, false},
                                         TieCase{"SameGroupEnd", 2, 3, true},
                                         TieCase{"NextGroup", 3, 4, false},
                                         TieCase{"NextGroupEnd", 1, 6, true},
                                         TieCase{"LastPartialGroup", 5, 10, false},
                                         TieCase{"LastPartialGroupEnd", 0, 9, true}),
                         [](const testing::TestParamInfo<TieCase>& row) { return row.param.name; });

TEST(NearestNeighborTest, KdTreeHonoursTheLeafBudget) {
    CNearestNeighbor classifier(NearestNeighborMethod::KdTree);
    // The default of -1 means no limit, as the loop below confirms by expecting the same answer
    // for -1 as for 0.
    EXPECT_EQ(classifier.kdTreeMaxLeaves, -1);
    const float training[4] = {1, 2, 3, 4};
    ASSERT_TRUE(classifier.Train(training, 1, 4));
    // 2.4 lies right of the root's split at 2: one leaf gives 3 (index 2), more give 2.
    const float query = 2.4f;
    float distance;
    // The budget is read when a query runs, so it can be changed without training again. The
    // squared distances are about 0.36 to the value 3 and 0.16 to the value 2, so a single leaf
    // settles for the farther one.
    classifier.kdTreeMaxLeaves = 1;
    EXPECT_EQ(classifier.Classify(&query, 1, distance), 2);
    for (int budget : {0, -1, 2}) {
        classifier.kdTreeMaxLeaves = budget;
        EXPECT_EQ(classifier.Classify(&query, 1, distance), 1);
        // 2.4f is not exactly 2.4, so the expected distance is computed by the same rule instead
        // of being written as 0.16.
        EXPECT_EQ(distance, PlainDistance(&query, &training[1], 1));
    }
}

TEST(NearestNeighborTest, NoTrainingVectorNearerThanTheLargestFloatGivesMinusOne) {
    for (auto method : {NearestNeighborMethod::ExhaustiveSearch, NearestNeighborMethod::KdTree}) {
        CNearestNeighbor classifier(method);
        // Training accepts infinite values. Their squared distance to 0 is infinite, which is not
        // less than FLT_MAX, so no vector is ever taken as nearest.
        const float training[2] = {INFINITY, -INFINITY};
        ASSERT_TRUE(classifier.Train(training, 1, 2));
        const float query = 0.0f;
        float distance = 0.0f;
        EXPECT_EQ(classifier.Classify(&query, 1, distance), -1);
        // Unlike a refused query, this search did run and writes its distance; the start value 0
        // makes that write visible.
        EXPECT_EQ(distance, FLT_MAX);
    }
}

TEST(NearestNeighborTest, UnknownMethodTrainsButNeverClassifies) {
    // 7 matches none of the methods used in these tests. Training still succeeds, and the failure
    // shows only when a query is made, with the index output untouched.
    CNearestNeighbor classifier(static_cast<NearestNeighborMethod>(7));
    const float training[2] = {1, 2};
    EXPECT_TRUE(classifier.Train(training, 1, 2));
    float distance = 42.0f;
    int index = 7;
    EXPECT_EQ(classifier.Classify(training, 1, distance), -1);
    EXPECT_FALSE(classifier.ClassifyBundle(training, 1, 1, &index, &distance));
    EXPECT_EQ(index, 7);
}

// Random unit vectors of descriptor length; queries are noisy copies of training vectors and
// fresh random vectors.
struct DescriptorSets {
    static constexpr int kDimension = 128;
    static constexpr int kTrainingCount = 3000;
    static constexpr int kQueryCount = 300;

    DescriptorSets() {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        // A deviation of 0.02 over 128 coordinates puts a noisy copy at a squared distance of
        // about 128 * 0.0004 = 0.05 from its source, whereas two independent vectors of this kind
        // are about 0.5 apart. The source is thus a clear nearest neighbour.
        std::normal_distribution<float> noise(0.0f, 0.02f);
        training.resize(kTrainingCount * kDimension);
        for (int i = 0; i < kTrainingCount; i++) RandomUnit(rng, value, &training[i * kDimension]);
        queries.resize(kQueryCount * kDimension);
        for (int k = 0; k < kQueryCount; k++) {
            float* query = &queries[k * kDimension];
            // Even queries are the 150 noisy copies and odd ones the 150 fresh vectors. The
            // training set must be filled before this point because the copies read from it.
            if (k % 2 == 0) {
                // Scaling by the count minus one keeps the index in range even if the draw rounds
                // up to 1, which would give 2999, the last vector.
                const int source = static_cast<int>(value(rng) * (kTrainingCount - 1));
                for (int j = 0; j < kDimension; j++) {
                    query[j] = training[source * kDimension + j] + noise(rng);
                }
            } else {
                RandomUnit(rng, value, query);
            }
        }
    }
    static void RandomUnit(std::mt19937& rng, std::uniform_real_distribution<float>& value,
                           float* v) {
        double norm = 0.0;
        for (int j = 0; j < kDimension; j++) {
            v[j] = value(rng);
            norm += static_cast<double>(v[j]) * v[j];
        }
        // The squares are added in double and the result is narrowed only once, so the length
        // comes out as 1 up to float rounding.
        const float scale = static_cast<float>(1.0 / std::sqrt(norm));
        for (int j = 0; j < kDimension; j++) v[j] *= scale;
    }

    std::vector<float> training;
    std::vector<float> queries;
};

TEST(NearestNeighborPropertyTest, KdTreeAgreesWithTheExhaustiveSearch) {
    const DescriptorSets sets;
    const int d = DescriptorSets::kDimension;
    const int n = DescriptorSets::kQueryCount;
    CNearestNeighbor exhaustive(NearestNeighborMethod::ExhaustiveSearch);
    CNearestNeighbor kdTree(NearestNeighborMethod::KdTree);
    ASSERT_TRUE(exhaustive.Train(sets.training.data(), d, DescriptorSets::kTrainingCount));
    ASSERT_TRUE(kdTree.Train(sets.training.data(), d, DescriptorSets::kTrainingCount));

    std::vector<int> exhaustiveIndices(n), unboundedIndices(n), boundedIndices(n);
    std::vector<float> exhaustiveDistances(n), unboundedDistances(n), boundedDistances(n);
    ASSERT_TRUE(exhaustive.ClassifyBundle(sets.queries.data(), d, n, exhaustiveIndices.data(),
                                          exhaustiveDistances.data()));
    // The same trained tree answers twice, first without a limit and then with 70 leaves, so
    // differences between the two runs come from the budget alone.
    kdTree.kdTreeMaxLeaves = 0;
    ASSERT_TRUE(kdTree.ClassifyBundle(sets.queries.data(), d, n, unboundedIndices.data(),
                                      unboundedDistances.data()));
    kdTree.kdTreeMaxLeaves = 70;
    ASSERT_TRUE(kdTree.ClassifyBundle(sets.queries.data(), d, n, boundedIndices.data(),
                                      boundedDistances.data()));

    int boundedExact = 0;
    for (int k = 0; k < n; k++) {
        const float* query = &sets.queries[k * d];
        // The exhaustive search, which stops summing early, matches the plain scan bit for bit.
        float plainDistance;
        const int plainIndex = PlainNearest(sets.training, d, query, plainDistance);
        ASSERT_EQ(exhaustiveIndices[k], plainIndex);
        ASSERT_EQ(exhaustiveDistances[k], plainDistance);

        // For the kd-tree only the distance is compared with the scan, since at a tie it may
        // return another index. The index is then checked by recomputing the distance of the
        // vector it names.
        EXPECT_EQ(unboundedDistances[k], plainDistance) << "query " << k;
        // Stops the test before a -1 could be used as an offset into the training data.
        ASSERT_GE(unboundedIndices[k], 0);
        EXPECT_EQ(PlainDistance(&sets.training[unboundedIndices[k] * d], query, d), plainDistance);

        // A limited search can miss the nearest vector but cannot report less than the least
        // distance. What it reports must still belong to the vector it returns.
        EXPECT_GE(boundedDistances[k], plainDistance) << "query " << k;
        ASSERT_GE(boundedIndices[k], 0);
        EXPECT_EQ(PlainDistance(&sets.training[boundedIndices[k] * d], query, d),
                  boundedDistances[k]);
        if (boundedDistances[k] == plainDistance) boundedExact++;
    }
    // The noisy copies are found even with the budget.
    EXPECT_GE(boundedExact, n / 2);
}

// Accelerator test doubles and the guard that unbinds them again.
struct AcceleratorCalls {
    int train = 0;
    int classify = 0;
    int bundle = 0;
    int cleanup = 0;
    // Holds the training data or the queries, whichever a recording function received last; check
    // it right after the call in question.
    const float* data = nullptr;
    int dimension = 0;
    int count = 0;
    int* indices = nullptr;
    float* distances = nullptr;
};
// Global because the accelerator entries are plain function pointers with no argument through
// which a test could pass its own record.
AcceleratorCalls calls;

// A non-zero return accepts the training. The pointer is stored as received, so a test can tell
// whether the caller's own array was handed over.
int TrainAccepts(const float* data, int dimension, int count) {
    calls.train++;
    calls.data = data;
    calls.dimension = dimension;
    calls.count = count;
    return 1;
}
// Only counts the call; the recorded arguments stay those of an earlier accepting call.
int TrainDeclines(const float*, int, int) {
    calls.train++;
    return 0;
}
// Success is zero for this entry.
int ClassifySucceeds(const float* query, int dimension, int* index, float* distance) {
    // Index 17 is outside the single-vector training set of the test that expects it, so it can
    // only come from here and not from a host search.
    calls.classify++;
    calls.data = query;
    calls.dimension = dimension;
    *index = 17;
    *distance = 2.5f;
    return 0;
}
// Non-zero means failure here, the reverse of the training and bundle entries, and neither output
// is written.
int ClassifyFails(const float*, int, int*, float*) {
    calls.classify++;
    return 1;
}
// Non-zero means success. Results follow from the position: entry 2 becomes index 102 and distance
// 0.5. A count of 0 writes nothing and still succeeds.
int BundleSucceeds(const float* queries, int dimension, int count, int* indices, float* distances) {
    calls.bundle++;
    calls.data = queries;
    calls.dimension = dimension;
    calls.count = count;
    calls.indices = indices;
    calls.distances = distances;
    for (int k = 0; k < count; k++) {
        indices[k] = k + 100;
        distances[k] = 0.25f * k;
    }
    return 1;
}
int BundleFails(const float*, int, int, int*, float*) {
    calls.bundle++;
    return 0;
}
int Cleanup() {
    calls.cleanup++;
    return 0;
}

// Declare it before any classifier in a test: locals are destroyed in reverse order, so the
// classifier's destructor still finds the cleanup entry bound. Without the reset, a function bound
// here would stay in force for later tests in the same process.
class AcceleratorGuard {
public:
    AcceleratorGuard() { calls = AcceleratorCalls(); }
    ~AcceleratorGuard() {
        Accelerator::NearestNeighbor_TrainGPU = nullptr;
        Accelerator::NearestNeighbor_ClassifyGPU = nullptr;
        Accelerator::NearestNeighbor_ClassifyBundleGPU = nullptr;
        Accelerator::NearestNeighbor_CleanupGPU = nullptr;
    }
};

TEST(NearestNeighborAcceleratorTest, UnboundEntriesFail) {
    AcceleratorGuard guard;
    CNearestNeighbor classifier(NearestNeighborMethod::Accelerator);
    const float data[2] = {1, 2};
    EXPECT_FALSE(classifier.Train(data, 2, 1));
    // Only training is bound now, so the classifier counts as trained and the failures below come
    // from the unbound query entries.
    Accelerator::NearestNeighbor_TrainGPU = TrainAccepts;
    ASSERT_TRUE(classifier.Train(data, 2, 1));
    float distance = 42.0f;
    int index = 7;
    EXPECT_EQ(classifier.Classify(data, 2, distance), -1);
    EXPECT_FALSE(classifier.ClassifyBundle(data, 2, 1, &index, &distance));
    EXPECT_EQ(distance, 42.0f);
    EXPECT_EQ(index, 7);
}

TEST(NearestNeighborAcceleratorTest, TrainingIsHandedOverAndADeclineUntrains) {
    AcceleratorGuard guard;
    CNearestNeighbor classifier(NearestNeighborMethod::Accelerator);
    const float data[6] = {1, 2, 3, 4, 5, 6};
    Accelerator::NearestNeighbor_TrainGPU = TrainAccepts;
    EXPECT_FALSE(classifier.Train(data, 3, 0));
    // An empty set is refused before the entry is reached, so the accelerator never sees a count
    // of 0 in training.
    EXPECT_EQ(calls.train, 0);
    ASSERT_TRUE(classifier.Train(data, 3, 2));
    EXPECT_EQ(calls.data, data);
    EXPECT_EQ(calls.dimension, 3);
    EXPECT_EQ(calls.count, 2);

    Accelerator::NearestNeighbor_TrainGPU = TrainDeclines;
    EXPECT_FALSE(classifier.Train(data, 3, 2));
    // A query entry that would succeed is bound on purpose: the result -1 and the call count 0
    // then prove that the declined training stopped the query, not an unbound pointer.
    Accelerator::NearestNeighbor_ClassifyGPU = ClassifySucceeds;
    float distance = 42.0f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(classifier.Classify(data, 3, distance), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kNotTrained);
    EXPECT_EQ(calls.classify, 0);
}

TEST(NearestNeighborAcceleratorTest, ClassifyTreatsZeroAsSuccess) {
    AcceleratorGuard guard;
    Accelerator::NearestNeighbor_TrainGPU = TrainAccepts;
    CNearestNeighbor classifier(NearestNeighborMethod::Accelerator);
    const float data[3] = {1, 2, 3};
    ASSERT_TRUE(classifier.Train(data, 3, 1));
    float distance = 42.0f;
    Accelerator::NearestNeighbor_ClassifyGPU = ClassifySucceeds;
    EXPECT_EQ(classifier.Classify(data, 3, distance), 17);
    EXPECT_EQ(distance, 2.5f);
    EXPECT_EQ(calls.data, data);
    EXPECT_EQ(calls.dimension, 3);
    Accelerator::NearestNeighbor_ClassifyGPU = ClassifyFails;
    EXPECT_EQ(classifier.Classify(data, 3, distance), -1);
    // Both the successful and the failing query reached the entry; the mismatch below must leave
    // this number unchanged.
    EXPECT_EQ(calls.classify, 2);
    // The checks come first: a wrong dimension never reaches the entry.
    testing::internal::CaptureStdout();
    EXPECT_EQ(classifier.Classify(data, 2, distance), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kDimensionMismatch);
    EXPECT_EQ(calls.classify, 2);
}

TEST(NearestNeighborAcceleratorTest, BundleTreatsNonZeroAsSuccessAndPassesTheCountOn) {
    AcceleratorGuard guard;
    Accelerator::NearestNeighbor_TrainGPU = TrainAccepts;
    CNearestNeighbor classifier(NearestNeighborMethod::Accelerator);
    const float data[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(classifier.Train(data, 2, 3));
    int indices[3] = {0, 0, 0};
    float distances[3] = {0, 0, 0};
    Accelerator::NearestNeighbor_ClassifyBundleGPU = BundleSucceeds;
    ASSERT_TRUE(classifier.ClassifyBundle(data, 2, 3, indices, distances));
    EXPECT_EQ(calls.data, data);
    EXPECT_EQ(calls.dimension, 2);
    EXPECT_EQ(calls.count, 3);
    // The caller's own arrays are passed through, so the entry writes straight into them.
    EXPECT_EQ(calls.indices, indices);
    EXPECT_EQ(calls.distances, distances);
    EXPECT_EQ(indices[2], 102);
    EXPECT_EQ(distances[2], 0.5f);
    // An empty bundle is also passed to the entry, and its return value decides the outcome. The
    // recorded count falls from 3 to 0, and the call is one of the three counted at the end.
    EXPECT_TRUE(classifier.ClassifyBundle(data, 2, 0, indices, distances));
    EXPECT_EQ(calls.count, 0);
    Accelerator::NearestNeighbor_ClassifyBundleGPU = BundleFails;
    EXPECT_FALSE(classifier.ClassifyBundle(data, 2, 3, indices, distances));
    EXPECT_EQ(calls.bundle, 3);
}

TEST(NearestNeighborAcceleratorTest, DestructorCallsTheCleanupWhateverTheMethod) {
    AcceleratorGuard guard;
    { CNearestNeighbor unbound(NearestNeighborMethod::ExhaustiveSearch); }
    // Bound only after the first classifier is gone, so that one was destroyed with a null cleanup
    // entry and had to cope with it.
    Accelerator::NearestNeighbor_CleanupGPU = Cleanup;
    const float data[4] = {1, 2, 3, 4};
    int expected = 0;
    for (auto method : {NearestNeighborMethod::ExhaustiveSearch, NearestNeighborMethod::KdTree,
                        NearestNeighborMethod::Accelerator}) {
        {
            CNearestNeighbor classifier(method);
            // The result is ignored because the accelerator run cannot train without a training
            // entry. Its destructor has to call the cleanup all the same.
            classifier.Train(data, 2, 2);
            // Training must not trigger the cleanup; the count may rise only when the inner scope
            // ends.
            EXPECT_EQ(calls.cleanup, expected);
        }
        expected++;
        EXPECT_EQ(calls.cleanup, expected);
    }
}

}  // namespace
