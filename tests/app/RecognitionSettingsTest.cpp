// The settings beyond the demo's pass on the bundled samples: the verdict refuses a mirror
// image, the homography model finds the sample pose, the ratio test only removes matches,
// training views add features, guided matching keeps more matches of the sample pose, and the
// presets.

#include "app/Recognizer.h"
#include "app/TrainingViews.h"
#include "image/PixelImage.h"
#include "numerics/Random.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string DataPath(const char* name) { return std::string(HARRISSIFT_DATA_DIR) + "/" + name; }

// The sample pose (data/README.md): training -> scene.
const Mat3f kSamplePose{0.811377694f,   -0.217407998f, 118.834042234f, 0.217407998f, 0.811377694f,
                        -25.786813057f, 0.0f,          0.0f,           1.0f};

// picture mirrored left to right, as an RGB24 copy.
void Mirror(const CPixelImage& picture, CPixelImage* mirrored) {
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++) {
            const unsigned char* from =
                picture.pixels + 3 * (static_cast<size_t>(y) * picture.width + x);
            unsigned char* to = mirrored->pixels + 3 * (static_cast<size_t>(y) * picture.width +
                                                        (picture.width - 1 - x));
            for (int c = 0; c < 3; c++) to[c] = from[c];
        }
    }
}

class RecognitionSettings : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(training.LoadFromFile(DataPath("training_image.bmp").c_str()));
        ASSERT_TRUE(scene.LoadFromFile(DataPath("scene_left.bmp").c_str()));
        ASSERT_EQ(training.type, ImageType::RGB24);
    }
    CPixelImage training;
    CPixelImage scene;
};

// The mirrored training picture keeps many matches under a reflection (negative determinant);
// with the exact search and a looser threshold they are more than any count threshold would
// allow, so only the pose test keeps the verdict right.
TEST_F(RecognitionSettings, AMirrorImageIsNeverFound) {
    CPixelImage mirrored(training.width, training.height, ImageType::RGB24);
    Mirror(training, &mirrored);
    for (float matching : {0.5f, 0.6f}) {
        RecognitionParameters parameters;
        parameters.kdTreeLeaves = 0;
        parameters.matchingThreshold = matching;
        CRecognizer recognizer(training, parameters);
        ASSERT_TRUE(recognizer.IsTrained());
        Random::Restart();
        const RecognitionResult result = recognizer.Recognize(mirrored);
        ASSERT_TRUE(result.processed);
        ASSERT_TRUE(result.hasTransformation);
        EXPECT_GE(static_cast<int>(result.keptMatches.size()), parameters.minMatches) << matching;
        const Mat3f& m = result.trainingToScene;
        EXPECT_LT(m.r1 * m.r5 - m.r2 * m.r4, 0.0f) << "a reflection";
        EXPECT_FALSE(result.plausiblePose);
        EXPECT_FALSE(result.found) << matching;
    }
}

TEST_F(RecognitionSettings, TheHomographyModelFindsTheSamplePose) {
    for (bool adaptive : {false, true}) {
        RecognitionParameters parameters;
        parameters.model = PoseModel::Homography;
        parameters.adaptiveRansac = adaptive;
        CRecognizer recognizer(training, parameters);
        ASSERT_TRUE(recognizer.IsTrained());
        Random::Restart();
        const RecognitionResult result = recognizer.Recognize(scene);
        ASSERT_TRUE(result.hasHomography);
        EXPECT_TRUE(result.found);
        EXPECT_TRUE(result.plausiblePose);
        EXPECT_GT(result.keptMatches.size(), 100u);
        EXPECT_LT(result.meanReprojectionError, 1.5);
        ASSERT_TRUE(result.hasOutline);
        const Vec2f corners[4] = {{0, 0}, {640, 0}, {640, 480}, {0, 480}};
        for (int i = 0; i < 4; i++) {
            const Vec2f& c = corners[i];
            const float x = kSamplePose.r1 * c.x + kSamplePose.r2 * c.y + kSamplePose.r3;
            const float y = kSamplePose.r4 * c.x + kSamplePose.r5 * c.y + kSamplePose.r6;
            EXPECT_NEAR(result.outline[i].x, x, 3.0f) << i << " adaptive " << adaptive;
            EXPECT_NEAR(result.outline[i].y, y, 3.0f) << i << " adaptive " << adaptive;
        }
    }
}

