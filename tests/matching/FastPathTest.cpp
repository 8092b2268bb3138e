// The fast matching paths against their plain twins: the FMA distance lanes on sums built to
// land exactly on float midpoints, and whole classifications of random descriptors on every
// dispatch path the processor has and at 1, 2 and all threads.

#include "matching/DescriptorDistance.h"
#include "matching/KdTreeIndex.h"
#include "matching/NearestNeighbor.h"
#include "numerics/Execution.h"
#include "tests/numerics/ExecutionWays.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

constexpr int kLanes = DescriptorDistance::kLaneCount;

// Coordinate-major copy of count vectors of dimension floats, stride floats apart.
std::vector<float> Columns(const float* first, int stride, int count, int dimension) {
    std::vector<float> columns(static_cast<size_t>(dimension) * kLanes, 0.0f);
    for (int r = 0; r < count; r++) {
        for (int k = 0; k < dimension; k++) columns[k * kLanes + r] = first[r * stride + k];
    }
    return columns;
}

// A difference d whose square lies exactly halfway between two floats, rounding down to even:
// d = o * 2^-13 with o odd in [4097, 5791], so d^2 = o^2 * 2^-26 has 25 significant bits
// ending in 1 (the halfway bit), and the bit above it is 0 (odd squares are 1 mod 8). Added
// to a tiny s, the plain rule rounds double(s) + d^2 to exactly d^2 and then down; a single
// float rounding of the exact sum goes up.
float MidpointDifference(int o) { return std::ldexp(static_cast<float>(o), -13); }

// d * d + s rounded once to float. The x87 long double (64-bit significand) holds the exact
// sum for the d and s of these cases (d^2 near 2^-2, s = 2^-60), so one conversion rounds it
// once; mingw-w64's fmaf is no single rounding (it gives the plain rule's result).
float SingleRounding(float d, float s) {
    static_assert(std::numeric_limits<long double>::digits >= 64, "needs the x87 long double");
    return static_cast<float>(static_cast<long double>(d) * d + static_cast<long double>(s));
}

