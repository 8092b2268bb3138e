#include "numerics/AffineTransformation.h"
#include "numerics/Execution.h"
#include "numerics/RANSAC.h"
#include "numerics/Random.h"
#include "tests/numerics/ExecutionWays.h"
#include "tests/numerics/MatrixTestUtil.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// These tests draw from the process-wide sequence (through RANSAC) and therefore make no
// assumption about its state: their expectations hold for every sample sequence.

namespace {

// A rotation by about 10 degrees, a slight scale and a shift, frame from training.
const Mat3f kFrameFromTraining{0.97f, -0.17f, 40.0f, 0.17f, 0.97f, 25.0f, 0, 0, 1};

bool SamePair(const Vec2fPair& a, const Vec2fPair& b) {
    return a.p1.x == b.p1.x && a.p1.y == b.p1.y && a.p2.x == b.p2.x && a.p2.y == b.p2.y;
}

void ExpectPairs(const CValueArray<Vec2fPair>& list, const std::vector<Vec2fPair>& expected) {
    ASSERT_EQ(list.count, static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_TRUE(SamePair(list.data[i], expected[i])) << i;
    }
}

void Append(CValueArray<Vec2fPair>* list, const std::vector<Vec2fPair>& pairs) {
    for (const Vec2fPair& pair : pairs) list->AddElement(pair);
}

// Exact inliers of kFrameFromTraining at random training positions, with outliers (moved at
// least 40 pixels off the mapping) mixed in at random places. inliers gets the inliers in
// list order.
std::vector<Vec2fPair> MixedMatches(int inlierCount, int outlierCount,
                                    std::vector<Vec2fPair>* inliers) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> x(0.0f, 320.0f);
    std::uniform_real_distribution<float> y(0.0f, 240.0f);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    std::uniform_real_distribution<float> distance(40.0f, 200.0f);
    std::vector<bool> isOutlier(static_cast<size_t>(inlierCount + outlierCount), false);
    std::fill(isOutlier.begin(), isOutlier.begin() + outlierCount, true);
    std::shuffle(isOutlier.begin(), isOutlier.end(), rng);

    std::vector<Vec2fPair> matches;
    for (bool outlier : isOutlier) {
        Vec2fPair pair;
        pair.p2 = Vec2f{x(rng), y(rng)};
        pair.p1 = Geometry::TransformPoint(kFrameFromTraining, pair.p2);
        if (outlier) {
            const float a = angle(rng);
            const float d = distance(rng);
            pair.p1.x += d * std::cos(a);
            pair.p1.y += d * std::sin(a);
        } else {
            inliers->push_back(pair);
        }
        matches.push_back(pair);
    }
    return matches;
}

TEST(RANSACTest, TwoMatchesAreRefused) {
    CValueArray<Vec2fPair> matches(10);
    const std::vector<Vec2fPair> pairs = {{{10, 20}, {0, 0}}, {{11, 20}, {1, 0}}};
    Append(&matches, pairs);
    bool ok = true;
    EXPECT_EQ(CaptureOutput(
                  [&] { ok = RANSAC::RANSACAffineTransformation(&matches, &matches, 5.0f, 500); }),
              "error: at least 3 match candidates must be provided for "
              "RANSAC::RANSACAffineTransformation (2 provided)\n");
    EXPECT_FALSE(ok);
    ExpectPairs(matches, pairs);
}

TEST(RANSACTest, ThreeNonCollinearMatchesAreAllKept) {
    const std::vector<Vec2fPair> pairs = {
        {{10, 20}, {0, 0}}, {{61, 22}, {50, 0}}, {{5, 60}, {0, 40}}};
    CValueArray<Vec2fPair> matches(10);
    Append(&matches, pairs);
    CValueArray<Vec2fPair> result(10);
    EXPECT_TRUE(RANSAC::RANSACAffineTransformation(&matches, &result, 5.0f, 20));
    ExpectPairs(result, pairs);
    ExpectPairs(matches, pairs);

    EXPECT_TRUE(RANSAC::RANSACAffineTransformation(&matches, &matches, 5.0f, 20));
    ExpectPairs(matches, pairs);
}

