/*
 * Checks the JSON and text that MatchReport builds from result structs filled in by hand, and the
 * rule by which CRecognizer::ObjectFound accepts a match. Two helpers supply a successful scene
 * and training result, and tests alter single fields to reach other branches. JSON is parsed back
 * and checked by value, while the plain text is compared literally, so a change of spacing or
 * wording there fails too.
 */
#include "app/match/MatchReport.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Leaves found and the ransac time unset on purpose: tests rely on "found" being false and on the
// unset time being reported as null. Keep matchesKept equal to the number of keptMatches, since
// both end up in the report.
SceneResult ProcessedScene() {
    SceneResult scene;
    scene.number = 1;
    scene.file = "scene.png";
    scene.processed = true;
    scene.width = 320;
    scene.height = 240;
    scene.features = 400;
    scene.matchesBelowThreshold = 60;
    scene.matchesKept = 3;
    scene.hasTransformation = true;
    // Row by row, 3 x 3: index 1 is a12 (-0.1) and index 5 is a23 (-3.25). The last row 0 0 1
    // makes it affine.
    scene.trainingToScene = {0.9f, -0.1f, 12.5f, 0.1f, 0.9f, -3.25f, 0.0f, 0.0f, 1.0f};
    scene.meanReprojectionError = 0.5;
    // Each pair holds the scene point first and the training point second, so the first match has
    // scene x 10.5 and training x 1.
    scene.keptMatches = {{{10.5f, 20.0f}, {1.0f, 2.0f}},
                         {{30.0f, 40.0f}, {3.0f, 4.0f}},
                         {{0.1f, 0.2f}, {5.0f, 6.0f}}};
    scene.times.load = 1.25;
    scene.times.features = 20.0;
    scene.times.total = 21.25;
    return scene;
}

TrainingResult Trained() {
    TrainingResult training;
    training.file = "training.bmp";
    training.trained = true;
    training.width = 640;
    training.height = 480;
    training.features = 1234;
    training.loadMs = 2.0;
    training.trainingMs = 30.0;
    return training;
}

TEST(MatchReport, JsonHoldsEveryResultWithShortFloats) {
    MatchOptions options;
    // Only number, file and error are set, so this scene takes the failure branch of the report.
    SceneResult failed;
    failed.number = 2;
    failed.file = "missing.jpg";
    failed.error = "cannot read picture: No such file or directory";
    nlohmann::json json =
        nlohmann::json::parse(MatchReport::Json(options, Trained(), {ProcessedScene(), failed}));
    // dump() compares the printed digits, so a threshold written with float rounding noise would
    // fail. The literals here are the defaults of MatchOptions and must follow if those change.
    EXPECT_EQ(json["parameters"]["quality_threshold"].dump(), "0.01");
    EXPECT_EQ(json["parameters"]["matching_threshold"].dump(), "0.5");
    EXPECT_EQ(json["parameters"]["kd_tree_leaves"], 70);
    EXPECT_EQ(json["parameters"]["ransac"], true);
    EXPECT_EQ(json["parameters"]["training_quality_threshold"].dump(), "0.01");
    EXPECT_EQ(json["parameters"]["ransac_hypotheses"], 500);
    EXPECT_EQ(json["parameters"]["max_error_px"], 5.0);
    EXPECT_EQ(json["parameters"]["min_matches"], RecognitionParameters::kDefaultMinMatches);
    EXPECT_EQ(json["training"]["features"], 1234);
    EXPECT_EQ(json["training"]["times_ms"]["training"], 30.0);
    // ASSERT stops the test here, because the indexing below needs both scenes to exist.
    ASSERT_EQ(json["scenes"].size(), 2u);
    const nlohmann::json& scene = json["scenes"][0];
    EXPECT_EQ(scene["file"], "scene.png");
    EXPECT_EQ(scene["features"], 400);
    EXPECT_EQ(scene["matches_below_threshold"], 60);
    EXPECT_EQ(scene["matches_kept_by_ransac"], 3);
    // Widened to double, -0.1f would print as -0.10000000149011612; the report has to shorten it
    // to the digits a float needs.
    EXPECT_EQ(scene["affine_training_to_scene"]["a12"].dump(), "-0.1");
    EXPECT_EQ(scene["affine_training_to_scene"]["a23"], -3.25);
    EXPECT_EQ(scene["mean_reprojection_error_px"], 0.5);
    EXPECT_EQ(scene["found"], false);
    ASSERT_EQ(scene["matches"].size(), 3u);
    EXPECT_EQ(scene["matches"][0]["scene"]["x"], 10.5);
    EXPECT_EQ(scene["matches"][2]["scene"]["y"].dump(), "0.2");
    EXPECT_EQ(scene["matches"][2]["training"]["x"], 5.0);
    EXPECT_EQ(scene["times_ms"]["load"], 1.25);
    EXPECT_TRUE(scene["times_ms"]["ransac"].is_null());
    EXPECT_TRUE(scene["output"].is_null());
    EXPECT_EQ(json["scenes"][1]["error"], "cannot read picture: No such file or directory");
    // contains() tells an absent key from a null one: a failed scene has no feature count at all.
    EXPECT_FALSE(json["scenes"][1].contains("features"));
}

