/*
 * Checks three ways of summing squared differences between float vectors against one another, bit
 * for bit. A local reference loop pins down the plain sum, and the plain sum then supplies the
 * expected values for the bounded sum and for the sums over several vectors at once. Those two owe
 * the exact plain result only when it lies strictly below the bound; otherwise any value at or
 * above the bound passes. The randomised cases run once per listed dimension.
 */
#include "matching/DescriptorDistance.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The summation rule written out once more, coordinate by coordinate.
float ReferenceDistance(const std::vector<float>& a, const std::vector<float>& b) {
    float sum = 0.0f;
    for (size_t k = 0; k < a.size(); k++) {
        // The difference is rounded to float first; its square then fits a double exactly, since
        // two 24-bit significands give at most 48 bits.
        const float difference = a[k] - b[k];
        const double square = static_cast<double>(difference) * difference;
        sum = static_cast<float>(static_cast<double>(sum) + square);
    }
    return sum;
}

// Stricter than ==, which would take 0.0f and -0.0f for equal.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

TEST(DescriptorDistanceTest, SmallExamples) {
    const float a[2] = {3.0f, 4.0f};
    const float b[2] = {0.0f, 0.0f};
    EXPECT_EQ(DescriptorDistance::SquaredDistance(a, b, 2), 25.0f);
    EXPECT_EQ(DescriptorDistance::SquaredDistance(b, a, 2), 25.0f);
    EXPECT_EQ(DescriptorDistance::SquaredDistance(a, a, 2), 0.0f);
    EXPECT_EQ(DescriptorDistance::SquaredDistance(a, b, 0), 0.0f);
}

// The sum is rounded to float after every addition: keeping the whole sum in double would
// give 1 + 2^-23 here.
TEST(DescriptorDistanceTest, RoundsTheSumToFloatAfterEveryAddition) {
    // The order matters: 2^-24 is half a float step above 1, so each tie goes back to the even 1.
    // With the small terms first, they would add up to 2^-23 and survive.
    const float a[3] = {1.0f, 1.0f / 4096.0f, 1.0f / 4096.0f};
    const float b[3] = {0.0f, 0.0f, 0.0f};
    // 1 + 2^-24 rounds back to 1 after each addition, while the exact sum 1 + 2^-23 is a float.
    EXPECT_EQ(DescriptorDistance::SquaredDistance(a, b, 3), 1.0f);
    EXPECT_EQ(ReferenceDistance({1.0f, 1.0f / 4096.0f, 1.0f / 4096.0f}, {0.0f, 0.0f, 0.0f}), 1.0f);
}

class DescriptorDistanceDimensionTest : public testing::TestWithParam<int> {};

TEST_P(DescriptorDistanceDimensionTest, BoundedSumMatchesThePlainSum) {
    const int dimension = GetParam();
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int trial = 0; trial < 200; trial++) {
        std::vector<float> a(dimension), b(dimension);
        for (int k = 0; k < dimension; k++) {
            a[k] = value(rng);
            b[k] = value(rng);
        }
        const float plain = DescriptorDistance::SquaredDistance(a.data(), b.data(), dimension);
        ASSERT_TRUE(SameBits(plain, ReferenceDistance(a, b)));
        // The neighbours of plain test the strict comparison: one float step up must return the
        // exact sum, plain itself need not. The last bound is random: at dimension 128 it reaches
        // 38.4, while sums average about 21, so it falls on either side.
        const float bounds[] = {FLT_MAX,
                                std::nextafter(plain, FLT_MAX),
                                plain,
                                std::nextafter(plain, 0.0f),
                                plain * 0.5f,
                                0.0f,
                                value(rng) * dimension * 0.3f};
        for (float bound : bounds) {
            const float bounded =
                DescriptorDistance::SquaredDistanceBelow(a.data(), b.data(), dimension, bound);
            if (plain < bound) {
                EXPECT_TRUE(SameBits(bounded, plain)) << "bound " << bound;
            } else {
                EXPECT_GE(bounded, bound);
            }
        }
    }
}

TEST_P(DescriptorDistanceDimensionTest, SideBySideSumsMatchThePlainSums) {
    const int dimension = GetParam();
    const int stride = dimension + 3;  // records with extra slots between the vectors
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int trial = 0; trial < 100; trial++) {
        std::vector<float> query(dimension);
        for (float& v : query) v = value(rng);
        std::vector<float> vectors(DescriptorDistance::kLaneCount * stride);
        // The spare slots get random values too, so a sum that strays into them comes out
        // different.
        for (float& v : vectors) v = value(rng);
        for (int count = 1; count <= DescriptorDistance::kLaneCount; count++) {
            float plain[DescriptorDistance::kLaneCount];
            for (int r = 0; r < count; r++) {
                plain[r] = DescriptorDistance::SquaredDistance(query.data(), &vectors[r * stride],
                                                               dimension);
            }
            // All lanes share one bound, so with plain[0] lane 0 is not below it while other lanes
            // may be.
            const float bounds[] = {FLT_MAX, plain[0], plain[count - 1] * 0.9f, 0.0f,
                                    value(rng) * dimension * 0.3f};
            for (float bound : bounds) {
                float distances[DescriptorDistance::kLaneCount];
                DescriptorDistance::SquaredDistancesBelow(query.data(), vectors.data(), stride,
                                                          count, dimension, bound, distances);
                // Entries from count on are never set here, so only the first count lanes are
                // compared.
                for (int r = 0; r < count; r++) {
                    if (plain[r] < bound) {
                        EXPECT_TRUE(SameBits(distances[r], plain[r])) << "lane " << r;
                    } else {
                        EXPECT_GE(distances[r], bound) << "lane " << r;
                    }
                }
            }
        }
    }
}

// The lengths lie below, on and just past multiples of 8; 131 leaves a remainder of 3.
INSTANTIATE_TEST_SUITE_P(Dimensions, DescriptorDistanceDimensionTest,
                         testing::Values(1, 7, 8, 9, 16, 128, 131),
                         [](const testing::TestParamInfo<int>& row) {
                             return "d" + std::to_string(row.param);
                         });

TEST(DescriptorDistanceTest, NanAndInfinityAreNeverBelowTheBound) {
    const float a[8] = {1, 2, 3, NAN, 5, 6, 7, 8};
    const float b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // Written as a negated comparison because EXPECT_GE would fail on a NaN result, whereas NaN <
    // FLT_MAX is simply false.
    EXPECT_FALSE(DescriptorDistance::SquaredDistanceBelow(a, b, 8, FLT_MAX) < FLT_MAX);
    const float c[9] = {INFINITY, 0, 0, 0, 0, 0, 0, 0, 0};
    const float d[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(DescriptorDistance::SquaredDistanceBelow(c, d, 9, FLT_MAX) < FLT_MAX);
}

}  // namespace
