/*
 * Tests the fitting of an affine map to point pairs, by SVD and by the simpler solver, and the
 * separate fit for exactly three pairs. The shared cases run once per solver through a bool
 * parameter and compare the fitted matrix with a known map, or check that bad input leaves it
 * alone. Later cases set the two solvers against each other, pin the result for collinear points,
 * and require the three-pair fit to match the general one bit for bit.
 */
#include "numerics/AffineTransformation.h"
#include "tests/numerics/MatrixTestUtil.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Three points that are not on one line are the least that fixes the six unknowns of an affine
// map.
const float kTranslationSource[3][2] = {{0, 0}, {1, 0}, {0, 1}};

// Lists the matrix row by row: entries 2 and 5 are the translation, and 6 to 8 the constant bottom
// row.
std::vector<float> Entries(const Mat3f& M) {
    return {M.r1, M.r2, M.r3, M.r4, M.r5, M.r6, M.r7, M.r8, M.r9};
}

// The parameter goes straight to the solver switch: true selects the SVD, false the normal
// equations.
class AffineFitTest : public testing::TestWithParam<bool> {};

TEST_P(AffineFitTest, Translation) {
    Vec2f source[3];
    Vec2f target[3];
    for (int i = 0; i < 3; i++) {
        source[i] = Vec2f{kTranslationSource[i][0], kTranslationSource[i][1]};
        target[i] = Vec2f{source[i].x + 10.0f, source[i].y + 20.0f};
    }
    Mat3f M;
    ASSERT_TRUE(LinearAlgebra::DetermineAffineTransformation(source, target, 3, &M, GetParam()));
    const std::vector<float> expected = {1, 0, 10, 0, 1, 20, 0, 0, 1};
    const std::vector<float> actual = Entries(M);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(actual[i], expected[i], 1e-4f) << i;
    // The bottom row is compared exactly, unlike the fitted entries, because it has to be the
    // constants 0, 0, 1 and not a near result.
    EXPECT_EQ(M.r7, 0.0f);
    EXPECT_EQ(M.r8, 0.0f);
    EXPECT_EQ(M.r9, 1.0f);
}

TEST_P(AffineFitTest, LeastSquaresOverManyNoisyPairs) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> coordinate(0.0f, 100.0f);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    // Maps (10, 20) to (9 - 4 + 15, 3 + 22 - 7) = (20, 18), to which up to 0.01 of noise is added
    // per coordinate.
    const Mat3f truth{0.9f, -0.2f, 15.0f, 0.3f, 1.1f, -7.0f, 0, 0, 1};
    std::vector<Vec2f> source(40);
    std::vector<Vec2f> target(40);
    for (size_t i = 0; i < source.size(); i++) {
        source[i] = Vec2f{coordinate(rng), coordinate(rng)};
        const Vec2f mapped = Geometry::TransformPoint(truth, source[i]);
        target[i] = Vec2f{mapped.x + noise(rng), mapped.y + noise(rng)};
    }
    Mat3f M;
    ASSERT_TRUE(LinearAlgebra::DetermineAffineTransformation(source.data(), target.data(), 40, &M,
                                                             GetParam()));
    const std::vector<float> expected = Entries(truth);
    const std::vector<float> actual = Entries(M);
    // The translation gets more room because it is the value at the origin, at the corner of the
    // sampled square: a slope error of 0.0005 at a distance of 50 already shifts it by 0.025. The
    // zeros demand an exact bottom row.
    const float tolerance[9] = {1e-3f, 1e-3f, 0.05f, 1e-3f, 1e-3f, 0.05f, 0, 0, 0};
    for (int i = 0; i < 9; i++) EXPECT_NEAR(actual[i], expected[i], tolerance[i]) << i;
}

TEST_P(AffineFitTest, TwoPairsAreRefused) {
    const Vec2f source[2] = {{0, 0}, {1, 0}};
    const Vec2f target[2] = {{10, 20}, {11, 20}};
    // Two pairs give four equations for six unknowns. The sevens show whether a refused call wrote
    // to the matrix.
    Mat3f M{7, 7, 7, 7, 7, 7, 7, 7, 7};
    bool ok = true;
    EXPECT_EQ(CaptureOutput([&] {
                  ok = LinearAlgebra::DetermineAffineTransformation(source, target, 2, &M,
                                                                    GetParam());
              }),
              "error: not enough input point pairs for "
              "LinearAlgebra::DetermineAffineTransformation (must be at least 3)\n");
    EXPECT_FALSE(ok);
    EXPECT_EQ(Entries(M), std::vector<float>(9, 7.0f));
}

TEST_P(AffineFitTest, PairCountWhoseEquationRowsOverflowIsRefused) {
    // Refused before anything is read or allocated, so the points are never touched.
    const Vec2f unused[1] = {{0, 0}};
    Mat3f M{7, 7, 7, 7, 7, 7, 7, 7, 7};
    bool ok = true;
    EXPECT_EQ(CaptureOutput([&] {
                  // Each pair gives two equation rows. This count is 1073741824, and twice that is
                  // 2147483648, one more than an int can hold.
                  ok = LinearAlgebra::DetermineAffineTransformation(
                      unused, unused, std::numeric_limits<int>::max() / 2 + 1, &M, GetParam());
              }),
              "error: too many input point pairs for "
              "LinearAlgebra::DetermineAffineTransformation\n");
    EXPECT_FALSE(ok);
    EXPECT_EQ(Entries(M), std::vector<float>(9, 7.0f));
}