// The homography fits of the sample scene, bit for bit: the values the pass gave before its
// refinement was made callable from a given start, its normal matrix summed over the upper
// triangle and its local optimisation stopped once the inliers repeat (each keeps the bits),
// and those of the accurate preset.
TEST_F(RecognitionSettings, HomographyFitsOfTheSampleSceneKeepTheirBits) {
    RecognitionParameters homography;
    homography.model = PoseModel::Homography;
    RecognitionParameters withViews = homography;
    withViews.trainingViews = true;
    withViews.adaptiveRansac = true;
    withViews.ransacIterations = 2000;
    RecognitionParameters exactWithRatio = homography;
    exactWithRatio.ratio = 0.8f;
    exactWithRatio.kdTreeLeaves = 0;
    RecognitionParameters accurate;
    ASSERT_TRUE(RecognitionPresets::Apply("accurate", &accurate));
    const struct {
        const char* name;
        RecognitionParameters parameters;
        Mat3f homography;
        size_t kept;
    } cases[] = {
        {"homography",
         homography,
         {0.81165266f, -0.21780366f, 118.966774f, 0.21691613f, 0.8116362f, -25.683035f, 0.0f, 0.0f,
          1.0f},
         131},
        {"views, adaptive",
         withViews,
         {0.8114279f, -0.21745607f, 119.02866f, 0.21738528f, 0.81167096f, -25.848862f, 0.0f, 0.0f,
          1.0f},
         173},
        {"exact, ratio",
         exactWithRatio,
         {0.8114809f, -0.21812381f, 119.014725f, 0.21743433f, 0.8107005f, -25.667776f, 0.0f, 0.0f,
          1.0f},
         184},
        {"accurate",
         accurate,
         {0.81148976f, -0.21766682f, 118.97412f, 0.21738282f, 0.81132317f, -25.766453f, 0.0f, 0.0f,
          1.0f},
         646},
    };
    for (const auto& c : cases) {
        CRecognizer recognizer(training, c.parameters);
        Random::Restart();
        const RecognitionResult result = recognizer.Recognize(scene);
        ASSERT_TRUE(result.hasHomography) << c.name;
        EXPECT_TRUE(result.found) << c.name;
        EXPECT_EQ(result.keptMatches.size(), c.kept) << c.name;
        const float* got = &result.homography.r1;
        const float* expected = &c.homography.r1;
        for (int i = 0; i < 9; i++) EXPECT_EQ(got[i], expected[i]) << c.name << " h" << i;
    }
}

// The ratio test only removes matches: every match it keeps is one the plain pass keeps too.
TEST_F(RecognitionSettings, TheRatioTestKeepsASubsetOfTheMatches) {
    RecognitionParameters parameters;
    parameters.ransac = false;
    CRecognizer plain(training, parameters);
    parameters.ratio = 0.8f;
    CRecognizer withRatio(training, parameters);
    const RecognitionResult all = plain.Recognize(scene);
    const RecognitionResult kept = withRatio.Recognize(scene);
    ASSERT_TRUE(all.processed && kept.processed);
    EXPECT_LT(kept.matchesBelowThreshold, all.matchesBelowThreshold);
    EXPECT_GT(kept.matchesBelowThreshold, all.matchesBelowThreshold / 2);
    size_t next = 0;
    for (const Vec2fPair& match : kept.keptMatches) {
        while (next < all.keptMatches.size() && (all.keptMatches[next].p1.x != match.p1.x ||
                                                 all.keptMatches[next].p1.y != match.p1.y ||
                                                 all.keptMatches[next].p2.x != match.p2.x ||
                                                 all.keptMatches[next].p2.y != match.p2.y)) {
            next++;
        }
        ASSERT_LT(next, all.keptMatches.size()) << "a match the plain pass does not have";
        next++;
    }
}

