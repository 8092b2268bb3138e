// The shared recognition pass without any window: training, block growth, the matches on the
// bundled samples against the pose they were generated with, and the drawing.

#include "app/Recognition.h"
#include "features/DynamicArray.h"
#include "features/SIFTFeatureEntry.h"
#include "image/Drawing.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"
#include "tests/app/TestPictures.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

// Copies an RGB test picture into an RGB24 image of the same size.
void ToImage(const TestPictures::RgbPicture& picture, CPixelImage* image) {
    // A failed ASSERT in a void helper leaves just the helper: the copy is skipped, but the
    // calling test carries on. The checks guard the memcpy below, which takes its byte count from
    // the picture and not from the image.
    ASSERT_EQ(image->width, picture.width);
    ASSERT_EQ(image->height, picture.height);
    ASSERT_EQ(image->type, ImageType::RGB24);
    std::memcpy(image->pixels, picture.rgb.data(), picture.rgb.size());
}

// The working images of the demo for a camera and a training picture of the given sizes.
struct PassImages {
    // Both displays get the scene's size, trainingDisplay included, whatever the training picture
    // measures. Just the training picture and its gray image follow the training size, so with a
    // 320x240 scene and a 160x120 training picture the training pane is still 320x240.
    PassImages(int sceneWidth, int sceneHeight, int trainingWidth, int trainingHeight)
        : frame(sceneWidth, sceneHeight, ImageType::RGB24),
          training(trainingWidth, trainingHeight, ImageType::RGB24),
          trainingGray(trainingWidth, trainingHeight, ImageType::Gray8),
          sceneGray(sceneWidth, sceneHeight, ImageType::Gray8),
          sceneDisplay(sceneWidth, sceneHeight, ImageType::RGB24),
          trainingDisplay(sceneWidth, sceneHeight, ImageType::RGB24) {}

    CPixelImage frame;
    CPixelImage training;
    CPixelImage trainingGray;
    CPixelImage sceneGray;
    CPixelImage sceneDisplay;
    CPixelImage trainingDisplay;
};

const CFeatureEntry* Feature(const CDynamicArray* features, int index) {
    // The cast is unchecked, so the list has to hold objects derived from CFeatureEntry.
    return static_cast<const CFeatureEntry*>(features->GetElement(index));
}

// The default parameters with the given leaf bound and matching threshold.
RecognitionParameters Parameters(int kdTreeLeaves, float matchingThreshold) {
    // Fields other than these two keep their defaults, so a test that passes Parameters(70, 0.0f)
    // still runs with the default quality threshold.
    RecognitionParameters parameters;
    parameters.kdTreeLeaves = kdTreeLeaves;
    parameters.matchingThreshold = matchingThreshold;
    return parameters;
}

// Fills the scene feature list with count copies of the training features, in turn.
void FillSceneWithTrainingCopies(CRecognition* recognition, int count) {
    // Stands in for the extraction of scene features, so that a test can choose their number
    // exactly. Training must have succeeded first, because the index below is taken modulo the
    // training count. With 60 training features and a count of 130, the list gets features 0 to 59
    // twice and then 0 to 9.
    CDynamicArray* scene = recognition->GetSceneFeatures();
    // Without this the copies would be added behind those of an earlier call and the count would
    // no longer be the one asked for.
    scene->Clear();
    const CDynamicArray* training = recognition->GetTrainingFeatures();
    for (int i = 0; i < count; i++) {
        const CFeatureEntry* source = Feature(training, i % training->GetSize());
        CSIFTFeatureEntry* copy =
            new CSIFTFeatureEntry(source->point.x, source->point.y, source->angle, source->scale);
        // The constructor receives only position, angle and scale. The descriptor is copied byte
        // for byte, which is what puts the copy at a distance of exactly 0 from its source.
        std::memcpy(copy->descriptor, source->descriptor,
                    sizeof(float) * CSIFTFeatureEntry::kDimension);
        scene->AddElement(copy, false, true);
    }
}