INSTANTIATE_TEST_SUITE_P(Solvers, AffineFitTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                             return std::string(row.param ? "SVD" : "Simple");
                         });

TEST(AffineFitTest, BothSolversAgreeOnThreePairs) {
    const Vec2f source[3] = {{12, 40}, {250, 33}, {100, 210}};
    const Vec2f target[3] = {{30, 61}, {270, 40}, {90, 230}};
    Mat3f bySVD;
    Mat3f simple;
    ASSERT_TRUE(LinearAlgebra::DetermineAffineTransformation(source, target, 3, &bySVD, true));
    ASSERT_TRUE(LinearAlgebra::DetermineAffineTransformation(source, target, 3, &simple, false));
    const std::vector<float> a = Entries(bySVD);
    const std::vector<float> b = Entries(simple);
    // The tolerance grows with the entry: 0.002 near zero, but about 0.2 for an entry of 100,
    // since the two solvers round differently.
    for (int i = 0; i < 9; i++) EXPECT_NEAR(a[i], b[i], 2e-3f * (1.0f + std::fabs(a[i]))) << i;
    // Three pairs give six equations for six unknowns, so the fit leaves no residual and has to
    // carry each source point onto its target.
    for (int i = 0; i < 3; i++) {
        const Vec2f mapped = Geometry::TransformPoint(bySVD, source[i]);
        EXPECT_NEAR(mapped.x, target[i].x, 1e-3f);
        EXPECT_NEAR(mapped.y, target[i].y, 1e-3f);
    }
}

// The sources lie on one line, so many maps fit and the normal equations are singular. The call
// still returns true, and the zero upper rows are the only sign of it; a caller that needs a
// usable map has to look at the matrix.
TEST(AffineFitTest, CollinearPairsGiveTheZeroMapWithNormalEquations) {
    const Vec2f source[3] = {{0, 0}, {1, 1}, {2, 2}};
    const Vec2f target[3] = {{10, 20}, {11, 21}, {12, 22}};
    Mat3f M{7, 7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_TRUE(LinearAlgebra::DetermineAffineTransformation(source, target, 3, &M, false));
    EXPECT_EQ(Entries(M), (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

// The fixed-size fit must give the general fit's bits on every triple: random ones at picture
// scale and far beyond, repeated, collinear and tiny ones (the inversion gives up) and
// non-finite ones. Bits are compared, so signed zeros and NaN payload positions count too.
TEST(AffineFitTest, TheThreePairFitGivesTheBitsOfTheGeneralFit) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    std::vector<std::vector<Vec2f>> triples = {
        {{0, 0}, {1, 1}, {2, 2}},           {{5, 5}, {5, 5}, {5, 5}},
        {{0, 0}, {1e-4f, 0}, {0, 1e-4f}},   {{0, 0}, {1, 0}, {0, 1}},
        {{-0.0f, 0}, {1, -0.0f}, {0, 1}},   {{1e30f, 0}, {0, 1e30f}, {1, 1}},
        {{kInf, 0}, {1, 2}, {3, 4}},        {{kNan, 0}, {1, 2}, {3, 4}},
        {{1e-38f, 0}, {0, 1e-38f}, {0, 0}}, {{639, 479}, {0, 479}, {639, 0}},
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> picture(0.0f, 640.0f);
    std::uniform_real_distribution<float> wide(-1e6f, 1e6f);
    for (int i = 0; i < 2000; i++) {
        // Every fourth random triple, 500 of the 2000, is drawn from the wide range, where
        // rounding differs from that at picture scale.
        std::uniform_real_distribution<float>& d = i % 4 == 3 ? wide : picture;
        triples.push_back({{d(rng), d(rng)}, {d(rng), d(rng)}, {d(rng), d(rng)}});
    }
    // Targets: the sources moved, and for some triples a second copy of the first point.
    int mismatches = 0;
    for (size_t t = 0; t < triples.size(); t++) {
        const Vec2f* source = triples[t].data();
        // The coordinates are partly swapped and scaled by different factors, so the map is not a
        // plain shift. In every fifth triple the third target repeats the first, so two sources
        // share one target.
        const Vec2f target[3] = {{source[0].y + 3.0f, source[0].x - 1.0f},
                                 {source[1].x * 0.5f, source[1].y + 7.0f},
                                 t % 5 == 0 ? Vec2f{source[0].y + 3.0f, source[0].x - 1.0f}
                                            : Vec2f{source[2].x, source[2].y * 2.0f}};
        Mat3f general{};
        Mat3f three{};
        // The general fit must report success even for the collinear and non-finite triples; only
        // then is there a result to compare.
        ASSERT_TRUE(
            LinearAlgebra::DetermineAffineTransformation(source, target, 3, &general, false));
        LinearAlgebra::DetermineAffineTransformationOfThree(source, target, &three);
        // Comparing floats with == would accept 0 against -0 and reject a NaN against an identical
        // NaN; comparing bytes does neither.
        if (std::memcmp(&general, &three, sizeof(Mat3f)) != 0) {
            mismatches++;
            ADD_FAILURE() << "triple " << t;
        }
        // Ends the loop after the sixth mismatch so that a systematic difference does not flood
        // the output.
        if (mismatches > 5) break;
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