TEST_F(RecognitionSettings, TrainingViewsAddTheirFeatures) {
    RecognitionParameters parameters;
    CRecognizer plain(training, parameters);
    parameters.trainingViews = true;
    CRecognizer withViews(training, parameters);
    ASSERT_TRUE(plain.IsTrained());
    ASSERT_TRUE(withViews.IsTrained());
    EXPECT_GT(withViews.GetTrainingFeatureCount(), plain.GetTrainingFeatureCount() * 3 / 2);
    Random::Restart();
    const RecognitionResult result = withViews.Recognize(scene);
    EXPECT_TRUE(result.found);
    // Every matched training position lies on the training picture.
    for (const Vec2fPair& match : result.keptMatches) {
        EXPECT_GE(match.p2.x, 0.0f);
        EXPECT_LT(match.p2.x, 640.0f);
        EXPECT_GE(match.p2.y, 0.0f);
        EXPECT_LT(match.p2.y, 480.0f);
    }
}

// The corners of the training picture under the sample pose, and the largest distance of the
// result's outline from them.
float OutlineDistanceFromSamplePose(const RecognitionResult& result) {
    const Vec2f corners[4] = {{0, 0}, {640, 0}, {640, 480}, {0, 480}};
    float largest = 0.0f;
    for (int i = 0; i < 4; i++) {
        const Vec2f& c = corners[i];
        const float x = kSamplePose.r1 * c.x + kSamplePose.r2 * c.y + kSamplePose.r3;
        const float y = kSamplePose.r4 * c.x + kSamplePose.r5 * c.y + kSamplePose.r6;
        largest = std::fmax(largest, std::hypot(result.outline[i].x - x, result.outline[i].y - y));
    }
    return largest;
}

// Guided matching under either model: more kept matches than RANSAC's alone, every one within
// the error bound of the final fit, and that fit at the sample pose.
TEST_F(RecognitionSettings, GuidedMatchingKeepsMoreMatchesOfTheSamplePose) {
    for (PoseModel model : {PoseModel::Affine, PoseModel::Homography}) {
        RecognitionParameters parameters;
        parameters.model = model;
        parameters.adaptiveRansac = true;
        CRecognizer plain(training, parameters);
        parameters.guidedMatching = true;
        CRecognizer guided(training, parameters);
        Random::Restart();
        const RecognitionResult before = plain.Recognize(scene);
        Random::Restart();
        const RecognitionResult after = guided.Recognize(scene);
        ASSERT_TRUE(before.found && after.found) << static_cast<int>(model);
        EXPECT_GT(after.keptMatches.size(), before.keptMatches.size() + 20)
            << static_cast<int>(model);
        EXPECT_EQ(after.hasHomography, model == PoseModel::Homography);
        const Mat3f& fit = after.hasHomography ? after.homography : after.trainingToScene;
        for (const Vec2fPair& match : after.keptMatches) {
            const float w = fit.r7 * match.p2.x + fit.r8 * match.p2.y + fit.r9;
            const float x = (fit.r1 * match.p2.x + fit.r2 * match.p2.y + fit.r3) / w;
            const float y = (fit.r4 * match.p2.x + fit.r5 * match.p2.y + fit.r6) / w;
            EXPECT_LT(std::hypot(x - match.p1.x, y - match.p1.y), parameters.ransacMaxErrorPixels);
        }
        EXPECT_LT(OutlineDistanceFromSamplePose(after), 2.0f) << static_cast<int>(model);
    }
}

// A ratio test so strict that it leaves RANSAC no match: guided matching's second start, from
// every match below the threshold, still finds the object (and reports that start's count).
TEST_F(RecognitionSettings, GuidedMatchingStartsAgainWithoutTheRatioTest) {
    RecognitionParameters parameters;
    parameters.model = PoseModel::Homography;
    parameters.ratio = 0.2f;
    CRecognizer strict(training, parameters);
    parameters.guidedMatching = true;
    CRecognizer guided(training, parameters);
    Random::Restart();
    const RecognitionResult alone = strict.Recognize(scene);
    Random::Restart();
    const RecognitionResult again = guided.Recognize(scene);
    ASSERT_TRUE(alone.processed && again.processed);
    EXPECT_FALSE(alone.found);
    EXPECT_LT(alone.keptMatches.size(), 12u);
    EXPECT_TRUE(again.found);
    EXPECT_GT(again.keptMatches.size(), 100u);
    EXPECT_GT(again.matchesBelowThreshold, alone.matchesBelowThreshold + 100);
    EXPECT_LT(OutlineDistanceFromSamplePose(again), 2.0f);
}

