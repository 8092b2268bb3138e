// The fast matching paths against their plain twins: the exact FMA sums on sums built to land
// exactly on float midpoints or in the subnormal range, the screening bound on adversarial
// pairs of vectors, screened searches whose comparisons land on the bound, and whole
// classifications of random descriptors on every vector path the processor has and at 1, 2
// and all threads.

#include "matching/DescriptorDistance.h"
#include "matching/DescriptorDistanceKernels.h"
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

// The vector paths this processor runs, path 0 included.
std::vector<int> RunnablePaths() {
    std::vector<int> paths;
    for (int path = 0; path < Execution::SimdPathCount(); path++) {
        if (Execution::ProcessorRunsSimdPath(path)) paths.push_back(path);
    }
    return paths;
}

// The ordered sum below bound by the exact kernel of a path, the plain sum where it declines.
float KernelSumBelow(const DescriptorDistanceKernels::KernelSet& kernels, const float* a,
                     const float* b, int dimension, float bound, bool* declined) {
    float sum;
    *declined = !kernels.exactBelow(a, b, dimension, bound, &sum);
    return *declined ? DescriptorDistance::SquaredDistanceBelow(a, b, dimension, bound) : sum;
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
    std::vector<int> declined(static_cast<size_t>(Execution::SimdPathCount()), 0);
    for (int o = 4097; o <= 5791; o += 2 * 37) {
        const float d = MidpointDifference(o);
        // The case is real: one float FMA rounding differs from the plain rule.
        const float plainStep =
            static_cast<float>(static_cast<double>(tiny * tiny) + static_cast<double>(d) * d);
        if (!SameBits(plainStep, SingleRounding(d, tiny * tiny))) differing++;
        for (int dimension : {2, 9, 128}) {
            for (int at = 0; at + 1 < dimension; at += dimension / 2 + 1) {
                // The midpoint meets the sum at coordinate at + 1 (after a tiny sum); the sum
                // goes on with random coordinates.
                std::vector<float> query(dimension), vector(dimension);
                for (float& v : query) v = value(rng);
                for (int k = 0; k < dimension; k++) vector[k] = k <= at + 1 ? query[k] : value(rng);
                vector[at] = query[at] - tiny;
                vector[at + 1] = query[at + 1] - d;
                for (float bound : {FLT_MAX, 0.5f, 0.0f}) {
                    const float plain = DescriptorDistance::SquaredDistanceBelow(
                        query.data(), vector.data(), dimension, bound);
                    for (int path : RunnablePaths()) {
                        bool wasDeclined;
                        const float fast =
                            KernelSumBelow(DescriptorDistanceKernels::For(path), query.data(),
                                           vector.data(), dimension, bound, &wasDeclined);
                        declined[static_cast<size_t>(path)] += wasDeclined;
                        if (plain < bound) {
                            ASSERT_TRUE(SameBits(fast, plain))
                                << Execution::SimdPathName(path) << " o " << o << " dimension "
                                << dimension << ": " << fast << " vs " << plain;
                        } else {
                            ASSERT_GE(fast, bound) << Execution::SimdPathName(path);
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(differing, 0);
    // Every path with an FMA sum of its own noticed the midpoints (the plain sum, which the
    // other paths keep, never declines).
    for (int path : RunnablePaths()) {
        if (DescriptorDistanceKernels::For(path).exactBelow !=
            DescriptorDistanceKernels::kPlain.exactBelow) {
            EXPECT_GT(declined[static_cast<size_t>(path)], 0) << path;
        }
    }
}

TEST(FastDistanceTest, SubnormalSumsAreSummedThePlainWay) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> exponent(-90, -60);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    constexpr int dimension = 16;
    for (int trial = 0; trial < 300; trial++) {
        std::vector<float> query(dimension, 0.0f), vector(dimension);
        for (float& v : vector) v = std::ldexp(mantissa(rng), exponent(rng));
        const float plain =
            DescriptorDistance::SquaredDistance(query.data(), vector.data(), dimension);
        for (int path : RunnablePaths()) {
            bool declined;
            const float fast = KernelSumBelow(DescriptorDistanceKernels::For(path), query.data(),
                                              vector.data(), dimension, FLT_MAX, &declined);
            ASSERT_TRUE(SameBits(fast, plain))
                << Execution::SimdPathName(path) << " trial " << trial;
        }
    }
}

// Pairs of vectors that stress the screening bound: named generators of (query, vector).
struct ScreenCase {
    const char* name;
    int dimension;
    // Fills query and vector (dimension floats each) for trial t.
    void (*make)(std::mt19937& rng, int t, float* query, float* vector, int dimension);
};

// Descriptor-like vectors: non-negative, unit length, often close.
void MakeDescriptors(std::mt19937& rng, int t, float* query, float* vector, int dimension) {
    std::normal_distribution<float> normal(0.0f, 1.0f);
    double qn = 0.0, vn = 0.0;
    for (int k = 0; k < dimension; k++) {
        query[k] = std::fabs(normal(rng));
        vector[k] = t % 2 == 0 ? std::fabs(query[k] + 0.05f * normal(rng)) : std::fabs(normal(rng));
        qn += static_cast<double>(query[k]) * query[k];
        vn += static_cast<double>(vector[k]) * vector[k];
    }
    for (int k = 0; k < dimension; k++) {
        query[k] = static_cast<float>(query[k] / std::sqrt(qn));
        vector[k] = static_cast<float>(vector[k] / std::sqrt(vn));
    }
}

// Every difference the same: each ordered addition rounds the same way, the largest drift.
void MakeEqualDifferences(std::mt19937& rng, int t, float* query, float* vector, int dimension) {
    std::uniform_real_distribution<float> value(0.5f, 1.0f);
    const float d = value(rng) * (t % 3 == 0 ? 1.0f : 1.0f / 3.0f);
    for (int k = 0; k < dimension; k++) {
        query[k] = d;
        vector[k] = 0.0f;
    }
}

// One large difference then small ones that each round away in the ordered sum.
void MakeAbsorbed(std::mt19937& rng, int t, float* query, float* vector, int dimension) {
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int k = 0; k < dimension; k++) {
        query[k] = k == t % dimension ? 1.0f : std::ldexp(value(rng), -13);
        vector[k] = 0.0f;
    }
}

// Differences in the subnormal range and just above it.
void MakeSubnormal(std::mt19937& rng, int t, float* query, float* vector, int dimension) {
    std::uniform_int_distribution<int> exponent(-149, -60);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    for (int k = 0; k < dimension; k++) {
        query[k] = std::ldexp(mantissa(rng), exponent(rng));
        vector[k] = (t + k) % 4 == 0 ? 0.0f : -std::ldexp(mantissa(rng), exponent(rng));
    }
}

// Squares near the top of the float range; some sums overflow to infinity.
void MakeHuge(std::mt19937& rng, int t, float* query, float* vector, int dimension) {
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    const int exponent = 55 + t % 10;  // squares about 2^110 ... 2^130
    for (int k = 0; k < dimension; k++) {
        query[k] = std::ldexp(mantissa(rng), exponent - 1);
        vector[k] = -std::ldexp(mantissa(rng), exponent - 1);
    }
}

// Zero differences but one (a record equal to the query but for one coordinate), or none.
void MakeNearlyEqual(std::mt19937& rng, int t, float* query, float* vector, int dimension) {
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int k = 0; k < dimension; k++) query[k] = vector[k] = value(rng);
    if (t % 4 != 0) vector[t % dimension] = std::nextafter(query[t % dimension], 2.0f);
}

// One of four sets of differences in another order: the vectors of a set have the same exact
// sum, and their ordered and screened sums scatter by their roundings over a few float steps,
// in different orders, so their intervals overlap; the sets lie apart by far more than an
// interval (a search then knows some bests and seconds by their intervals only, and meets
// near-ties with them). The query is all ones and the differences are floats in [0.5, 1), so
// each vector coordinate 1 - d and the difference 1 - (1 - d) are exact.
void MakePermutedDifferences(std::mt19937& rng, int t, float* query, float* vector, int dimension) {
    std::mt19937 fixed(11 + t % 4);
    std::uniform_real_distribution<float> value(0.5f, 1.0f);
    std::vector<float> differences(dimension);
    for (float& d : differences) d = value(fixed);
    std::shuffle(differences.begin(), differences.end(), rng);
    // Some vectors one float step nearer in one coordinate: a nearer exact sum.
    if (t % 9 == 1) differences[0] = std::nextafter(differences[0], 0.0f);
    for (int k = 0; k < dimension; k++) {
        query[k] = 1.0f;
        vector[k] = 1.0f - differences[k];
    }
}

// clang-format off
const ScreenCase kScreenCases[] = {
    {"Descriptors", 128, MakeDescriptors},
    {"OddDimension", 37, MakeDescriptors},
    {"ShortVectors", 3, MakeDescriptors},
    {"EqualDifferences", 128, MakeEqualDifferences},
    {"EqualDifferencesLong", 4000, MakeEqualDifferences},
    {"Absorbed", 128, MakeAbsorbed},
    {"Subnormal", 128, MakeSubnormal},
    {"Huge", 128, MakeHuge},
    {"NearlyEqual", 128, MakeNearlyEqual},
    {"PermutedDifferences", 128, MakePermutedDifferences},
    {"PermutedDifferencesOdd", 37, MakePermutedDifferences},
};
// clang-format on

class ScreenBoundTest : public testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenBoundTest, ScreenedSumsBracketTheOrderedSum) {
    const ScreenCase& row = GetParam();
    std::mt19937 rng(42);
    const DescriptorDistance::ScreenBound bound =
        DescriptorDistance::MakeScreenBound(row.dimension);
    constexpr int kTrials = 200;
    std::vector<float> query(row.dimension), vector(row.dimension);
    double widest = 0.0;  // largest relative distance of the ordered sum from the screened one
    for (int t = 0; t < kTrials; t++) {
        row.make(rng, t, query.data(), vector.data(), row.dimension);
        const float ordered =
            DescriptorDistance::SquaredDistance(query.data(), vector.data(), row.dimension);
        for (int path : RunnablePaths()) {
            float screened;
            DescriptorDistanceKernels::For(path).screen(query.data(), vector.data(), 0, 1,
                                                        row.dimension, &screened);
            ASSERT_LE(bound.Low(screened), ordered)
                << Execution::SimdPathName(path) << " trial " << t << ": screened " << screened;
            ASSERT_GE(bound.High(screened), ordered)
                << Execution::SimdPathName(path) << " trial " << t << ": screened " << screened;
            if (std::isfinite(ordered) && ordered > 1e-30f) {
                widest = std::max(widest, std::fabs(static_cast<double>(screened) - ordered) /
                                              static_cast<double>(ordered));
            }
        }
    }
    // The interval is tight enough to decide nearly every comparison: within 1e-3 relative
    // for these dimensions (about 1.2e-4 at 128), and the sums do differ somewhere.
    const double width = (bound.High(1.0f) - bound.Low(1.0f));
    EXPECT_LT(width, 1e-3 * row.dimension / 128.0 + 1e-3);
    EXPECT_LE(widest, width);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenBoundTest, testing::ValuesIn(kScreenCases),
                         [](const testing::TestParamInfo<ScreenCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(ScreenBoundTest, InfiniteAndNaNScreenedSumsBoundFromBelowOnly) {
    const DescriptorDistance::ScreenBound bound = DescriptorDistance::MakeScreenBound(128);
    const float infinity = std::numeric_limits<float>::infinity();
    EXPECT_LE(bound.Low(infinity), static_cast<double>(FLT_MAX));
    EXPECT_GT(bound.Low(infinity), 0.99 * static_cast<double>(FLT_MAX));
    EXPECT_EQ(bound.High(infinity), std::numeric_limits<double>::infinity());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(bound.Low(nan), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(bound.High(nan), std::numeric_limits<double>::infinity());
    EXPECT_EQ(bound.Low(0.0f), -6.0 * 128 * std::ldexp(1.0, -150));
}

// The one- and the two-nearest search of query with a leaf budget on every way give the plain
// walks' records and distance bits (the nearest record, its distance and the second distance).
void ExpectPlainResults(const CKdTreeIndex& tree, const float* query, int budget,
                        const std::string& label) {
    CKdTreeSearcher searcher(tree.QueueCapacity());
    float plainDistance, plainTwoDistance, plainSecond;
    const float* plainNearest;
    const float* plainTwoNearest;
    {
        ScopedWay plain(AvailableWays().front());
        searcher.FindNearest(tree, query, plainDistance, plainNearest, budget);
        searcher.FindNearestTwo(tree, query, plainTwoDistance, plainTwoNearest, plainSecond,
                                budget);
    }
    // The second distance never changes the nearest result.
    ASSERT_EQ(plainTwoNearest, plainNearest) << label << " budget " << budget;
    ASSERT_TRUE(SameBits(plainTwoDistance, plainDistance)) << label << " budget " << budget;
    for (const ExecutionWay& way : AvailableWays()) {
        ScopedWay scoped(way);
        float distance, second;
        const float* nearest;
        searcher.FindNearest(tree, query, distance, nearest, budget);
        ASSERT_EQ(nearest, plainNearest) << label << way.name << " budget " << budget;
        ASSERT_TRUE(SameBits(distance, plainDistance)) << label << way.name << " budget " << budget;
        distance = second = -1.0f;
        nearest = nullptr;
        searcher.FindNearestTwo(tree, query, distance, nearest, second, budget);
        ASSERT_EQ(nearest, plainNearest) << label << way.name << " two, budget " << budget;
        ASSERT_TRUE(SameBits(distance, plainDistance))
            << label << way.name << " two, budget " << budget;
        ASSERT_TRUE(SameBits(second, plainSecond)) << label << way.name << " two, budget " << budget
                                                   << ": " << second << " against " << plainSecond;
    }
}

// Searches whose comparisons land on the bound: records at equal ordered distance from the
// query (duplicates, and different vectors with the same sum), and records one float step
// apart in distance, so that the intervals overlap and the ordered sums must decide; on every
// path each query gives the plain search's record and distance bits, for the nearest and for
// the two nearest.
// Builds tree over points of dimension coordinates each (records of dimension + 1 slots, the
// last spare, bucket size 3); the tree keeps its own copies of the records.
void BuildTree(CKdTreeIndex& tree, const std::vector<std::vector<float>>& points, int dimension) {
    const size_t recordLength = static_cast<size_t>(dimension) + 1;
    std::vector<float> records(points.size() * recordLength, 0.0f);
    std::vector<const float*> pointers(points.size());
    for (size_t i = 0; i < points.size(); i++) {
        std::memcpy(&records[i * recordLength], points[i].data(), dimension * sizeof(float));
        pointers[i] = &records[i * recordLength];
    }
    ASSERT_TRUE(
        tree.Build(pointers.data(), 0, static_cast<int>(points.size()) - 1, 3, dimension, 1));
}

TEST(ScreenedSearchTest, TiesAndNearTiesGiveThePlainRecord) {
    constexpr int kDimension = 128;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> base(kDimension);
    for (float& v : base) v = value(rng);
    // Records: base shifted in coordinate k by small steps; the same steps in different
    // coordinates give (nearly always) equal ordered sums, repeated steps give duplicates.
    std::vector<std::vector<float>> points;
    for (int i = 0; i < 600; i++) {
        std::vector<float> p = base;
        const int steps = 1 + i % 7;
        for (int s = 0; s < steps; s++) {
            const int k = (i * 13 + s * 29) % kDimension;
            p[k] = std::nextafter(p[k], i % 2 == 0 ? 2.0f : -1.0f);
        }
        p[(i * 7) % kDimension] += 0.001f * static_cast<float>(i % 5);
        points.push_back(p);
    }
    for (int i = 0; i < 100; i++) points.push_back(points[static_cast<size_t>(i * 5)]);
    CKdTreeIndex tree(10000);
    BuildTree(tree, points, kDimension);
    if (HasFatalFailure()) return;
    std::vector<std::vector<float>> queries = {base};
    for (int i = 0; i < 60; i++) {
        std::vector<float> q = points[static_cast<size_t>(i * 11)];
        q[(i * 3) % kDimension] += std::ldexp(1.0f, -20) * static_cast<float>(i % 3);
        queries.push_back(q);
    }
    for (const std::vector<float>& query : queries) {
        for (int budget : {1, 5, 70, 0}) ExpectPlainResults(tree, query.data(), budget, "");
    }
}

// Queries and records whose coordinates are not all finite or whose cell distances are not
// ordinary numbers: NaN, infinities, -0, and huge values of both signs whose differences
// overflow (so that a cell distance may come out as infinity minus infinity). Every way gives
// the plain walks' results, also where the fast search's queue cannot rank a cell distance.
TEST(ScreenedSearchTest, CoordinatesThatAreNotFiniteGiveThePlainRecord) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kHuge = std::numeric_limits<float>::max();
    for (int dimension : {5, 128}) {
        std::mt19937 rng(23);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        std::vector<std::vector<float>> points;
        for (int i = 0; i < 300; i++) {
            std::vector<float> p(dimension);
            for (float& v : p) v = value(rng);
            // A few records at the ends of the float range.
            if (i % 50 == 0) p[i % dimension] = i % 100 == 0 ? kHuge : -kHuge;
            points.push_back(p);
        }
        CKdTreeIndex tree(10000);
        BuildTree(tree, points, dimension);
        if (HasFatalFailure()) return;
        const struct {
            const char* name;
            float value;
            int every;  // the value goes into each coordinate k with k % every == 0
        } cases[] = {
            {"one NaN", kNaN, 1000},
            {"NaN everywhere", kNaN, 1},
            {"one +inf", kInfinity, 1000},
            {"-inf in every third", -kInfinity, 3},
            {"huge", kHuge, 2},
            {"huge negative", -kHuge, 1000},
            {"negative zero", -0.0f, 1},
            {"huge negative everywhere", -kHuge, 1},
        };
        for (const auto& row : cases) {
            std::vector<float> query = points[7];
            for (int k = 0; k < dimension; k++) {
                if (k % row.every == 0) query[k] = row.value;
            }
            for (int budget : {1, 5, 70, 0}) {
                ExpectPlainResults(
                    tree, query.data(), budget,
                    std::string(row.name) + " dimension " + std::to_string(dimension) + " ");
            }
        }
    }
}

// The adversarial pairs of the screen table as searches: the vectors of the table's trials
// (with duplicates and one-ulp neighbours of some) in a tree, the queries of some trials and
// a few records themselves as queries; every way gives the plain walks' results.
class ScreenedSearchTableTest : public testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenedSearchTableTest, OneAndTwoNearestAreThePlainWalks) {
    const ScreenCase& row = GetParam();
    const int dimension = row.dimension;
    constexpr int kTrials = 120;
    std::mt19937 rng(17);
    std::vector<std::vector<float>> points, queries;
    std::vector<float> query(dimension), vector(dimension);
    for (int t = 0; t < kTrials; t++) {
        row.make(rng, t, query.data(), vector.data(), dimension);
        points.push_back(vector);
        if (t % 6 == 0) queries.push_back(query);
        // Duplicates, and neighbours one float step away in one coordinate.
        if (t % 9 == 0) points.push_back(vector);
        if (t % 7 == 0) {
            vector[t % dimension] = std::nextafter(vector[t % dimension], 4.0f);
            points.push_back(vector);
        }
    }
    for (int i = 0; i < 4; i++) queries.push_back(points[static_cast<size_t>(i * 13)]);
    CKdTreeIndex tree(10000);
    BuildTree(tree, points, dimension);
    if (HasFatalFailure()) return;
    for (size_t q = 0; q < queries.size(); q++) {
        for (int budget : {1, 5, 70, 0}) {
            ExpectPlainResults(tree, queries[q].data(), budget, "query " + std::to_string(q) + " ");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenedSearchTableTest, testing::ValuesIn(kScreenCases),
                         [](const testing::TestParamInfo<ScreenCase>& row) {
                             return std::string(row.param.name);
                         });

// One leaf scanned in a chosen order, so that the best and the second are known by their
// intervals only when near-ties with them arrive: a single nearest vector A, and three sets of
// vectors with permuted differences, at increasing distances (the vectors of a set within a
// few float steps of each other, their intervals overlapping, the sets far apart). The orders
// put a near-tie set after a farther vector and, for each path's screen, sorted by screened
// sum, after its vector with the least or the greatest screened sum, so that a record whose
// interval overlaps an interval-only best or second arrives with the screened and the ordered
// sums in either order. On every way the one- and two-nearest results are the plain walks'.
TEST(ScreenedSearchTest, NearTiesWithABestOrSecondKnownByItsInterval) {
    constexpr int kDimension = 128;
    constexpr int kRecordLength = kDimension + 1;
    constexpr int kSetSize = 24;
    using Points = std::vector<std::vector<float>>;
    std::mt19937 rng(23);
    std::vector<float> query(kDimension), vector(kDimension);
    Points sets[3];
    for (int i = 0; i < kSetSize; i++) {
        for (int set = 0; set < 3; set++) {
            MakePermutedDifferences(rng, 4 * i + 1 + set, query.data(), vector.data(), kDimension);
            sets[set].push_back(vector);
        }
    }
    const auto ordered = [&](const std::vector<float>& v) {
        return DescriptorDistance::SquaredDistance(query.data(), v.data(), kDimension);
    };
    std::sort(std::begin(sets), std::end(sets),
              [&](const Points& x, const Points& y) { return ordered(x[0]) < ordered(y[0]); });
    MakePermutedDifferences(rng, 0, query.data(), vector.data(), kDimension);
    for (int k = 0; k < kDimension; k += 2) vector[k] = 1.0f;
    const std::vector<float> a = vector;
    ASSERT_LT(ordered(a), ordered(sets[0][0]));
    const auto join = [](std::initializer_list<Points> parts) {
        Points all;
        for (const Points& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const auto check = [&](const Points& points, const std::string& label) {
        const int count = static_cast<int>(points.size());
        std::vector<float> records(points.size() * kRecordLength, 0.0f);
        std::vector<const float*> pointers(points.size());
        for (size_t i = 0; i < points.size(); i++) {
            std::memcpy(&records[i * kRecordLength], points[i].data(), kDimension * sizeof(float));
            pointers[i] = &records[i * kRecordLength];
        }
        // One leaf: the records in the given order.
        CKdTreeIndex tree(100);
        ASSERT_TRUE(tree.Build(pointers.data(), 0, count - 1, count, kDimension, 1));
        ExpectPlainResults(tree, query.data(), 0, label);
    };
    const Points& b = sets[0];
    const Points& c = sets[1];
    check(join({{c[0]}, {b[0]}, {a}, b, c}), "b after a ");
    check(join({{a}, {c[0]}, b, c}), "b below c ");
    check(join({b, {a}, c}), "a after b ");
    check(join({c, b, {a}}), "b after c ");
    check(join({{a}, {a}, b}), "a twice ");
    check(join({c, {a}, b, {a}}), "a after c, a again ");
    for (int path : RunnablePaths()) {
        const auto screened = [&](const std::vector<float>& v) {
            float sum;
            DescriptorDistanceKernels::For(path).screen(query.data(), v.data(), 0, 1, kDimension,
                                                        &sum);
            return sum;
        };
        for (int tie = 0; tie < 2; tie++) {
            // The near-tie set by screened sum, greatest first, equal ones by ordered sum.
            Points set = sets[tie];
            std::stable_sort(set.begin(), set.end(), [&](const auto& x, const auto& y) {
                return screened(x) > screened(y) ||
                       (screened(x) == screened(y) && ordered(x) < ordered(y));
            });
            const Points farther = {sets[tie + 1][0]};
            const std::string name =
                std::string(Execution::SimdPathName(path)) + " set " + std::to_string(tie) + " ";
            // A second by its greatest screened sum, then the others (lower screened sums).
            const Points others(set.begin() + 1, set.end());
            check(join({farther, {set.front()}, {a}, others}), name + "second greatest ");
            // A second by its least screened sum (greatest ordered sum among those), then the
            // others (higher screened sums).
            Points rising(set.rbegin(), set.rend());
            std::stable_sort(rising.begin(), rising.end(), [&](const auto& x, const auto& y) {
                return screened(x) < screened(y) ||
                       (screened(x) == screened(y) && ordered(x) > ordered(y));
            });
            const Points higher(rising.begin() + 1, rising.end());
            check(join({farther, {rising.front()}, {a}, higher}), name + "second least ");
            // The least ordered sum first, as the second or the best, then the vectors with
            // greater ordered sums by rising screened sum: those with a screened sum below its
            // own come first.
            const auto least = std::min_element(
                set.begin(), set.end(),
                [&](const auto& x, const auto& y) { return ordered(x) < ordered(y); });
            Points rest;
            for (auto v = set.rbegin(); v != set.rend(); ++v) {
                if (ordered(*v) > ordered(*least)) rest.push_back(*v);
            }
            check(join({farther, {*least}, {a}, rest}), name + "second nearest ");
            check(join({farther, {*least}, rest}), name + "best nearest ");
            // A best by its interval, then the others with lower screened sums.
            check(join({farther, set}), name + "best greatest ");
            check(join({farther, rising}), name + "best least ");
        }
    }
}

// Vectors longer than the screening bound holds for are searched the plain way on every path.
TEST(ScreenedSearchTest, DimensionsBeyondTheBoundGiveThePlainRecord) {
    constexpr int kDimension = DescriptorDistance::kMaxScreenedDimension + 7;
    constexpr int kPoints = 12;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> records(static_cast<size_t>(kPoints) * kDimension);
    for (float& v : records) v = value(rng);
    std::vector<const float*> pointers(kPoints);
    for (int i = 0; i < kPoints; i++) pointers[i] = &records[static_cast<size_t>(i) * kDimension];
    CKdTreeIndex tree(100);
    ASSERT_TRUE(tree.Build(pointers.data(), 0, kPoints - 1, 3, kDimension, 0));
    std::vector<float> query(records.begin() + 3 * kDimension, records.begin() + 4 * kDimension);
    query[5] += 0.25f;
    float plainDistance;
    const float* plainNearest;
    {
        ScopedWay plain(AvailableWays().front());
        tree.FindNearest(query.data(), plainDistance, plainNearest, 0);
    }
    for (const ExecutionWay& way : AvailableWays()) {
        ScopedWay scoped(way);
        float distance;
        const float* nearest;
        tree.FindNearest(query.data(), distance, nearest, 0);
        ASSERT_EQ(nearest, plainNearest) << way.name;
        ASSERT_TRUE(SameBits(distance, plainDistance)) << way.name;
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
            std::vector<int> plainIndices(set.queryCount), plainTwoIndices(set.queryCount);
            std::vector<float> plainDistances(set.queryCount), plainTwoDistances(set.queryCount);
            std::vector<float> plainSeconds(set.queryCount);
            {
                ScopedWay plain(AvailableWays().front());
                ASSERT_TRUE(classifier.ClassifyBundle(set.queries.data(), RandomSet::kDimension,
                                                      set.queryCount, plainIndices.data(),
                                                      plainDistances.data()));
                ASSERT_TRUE(classifier.ClassifyBundleTwo(
                    set.queries.data(), RandomSet::kDimension, set.queryCount,
                    plainTwoIndices.data(), plainTwoDistances.data(), plainSeconds.data()));
            }
            ASSERT_EQ(plainTwoIndices, plainIndices);
            for (int q = 0; q < set.queryCount; q++) {
                ASSERT_TRUE(SameBits(plainTwoDistances[q], plainDistances[q])) << q;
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
                {
                    std::vector<float> seconds(set.queryCount, -1.0f);
                    ASSERT_TRUE(classifier.ClassifyBundleTwo(
                        set.queries.data(), RandomSet::kDimension, set.queryCount, indices.data(),
                        distances.data(), seconds.data()));
                    for (int q = 0; q < set.queryCount; q++) {
                        ASSERT_EQ(indices[q], plainIndices[q]) << way.name << " two, query " << q;
                        ASSERT_TRUE(SameBits(distances[q], plainDistances[q]))
                            << way.name << " two, query " << q << " leaves " << leaves;
                        ASSERT_TRUE(SameBits(seconds[q], plainSeconds[q]))
                            << way.name << " two, query " << q << " leaves " << leaves;
                    }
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