TEST(MatchReport, WithoutRansacOrTransformationFieldsAreNull) {
    MatchOptions options;
    options.recognition.ransac = false;
    SceneResult scene = ProcessedScene();
    // The matrix and error from the helper stay filled in, so the nulls below show that the report
    // goes by this flag and not by the values.
    scene.hasTransformation = false;
    nlohmann::json json = nlohmann::json::parse(MatchReport::Json(options, Trained(), {scene}));
    EXPECT_TRUE(json["scenes"][0]["matches_kept_by_ransac"].is_null());
    EXPECT_EQ(json["scenes"][0]["matches_kept"], 3);
    EXPECT_TRUE(json["scenes"][0]["affine_training_to_scene"].is_null());
    EXPECT_TRUE(json["scenes"][0]["mean_reprojection_error_px"].is_null());
    std::string text = MatchReport::SceneText(options, scene);
    EXPECT_NE(text.find("  matches kept by RANSAC:   off\n"), std::string::npos) << text;
    EXPECT_NE(text.find("none (fewer than 3 kept matches)"), std::string::npos) << text;
}

TEST(MatchReport, FileNamesThatAreNotUtf8StillGiveValidJson) {
    MatchOptions options;
    TrainingResult training = Trained();
    // 0xff and 0xfe can't occur in UTF-8, and the quote also needs escaping in JSON.
    training.file = "bad\xff\xfe name\".bmp";
    nlohmann::json json = nlohmann::json::parse(MatchReport::Json(options, training, {}));
    // EF BF BD is U+FFFD, the replacement character: one stands for each bad byte, and the rest of
    // the name survives.
    EXPECT_EQ(json["training"]["file"], "bad\xEF\xBF\xBD\xEF\xBF\xBD name\".bmp");
}

TEST(MatchReport, TextNamesEveryResult) {
    MatchOptions options;
    std::string text = MatchReport::SceneText(options, ProcessedScene());
    // Linear coefficients have six decimals and translations three. The unset ransac time is left
    // out of the last line, where JSON gives null.
    EXPECT_EQ(text,
              "\nscene 1 scene.png: 320 x 240\n"
              "  features:                 400\n"
              "  matches below threshold:  60\n"
              "  matches kept by RANSAC:   3\n"
              "  affine training -> scene: 0.900000 -0.100000 12.500 / 0.100000 0.900000 -3.250\n"
              "  mean reprojection error:  0.500 px\n"
              "  object found:             no\n"
              "  times (ms):               load 1.25, features 20.00, total 21.25\n");
    EXPECT_EQ(MatchReport::TrainingText(Trained()),
              "training training.bmp: 640 x 480, 1234 features (ms: load 2.00, training 30.00)\n");
}

struct VerdictCase {
    // Becomes the suffix of the test name, so it must be unique and made of characters GoogleTest
    // accepts there.
    const char* name;
    int minMatches;
    int kept;
    bool hasTransformation;
    double meanError;
    bool processed;
    bool plausiblePose;
    bool found;
};

class ObjectVerdict : public testing::TestWithParam<VerdictCase> {};

TEST_P(ObjectVerdict, FollowsTheRule) {
    const VerdictCase& c = GetParam();
    MatchOptions options;
    options.recognition.minMatches = c.minMatches;
    RecognitionResult result;
    result.processed = c.processed;
    // The verdict counts the entries of keptMatches; their coordinates don't matter here.
    result.keptMatches.resize(c.kept);
    result.hasTransformation = c.hasTransformation;
    result.meanReprojectionError = c.meanError;
    result.plausiblePose = c.plausiblePose;
    EXPECT_EQ(CRecognizer::ObjectFound(options.recognition, result), c.found);
    // The scene keeps its three matches even when found is set to true, so the "yes" cases show
    // that the report prints the stored verdict and doesn't work it out again.
    SceneResult scene = ProcessedScene();
    scene.found = c.found;
    EXPECT_NE(MatchReport::SceneText(options, scene)
                  .find(c.found ? "\n  object found:             yes\n"
                                : "\n  object found:             no\n"),
              std::string::npos);
}

// Both bounds are inclusive: 25 of 25 matches and an error of exactly 5.0 pass, while 24 matches
// or 5.0001 fail. Three matches fail even with a minimum of 1, because three point pairs fix the
// six affine unknowns exactly and their zero error proves nothing; a fourth gives a real check.
// The last two cases would pass but for a single flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectVerdict,
    testing::Values(VerdictCase{"EnoughMatchesSmallError", 25, 25, true, 0.7, true, true, true},
                    VerdictCase{"OneMatchTooFew", 25, 24, true, 0.7, true, true, false},
                    VerdictCase{"ErrorAtTheBound", 25, 100, true, 5.0, true, true, true},
                    VerdictCase{"ErrorAboveTheBound", 25, 100, true, 5.0001, true, true, false},
                    VerdictCase{"NoTransformation", 4, 100, false, 0.0, true, true, false},
                    VerdictCase{"ThreeExactMatchesNeverEnough", 1, 3, true, 0.0, true, true, false},
                    VerdictCase{"FourMatchesOverDetermined", 4, 4, true, 0.1, true, true, true},
                    VerdictCase{"NotProcessed", 4, 100, true, 0.1, false, true, false},
                    // A mirror image, a collapsed or a crossing outline: never the object.
                    VerdictCase{"ImplausiblePose", 4, 100, true, 0.1, true, false, false}),
    [](const testing::TestParamInfo<VerdictCase>& param) { return param.param.name; });

}  // namespace