// Error bounds up to the largest float (every mapped point then lies within the bound): the
// guided grid still has a few cells, and every scene feature takes its nearest training
// descriptor below the threshold, so no fewer matches are kept than lay below it.
TEST_F(RecognitionSettings, GuidedMatchingTakesBoundsUpToTheLargestFloat) {
    for (float bound : {1e38f, std::numeric_limits<float>::max()}) {
        RecognitionParameters parameters;
        parameters.ransacMaxErrorPixels = bound;
        parameters.guidedMatching = true;
        CRecognizer guided(training, parameters);
        Random::Restart();
        const RecognitionResult result = guided.Recognize(scene);
        ASSERT_TRUE(result.processed) << bound;
        EXPECT_GE(result.keptMatches.size(), static_cast<size_t>(result.matchesBelowThreshold))
            << bound;
    }
}

// With guided matching a found object needs at least kGuidedLeastMinMatches kept matches,
// whatever a lower minMatches says; a higher one still counts.
TEST(RecognitionVerdict, GuidedMatchingNeedsItsLeastKeptMatches) {
    RecognitionResult result;
    result.processed = true;
    result.hasTransformation = true;
    result.plausiblePose = true;
    result.keptMatches.resize(RecognitionParameters::kGuidedLeastMinMatches - 1);
    RecognitionParameters parameters;
    ASSERT_LT(parameters.minMatches, RecognitionParameters::kGuidedLeastMinMatches - 1);
    EXPECT_TRUE(CRecognizer::ObjectFound(parameters, result));
    parameters.guidedMatching = true;
    EXPECT_FALSE(CRecognizer::ObjectFound(parameters, result));
    result.keptMatches.resize(RecognitionParameters::kGuidedLeastMinMatches);
    EXPECT_TRUE(CRecognizer::ObjectFound(parameters, result));
    parameters.minMatches = RecognitionParameters::kGuidedLeastMinMatches + 1;
    EXPECT_FALSE(CRecognizer::ObjectFound(parameters, result));
}

TEST(TrainingViews, BlurAndHalfSizeKeepFlatPicturesAndAverageBlocks) {
    CPixelImage gray(5, 3, ImageType::Gray8);
    for (int i = 0; i < 15; i++) gray.pixels[i] = 77;
    CPixelImage blurred(5, 3, ImageType::Gray8);
    ASSERT_TRUE(TrainingViews::Blur(gray, &blurred));
    for (int i = 0; i < 15; i++) EXPECT_EQ(blurred.pixels[i], 77) << i;

    const unsigned char values[15] = {0, 1, 2, 3, 9, 4, 5, 6, 7, 9, 9, 9, 9, 9, 9};
    for (int i = 0; i < 15; i++) gray.pixels[i] = values[i];
    CPixelImage half(2, 1, ImageType::Gray8);
    ASSERT_TRUE(TrainingViews::HalfSize(gray, &half));
    EXPECT_EQ(half.pixels[0], 3);  // (0 + 1 + 4 + 5 + 2) / 4, rounded
    EXPECT_EQ(half.pixels[1], 5);  // (2 + 3 + 6 + 7 + 2) / 4
    CPixelImage wrong(3, 1, ImageType::Gray8);
    wrong.pixels[0] = 42;
    EXPECT_FALSE(TrainingViews::HalfSize(gray, &wrong));
    EXPECT_EQ(wrong.pixels[0], 42);
}

TEST(RecognitionPresets, AccurateSetsItsFieldsAndOnlyThem) {
    RecognitionParameters parameters;
    parameters.qualityThreshold = 0.02f;
    ASSERT_TRUE(RecognitionPresets::Apply("accurate", &parameters));
    EXPECT_EQ(parameters.model, PoseModel::Homography);
    EXPECT_TRUE(parameters.trainingViews);
    EXPECT_TRUE(parameters.adaptiveRansac);
    EXPECT_EQ(parameters.ratio, 0.8f);
    EXPECT_TRUE(parameters.guidedMatching);
    EXPECT_EQ(parameters.minMatches, 30);
    EXPECT_EQ(parameters.qualityThreshold, 0.02f);
    EXPECT_TRUE(RecognitionChecks::Check(parameters, nullptr, nullptr));
    RecognitionParameters untouched;
    EXPECT_FALSE(RecognitionPresets::Apply("fastest", &untouched));
    EXPECT_EQ(untouched.model, PoseModel::Affine);
}

}  // namespace
