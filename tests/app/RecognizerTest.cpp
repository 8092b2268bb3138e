// The recognizer: the demo's pass on the bundled samples bit for bit, its own working images
// over scenes of changing size, the parameter rules, and training failures.

#include "app/Recognition.h"
#include "app/Recognizer.h"
#include "diagnostics/Diagnostics.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"
#include "numerics/Random.h"
#include "numerics/ValueArray.h"
#include "tests/app/TestPictures.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Returns a temporary string. Callers take c_str() inside the call that uses it, which keeps the
// pointer valid until that call returns; storing the pointer for later would leave it dangling.
std::string DataPath(const char* name) { return std::string(HARRISSIFT_DATA_DIR) + "/" + name; }

// Images without pixels never count as equal, not even to each other, so a display that was not
// drawn can't pass as a correct one. The size is computed as size_t to keep the product out of int
// range trouble.
bool SameBytes(const CPixelImage& a, const CPixelImage& b) {
    return a.width == b.width && a.height == b.height && a.type == b.type && a.pixels != nullptr &&
           b.pixels != nullptr &&
           std::memcmp(a.pixels, b.pixels,
                       static_cast<size_t>(a.width) * a.height * a.bytesPerPixel) == 0;
}

// Compares the bits and not the values: 0.0 and -0.0 count as different, and the order of the
// matches has to agree as well.
bool SameMatches(const std::vector<Vec2fPair>& a, const std::vector<Vec2fPair>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (std::memcmp(&a[i], &b[i], sizeof(Vec2fPair)) != 0) return false;
    }
    return true;
}

// Collects the diagnostics lines printed while it lives.
class CapturedLines {
public:
    // SetFunction hands back the function it replaces, which is kept for the destructor. The text
    // buffer is shared by all objects of this class, so a second object created while one is alive
    // would empty the text of the first.
    CapturedLines() : previous(Diagnostics::SetFunction(&Receive)) { Lines().clear(); }
    // Puts the earlier receiver back, so the end of the object's scope is also the end of the
    // capture.
    ~CapturedLines() { Diagnostics::SetFunction(previous); }
    // Gives the text gathered since construction and doesn't clear it. A second call returns the
    // earlier lines again, followed by the new ones.
    std::string Text() const { return Lines(); }

private:
    // The receiver is a plain function without an object, so the text has to live in static
    // storage. Keeping it inside a function creates it on first use.
    static std::string& Lines() {
        static std::string lines;
        return lines;
    }
    static void Receive(const char* text) { Lines() += text; }
    DiagnosticsFunction previous;
};

struct Samples {
    // A constructor can't use the ASSERT macros, which return from the function, so the outcome is
    // kept in loaded and each test asserts it first. If the training picture fails to load, the
    // scene is not tried.
    Samples() {
        loaded = training.LoadFromFile(DataPath("training_image.bmp").c_str()) &&
                 scene.LoadFromFile(DataPath("scene_left.bmp").c_str());
    }
    CPixelImage training;
    CPixelImage scene;
    bool loaded = false;
};

// The whole pass run as the demo runs it, with the same sizes of images as the recognizer.
struct DemoPass {
    // The training display takes the size of the training picture here, as the recognizer's does;
    // otherwise the comparison of the displays would fail on the size alone.
    DemoPass(const CPixelImage& training, const CPixelImage& scene,
             const RecognitionParameters& parameters)
        : trainingGray(training.width, training.height, ImageType::Gray8),
          sceneGray(scene.width, scene.height, ImageType::Gray8),
          sceneDisplay(scene.width, scene.height, ImageType::RGB24),
          trainingDisplay(training.width, training.height, ImageType::RGB24) {
        trained = recognition.Train(&training, &trainingGray, parameters.trainingQualityThreshold);
        // RANSAC draws random numbers, so the sequence is restarted right before the pass. The
        // tests do the same before Recognize, and both sides then draw the same samples whatever
        // was drawn earlier. Restarting before Train instead would let draws made during training
        // shift the sequence.
        Random::Restart();
        // Without training the pass is not run and passed stays false, so a test needs to look at
        // passed alone.
        passed = trained && recognition.RunPass(&scene, &training, &sceneGray, &sceneDisplay,
                                                &trainingDisplay, parameters, parameters.ransac);
        // After a failed pass the recognition may have no match array, so the loop below must not
        // be reached.
        if (!passed) return;
        const CValueArray<Vec2fPair>* kept = recognition.GetMatches();
        // Copied into a vector to have the same form as the recognizer's keptMatches.
        for (int i = 0; i < kept->GetSize(); i++) matches.push_back((*kept)[i]);
    }
    CRecognition recognition;
    CPixelImage trainingGray;
    CPixelImage sceneGray;
    CPixelImage sceneDisplay;
    CPixelImage trainingDisplay;
    std::vector<Vec2fPair> matches;
    bool trained = false;
    bool passed = false;
};