TEST(FastDistanceTest, ConstructedMidpointsAreSummedThePlainWay) {
    const float tiny = std::ldexp(1.0f, -30);  // its square 2^-60 is far below half a double ulp
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(0.0f, 0.3f);
    int differing = 0;
    for (int o = 4097; o <= 5791; o += 2 * 37) {
        const float d = MidpointDifference(o);
        // The case is real: one float FMA rounding differs from the plain rule.
        const float plainStep =
            static_cast<float>(static_cast<double>(tiny * tiny) + static_cast<double>(d) * d);
        if (!SameBits(plainStep, SingleRounding(d, tiny * tiny))) differing++;
        for (int dimension : {2, 9, 128}) {
            const int stride = dimension + 2;
            std::vector<float> query(dimension), vectors(static_cast<size_t>(kLanes) * stride);
            for (float& v : query) v = value(rng);
            for (float& v : vectors) v = value(rng);
            // Lane r carries the midpoint at coordinates 2r, 2r + 1 (after a tiny sum), so that
            // every lane meets one at another step; the sums go on with random coordinates.
            for (int r = 0; r < kLanes && 2 * r + 1 < dimension; r++) {
                for (int k = 0; k <= 2 * r + 1; k++) vectors[r * stride + k] = query[k];
                vectors[r * stride + 2 * r] = query[2 * r] - tiny;
                vectors[r * stride + 2 * r + 1] = query[2 * r + 1] - d;
            }
            for (int count = 1; count <= kLanes; count++) {
                const std::vector<float> columns =
                    Columns(vectors.data(), stride, count, dimension);
                for (float bound : {FLT_MAX, 0.5f, 0.0f}) {
                    float plain[kLanes];
                    DescriptorDistance::SquaredDistancesBelow(query.data(), vectors.data(), stride,
                                                              count, dimension, bound, plain);
                    for (const ExecutionWay& way : AvailableWays()) {
                        ScopedWay scoped(way);
                        float fast[kLanes];
                        DescriptorDistance::SquaredDistancesBelowColumns(
                            query.data(), columns.data(), vectors.data(), stride, count, dimension,
                            bound, fast);
                        for (int r = 0; r < count; r++) {
                            if (plain[r] < bound) {
                                ASSERT_TRUE(SameBits(fast[r], plain[r]))
                                    << way.name << " o " << o << " lane " << r << " dimension "
                                    << dimension << ": " << fast[r] << " vs " << plain[r];
                            } else {
                                ASSERT_GE(fast[r], bound) << way.name << " lane " << r;
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(differing, 0);
}

TEST(FastDistanceTest, SubnormalSumsAreSummedThePlainWay) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> exponent(-90, -60);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    constexpr int dimension = 16;
    for (int trial = 0; trial < 300; trial++) {
        std::vector<float> query(dimension, 0.0f), vectors(static_cast<size_t>(kLanes) * dimension);
        for (float& v : vectors) v = std::ldexp(mantissa(rng), exponent(rng));
        const std::vector<float> columns = Columns(vectors.data(), dimension, kLanes, dimension);
        float plain[kLanes];
        DescriptorDistance::SquaredDistancesBelow(query.data(), vectors.data(), dimension, kLanes,
                                                  dimension, FLT_MAX, plain);
        for (const ExecutionWay& way : AvailableWays()) {
            ScopedWay scoped(way);
            float fast[kLanes];
            DescriptorDistance::SquaredDistancesBelowColumns(query.data(), columns.data(),
                                                             vectors.data(), dimension, kLanes,
                                                             dimension, FLT_MAX, fast);
            for (int r = 0; r < kLanes; r++) {
                ASSERT_TRUE(SameBits(fast[r], plain[r])) << way.name << " trial " << trial;
            }
        }
    }
}

// Unit vectors of length 128, half of the queries noisy copies of training vectors, and a few
// training vectors carrying a midpoint difference to a query.
struct RandomSet {
    static constexpr int kDimension = 128;
    std::vector<float> training;
    std::vector<float> queries;
    int trainingCount;
    int queryCount;

    RandomSet(int trainingVectors, int queryVectors, unsigned seed)
        : trainingCount(trainingVectors), queryCount(queryVectors) {
        std::mt19937 rng(seed);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        std::uniform_int_distribution<int> pick(0, trainingVectors - 1);
        training.resize(static_cast<size_t>(trainingVectors) * kDimension);
        for (float& v : training) v = std::fabs(normal(rng));
        for (int i = 0; i < trainingVectors; i++) Normalise(&training[i * kDimension]);
        queries.resize(static_cast<size_t>(queryVectors) * kDimension);
        for (int q = 0; q < queryVectors; q++) {
            float* query = &queries[q * kDimension];
            const float* source = &training[pick(rng) * kDimension];
            for (int k = 0; k < kDimension; k++) {
                query[k] = q % 2 == 0 ? source[k] + 0.03f * normal(rng) : std::fabs(normal(rng));
            }
            Normalise(query);
        }
        // Every fifth query gets a training twin whose first two differences are tiny and a
        // midpoint square.
        for (int q = 0; q < queryVectors && q / 5 < trainingVectors; q += 5) {
            float* twin = &training[(q / 5) * kDimension];
            const float* query = &queries[q * kDimension];
            std::memcpy(twin, query, kDimension * sizeof(float));
            twin[0] = query[0] - std::ldexp(1.0f, -30);
            twin[1] = query[1] - MidpointDifference(4097 + 2 * (q % 800));
        }
    }

    static void Normalise(float* v) {
        double norm = 0.0;
        for (int k = 0; k < kDimension; k++) norm += static_cast<double>(v[k]) * v[k];
        const float scale = norm > 0.0 ? static_cast<float>(1.0 / std::sqrt(norm)) : 0.0f;
        for (int k = 0; k < kDimension; k++) v[k] *= scale;
    }
};

TEST(FastClassificationTest, EveryWayGivesThePlainResults) {
    const RandomSet set(1500, 1200, 3);
    for (NearestNeighborMethod method :
         {NearestNeighborMethod::KdTree, NearestNeighborMethod::ExhaustiveSearch}) {
        CNearestNeighbor classifier(method);
        ASSERT_TRUE(
            classifier.Train(set.training.data(), RandomSet::kDimension, set.trainingCount));
        const std::vector<int> budgets = method == NearestNeighborMethod::KdTree
                                             ? std::vector<int>{1, 70, 0}
                                             : std::vector<int>{0};
        for (int leaves : budgets) {
            classifier.kdTreeMaxLeaves = leaves;
            std::vector<int> plainIndices(set.queryCount);
            std::vector<float> plainDistances(set.queryCount);
            {
                ScopedWay plain(AvailableWays().front());
                ASSERT_TRUE(classifier.ClassifyBundle(set.queries.data(), RandomSet::kDimension,
                                                      set.queryCount, plainIndices.data(),
                                                      plainDistances.data()));
            }
            for (const ExecutionWay& way : AvailableWays()) {
                ScopedWay scoped(way);
                std::vector<int> indices(set.queryCount, -2);
                std::vector<float> distances(set.queryCount, -1.0f);
                ASSERT_TRUE(classifier.ClassifyBundle(set.queries.data(), RandomSet::kDimension,
                                                      set.queryCount, indices.data(),
                                                      distances.data()));
                for (int q = 0; q < set.queryCount; q++) {
                    ASSERT_EQ(indices[q], plainIndices[q]) << way.name << " query " << q;
                    ASSERT_TRUE(SameBits(distances[q], plainDistances[q]))
                        << way.name << " query " << q << " leaves " << leaves;
                }
                // Single queries take the same path.
                float distance = -1.0f;
                ASSERT_EQ(classifier.Classify(set.queries.data(), RandomSet::kDimension, distance),
                          plainIndices[0]);
                ASSERT_TRUE(SameBits(distance, plainDistances[0])) << way.name;
            }
        }
    }
}

TEST(FastClassificationTest, SearchersShareOneTree) {
    const RandomSet set(400, 300, 5);
    constexpr int kRecordLength = RandomSet::kDimension + 1;
    std::vector<float> records(static_cast<size_t>(set.trainingCount) * kRecordLength, 0.0f);
    std::vector<const float*> pointers(set.trainingCount);
    for (int i = 0; i < set.trainingCount; i++) {
        std::memcpy(&records[i * kRecordLength], &set.training[i * RandomSet::kDimension],
                    RandomSet::kDimension * sizeof(float));
        pointers[i] = &records[i * kRecordLength];
    }
    CKdTreeIndex tree(10000);
    ASSERT_TRUE(tree.Build(pointers.data(), 0, set.trainingCount - 1, 3, RandomSet::kDimension, 1));
    // Each thread searches every query with its own searcher; all agree with the tree's own.
    constexpr int kThreads = 4;
    std::vector<std::vector<float>> found(kThreads, std::vector<float>(set.queryCount));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            CKdTreeSearcher searcher(10000);
            for (int q = 0; q < set.queryCount; q++) {
                const float* nearest = nullptr;
                searcher.FindNearest(tree, &set.queries[q * RandomSet::kDimension], found[t][q],
                                     nearest, 20 + t);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; t++) {
        for (int q = 0; q < set.queryCount; q++) {
            float distance;
            const float* nearest;
            tree.FindNearest(&set.queries[q * RandomSet::kDimension], distance, nearest, 20 + t);
            ASSERT_TRUE(SameBits(distance, found[t][q])) << "thread " << t << " query " << q;
        }
    }
}

}  // namespace
