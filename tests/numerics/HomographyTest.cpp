/*
 * Estimates homographies from point pairs whose true map is known and compares the result with the
 * truth by where it sends points, not entry by entry. The pairs are made by projecting training
 * points through a fixed matrix, then left exact, disturbed by small noise or shifted far off to
 * act as outliers. The tests lead from the four-point solve and the least-squares fit to RANSAC
 * and its refinement, and end with the check that a pose can be a real view. In a pair, p2 is the
 * training point and p1 the scene point, so the models map p2 to p1. Fixed seeds keep the random
 * input the same from run to run.
 */
#include "numerics/Homography.h"
#include "numerics/Outline.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A perspective view of a 320 x 240 picture: rotated, scaled, shifted and tilted.
const Mat3f kSceneFromTraining{0.9f, -0.2f, 60.0f, 0.15f, 1.05f, 30.0f, 0.0004f, -0.0006f, 1.0f};

// A refused point is reported as a failure but the test goes on with q as it stands. EXPECT is
// needed here because the fatal ASSERT macros work only in functions that return void.
Vec2f Project(const Mat3f& H, Vec2f p) {
    Vec2f q{};
    EXPECT_TRUE(Geometry::ProjectPoint(H, p, &q));
    return q;
}

// The tolerance is in pixels for each coordinate. Comparing entries instead would need a scale for
// each one: an error of 0.001 hardly matters in r3, near 60, but moves points by many pixels in
// r7, near 0.0004.
void ExpectSameMap(const Mat3f& a, const Mat3f& b, float tolerance) {
    // Compared where it matters: on the corners and centre of the training picture.
    const Vec2f probes[] = {{0, 0}, {320, 0}, {320, 240}, {0, 240}, {160, 120}};
    for (const Vec2f& p : probes) {
        const Vec2f qa = Project(a, p);
        const Vec2f qb = Project(b, p);
        EXPECT_NEAR(qa.x, qb.x, tolerance) << p.x << "," << p.y;
        EXPECT_NEAR(qa.y, qb.y, tolerance) << p.x << "," << p.y;
    }
}

TEST(Homography, FourPairsGiveTheExactMap) {
    const Vec2f sources[4] = {{10, 12}, {300, 20}, {290, 230}, {25, 210}};
    Vec2f targets[4];
    for (int i = 0; i < 4; i++) targets[i] = Project(kSceneFromTraining, sources[i]);
    Mat3f H;
    ASSERT_TRUE(LinearAlgebra::DetermineHomographyFromFour(sources, targets, &H));
    // A homography is fixed only up to a common factor; the solver settles it by making r9 exactly
    // 1.
    EXPECT_EQ(H.r9, 1.0f);
    ExpectSameMap(H, kSceneFromTraining, 1e-3f);
}

TEST(Homography, DegenerateSamplesDetermineNothing) {
    const Mat3f untouched{7, 7, 7, 7, 7, 7, 7, 7, 7};
    // Three of the four points lie on the line y = x. That is enough to leave the map
    // undetermined, even with the fourth point off the line.
    const Vec2f collinear[4] = {{0, 0}, {10, 10}, {20, 20}, {5, 40}};
    const Vec2f coincident[4] = {{3, 4}, {3, 4}, {3, 4}, {3, 4}};
    const Vec2f good[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    for (const Vec2f* bad : {collinear, coincident}) {
        Mat3f H = untouched;
        // The bad sample is tried on both sides, since degenerate targets rule out an invertible
        // map just as degenerate sources do.
        EXPECT_FALSE(LinearAlgebra::DetermineHomographyFromFour(bad, good, &H));
        EXPECT_FALSE(LinearAlgebra::DetermineHomographyFromFour(good, bad, &H));
        EXPECT_EQ(H.r1, 7.0f);
    }
    Mat3f H = untouched;
    // Three pairs give 6 equations for 8 unknowns. The next call has enough pairs, but they all
    // start from one point.
    EXPECT_FALSE(LinearAlgebra::DetermineHomography(good, good, 3, &H));
    EXPECT_FALSE(LinearAlgebra::DetermineHomography(coincident, good, 4, &H));
    EXPECT_EQ(H.r1, 7.0f);
}

TEST(Homography, LeastSquaresFitRecoversTheMapFromNoisyPairs) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> x(0.0f, 320.0f);
    std::uniform_real_distribution<float> y(0.0f, 240.0f);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    std::vector<Vec2f> sources;
    std::vector<Vec2f> targets;
    for (int i = 0; i < 200; i++) {
        const Vec2f p{x(rng), y(rng)};
        Vec2f q = Project(kSceneFromTraining, p);
        q.x += noise(rng);
        q.y += noise(rng);
        sources.push_back(p);
        targets.push_back(q);
    }
    Mat3f H;
    ASSERT_TRUE(LinearAlgebra::DetermineHomography(sources.data(), targets.data(), 200, &H));
    // The tolerance equals the noise of a single coordinate, yet it must hold at the corners: with
    // 200 pairs the errors largely average out.
    ExpectSameMap(H, kSceneFromTraining, 0.3f);
    // Exact pairs give the exact map.
    for (int i = 0; i < 200; i++) targets[i] = Project(kSceneFromTraining, sources[i]);
    ASSERT_TRUE(LinearAlgebra::DetermineHomography(sources.data(), targets.data(), 200, &H));
    ExpectSameMap(H, kSceneFromTraining, 2e-3f);
}