struct PassCase {
    const char* name;
    bool ransac;
    // Bounds the kd-tree search; 0 makes it exact, as in the ExactSearch case.
    int kdTreeLeaves;
    bool found;  // without RANSAC the wrong matches spoil the fit
};

class RecognizerOnSamples : public testing::TestWithParam<PassCase> {};

TEST_P(RecognizerOnSamples, GivesTheDemosPassBitForBit) {
    Samples samples;
    ASSERT_TRUE(samples.loaded);
    RecognitionParameters parameters;
    parameters.ransac = GetParam().ransac;
    parameters.kdTreeLeaves = GetParam().kdTreeLeaves;
    DemoPass demo(samples.training, samples.scene, parameters);
    ASSERT_TRUE(demo.passed);

    // The constructor also trains, so the outcome can be asked for immediately. It gets the same
    // parameters as the demo pass, including the training quality threshold.
    CRecognizer recognizer(samples.training, parameters);
    ASSERT_TRUE(recognizer.IsTrained());
    EXPECT_EQ(recognizer.GetTrainingOutcome(), TrainingOutcome::Trained);
    EXPECT_GE(recognizer.GetTrainingMilliseconds(), 0.0);
    // Needed although the demo pass restarted the sequence too, because that pass has used up
    // numbers since.
    Random::Restart();
    const RecognitionResult result = recognizer.Recognize(samples.scene);
    ASSERT_TRUE(result.processed);
    EXPECT_EQ(result.width, samples.scene.width);
    EXPECT_EQ(result.height, samples.scene.height);
    EXPECT_EQ(result.trainingFeatures, demo.recognition.GetTrainingFeatureCount());
    EXPECT_EQ(result.sceneFeatures, demo.recognition.GetSceneFeatureCount());
    EXPECT_EQ(result.matchesBelowThreshold, demo.recognition.GetMatchCountBeforeFiltering());
    EXPECT_TRUE(SameMatches(result.keptMatches, demo.matches));
    EXPECT_TRUE(SameBytes(recognizer.GetSceneDisplay(), demo.sceneDisplay));
    EXPECT_TRUE(SameBytes(recognizer.GetTrainingDisplay(), demo.trainingDisplay));

    // The bundled scene shows the object: with RANSAC the fit maps the training picture into
    // it closely.
    EXPECT_TRUE(result.hasTransformation);
    // Both sides are bools: the error must be below the limit exactly in the cases that expect the
    // object. Without RANSAC a transformation is still fitted, but over wrong matches as well,
    // which pushes the mean error to the limit or beyond.
    EXPECT_EQ(result.meanReprojectionError < parameters.ransacMaxErrorPixels, GetParam().found);
    // The result has to agree with the public rule applied to the finished result, so a caller can
    // repeat the decision with ObjectFound.
    EXPECT_EQ(result.found, CRecognizer::ObjectFound(parameters, result));
    EXPECT_EQ(result.found, GetParam().found);
    // The last row of an affine map is fixed and not estimated, which is why these values are
    // compared exactly.
    EXPECT_EQ(result.trainingToScene.r7, 0.0f);
    EXPECT_EQ(result.trainingToScene.r9, 1.0f);

    const RecognitionTimes& times = result.times;
    for (double stage : {times.conversion, times.features, times.matching, times.collect,
                         times.lines, times.fit}) {
        EXPECT_GE(stage, 0.0);
    }
    // A negative time marks a stage that did not run, so the RANSAC time is at least 0 exactly
    // when RANSAC was switched on. The other stages run in every case here.
    EXPECT_EQ(times.ransac >= 0.0, parameters.ransac);
    if (!parameters.ransac) {
        EXPECT_EQ(static_cast<int>(result.keptMatches.size()), result.matchesBelowThreshold);
    }
}