TEST(RecognitionTest, TrainingUsesTheFastGrayRuleAndFindsFeatures) {
    TestPictures::RgbPicture picture = TestPictures::Blocks(320, 240, 11);
    // A red pixel (255, 0, 0) becomes (255 + 2) >> 2 = 64 with the fast rule (the exact rule
    // would give 76).
    for (int c = 0; c < 3; c++) picture.rgb[3 * (5 * 320 + 7) + c] = c == 0 ? 255 : 0;
    PassImages images(320, 240, 320, 240);
    // The red pixel has to be painted before this copy, since Train reads the image and not the
    // picture.
    ToImage(picture, &images.training);

    CRecognition recognition;
    ASSERT_TRUE(recognition.Train(&images.training, &images.trainingGray, 0.01f));
    // Index 5 * 320 + 7 = 1607 is column 7 of row 5, the pixel painted red above. In the RGB
    // picture its three bytes start at 3 * 1607 = 4821.
    EXPECT_EQ(images.trainingGray.pixels[5 * 320 + 7], 64);
    EXPECT_GT(recognition.GetTrainingFeatureCount(), 50);
    EXPECT_EQ(recognition.GetTrainingFeatureCount(), recognition.GetTrainingFeatures()->GetSize());
    EXPECT_EQ(recognition.GetDescriptorDimension(), 128);
    // Nothing has been classified yet, so this is the capacity the blocks start with. The growth
    // test below counts from the same 2500.
    EXPECT_EQ(recognition.GetBlockCapacity(), 2500);
}

TEST(RecognitionTest, AUniformPictureHasNoFeaturesToTrainOn) {
    PassImages images(64, 48, 64, 48);
    ToImage(TestPictures::Uniform(64, 48, 200, 10, 10), &images.training);
    CRecognition recognition;
    // The error is checked as text on standard output. Each capture must be ended by
    // GetCapturedStdout before the next one starts, and the comparison is exact, so an additional
    // line of output would fail the test too.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(recognition.Train(&images.training, &images.trainingGray, 0.01f));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: training image does not contain any features\n");
    EXPECT_EQ(recognition.GetTrainingFeatureCount(), 0);
}

// A leaf budget of 0 makes every kd-tree search exact. (With a bounded budget even an exact
// copy of a training descriptor may be missed: points equal to a split value can lie on
// either side of it, and descriptors have many equal values.)
constexpr int kExactSearch = 0;