TEST(Homography, ProjectionRefusesPointsAtTheHorizon) {
    const Mat3f H{1, 0, 0, 0, 1, 0, 0.0078125f, 0, 1};  // w = x / 128 + 1: horizon at x = -128
    Vec2f q{5, 5};
    // The factor 0.0078125 is exactly 1 / 128, so w is exactly 0 at x = -128 and -1 at x = -256.
    // Points on the horizon and behind it are both refused, and q keeps its 5.
    EXPECT_FALSE(Geometry::ProjectPoint(H, Vec2f{-128, 0}, &q));
    EXPECT_FALSE(Geometry::ProjectPoint(H, Vec2f{-256, 0}, &q));
    EXPECT_EQ(q.x, 5.0f);
    // Here w = 2, so (128, 64) lands on (64, 32) without rounding and can be compared exactly.
    EXPECT_TRUE(Geometry::ProjectPoint(H, Vec2f{128, 64}, &q));
    EXPECT_EQ(q.x, 64.0f);
    EXPECT_EQ(q.y, 32.0f);
}

TEST(Homography, RequiredHypothesesFollowsTheInlierShare) {
    constexpr int kNever = std::numeric_limits<int>::max();
    // Without inliers no sample can be clean and the formula would divide by log(1) = 0, so the
    // largest int stands for no limit. With inliers only, one sample is enough.
    EXPECT_EQ(RANSAC::RequiredHypotheses(0, 100, 4, 0.01), kNever);
    EXPECT_EQ(RANSAC::RequiredHypotheses(100, 100, 4, 0.01), 1);
    // Half inliers, samples of 4: 1 - 1/16 per sample, log(0.01) / log(15/16) = 71.36.
    EXPECT_EQ(RANSAC::RequiredHypotheses(50, 100, 4, 0.01), 72);
    // Samples of 3 with 80 %: log(0.01) / log(1 - 0.512) = 6.42.
    EXPECT_EQ(RANSAC::RequiredHypotheses(80, 100, 3, 0.01), 7);
    // More inliers never need more hypotheses.
    int previous = kNever;
    for (int inliers = 1; inliers <= 100; inliers++) {
        const int required = RANSAC::RequiredHypotheses(inliers, 100, 4, 0.01);
        EXPECT_LE(required, previous) << inliers;
        previous = required;
    }
}

// Exact inliers of kSceneFromTraining with far outliers mixed in.
void MixedMatches(int inliers, int outliers, CValueArray<Vec2fPair>* list) {
    // The seed is set anew on each call, so the same counts give the same list.
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> x(0.0f, 320.0f);
    std::uniform_real_distribution<float> y(0.0f, 240.0f);
    std::uniform_real_distribution<float> shift(60.0f, 200.0f);
    for (int i = 0; i < inliers + outliers; i++) {
        Vec2fPair pair;
        // Braced initialisers are evaluated left to right, so x is drawn before y.
        // Constructor-style parentheses would leave that order open.
        pair.p2 = Vec2f{x(rng), y(rng)};
        pair.p1 = Project(kSceneFromTraining, pair.p2);
        // With 60 and 20 the outliers are i = 1, 4, ..., 58, leaving 60 exact pairs among 80. The
        // number of outliers comes out right only if inliers is at least 2 * outliers - 1;
        // otherwise the list ends before the last outlier slot.
        if (i % 3 == 1 && i / 3 < outliers) {  // outliers spread through the list
            pair.p1.x += shift(rng);
            pair.p1.y -= shift(rng);
        }
        list->AddElement(pair);
    }
}