// The first two cases differ just in RANSAC and the first and third just in the search, so a
// failure in one of them points to the part that changed.
INSTANTIATE_TEST_SUITE_P(Cases, RecognizerOnSamples,
                         testing::Values(PassCase{"Ransac", true, 70, true},
                                         PassCase{"NoRansac", false, 70, false},
                                         PassCase{"ExactSearch", true, 0, true}),
                         [](const testing::TestParamInfo<PassCase>& param) {
                             return param.param.name;
                         });

TEST(Recognizer, ScenesOfChangingSizeGiveTheSameResultsAgain) {
    Samples samples;
    ASSERT_TRUE(samples.loaded);
    // The left half of the scene as a picture of its own.
    const int halfWidth = samples.scene.width / 2;
    CPixelImage half(halfWidth, samples.scene.height, samples.scene.type);
    // The rows have different lengths in the two pictures, so one single copy would shear the
    // image. For a 640 pixel wide RGB scene, row 2 starts at byte 3840 of the scene and at byte
    // 1920 of the half. An odd width loses its last column.
    for (int y = 0; y < half.height; y++) {
        std::memcpy(half.pixels + static_cast<size_t>(y) * halfWidth * half.bytesPerPixel,
                    samples.scene.pixels +
                        static_cast<size_t>(y) * samples.scene.width * half.bytesPerPixel,
                    static_cast<size_t>(halfWidth) * half.bytesPerPixel);
    }
    CRecognizer recognizer(samples.training, RecognitionParameters());
    ASSERT_TRUE(recognizer.IsTrained());
    Random::Restart();
    const RecognitionResult whole = recognizer.Recognize(samples.scene);
    Random::Restart();
    const RecognitionResult left = recognizer.Recognize(half);
    ASSERT_TRUE(left.processed);
    EXPECT_EQ(left.width, halfWidth);
    // The display follows the scene of the latest call, here from the full width down to half of
    // it.
    EXPECT_EQ(recognizer.GetSceneDisplay().width, halfWidth);
    // A fresh demo pass on the half picture is the reference. It has never seen the larger scene,
    // so anything left over from that one in the recognizer would show as a difference.
    DemoPass demoHalf(samples.training, half, RecognitionParameters());
    EXPECT_TRUE(SameMatches(left.keptMatches, demoHalf.matches));
    EXPECT_TRUE(SameBytes(recognizer.GetSceneDisplay(), demoHalf.sceneDisplay));

    // Returning to the larger scene covers growth after shrinking. The restart is needed again,
    // since the demo pass above has drawn from the same generator.
    Random::Restart();
    const RecognitionResult again = recognizer.Recognize(samples.scene);
    EXPECT_EQ(again.sceneFeatures, whole.sceneFeatures);
    EXPECT_TRUE(SameMatches(again.keptMatches, whole.keptMatches));
    EXPECT_EQ(std::memcmp(&again.trainingToScene, &whole.trainingToScene, sizeof(Mat3f)), 0);
    EXPECT_EQ(again.meanReprojectionError, whole.meanReprojectionError);
}

TEST(Recognizer, TheTrainingPictureIsItsOwnCopy) {
    Samples samples;
    ASSERT_TRUE(samples.loaded);
    auto training = std::make_unique<CPixelImage>(samples.training.width, samples.training.height,
                                                  samples.training.type);
    std::memcpy(training->pixels, samples.training.pixels,
                static_cast<size_t>(training->width) * training->height * training->bytesPerPixel);
    CRecognizer recognizer(*training, RecognitionParameters());
    // Destroys the caller's picture before the first pass. The training display is drawn later
    // from the picture, so the recognizer must hold its own copy by now.
    training.reset();
    Random::Restart();
    const RecognitionResult result = recognizer.Recognize(samples.scene);
    DemoPass demo(samples.training, samples.scene, RecognitionParameters());
    EXPECT_TRUE(SameMatches(result.keptMatches, demo.matches));
    EXPECT_TRUE(SameBytes(recognizer.GetTrainingDisplay(), demo.trainingDisplay));
}