TEST(RecognitionTest, WithoutTrainingTheClassificationFails) {
    PassImages images(64, 48, 64, 48);
    ToImage(TestPictures::Blocks(64, 48, 2), &images.frame);
    CRecognition recognition;
    testing::internal::CaptureStdout();
    // The frame also takes the place of the training picture, because this recognizer never gets
    // as far as training.
    EXPECT_FALSE(recognition.RunPass(&images.frame, &images.frame, &images.sceneGray,
                                     &images.sceneDisplay, &images.trainingDisplay,
                                     Parameters(70, 0.5f), true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error: classifation failed\n");
    // After a pass that fails in classification there is no match array at all, not an empty one.
    // Code that reads the matches has to look at the result of RunPass first. FilterMatches copes
    // with this state by returning false.
    EXPECT_EQ(recognition.GetMatches(), nullptr);
    EXPECT_FALSE(recognition.FilterMatches(5.0f, 500));
}

TEST(RecognitionTest, APassAsksForRansacOnceAfterCollectingTheMatchesAndTimesItsLabels) {
    PassImages images(320, 240, 320, 240);
    const TestPictures::RgbPicture picture = TestPictures::Blocks(320, 240, 8);
    ToImage(picture, &images.training);
    ToImage(picture, &images.frame);
    CRecognition recognition;
    ASSERT_TRUE(recognition.Train(&images.training, &images.trainingGray, 0.01f));

    for (const bool wanted : {false, true}) {
        SCOPED_TRACE(wanted ? "RANSAC wanted" : "RANSAC not wanted");
        // Both rounds use one recognizer, so the pass of the first round is ended before the
        // second begins. In the first round there is no pass to end yet, just the training.
        recognition.EndPass();
        int asked = 0;
        // A count can't be -1, so if the callback were never run the comparisons below would fail
        // instead of agreeing by chance on 0.
        int matchesWhenAsked = -1;
        // The choice of RANSAC is passed as a callback here, while other tests pass a plain bool.
        // The callback looks at the recognizer in the middle of the pass and records how many
        // matches it holds at that moment.
        ASSERT_TRUE(recognition.RunPass(&images.frame, &images.training, &images.sceneGray,
                                        &images.sceneDisplay, &images.trainingDisplay,
                                        RecognitionParameters(), [&] {
                                            asked++;
                                            matchesWhenAsked = recognition.GetMatchCount();
                                            return wanted;
                                        }));
        EXPECT_EQ(asked, 1);
        // Equality shows where the question falls: the matches have been collected, and none has
        // been filtered out yet.
        EXPECT_EQ(matchesWhenAsked, recognition.GetMatchCountBeforeFiltering());
        EXPECT_GT(matchesWhenAsked, 10);
        // With RANSAC wanted the final count may be smaller, so equality is required just for the
        // round without it.
        if (!wanted) {
            EXPECT_EQ(recognition.GetMatchCount(), matchesWhenAsked);
        }
        EXPECT_GT(recognition.GetPassTimes().calculationMicroseconds, 0u);
    }

    // A pass whose classification fails ends before the question.
    CRecognition untrained;
    int asked = 0;
    testing::internal::CaptureStdout();
    // The callback would count itself and answer yes, as ++asked is at least 1. An asked of 0
    // afterwards therefore proves that it was not called.
    EXPECT_FALSE(untrained.RunPass(&images.frame, &images.training, &images.sceneGray,
                                   &images.sceneDisplay, &images.trainingDisplay,
                                   RecognitionParameters(), [&] { return ++asked > 0; }));
    // Ends the capture and drops the error text, which another test already checks.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(untrained.GetPassTimes().matchingMicroseconds, 0u);
}

TEST(RecognitionTest, BlocksGrowToCountPlusSpareOnlyWhenTooSmall) {
    PassImages images(320, 240, 160, 120);
    ToImage(TestPictures::Blocks(160, 120, 5), &images.training);
    CRecognition recognition;
    ASSERT_TRUE(recognition.Train(&images.training, &images.trainingGray, 0.01f));
    ASSERT_EQ(recognition.GetBlockCapacity(), 2500);

    struct Frame {
        int descriptors;
        int capacity;
    };
    // The blocks grow when the count exceeds the capacity, and then to count + 100. So 2500 still
    // fits, 2600 gives 2700, 2650 fits into that, 100 does not shrink it, and 2701, one too many,
    // gives 2801. The order of the frames matters, because each one starts from the capacity the
    // previous one left.
    for (const Frame& frame : {Frame{2500, 2500}, Frame{2600, 2700}, Frame{2650, 2700},
                               Frame{100, 2700}, Frame{2701, 2801}}) {
        FillSceneWithTrainingCopies(&recognition, frame.descriptors);
        ASSERT_TRUE(recognition.ClassifySceneFeatures(kExactSearch));
        EXPECT_EQ(recognition.GetBlockCapacity(), frame.capacity) << frame.descriptors;
        EXPECT_EQ(recognition.GetSceneFeatureCount(), frame.descriptors);

        // Every copy finds its own descriptor (distance 0) behind one of the training
        // features: all of them are matches at any positive threshold, whatever the blocks
        // held before.
        recognition.CollectMatches(&images.sceneDisplay, &images.trainingDisplay, 1e-6f);
        ASSERT_EQ(recognition.GetMatchCount(), frame.descriptors);
        recognition.EndPass();
    }
}

// Scene features that are exact copies of training descriptors lie at squared distance 0.
struct ThresholdCase {
    // The name becomes part of the test's name, so it must be unique within the suite and made of
    // letters and digits.
    const char* name;
    float threshold;
    // The outcome is all or nothing, because every copy lies at the same distance 0.
    bool kept;
};

class RecognitionThresholdTest : public testing::TestWithParam<ThresholdCase> {};

// With distance 0 and threshold 0 the comparison 0 < 0 is false and no match is kept. With the
// smallest positive float as threshold 0 is below it and all 40 are kept.
TEST_P(RecognitionThresholdTest, AMatchNeedsADistanceStrictlyBelowTheThreshold) {
    const ThresholdCase& c = GetParam();
    PassImages images(160, 120, 160, 120);
    ToImage(TestPictures::Blocks(160, 120, 5), &images.training);
    CRecognition recognition;
    ASSERT_TRUE(recognition.Train(&images.training, &images.trainingGray, 0.01f));
    // The number need not fit the training count, since the helper repeats the training features
    // as often as necessary.
    constexpr int kCopies = 40;
    FillSceneWithTrainingCopies(&recognition, kCopies);
    ASSERT_TRUE(recognition.ClassifySceneFeatures(kExactSearch));

    recognition.CollectMatches(&images.sceneDisplay, &images.trainingDisplay, c.threshold);
    EXPECT_EQ(recognition.GetMatchCount(), c.kept ? kCopies : 0);
}

// No float lies between 0 and denorm_min, so the first two cases together pin down the strict
// comparison: a "less or equal" would fail the first, and any added margin would fail the second.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, RecognitionThresholdTest,
    testing::Values(ThresholdCase{"EqualToTheDistance", 0.0f, false},
                    ThresholdCase{"JustAboveTheDistance", std::numeric_limits<float>::denorm_min(),
                                  true},
                    ThresholdCase{"Default", 0.5f, true}),
    [](const testing::TestParamInfo<ThresholdCase>& param) { return param.param.name; });

TEST(RecognitionTest, AZeroThresholdKeepsNoMatchAndRansacReportsIt) {
    PassImages images(320, 240, 320, 240);
    const TestPictures::RgbPicture picture = TestPictures::Blocks(320, 240, 5);
    ToImage(picture, &images.training);
    ToImage(picture, &images.frame);
    CRecognition recognition;
    ASSERT_TRUE(recognition.Train(&images.training, &images.trainingGray, 0.01f));

    testing::internal::CaptureStdout();
    // RunPass still returns true. Having no matches is a valid result of a pass, and RANSAC
    // finding too few candidates is reported as text but doesn't make the pass fail.
    ASSERT_TRUE(recognition.RunPass(&images.frame, &images.training, &images.sceneGray,
                                    &images.sceneDisplay, &images.trainingDisplay,
                                    Parameters(70, 0.0f), true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: at least 3 match candidates must be provided for "
              "RANSAC::RANSACAffineTransformation (0 provided)\n");
    // Shows that the scene did yield features, so the missing matches are due to the threshold.
    EXPECT_GT(recognition.GetSceneFeatureCount(), 0);
    EXPECT_EQ(recognition.GetMatchCountBeforeFiltering(), 0);
    EXPECT_EQ(recognition.GetMatchCount(), 0);
}

TEST(RecognitionTest, TheTrainingPictureAsSceneMatchesEveryFeatureToItself) {
    PassImages images(320, 240, 320, 240);
    const TestPictures::RgbPicture picture = TestPictures::Blocks(320, 240, 8);
    ToImage(picture, &images.training);
    ToImage(picture, &images.frame);
    CRecognition recognition;
    ASSERT_TRUE(recognition.Train(&images.training, &images.trainingGray, 0.01f));
    // RANSAC is off so that no match is dropped, and the exact search makes sure each descriptor
    // finds its equal. Together they leave one match per scene feature, which the loop below
    // relies on when it uses one index for both lists.
    ASSERT_TRUE(recognition.RunPass(&images.frame, &images.training, &images.sceneGray,
                                    &images.sceneDisplay, &images.trainingDisplay,
                                    Parameters(kExactSearch, 1e-6f), false));

    // The same picture gives the same features in the same order. Scene feature j finds a
    // training descriptor equal to its own at distance 0 (training feature j, or an earlier
    // one that happens to have the same descriptor), and the match carries the point of the
    // training feature at the reported index.
    const CDynamicArray* training = recognition.GetTrainingFeatures();
    CDynamicArray* scene = recognition.GetSceneFeatures();
    // Training is given 0.01 while the pass uses the default quality threshold. The counts agree
    // only if both select the same features from the same picture.
    ASSERT_EQ(recognition.GetSceneFeatureCount(), recognition.GetTrainingFeatureCount());
    const CValueArray<Vec2fPair>* matches = recognition.GetMatches();
    ASSERT_EQ(recognition.GetMatchCount(), recognition.GetSceneFeatureCount());
    const size_t descriptorBytes = sizeof(float) * CSIFTFeatureEntry::kDimension;
    int ownPoint = 0;
    for (int j = 0; j < matches->GetSize(); j++) {
        const Vec2fPair& match = (*matches)[j];
        const CFeatureEntry* sceneFeature = Feature(scene, j);
        EXPECT_EQ(match.p1.x, sceneFeature->point.x);
        EXPECT_EQ(match.p1.y, sceneFeature->point.y);
        bool found = false;
        // Point and descriptor must agree in the same training feature. Checking them separately
        // would also accept a match that carries the point of one feature and was found through
        // the descriptor of another.
        for (int k = 0; k < training->GetSize() && !found; k++) {
            const CFeatureEntry* candidate = Feature(training, k);
            found =
                candidate->point.x == match.p2.x && candidate->point.y == match.p2.y &&
                std::memcmp(candidate->descriptor, sceneFeature->descriptor, descriptorBytes) == 0;
        }
        EXPECT_TRUE(found) << "match " << j;
        if (match.p1.x == match.p2.x && match.p1.y == match.p2.y) ownPoint++;
    }
    // A feature whose descriptor occurs earlier in the training list may be matched to that
    // earlier point, so full agreement can't be demanded. The division rounds down: of 101 matches
    // at least 51 must lie on their own point.
    EXPECT_GT(ownPoint, matches->GetSize() / 2);
}

TEST(RecognitionTest, DisplaysShowCrossesAndLinesAcrossBothPanes) {
    PassImages images(320, 240, 320, 240);
    ToImage(TestPictures::Blocks(320, 240, 21), &images.training);
    ToImage(TestPictures::Blocks(320, 240, 21), &images.frame);
    CRecognition recognition;
    ASSERT_TRUE(recognition.Train(&images.training, &images.trainingGray, 0.01f));
    // A loose threshold and no RANSAC: plenty of wrong matches whose lines cross the panes.
    ASSERT_TRUE(recognition.RunPass(&images.frame, &images.training, &images.sceneGray,
                                    &images.sceneDisplay, &images.trainingDisplay,
                                    Parameters(70, 0.5f), false));
    // Without enough matches the comparison at the end could succeed with hardly a line drawn.
    ASSERT_GT(recognition.GetMatchCount(), 10);

    // The same drawing done by hand: the training pane sits 320 pixels right of the scene
    // pane, so a match (p1, p2) is the line p1 -> (p2.x + 320, p2.y) in the scene display and
    // (p1.x - 320, p1.y) -> p2 in the training display.
    CPixelImage sceneExpected(320, 240, ImageType::RGB24);
    CPixelImage trainingExpected(320, 240, ImageType::RGB24);
    ImageProcessor::ConvertImage(&images.frame, &sceneExpected, false, nullptr);
    ImageProcessor::ConvertImage(&images.training, &trainingExpected, false, nullptr);
    const CDynamicArray* training = recognition.GetTrainingFeatures();
    for (int i = 0; i < training->GetSize(); i++) {
        Drawing::DrawCross(&trainingExpected, Feature(training, i)->point, 5, 255, 0, 0);
    }
    CDynamicArray* scene = recognition.GetSceneFeatures();
    for (int i = 0; i < scene->GetSize(); i++) {
        Drawing::DrawCross(&sceneExpected, Feature(scene, i)->point, 5, 255, 0, 0);
    }
    const CValueArray<Vec2fPair>* matches = recognition.GetMatches();
    // Lines come after the crosses, because where a green line runs over a red cross the later
    // drawing decides the pixel, and the comparison is byte for byte.
    for (int i = 0; i < matches->GetSize(); i++) {
        const Vec2fPair& m = (*matches)[i];
        // For p1 = (100, 50) and p2 = (40, 80) the training pane gets the line from (-220, 50) to
        // (40, 80) and the scene pane the line from (360, 80) to (100, 50). One end of each line
        // usually lies outside its image, so this also exercises drawing across the border.
        Drawing::DrawLine(&trainingExpected, {m.p1.x - 320.0f, m.p1.y}, m.p2, 0, 255, 0, 1);
        Drawing::DrawLine(&sceneExpected, {m.p2.x + 320.0f, m.p2.y}, m.p1, 0, 255, 0, 1);
    }
    EXPECT_EQ(std::memcmp(sceneExpected.pixels, images.sceneDisplay.pixels, 320 * 240 * 3), 0);
    EXPECT_EQ(std::memcmp(trainingExpected.pixels, images.trainingDisplay.pixels, 320 * 240 * 3),
              0);
}

// The affine pose the sample generator used, training -> scene.
struct Pose {
    // Row 1 gives the scene x and row 2 the scene y; a13 and a23 are the shifts in pixels. The
    // values stay unset until the file has been read.
    double a11, a12, a13, a21, a22, a23;
};

TEST(RecognitionTest, KeptMatchesOnTheSamplesAgreeWithTheGeneratorsPose) {
    Pose pose;
    std::ifstream poseFile(std::string(HARRISSIFT_DATA_DIR) + "/scene_pose.txt");
    // The chain of reads ends in the state of the stream, so a missing file, or one with fewer
    // than six numbers, stops the test before the pose is used.
    ASSERT_TRUE(poseFile >> pose.a11 >> pose.a12 >> pose.a13 >> pose.a21 >> pose.a22 >> pose.a23);
    CPixelImage training;
    CPixelImage frame;
    ASSERT_TRUE(
        training.LoadFromFile((std::string(HARRISSIFT_DATA_DIR) + "/training_image.bmp").c_str()));
    ASSERT_TRUE(frame.LoadFromFile((std::string(HARRISSIFT_DATA_DIR) + "/scene_left.bmp").c_str()));
    // The sizes come from the files, so these images can be made only after both loads have
    // succeeded.
    CPixelImage trainingGray(training.width, training.height, ImageType::Gray8);
    CPixelImage sceneGray(frame.width, frame.height, ImageType::Gray8);
    CPixelImage sceneDisplay(frame.width, frame.height, ImageType::RGB24);
    CPixelImage trainingDisplay(frame.width, frame.height, ImageType::RGB24);

    CRecognition recognition;
    ASSERT_TRUE(recognition.Train(&training, &trainingGray, 0.01f));
    ASSERT_TRUE(recognition.RunPass(&frame, &training, &sceneGray, &sceneDisplay, &trainingDisplay,
                                    RecognitionParameters(), true));

    const CValueArray<Vec2fPair>* matches = recognition.GetMatches();
    // A lower bound is needed here, since the loop below would pass without checking anything if
    // no match were left.
    EXPECT_GE(matches->GetSize(), 20);
    EXPECT_LE(matches->GetSize(), recognition.GetMatchCountBeforeFiltering());
    for (int i = 0; i < matches->GetSize(); i++) {
        const Vec2fPair& m = (*matches)[i];
        // p2 is the training point and p1 the scene point, so the pose is applied to p2. With a11
        // = 1, a12 = 0 and a13 = 30, a training x of 10 is expected at scene x 40.
        const double x = pose.a11 * m.p2.x + pose.a12 * m.p2.y + pose.a13;
        const double y = pose.a21 * m.p2.x + pose.a22 * m.p2.y + pose.a23;
        // The limit is on the straight distance and is strict: an offset of (3, 4) pixels gives
        // exactly 5 and fails.
        EXPECT_LT(std::hypot(x - m.p1.x, y - m.p1.y), 5.0)
            << "match " << i << ": scene (" << m.p1.x << ", " << m.p1.y << "), training (" << m.p2.x
            << ", " << m.p2.y << ")";
    }
}

}  // namespace