TEST(RANSACTest, TranslatedMatchesAreAllKeptInOrder) {
    std::vector<Vec2fPair> pairs;
    for (int i = 0; i < 12; i++) {
        const Vec2f training{static_cast<float>((i * 37) % 100),
                             static_cast<float>((i * i * 13) % 80)};
        pairs.push_back(Vec2fPair{{training.x + 10.0f, training.y + 20.0f}, training});
    }
    CValueArray<Vec2fPair> matches(10);
    Append(&matches, pairs);
    EXPECT_TRUE(RANSAC::RANSACAffineTransformation(&matches, &matches, 5.0f, 500));
    ExpectPairs(matches, pairs);
}

TEST(RANSACTest, OutliersAreDroppedAndInliersKeptInOrder) {
    std::vector<Vec2fPair> inliers;
    const std::vector<Vec2fPair> pairs = MixedMatches(30, 10, &inliers);

    CValueArray<Vec2fPair> matches(10);
    Append(&matches, pairs);
    CValueArray<Vec2fPair> result(1);  // grows by AddElement
    result.AddElement(pairs[0]);       // previous contents are replaced
    EXPECT_TRUE(RANSAC::RANSACAffineTransformation(&matches, &result, 5.0f, 500));
    ExpectPairs(result, inliers);
    ExpectPairs(matches, pairs);

    const int capacity = matches.capacity;
    EXPECT_TRUE(RANSAC::RANSACAffineTransformation(&matches, &matches, 5.0f, 500));
    ExpectPairs(matches, inliers);
    EXPECT_EQ(matches.capacity, capacity);
}

TEST(RANSACTest, InPlaceFilterOfAFullListKeepsUnreadPairs) {
    // A list filled to its capacity without AddElement: appending in place would have to grow
    // it while pairs are still unread.
    std::vector<Vec2fPair> inliers;
    const std::vector<Vec2fPair> pairs = MixedMatches(12, 0, &inliers);
    CValueArray<Vec2fPair> matches(12);
    for (size_t i = 0; i < pairs.size(); i++) matches.data[i] = pairs[i];
    matches.count = 12;
    EXPECT_TRUE(RANSAC::RANSACAffineTransformation(&matches, &matches, 5.0f, 100));
    ExpectPairs(matches, pairs);
}

TEST(RANSACTest, MaxErrorAtOrBelowZeroKeepsNothing) {
    std::vector<Vec2fPair> inliers;
    const std::vector<Vec2fPair> pairs = MixedMatches(10, 0, &inliers);
    for (float maxError : {0.0f, -1.0f}) {
        CValueArray<Vec2fPair> matches(10);
        Append(&matches, pairs);
        CValueArray<Vec2fPair> result(10);
        result.AddElement(pairs[0]);
        EXPECT_TRUE(RANSAC::RANSACAffineTransformation(&matches, &result, maxError, 50));
        EXPECT_EQ(result.count, 0);
        EXPECT_TRUE(RANSAC::RANSACAffineTransformation(&matches, &matches, maxError, 50));
        EXPECT_EQ(matches.count, 0);
    }
}

TEST(RANSACTest, NoInlierWithoutHypothesesKeepsNothing) {
    std::vector<Vec2fPair> inliers;
    const std::vector<Vec2fPair> pairs = MixedMatches(10, 0, &inliers);
    for (int iterations : {0, -5}) {
        CValueArray<Vec2fPair> matches(10);
        Append(&matches, pairs);
        EXPECT_TRUE(RANSAC::RANSACAffineTransformation(&matches, &matches, 5.0f, iterations));
        EXPECT_EQ(matches.count, 0);
        EXPECT_EQ(matches.capacity, 20);
    }
}