// An owned copy of picture, as a program hands a picture it has read to the recognizer.
std::unique_ptr<CPixelImage> OwnedCopy(const CPixelImage& picture, ImageType type) {
    // The copy has the size of the picture but may have another type, which is how the gray scenes
    // are made from the coloured sample.
    auto copy = std::make_unique<CPixelImage>(picture.width, picture.height, type);
    ImageProcessor::ConvertImage(&picture, copy.get(), true, nullptr);
    return copy;
}

// A recognizer that takes its pictures over, and one that draws no displays, give the results
// of the copying one bit for bit, on colour and gray scenes, in the demo's pass and in the
// extended one; the displays drawn are the same too, and without displays there are none.
TEST(Recognizer, TakingPicturesOverOrDrawingNoDisplaysKeepsTheResults) {
    Samples samples;
    ASSERT_TRUE(samples.loaded);
    RecognitionParameters extended;
    extended.ratio = 0.8f;
    extended.model = PoseModel::Homography;
    // Starts from extended and so inherits its ratio and homography model; the line has to stay
    // below the two assignments above.
    RecognitionParameters guided = extended;
    guided.guidedMatching = true;
    struct Case {
        const char* name;
        RecognitionParameters parameters;
        ImageType sceneType;
        // Applies to the owning recognizer. The copying one is built without this argument and
        // draws its displays in each case, which gives the drawn cases something to compare with.
        RecognizerDisplays displays;
    };
    const Case cases[] = {
        {"colour, drawn", RecognitionParameters(), ImageType::RGB24, RecognizerDisplays::Drawn},
        {"colour, none", RecognitionParameters(), ImageType::RGB24, RecognizerDisplays::None},
        {"gray, drawn", RecognitionParameters(), ImageType::Gray8, RecognizerDisplays::Drawn},
        {"gray, none", RecognitionParameters(), ImageType::Gray8, RecognizerDisplays::None},
        {"extended, drawn", extended, ImageType::RGB24, RecognizerDisplays::Drawn},
        {"extended, none", extended, ImageType::Gray8, RecognizerDisplays::None},
        {"guided, drawn", guided, ImageType::RGB24, RecognizerDisplays::Drawn},
    };
    for (const Case& c : cases) {
        // Converted once per case and used for both recognizers, so a difference in the results
        // can't come from the conversion to gray.
        const std::unique_ptr<CPixelImage> scene = OwnedCopy(samples.scene, c.sceneType);
        CRecognizer copying(samples.training, c.parameters);
        Random::Restart();
        const RecognitionResult expected = copying.Recognize(*scene);
        ASSERT_TRUE(expected.processed) << c.name;

        // Passing a unique_ptr hands the picture over, whereas the constructor used above takes a
        // reference and leaves the sample with the caller.
        CRecognizer owning(OwnedCopy(samples.training, samples.training.type), c.parameters,
                           c.displays);
        ASSERT_TRUE(owning.IsTrained()) << c.name;
        EXPECT_EQ(owning.GetTrainingFeatureCount(), copying.GetTrainingFeatureCount()) << c.name;
        // Twice: the working images of the first pass are used again by the second.
        for (int pass = 0; pass < 2; pass++) {
            Random::Restart();
            // Each pass gives its picture away, so a new copy is made every time. The scene itself
            // stays with the test for the second round and for the last call below.
            const RecognitionResult result = owning.Recognize(OwnedCopy(*scene, c.sceneType));
            ASSERT_TRUE(result.processed) << c.name;
            EXPECT_EQ(result.sceneFeatures, expected.sceneFeatures) << c.name;
            EXPECT_EQ(result.matchesBelowThreshold, expected.matchesBelowThreshold) << c.name;
            EXPECT_TRUE(SameMatches(result.keptMatches, expected.keptMatches)) << c.name;
            EXPECT_EQ(
                std::memcmp(&result.trainingToScene, &expected.trainingToScene, sizeof(Mat3f)), 0)
                << c.name;
            // The matrix is compared whether or not this flag is set, so in the affine cases too
            // the unused homography has to hold the same bytes in both results.
            EXPECT_EQ(result.hasHomography, expected.hasHomography) << c.name;
            EXPECT_EQ(std::memcmp(&result.homography, &expected.homography, sizeof(Mat3f)), 0)
                << c.name;
            EXPECT_EQ(result.meanReprojectionError, expected.meanReprojectionError) << c.name;
            // The outline is an array member, so sizeof covers all of its corners and not the size
            // of a pointer.
            EXPECT_EQ(std::memcmp(result.outline, expected.outline, sizeof(result.outline)), 0)
                << c.name;
            EXPECT_EQ(result.found, expected.found) << c.name;
            if (c.displays == RecognizerDisplays::Drawn) {
                EXPECT_TRUE(SameBytes(owning.GetSceneDisplay(), copying.GetSceneDisplay()))
                    << c.name;
                EXPECT_TRUE(SameBytes(owning.GetTrainingDisplay(), copying.GetTrainingDisplay()))
                    << c.name;
            } else {
                // Without displays the getters still return an image, but one whose pixels pointer
                // is null. Code that reads a display has to check this first.
                EXPECT_EQ(owning.GetSceneDisplay().pixels, nullptr) << c.name;
                EXPECT_EQ(owning.GetTrainingDisplay().pixels, nullptr) << c.name;
            }
        }
        // The copying recognizer on the same scene as a picture it does not own.
        Random::Restart();
        // This time the scene is passed by reference to the recognizer that was given owned
        // pictures before. One object can take both forms in turn, and the earlier passes must not
        // affect the result.
        const RecognitionResult borrowed = owning.Recognize(*scene);
        EXPECT_TRUE(SameMatches(borrowed.keptMatches, expected.keptMatches)) << c.name;
    }
}