TEST(Homography, RansacKeepsExactlyTheInliersAndRefitsThem) {
    for (bool adaptive : {false, true}) {
        CValueArray<Vec2fPair> matches(10);
        MixedMatches(60, 20, &matches);
        CValueArray<Vec2fPair> kept(10);
        Mat3f H{};
        ASSERT_TRUE(RANSAC::RANSACHomography(&matches, &kept, 2.0f, 500, adaptive, &H));
        int expected = 0;
        for (int i = 0; i < matches.count; i++) {
            // This repeats the rule of MixedMatches for 20 outliers and must change along with it.
            // Walking both lists together also shows that the kept pairs stay in their input
            // order.
            const bool outlier = i % 3 == 1 && i / 3 < 20;
            if (outlier) continue;
            // Stops the test before kept.data is read past its end.
            ASSERT_LT(expected, kept.count);
            EXPECT_EQ(kept.data[expected].p2.x, matches.data[i].p2.x);
            expected++;
        }
        EXPECT_EQ(kept.count, expected) << adaptive;
        ExpectSameMap(H, kSceneFromTraining, 2e-3f);

        // In place gives the same kept list.
        ASSERT_TRUE(RANSAC::RANSACHomography(&matches, &matches, 2.0f, 500, adaptive, nullptr));
        // The list was both input and output and shrinks from 80 pairs to 60; the null matrix
        // pointer means the model itself is not wanted.
        EXPECT_EQ(matches.count, expected);
    }
}

// Noisy matches in the middle third of the training picture, as a poster seen larger than the
// scene gives them; the map's perspective part is kept only when the matches show it.
TEST(Homography, PerspectiveIsKeptOnlyWhereTheMatchesShowIt) {
    const Mat3f affineTruth{1.9f, 0.1f, -250.0f, -0.05f, 2.0f, -180.0f, 0.0f, 0.0f, 1.0f};
    const struct {
        const char* name;
        Mat3f truth;
        bool perspective;
    } cases[] = {{"affine view", affineTruth, false}, {"tilted view", kSceneFromTraining, true}};
    for (const auto& c : cases) {
        std::mt19937 rng(7);
        // In this small area the tilt is weak: w of the tilted view runs only from about 0.947 at
        // (107, 160) to 1.037 at (213, 80), which must still stand out from the noise.
        std::uniform_real_distribution<float> x(107.0f, 213.0f);
        std::uniform_real_distribution<float> y(80.0f, 160.0f);
        std::normal_distribution<float> noise(0.0f, 0.7f);
        CValueArray<Vec2fPair> matches(64);
        for (int i = 0; i < 40; i++) {
            const Vec2f p{x(rng), y(rng)};
            Vec2f q = Project(c.truth, p);
            q.x += noise(rng);
            q.y += noise(rng);
            matches.AddElement(Vec2fPair{q, p});
        }
        CValueArray<Vec2fPair> kept(64);
        Mat3f H{};
        ASSERT_TRUE(RANSAC::RANSACHomography(&matches, &kept, 5.0f, 500, false, &H)) << c.name;
        // The test is against exact zero: where the perspective part is dropped, r7 and r8 must be
        // 0, not merely small.
        EXPECT_EQ(H.r7 != 0.0f || H.r8 != 0.0f, c.perspective) << c.name;
        // The tolerance is wide because the probes include the picture's corners, well outside the
        // middle third that holds the matches.
        if (!c.perspective) ExpectSameMap(H, c.truth, 3.0f);
    }
}