TEST(RANSACTest, NoInlierWhenNoSampleFitsItsOwnPairs) {
    // Every training point coincides, so every sample is degenerate and its fitted map sends
    // all points to the origin, far from every frame point.
    CValueArray<Vec2fPair> matches(10);
    for (int i = 0; i < 6; i++) {
        matches.AddElement(Vec2fPair{{100.0f + i, 100.0f}, {5.0f, 5.0f}});
    }
    EXPECT_TRUE(RANSAC::RANSACAffineTransformation(&matches, &matches, 5.0f, 30));
    EXPECT_EQ(matches.count, 0);
}

TEST(RANSACTest, ErrorEqualToMaxErrorIsRejected) {
    // Three matches: every hypothesis is fitted to all three, in one of six sample orders.
    // For this translation every order fits exactly, so every error is exactly 0.
    const std::vector<Vec2fPair> pairs = {
        {{10, 20}, {0, 0}}, {{14, 20}, {4, 0}}, {{10, 24}, {0, 4}}};
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : orders) {
        Vec2f source[3];
        Vec2f target[3];
        for (int i = 0; i < 3; i++) {
            source[i] = pairs[order[i]].p2;
            target[i] = pairs[order[i]].p1;
        }
        Mat3f M;
        ASSERT_TRUE(LinearAlgebra::DetermineAffineTransformation(source, target, 3, &M, false));
        for (const Vec2fPair& pair : pairs) {
            ASSERT_EQ(Geometry::PointDistance(Geometry::TransformPoint(M, pair.p2), pair.p1), 0.0f);
        }
    }

    CValueArray<Vec2fPair> matches(10);
    Append(&matches, pairs);
    CValueArray<Vec2fPair> result(10);
    EXPECT_TRUE(RANSAC::RANSACAffineTransformation(&matches, &result, 0.0f, 10));
    EXPECT_EQ(result.count, 0);
    const float smallestBound = std::numeric_limits<float>::denorm_min();
    EXPECT_TRUE(RANSAC::RANSACAffineTransformation(&matches, &result, smallestBound, 10));
    ExpectPairs(result, pairs);
}

// Every way (triples fitted on the stack, hypotheses side by side on several threads) keeps
// exactly what the plain run keeps from the same samples, and leaves the sequence where the
// plain run leaves it, also when the inliers are noisy and the hypotheses differ in support
// (many share the best supports): fewer hypotheses than one task, exactly one task, the demo's
// 500, more than one block of samples; fixed and adaptive counts.
TEST(RANSACTest, EveryWayKeepsWhatThePlainRunKeeps) {
    std::vector<Vec2fPair> inliers;
    std::vector<Vec2fPair> pairs = MixedMatches(120, 80, &inliers);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.5f, 1.5f);
    for (Vec2fPair& pair : pairs) {
        pair.p1.x += noise(rng);
        pair.p1.y += noise(rng);
    }
    const auto run = [&](int iterations, bool adaptive, std::vector<Vec2fPair>* kept) {
        CValueArray<Vec2fPair> matches(10);
        Append(&matches, pairs);
        Random::Restart();
        EXPECT_TRUE(
            RANSAC::RANSACAffineTransformation(&matches, &matches, 2.0f, iterations, adaptive));
        kept->assign(matches.data, matches.data + matches.count);
        return Random::Draw();
    };
    for (const int iterations : {15, 16, 500, 5000}) {
        for (const bool adaptive : {false, true}) {
            std::vector<Vec2fPair> expected;
            Execution::SetPlainPathsForced(true);
            const int nextDraw = run(iterations, adaptive, &expected);
            Execution::SetPlainPathsForced(false);
            EXPECT_GT(expected.size(), 60u);
            for (const ExecutionWay& way : AvailableWays()) {
                SCOPED_TRACE(way.name + ", " + std::to_string(iterations) + " hypotheses" +
                             (adaptive ? ", adaptive" : ""));
                const ScopedWay scoped(way);
                std::vector<Vec2fPair> kept;
                EXPECT_EQ(run(iterations, adaptive, &kept), nextDraw);
                CValueArray<Vec2fPair> list(10);
                Append(&list, kept);
                ExpectPairs(list, expected);
            }
        }
    }
}

}  // namespace