TEST(Recognizer, WithoutTrainingNothingIsRecognized) {
    const TestPictures::RgbPicture uniform = TestPictures::Uniform(64, 48, 90, 90, 90);
    CPixelImage picture(64, 48, ImageType::RGB24);
    std::memcpy(picture.pixels, uniform.rgb.data(), uniform.rgb.size());
    // Has to come before the recognizer, because the constructor trains and prints the error.
    CapturedLines lines;
    CRecognizer recognizer(picture, RecognitionParameters());
    EXPECT_FALSE(recognizer.IsTrained());
    EXPECT_EQ(recognizer.GetTrainingOutcome(), TrainingOutcome::NoFeatures);
    EXPECT_EQ(lines.Text(), "error: training image does not contain any features\n");
    const RecognitionResult result = recognizer.Recognize(picture);
    EXPECT_FALSE(result.processed);
    EXPECT_FALSE(result.found);
    // The stage did not complete, so its time keeps the negative mark and is not reported as 0.
    EXPECT_LT(result.times.matching, 0.0);
    // The text keeps growing over both steps: the line from the constructor is still there,
    // followed by the one from Recognize.
    EXPECT_EQ(lines.Text(),
              "error: training image does not contain any features\n"
              "error: classifation failed\n");
}

TEST(Recognizer, ASceneWithoutPixelsIsRefused) {
    Samples samples;
    ASSERT_TRUE(samples.loaded);
    CRecognizer recognizer(samples.training, RecognitionParameters());
    // Created after the training, so the text below can come from Recognize alone.
    CapturedLines lines;
    // A default image has no pixels. The recognizer is trained, so the refusal is due to the
    // scene, and the message says so instead of reporting a failed classification.
    const RecognitionResult result = recognizer.Recognize(CPixelImage());
    EXPECT_FALSE(result.processed);
    EXPECT_EQ(lines.Text(), "error: scene picture has no pixels for CRecognizer::Recognize\n");
}

struct RuleCase {
    const char* name;
    RecognitionParameter parameter;
    // A double for every parameter, so that the table can also hold infinity and fractions, which
    // an int field could not carry.
    double value;
    const char* rule;  // null: acceptable
};

class ParameterRules : public testing::TestWithParam<RuleCase> {};