// The refinement from a start found otherwise: a start a few pixels off still gathers every
// inlier and ends at the true map (projective, or the best affine one with affineOnly, whose
// inliers are then those an affine map can reach); a start without inliers keeps nothing.
TEST(Homography, RefinementFromAGivenStartGathersTheInliers) {
    CValueArray<Vec2fPair> matches(10);
    MixedMatches(60, 20, &matches);
    // The shift of (1.5, -1) is about 1.8 pixels before the division by w. The smallest w in the
    // picture is 0.856, at (0, 240), so the start is off by at most 2.1 pixels and each true
    // inlier is already within the threshold of 3.
    Mat3f start = kSceneFromTraining;
    start.r3 += 1.5f;
    start.r6 -= 1.0f;
    CValueArray<Vec2fPair> kept(10);
    Mat3f H{};
    ASSERT_TRUE(RANSAC::RefineModel(&matches, &kept, 3.0f, start, false, &H));
    EXPECT_EQ(kept.count, 60);
    ExpectSameMap(H, kSceneFromTraining, 2e-3f);

    const Mat3f affineTruth{0.9f, -0.2f, 60.0f, 0.15f, 1.05f, 30.0f, 0.0f, 0.0f, 1.0f};
    CValueArray<Vec2fPair> affineMatches(10);
    // Only the training points are reused. Their scene points are made anew, so the former
    // outliers become exact too and all 80 pairs must be kept.
    for (int i = 0; i < matches.count; i++) {
        affineMatches.AddElement({Project(affineTruth, matches.data[i].p2), matches.data[i].p2});
    }
    Mat3f affineStart = affineTruth;
    affineStart.r3 += 1.5f;
    Mat3f A{};
    ASSERT_TRUE(RANSAC::RefineModel(&affineMatches, &affineMatches, 3.0f, affineStart, true, &A));
    EXPECT_EQ(affineMatches.count, 80);
    EXPECT_EQ(A.r7, 0.0f);
    EXPECT_EQ(A.r8, 0.0f);
    ExpectSameMap(A, affineTruth, 1e-3f);

    // With w at most 1.128 in the picture, the start is at least 443 pixels off in x. The
    // outliers' shifts of up to 200 pixels cannot make up for that, so no pair fits.
    Mat3f far = kSceneFromTraining;
    far.r3 += 500.0f;
    Mat3f untouched{};
    EXPECT_FALSE(RANSAC::RefineModel(&matches, &kept, 3.0f, far, false, &untouched));
    // The 60 pairs of the first call are cleared on failure, while the matrix is left as it was.
    EXPECT_EQ(kept.count, 0);
    EXPECT_EQ(untouched.r1, 0.0f);
}

TEST(Homography, RansacNeedsFourMatches) {
    CValueArray<Vec2fPair> matches(4);
    MixedMatches(3, 0, &matches);
    CValueArray<Vec2fPair> kept(4);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RANSAC::RANSACHomography(&matches, &kept, 5.0f, 10, false, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: at least 4 match candidates must be provided for "
              "RANSAC::RANSACHomography (3 provided)\n");
    EXPECT_EQ(kept.count, 0);
}

// The name also becomes part of the gtest name, so it must be unique among the rows and made of
// letters, digits or underscores.
struct PoseCase {
    const char* name;
    Mat3f sceneFromTraining;
    bool plausible;
};

// Named in test output (gtest would otherwise print the row's bytes, padding included).
void PrintTo(const PoseCase& row, std::ostream* out) { *out << row.name; }

class PlausiblePose : public testing::TestWithParam<PoseCase> {};

TEST_P(PlausiblePose, OnlyViewsOfAFlatObjectPass) {
    EXPECT_EQ(Geometry::IsPlausiblePose(GetParam().sceneFromTraining, 320.0f, 240.0f),
              GetParam().plausible);
}

INSTANTIATE_TEST_SUITE_P(
    Poses, PlausiblePose,
    testing::Values(
        PoseCase{"Identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, true},
        PoseCase{"RotatedScaledShifted", {0.97f, -0.17f, 40, 0.17f, 0.97f, 25, 0, 0, 1}, true},
        PoseCase{"UpsideDown", {-1, 0, 320, 0, -1, 240, 0, 0, 1}, true},
        PoseCase{"Perspective", kSceneFromTraining, true},
        PoseCase{"QuarterSize", {0.25f, 0, 10, 0, 0.25f, 10, 0, 0, 1}, true},
        // The measured fit of the horizontally mirrored training picture.
        PoseCase{"Mirrored", {-1.006f, -0.002f, 642.3f, 0.0f, 1.0f, 0.088f, 0, 0, 1}, false},
        PoseCase{"MirroredVertically", {1, 0, 0, 0, -1, 240, 0, 0, 1}, false},
        PoseCase{"CollapsedToALine", {1, 2, 0, 0.5f, 1, 0, 0, 0, 1}, false},
        PoseCase{"TooSmall", {0.01f, 0, 10, 0, 0.01f, 10, 0, 0, 1}, false},
        PoseCase{"TooLarge", {30, 0, 0, 0, 30, 0, 0, 0, 1}, false},
        PoseCase{"Sheared", {1, 10, 0, 0, 1, 0, 0, 0, 1}, false},
        // A corner beyond the horizon: the only way a homography's outline crosses itself.
        PoseCase{"BehindTheCamera", {1, 0, 0, 0, 1, 0, -0.004f, 0, 1}, false},
        PoseCase{"NotANumber",
                 {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 1, 0, 0, 0, 1},
                 false}),
    [](const testing::TestParamInfo<PoseCase>& row) { return std::string(row.param.name); });

}  // namespace