// Sets the field of parameter to value (narrowed to the field's type).
void SetField(RecognitionParameters* parameters, RecognitionParameter parameter, double value) {
    // The value must be within the range of the field: converting a double beyond the int range is
    // undefined in C++. The table below stays within it, and 3e9 is given to Problem directly in a
    // later test.
    switch (parameter) {
        case RecognitionParameter::QualityThreshold:
            parameters->qualityThreshold = static_cast<float>(value);
            break;
        case RecognitionParameter::TrainingQualityThreshold:
            parameters->trainingQualityThreshold = static_cast<float>(value);
            break;
        case RecognitionParameter::MatchingThreshold:
            parameters->matchingThreshold = static_cast<float>(value);
            break;
        case RecognitionParameter::KdTreeLeaves:
            parameters->kdTreeLeaves = static_cast<int>(value);
            break;
        case RecognitionParameter::RansacIterations:
            parameters->ransacIterations = static_cast<int>(value);
            break;
        case RecognitionParameter::RansacMaxErrorPixels:
            parameters->ransacMaxErrorPixels = static_cast<float>(value);
            break;
        case RecognitionParameter::MinMatches:
            parameters->minMatches = static_cast<int>(value);
            break;
        case RecognitionParameter::Ratio:
            parameters->ratio = static_cast<float>(value);
            break;
        case RecognitionParameter::Model:
            // Goes through int to reach the enumeration. The value 2 names no known model, which
            // lets the rule for unknown models be tested on a whole parameter set.
            parameters->model = static_cast<PoseModel>(static_cast<int>(value));
            break;
        case RecognitionParameter::AdaptiveRansac:
            parameters->adaptiveRansac = value != 0.0;
            break;
        case RecognitionParameter::TrainingViews:
            parameters->trainingViews = value != 0.0;
            break;
        case RecognitionParameter::GuidedMatching:
            parameters->guidedMatching = value != 0.0;
            break;
    }
}

TEST_P(ParameterRules, AreCheckedInOnePlace) {
    const RuleCase& c = GetParam();
    // The single-value check returns null for an acceptable value and otherwise the text of the
    // rule. RatioAboveOne, for example, passes 1.01 and expects the text about lying above 0 and
    // at most 1.
    const char* rule = RecognitionChecks::Problem(c.parameter, c.value);
    if (c.rule == nullptr) {
        // The streamed text is evaluated just when the check fails, and then the pointer is not
        // null.
        EXPECT_EQ(rule, nullptr) << rule;
    } else {
        ASSERT_NE(rule, nullptr);
        EXPECT_STREQ(rule, c.rule);
    }
    // One field is changed and the rest keep their defaults, which satisfy the rules. A refusal by
    // Check can therefore come from this field alone, and both checks must give the same wording.
    RecognitionParameters parameters;
    SetField(&parameters, c.parameter, c.value);
    RecognitionParameter failed = RecognitionParameter::MinMatches;
    const char* checked = nullptr;
    EXPECT_EQ(RecognitionChecks::Check(parameters, &failed, &checked), c.rule == nullptr);
    if (c.rule != nullptr && checked != nullptr) {
        EXPECT_EQ(failed, c.parameter);
        EXPECT_STREQ(checked, c.rule);
    }
}

// Infinity is above every lower bound, so it tests the demand for a finite number separately from
// the sign.
const double kInfinity = std::numeric_limits<double>::infinity();

// The values sit on and next to the limits: 0 and 1 are allowed for the quality while 1.5 is not,
// and 4 matches are enough while 3 are not. A ratio of 0 is accepted as "no ratio test", though
// other values must lie above 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterRules,
    testing::Values(
        RuleCase{"QualityZero", RecognitionParameter::QualityThreshold, 0.0, nullptr},
        RuleCase{"QualityOne", RecognitionParameter::QualityThreshold, 1.0, nullptr},
        RuleCase{"QualityAboveOne", RecognitionParameter::QualityThreshold, 1.5,
                 "must lie between 0 and 1"},
        RuleCase{"TrainingQualityNegative", RecognitionParameter::TrainingQualityThreshold, -0.1,
                 "must lie between 0 and 1"},
        RuleCase{"MatchingLarge", RecognitionParameter::MatchingThreshold, 1e30, nullptr},
        RuleCase{"MatchingInfinite", RecognitionParameter::MatchingThreshold, kInfinity,
                 "must be a finite number of at least 0"},
        RuleCase{"MatchingNegative", RecognitionParameter::MatchingThreshold, -1.0,
                 "must be a finite number of at least 0"},
        RuleCase{"LeavesZero", RecognitionParameter::KdTreeLeaves, 0.0, nullptr},
        RuleCase{"LeavesNegative", RecognitionParameter::KdTreeLeaves, -1.0, "must be at least 0"},
        RuleCase{"HypothesesZero", RecognitionParameter::RansacIterations, 0.0,
                 "must be at least 1"},
        RuleCase{"MaxErrorZero", RecognitionParameter::RansacMaxErrorPixels, 0.0,
                 "must be a finite number above 0"},
        RuleCase{"MinMatchesFour", RecognitionParameter::MinMatches, 4.0, nullptr},
        RuleCase{"MinMatchesThree", RecognitionParameter::MinMatches, 3.0, "must be at least 4"},
        RuleCase{"RatioOff", RecognitionParameter::Ratio, 0.0, nullptr},
        RuleCase{"RatioOne", RecognitionParameter::Ratio, 1.0, nullptr},
        RuleCase{"RatioAboveOne", RecognitionParameter::Ratio, 1.01,
                 "must lie above 0 and at most 1, or be 0 for no ratio test"},
        RuleCase{"RatioNegative", RecognitionParameter::Ratio, -0.5,
                 "must lie above 0 and at most 1, or be 0 for no ratio test"},
        RuleCase{"ModelHomography", RecognitionParameter::Model, 1.0, nullptr},
        RuleCase{"ModelUnknown", RecognitionParameter::Model, 2.0, "must be affine or homography"},
        RuleCase{"GuidedOn", RecognitionParameter::GuidedMatching, 1.0, nullptr}),
    [](const testing::TestParamInfo<RuleCase>& param) { return param.param.name; });

TEST(Recognizer, BeyondTheFloatRangeOrBetweenIntegersIsRefused) {
    // The largest float is about 3.4e38, so 1e39 is refused although it is finite as a double. The
    // 1e30 in the table above still fits.
    EXPECT_NE(RecognitionChecks::Problem(RecognitionParameter::MatchingThreshold, 1e39), nullptr);
    // 2.5 would lose its fraction in an int field, and 3e9 exceeds the largest 32-bit int,
    // 2147483647. Both are refused before a conversion could change them.
    EXPECT_NE(RecognitionChecks::Problem(RecognitionParameter::KdTreeLeaves, 2.5), nullptr);
    EXPECT_NE(RecognitionChecks::Problem(RecognitionParameter::KdTreeLeaves, 3e9), nullptr);
    // The defaults satisfy the rules, and a caller who needs just the yes or no may pass null for
    // both outputs.
    EXPECT_TRUE(RecognitionChecks::Check(RecognitionParameters(), nullptr, nullptr));
}

TEST(Recognizer, InvalidParametersAreNotTaken) {
    Samples samples;
    ASSERT_TRUE(samples.loaded);
    RecognitionParameters invalid;
    invalid.ransacIterations = 0;
    {
        // The inner scope ends this capture before the second one starts, so the two expected
        // texts stay separate.
        CapturedLines lines;
        CRecognizer refused(samples.training, invalid);
        EXPECT_EQ(refused.GetTrainingOutcome(), TrainingOutcome::InvalidParameters);
        // The message names the field, the rule and the function that was called, so the same bad
        // value gives a different ending here than in SetParameters.
        EXPECT_EQ(lines.Text(),
                  "error: ransacIterations must be at least 1 for CRecognizer::CRecognizer\n");
    }
    CRecognizer recognizer(samples.training, RecognitionParameters());
    CapturedLines lines;
    EXPECT_FALSE(recognizer.SetParameters(invalid));
    // A refused set is not taken over in part: the previous iteration count, the default 500, is
    // still in force.
    EXPECT_EQ(recognizer.GetParameters().ransacIterations, 500);
    EXPECT_EQ(lines.Text(),
              "error: ransacIterations must be at least 1 for CRecognizer::SetParameters\n");
    RecognitionParameters loose;
    loose.ransac = false;
    // A valid set is accepted after a refused one, and the next Recognize uses it without a new
    // training.
    EXPECT_TRUE(recognizer.SetParameters(loose));
    const RecognitionResult result = recognizer.Recognize(samples.scene);
    EXPECT_LT(result.times.ransac, 0.0);
    // With RANSAC off no match is filtered out, so the kept ones are exactly those below the
    // threshold.
    EXPECT_EQ(static_cast<int>(result.keptMatches.size()), result.matchesBelowThreshold);
}

}  // namespace
