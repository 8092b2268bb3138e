// The harrissift-match program run as a user runs it, on the bundled samples and on pictures
// made from them.

#include "app/Recognition.h"
#include "app/RecognitionParameters.h"
#include "app/match/SideBySide.h"
#include "numerics/Random.h"
#include "picture/PictureFiles.h"
#include "tests/match/MatchTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using MatchTestSupport::ProgramRun;
using nlohmann::json;

const std::string kProgram = HARRISSIFT_MATCH_PROGRAM;
const std::string kData = HARRISSIFT_DATA_DIR;
const std::string kTraining = kData + "/training_image.bmp";
const std::string kScene = kData + "/scene_left.bmp";

// Bounds of the checks against the pose the sample generator used.
constexpr double kPoseTolerancePixels = 3.0;
constexpr double kMatchTolerancePixels = 5.0;
constexpr int kMinimumKeptMatches = 20;

struct Affine {
    double a11, a12, a13, a21, a22, a23;
    void Map(double x, double y, double* mappedX, double* mappedY) const {
        *mappedX = a11 * x + a12 * y + a13;
        *mappedY = a21 * x + a22 * y + a23;
    }
};

Affine SamplePose() {
    std::ifstream file(kData + "/scene_pose.txt");
    Affine pose{};
    file >> pose.a11 >> pose.a12 >> pose.a13 >> pose.a21 >> pose.a22 >> pose.a23;
    EXPECT_TRUE(static_cast<bool>(file)) << "cannot read scene_pose.txt";
    return pose;
}

Affine FromJson(const json& affine) {
    return {affine["a11"].get<double>(), affine["a12"].get<double>(), affine["a13"].get<double>(),
            affine["a21"].get<double>(), affine["a22"].get<double>(), affine["a23"].get<double>()};
}

// Largest distance between the true pose and a fitted one over the corners of the training
// picture's poster (pixels 50..589 x 40..439), where the matches lie. The fitted pose may
// start from a picture cut out of the training picture at (offsetX, offsetY).
double PoseDifference(const Affine& truth, const Affine& fitted, double offsetX = 0.0,
                      double offsetY = 0.0) {
    const double corners[4][2] = {{50, 40}, {589, 40}, {50, 439}, {589, 439}};
    double largest = 0.0;
    for (const auto& corner : corners) {
        double tx, ty, fx, fy;
        truth.Map(corner[0], corner[1], &tx, &ty);
        fitted.Map(corner[0] - offsetX, corner[1] - offsetY, &fx, &fy);
        largest = std::max(largest, std::hypot(tx - fx, ty - fy));
    }
    return largest;
}

// The rest of the line of text that starts with prefix, or "?" when there is none.
std::string LineAfter(const std::string& text, const std::string& prefix) {
    size_t start = text.find(prefix);
    if (start == std::string::npos) return "?";
    start += prefix.size();
    return text.substr(start, text.find('\n', start) - start);
}

bool OnlyOf(const std::string& text, const std::string& characters) {
    return !text.empty() && text.find_first_not_of(characters) == std::string::npos;
}

int LineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A new folder; false when it cannot be made.
bool MakeFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::create_directory(path, error);
}

class MatchProgram : public testing::Test {
protected:
    void SetUp() override { folder = MatchTestSupport::MakeTemporaryFolder(); }

    ProgramRun RunMatch(const std::vector<std::string>& arguments) {
        return MatchTestSupport::Run(kProgram, arguments, folder);
    }

    // Runs with --json and returns the parsed document; the run must succeed.
    json RunJson(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "--json");
        ProgramRun run = RunMatch(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return json::parse(run.out);
    }

    // Copies a sample picture into folder in another format.
    std::string Convert(const std::string& source, const std::string& name) {
        CPixelImage picture;
        std::string reason;
        EXPECT_TRUE(PictureFiles::LoadPicture(source.c_str(), &picture, &reason)) << reason;
        std::string path = folder + "/" + name;
        EXPECT_TRUE(PictureFiles::SavePicture(path.c_str(), &picture, &reason)) << reason;
        return path;
    }

    std::string JpegOf(const std::string& source, const std::string& name, int quality) {
        CPixelImage picture;
        std::string reason;
        EXPECT_TRUE(PictureFiles::LoadPicture(source.c_str(), &picture, &reason)) << reason;
        std::string path = folder + "/" + name;
        EXPECT_TRUE(MatchTestSupport::WriteJpeg(path, picture, quality));
        return path;
    }

    std::string folder;
};

// The recognised pose agrees with the generator's, and so does every kept match.
void ExpectSamplePose(const json& scene, double offsetX = 0.0, double offsetY = 0.0) {
    ASSERT_FALSE(scene["affine_training_to_scene"].is_null()) << scene.dump();
    Affine truth = SamplePose();
    EXPECT_LT(PoseDifference(truth, FromJson(scene["affine_training_to_scene"]), offsetX, offsetY),
              kPoseTolerancePixels)
        << scene["affine_training_to_scene"].dump();
    EXPECT_GE(scene["matches_kept"].get<int>(), kMinimumKeptMatches);
    EXPECT_LT(scene["mean_reprojection_error_px"].get<double>(), kMatchTolerancePixels);
    for (const json& match : scene["matches"]) {
        double x, y;
        truth.Map(match["training"]["x"].get<double>() + offsetX,
                  match["training"]["y"].get<double>() + offsetY, &x, &y);
        EXPECT_LT(std::hypot(x - match["scene"]["x"].get<double>(),
                             y - match["scene"]["y"].get<double>()),
                  kMatchTolerancePixels)
            << match.dump();
    }
}

TEST_F(MatchProgram, RecognisesTheSamplePose) {
    json result = RunJson({kTraining, kScene});
    EXPECT_EQ(result["parameters"]["quality_threshold"], 0.01);
    EXPECT_EQ(result["parameters"]["matching_threshold"], 0.5);
    EXPECT_EQ(result["parameters"]["kd_tree_leaves"], 70);
    EXPECT_EQ(result["training"]["width"], 640);
    EXPECT_GT(result["training"]["features"].get<int>(), 0);
    ASSERT_EQ(result["scenes"].size(), 1u);
    const json& scene = result["scenes"][0];
    EXPECT_EQ(scene["file"], kScene);
    EXPECT_GT(scene["features"].get<int>(), 0);
    EXPECT_GE(scene["matches_below_threshold"].get<int>(), scene["matches_kept"].get<int>());
    EXPECT_EQ(scene["matches_kept_by_ransac"], scene["matches_kept"]);
    EXPECT_EQ(scene["matches"].size(), scene["matches_kept"].get<size_t>());
    for (const char* stage : {"load", "conversion", "features", "matching", "ransac", "total"}) {
        EXPECT_GE(scene["times_ms"][stage].get<double>(), 0.0) << stage;
    }
    ExpectSamplePose(scene);
}

// The least-squares fit of the kept matches on the bundled samples, pinned bit for bit (the
// JSON numbers are the shortest forms that read back as the same float): a faster route to the
// same fit must not move it. Re-record these only after a deliberate change of the results.
TEST_F(MatchProgram, SampleFitIsPinnedBitForBit) {
    const json scene = RunJson({kTraining, kScene})["scenes"][0];
    EXPECT_EQ(scene["matches_kept"], 131);
    const std::pair<const char*, float> pinned[] = {{"a11", 0.81165326f}, {"a12", -0.21780337f},
                                                    {"a13", 118.96679f},  {"a21", 0.21691602f},
                                                    {"a22", 0.81163627f}, {"a23", -25.683052f}};
    for (const auto& [name, value] : pinned) {
        EXPECT_EQ(scene["affine_training_to_scene"][name].get<float>(), value) << name;
    }
    EXPECT_EQ(scene["mean_reprojection_error_px"].get<double>(), 0.7434317355847541);
}

TEST_F(MatchProgram, TextGivesTheSameResults) {
    json result = RunJson({kTraining, kScene});
    ProgramRun run = RunMatch({kTraining, kScene});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json& scene = result["scenes"][0];
    auto expectLine = [&](const std::string& label, const std::string& value) {
        EXPECT_NE(run.out.find("\n  " + label + value + "\n"), std::string::npos)
            << label << value << "\n"
            << run.out;
    };
    EXPECT_EQ(run.out.rfind("training " + kTraining + ": 640 x 480, " +
                                std::to_string(result["training"]["features"].get<int>()) +
                                " features (ms: load ",
                            0),
              0u)
        << run.out;
    EXPECT_NE(run.out.find("\nscene 1 " + kScene + ": 640 x 480\n"), std::string::npos);
    expectLine("features:                 ", std::to_string(scene["features"].get<int>()));
    expectLine("matches below threshold:  ",
               std::to_string(scene["matches_below_threshold"].get<int>()));
    expectLine("matches kept by RANSAC:   ", std::to_string(scene["matches_kept"].get<int>()));
    EXPECT_TRUE(OnlyOf(LineAfter(run.out, "\n  affine training -> scene: "), "-0123456789. /"))
        << run.out;
    EXPECT_TRUE(OnlyOf(LineAfter(run.out, "\n  mean reprojection error:  "), "0123456789. px"));
    std::string times = LineAfter(run.out, "\n  times (ms):               ");
    size_t position = 0;
    for (const char* stage :
         {"load ", ", conversion ", ", features ", ", matching ", ", crosses and matches ",
          ", ransac ", ", match lines ", ", affine fit ", ", total "}) {
        position = times.find(stage, position);
        ASSERT_NE(position, std::string::npos) << stage << " in " << times;
    }
}

// The scene as common tools write BMPs, with a 124-byte information header and the pixel data
// at byte 138: read from the data offset, it gives exactly the sample's results, not a pose
// shifted by the 84 bytes of the longer header.
TEST_F(MatchProgram, BmpWithA124ByteHeaderGivesTheResultsOfTheSample) {
    std::vector<unsigned char> bytes = MatchTestSupport::ReadBytes(kScene);
    ASSERT_GT(bytes.size(), 54u);
    constexpr uint32_t kExtraHeaderBytes = 124 - 40;
    bytes.insert(bytes.begin() + 54, kExtraHeaderBytes, 0);
    auto put = [&](size_t offset, uint32_t value) {
        for (int i = 0; i < 4; i++)
            bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    put(2, static_cast<uint32_t>(bytes.size()));
    put(10, 54 + kExtraHeaderBytes);
    put(14, 124);
    std::string scene = folder + "/scene_v5.bmp";
    ASSERT_TRUE(MatchTestSupport::WriteBytes(scene, bytes));
    json fromV5 = RunJson({kTraining, scene});
    json sample = RunJson({kTraining, kScene});
    for (const char* field : {"features", "matches_kept", "affine_training_to_scene", "matches"}) {
        EXPECT_EQ(fromV5["scenes"][0][field], sample["scenes"][0][field]) << field;
    }
}

TEST_F(MatchProgram, PngGivesExactlyTheResultsOfBmp) {
    json fromBmp = RunJson({kTraining, kScene});
    json fromPng = RunJson({Convert(kTraining, "training.png"), Convert(kScene, "scene.png")});
    EXPECT_EQ(fromPng["training"]["features"], fromBmp["training"]["features"]);
    for (const char* field : {"features", "matches_below_threshold", "matches_kept",
                              "affine_training_to_scene", "matches"}) {
        EXPECT_EQ(fromPng["scenes"][0][field], fromBmp["scenes"][0][field]) << field;
    }
}

TEST_F(MatchProgram, RecognisesTheSamplePoseInJpegAndPngFiles) {
    json result = RunJson({Convert(kTraining, "training.png"), JpegOf(kScene, "scene.jpg", 95)});
    ExpectSamplePose(result["scenes"][0]);
    result = RunJson({JpegOf(kTraining, "training.jpeg", 95), Convert(kScene, "scene.ppm")});
    ExpectSamplePose(result["scenes"][0]);
}

TEST_F(MatchProgram, WithoutRansacEveryMatchBelowTheThresholdIsKept) {
    json withRansac = RunJson({kTraining, kScene});
    json without = RunJson({"--no-ransac", kTraining, kScene});
    const json& scene = without["scenes"][0];
    EXPECT_EQ(without["parameters"]["ransac"], false);
    EXPECT_TRUE(scene["matches_kept_by_ransac"].is_null());
    EXPECT_TRUE(scene["times_ms"]["ransac"].is_null());
    EXPECT_EQ(scene["matches_kept"], scene["matches_below_threshold"]);
    EXPECT_EQ(scene["matches"].size(), scene["matches_below_threshold"].get<size_t>());
    EXPECT_EQ(scene["matches_below_threshold"], withRansac["scenes"][0]["matches_below_threshold"]);
    EXPECT_GT(scene["matches_kept"].get<int>(), withRansac["scenes"][0]["matches_kept"].get<int>());

    ProgramRun run = RunMatch({"--no-ransac", kTraining, kScene});
    EXPECT_NE(run.out.find("\n  matches kept by RANSAC:   off\n"), std::string::npos) << run.out;
}

TEST_F(MatchProgram, ParametersReachThePass) {
    json loose = RunJson({"--matching", "1.0", "--no-ransac", kTraining, kScene});
    json strict = RunJson({"--matching", "0.2", "--no-ransac", kTraining, kScene});
    EXPECT_GT(loose["scenes"][0]["matches_kept"].get<int>(),
              strict["scenes"][0]["matches_kept"].get<int>());
    json defaults = RunJson({kTraining, kScene});
    // --quality is the scenes' threshold only, as the demo's slider is.
    json fewerInScene = RunJson({"--quality", "0.05", kTraining, kScene});
    EXPECT_EQ(fewerInScene["training"]["features"], defaults["training"]["features"]);
    EXPECT_LT(fewerInScene["scenes"][0]["features"].get<int>(),
              defaults["scenes"][0]["features"].get<int>());
    json fewerInTraining = RunJson({"--training-quality", "0.05", kTraining, kScene});
    EXPECT_EQ(fewerInTraining["parameters"]["training_quality_threshold"], 0.05);
    EXPECT_LT(fewerInTraining["training"]["features"].get<int>(),
              defaults["training"]["features"].get<int>());
    EXPECT_EQ(fewerInTraining["scenes"][0]["features"], defaults["scenes"][0]["features"]);
    json oneLeaf = RunJson({"--leaves", "1", kTraining, kScene});
    EXPECT_EQ(oneLeaf["parameters"]["kd_tree_leaves"], 1);
    // The exact search finds nearer neighbours than the bounded one, never farther ones.
    json exact = RunJson({"--leaves", "0", "--no-ransac", kTraining, kScene});
    json bounded = RunJson({"--leaves", "1", "--no-ransac", kTraining, kScene});
    EXPECT_EQ(exact["parameters"]["kd_tree_leaves"], 0);
    EXPECT_GE(exact["scenes"][0]["matches_below_threshold"].get<int>(),
              bounded["scenes"][0]["matches_below_threshold"].get<int>());
    // Fewer hypotheses and a tighter bound keep fewer matches.
    json tight = RunJson({"--max-error", "0.5", "--hypotheses", "5", kTraining, kScene});
    EXPECT_EQ(tight["parameters"]["ransac_hypotheses"], 5);
    EXPECT_EQ(tight["parameters"]["max_error_px"], 0.5);
    EXPECT_LT(tight["scenes"][0]["matches_kept"].get<int>(),
              defaults["scenes"][0]["matches_kept"].get<int>());
}

// With --quality Q and the default training quality, the matcher's results are the demo's:
// the demo trains once at the default and runs every pass at its slider's threshold. The
// demo's pass is run here as the demo runs it (CRecognition, trained at the default, RANSAC
// from the start of its sequence as in a fresh process) at a threshold other than the default.
TEST_F(MatchProgram, SceneQualityGivesTheDemosPass) {
    constexpr float kSliderQuality = 0.1f;
    CPixelImage training, scene;
    std::string reason;
    ASSERT_TRUE(PictureFiles::LoadPicture(kTraining.c_str(), &training, &reason)) << reason;
    ASSERT_TRUE(PictureFiles::LoadPicture(kScene.c_str(), &scene, &reason)) << reason;
    CRecognition demo;
    CPixelImage trainingGray(training.width, training.height, ImageType::Gray8);
    ASSERT_TRUE(demo.Train(&training, &trainingGray, RecognitionParameters().qualityThreshold));
    CPixelImage sceneGray(scene.width, scene.height, ImageType::Gray8);
    CPixelImage sceneDisplay(scene.width, scene.height, ImageType::RGB24);
    CPixelImage trainingDisplay(training.width, training.height, ImageType::RGB24);
    RecognitionParameters parameters;
    parameters.qualityThreshold = kSliderQuality;
    Random::Restart();
    ASSERT_TRUE(demo.RunPass(&scene, &training, &sceneGray, &sceneDisplay, &trainingDisplay,
                             parameters, true));

    json result = RunJson({"--quality", "0.1", kTraining, kScene});
    EXPECT_EQ(result["training"]["features"], demo.GetTrainingFeatureCount());
    const json& matched = result["scenes"][0];
    EXPECT_EQ(matched["features"], demo.GetSceneFeatureCount());
    EXPECT_EQ(matched["matches_below_threshold"], demo.GetMatchCountBeforeFiltering());
    const CValueArray<Vec2fPair>& kept = *demo.GetMatches();
    ASSERT_EQ(matched["matches"].size(), static_cast<size_t>(kept.GetSize()));
    for (int i = 0; i < kept.GetSize(); i++) {
        const json& match = matched["matches"][i];
        EXPECT_EQ(match["scene"]["x"].get<float>(), kept[i].p1.x) << i;
        EXPECT_EQ(match["scene"]["y"].get<float>(), kept[i].p1.y) << i;
        EXPECT_EQ(match["training"]["x"].get<float>(), kept[i].p2.x) << i;
        EXPECT_EQ(match["training"]["y"].get<float>(), kept[i].p2.y) << i;
    }
    demo.EndPass();
}

// The verdict on the bundled scene, on halves of it and on pictures without the object.
TEST_F(MatchProgram, FoundOnlyWhereTheObjectIs) {
    CPixelImage blocks(640, 480, ImageType::RGB24);
    MatchTestSupport::FillBlocks(&blocks, 11);
    std::string without = folder + "/blocks.png";
    std::string reason;
    ASSERT_TRUE(PictureFiles::SavePicture(without.c_str(), &blocks, &reason)) << reason;
    json result = RunJson({kTraining, kScene, without});
    EXPECT_EQ(result["parameters"]["min_matches"], RecognitionParameters::kDefaultMinMatches);
    EXPECT_EQ(result["scenes"][0]["found"], true);
    EXPECT_EQ(result["scenes"][1]["found"], false) << result["scenes"][1]["matches_kept"];
    // Requiring more matches than the scene keeps turns the verdict.
    json demanding = RunJson({"--min-matches", "132", kTraining, kScene});
    EXPECT_EQ(demanding["scenes"][0]["matches_kept"], 131);
    EXPECT_EQ(demanding["scenes"][0]["found"], false);

    ProgramRun run = RunMatch({kTraining, kScene, without});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    size_t first = run.out.find("\n  object found:             yes\n");
    EXPECT_NE(first, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n  object found:             no\n", first), std::string::npos)
        << run.out;
}

TEST_F(MatchProgram, NoMatchesGiveRansacsMessageNamingTheSceneAndCleanJson) {
    std::string png = Convert(kScene, "scene.png");
    ProgramRun run = RunMatch({"--json", "--matching", "0", kTraining, kScene, png});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json result = json::parse(run.out);
    EXPECT_EQ(result["scenes"][0]["matches_kept"], 0);
    EXPECT_TRUE(result["scenes"][0]["affine_training_to_scene"].is_null());
    const std::string ransac =
        "': error: at least 3 match candidates must be provided for "
        "RANSAC::RANSACAffineTransformation (0 provided)\n";
    EXPECT_EQ(run.err,
              "harrissift-match: '" + kScene + ransac + "harrissift-match: '" + png + ransac);
}

// Every pixel of a pane is the picture's own, a red cross pixel or a green line pixel.
// The pane of picture at column left of canvas: the picture's pixels, red crosses, green
// match lines and, on a scene pane with outlined set, the found object's outline in its own
// colour (more than 100 pixels of each kind that is expected).
void ExpectPane(const CPixelImage& canvas, int left, const CPixelImage& picture, bool wantGreen,
                bool outlined = false) {
    int red = 0;
    int green = 0;
    int outline = 0;
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++) {
            const unsigned char* got = canvas.pixels + 3 * (y * canvas.width + left + x);
            const unsigned char* want = picture.pixels + 3 * (y * picture.width + x);
            if (got[0] == want[0] && got[1] == want[1] && got[2] == want[2]) continue;
            if (got[0] == 255 && got[1] == 0 && got[2] == 0) {
                red++;
            } else if (got[0] == 0 && got[1] == 255 && got[2] == 0) {
                green++;
            } else if (outlined && got[0] == SideBySide::kOutlineRed &&
                       got[1] == SideBySide::kOutlineGreen && got[2] == SideBySide::kOutlineBlue) {
                outline++;
            } else {
                ADD_FAILURE() << "pixel " << left + x << ", " << y << " is neither the picture's "
                              << "nor red nor green" << (outlined ? " nor the outline's" : "");
                return;
            }
        }
    }
    EXPECT_GT(red, 100);
    if (wantGreen) {
        EXPECT_GT(green, 100);
    }
    if (outlined) {
        EXPECT_GT(outline, 100);
    }
}

TEST_F(MatchProgram, WritesTheSideBySidePicture) {
    std::string output = folder + "/side.png";
    ProgramRun run = RunMatch({"--output", output, kTraining, kScene});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\n  output:                   " + output + "\n"), std::string::npos);
    CPixelImage canvas, scene, training;
    std::string reason;
    ASSERT_TRUE(PictureFiles::LoadPicture(output.c_str(), &canvas, &reason)) << reason;
    ASSERT_TRUE(PictureFiles::LoadPicture(kScene.c_str(), &scene, &reason));
    ASSERT_TRUE(PictureFiles::LoadPicture(kTraining.c_str(), &training, &reason));
    ASSERT_EQ(canvas.width, 1280);
    ASSERT_EQ(canvas.height, 480);
    ASSERT_EQ(canvas.type, ImageType::RGB24);
    // The object is found: its outline is on the scene pane only.
    ExpectPane(canvas, 0, scene, true, true);
    ExpectPane(canvas, 640, training, true);
}

TEST_F(MatchProgram, TrainingAndSceneMayDifferInSize) {
    // The training picture's poster with a margin: 560 x 420 pixels from (40, 30).
    constexpr int kLeft = 40;
    constexpr int kTop = 30;
    CPixelImage training, crop(560, 420, ImageType::RGB24);
    std::string reason;
    ASSERT_TRUE(PictureFiles::LoadPicture(kTraining.c_str(), &training, &reason));
    for (int y = 0; y < crop.height; y++) {
        std::memcpy(crop.pixels + 3 * y * crop.width,
                    training.pixels + 3 * ((y + kTop) * training.width + kLeft), 3 * crop.width);
    }
    std::string cropPath = folder + "/crop.bmp";
    ASSERT_TRUE(PictureFiles::SavePicture(cropPath.c_str(), &crop, &reason)) << reason;
    std::string output = folder + "/side.ppm";

    ProgramRun run = RunMatch({"--json", "--output", output, cropPath, kScene});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json result = json::parse(run.out);
    EXPECT_EQ(result["training"]["width"], 560);
    EXPECT_EQ(result["scenes"][0]["output"], output);
    ExpectSamplePose(result["scenes"][0], kLeft, kTop);

    CPixelImage canvas, scene;
    ASSERT_TRUE(PictureFiles::LoadPicture(output.c_str(), &canvas, &reason)) << reason;
    ASSERT_TRUE(PictureFiles::LoadPicture(kScene.c_str(), &scene, &reason));
    ASSERT_EQ(canvas.width, 640 + 560);
    ASSERT_EQ(canvas.height, 480);
    ExpectPane(canvas, 0, scene, true, true);
    ExpectPane(canvas, 640, crop, true);
    for (int y = 420; y < 480; y++) {
        for (int x = 640; x < canvas.width; x++) {
            const unsigned char* pixel = canvas.pixels + 3 * (y * canvas.width + x);
            ASSERT_EQ(pixel[0] | pixel[1] | pixel[2], 0)
                << "below the training pane at " << x << ", " << y;
        }
    }
}

// A scene's results are those of a run with that scene alone, whatever comes before it and
// whatever the number of threads, so scenes can be spread over processes.
TEST_F(MatchProgram, SceneResultsDependOnNeitherOtherScenesNorThreads) {
    // Few hypotheses and many outliers: the kept matches depend on RANSAC's draws.
    const std::string other = Convert(kTraining, "other.png");
    const json alone = RunJson(
        {"--hypotheses", "2", "--matching", "2", "--threads", "1", kTraining, kScene})["scenes"][0];
    const json third = RunJson(
        {"--hypotheses", "2", "--matching", "2", kTraining, other, kScene, kScene})["scenes"];
    const json twoThreads = RunJson(
        {"--hypotheses", "2", "--matching", "2", "--threads", "2", kTraining, kScene})["scenes"][0];
    ASSERT_EQ(third.size(), 3u);
    for (const char* field :
         {"features", "matches_below_threshold", "matches_kept", "affine_training_to_scene",
          "mean_reprojection_error_px", "matches"}) {
        EXPECT_EQ(third[1][field], alone[field]) << field;
        EXPECT_EQ(third[2][field], alone[field]) << field;
        EXPECT_EQ(twoThreads[field], alone[field]) << field;
    }
}

TEST_F(MatchProgram, SeveralScenesWithOneUnreadable) {
    std::string png = Convert(kScene, "scene.png");
    std::string missing = folder + "/missing.png";
    std::string pattern = folder + "/out-%02d.bmp";
    ProgramRun run = RunMatch({"--json", "--output", pattern, kTraining, png, missing, kScene});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "harrissift-match: cannot read picture '" + missing +
                           "': No such file or directory\n");
    json result = json::parse(run.out);
    ASSERT_EQ(result["scenes"].size(), 3u);
    EXPECT_EQ(result["scenes"][0]["number"], 1);
    EXPECT_EQ(result["scenes"][1]["file"], missing);
    EXPECT_EQ(result["scenes"][1]["error"], "cannot read picture: No such file or directory");
    EXPECT_EQ(result["scenes"][2]["file"], kScene);
    EXPECT_EQ(result["scenes"][0]["output"], folder + "/out-01.bmp");
    EXPECT_EQ(result["scenes"][2]["output"], folder + "/out-03.bmp");
    EXPECT_EQ(access((folder + "/out-01.bmp").c_str(), F_OK), 0);
    EXPECT_NE(access((folder + "/out-02.bmp").c_str(), F_OK), 0);
    EXPECT_EQ(access((folder + "/out-03.bmp").c_str(), F_OK), 0);
    EXPECT_EQ(result["scenes"][0]["features"], result["scenes"][2]["features"]);
}

// Parses every line of text as one JSON object.
std::vector<json> JsonLinesOf(const std::string& text) {
    std::vector<json> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the last line has no line feed";
            break;
        }
        lines.push_back(json::parse(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

// --jsonl and --csv carry the results of --json: the header, one line or row per scene in
// order (the unreadable one with its error), and for --jsonl a summary of the counts.
TEST_F(MatchProgram, JsonLinesAndCsvGiveTheDocumentsResults) {
    const std::string missing = folder + "/missing.png";
    const std::vector<std::string> pictures = {kTraining, kScene, missing, kTraining};
    std::vector<std::string> arguments = {"--json"};
    arguments.insert(arguments.end(), pictures.begin(), pictures.end());
    const ProgramRun document = RunMatch(arguments);
    arguments[0] = "--jsonl";
    const ProgramRun jsonLines = RunMatch(arguments);
    arguments[0] = "--csv";
    const ProgramRun csv = RunMatch(arguments);
    for (const ProgramRun* run : {&document, &jsonLines, &csv}) {
        EXPECT_EQ(run->exitCode, 1);
        EXPECT_EQ(run->err, "harrissift-match: cannot read picture '" + missing +
                                "': No such file or directory\n");
    }
    const json expected = json::parse(document.out);
    std::vector<json> lines = JsonLinesOf(jsonLines.out);
    ASSERT_EQ(lines.size(), 5u);
    // Every document and line says its program and layout version.
    const json version = expected["version"];
    EXPECT_EQ(version["schema"], 1);
    EXPECT_TRUE(version["program"].is_string());
    for (json& line : lines) {
        EXPECT_EQ(line["version"], version) << line;
        line.erase("version");
    }
    EXPECT_EQ(lines[0]["parameters"], expected["parameters"]);
    EXPECT_EQ(lines[0]["training"]["features"], expected["training"]["features"]);
    for (size_t i = 0; i < 3; i++) {
        json scene = lines[1 + i];
        json wanted = expected["scenes"][i];
        scene.erase("times_ms");
        wanted.erase("times_ms");
        EXPECT_EQ(scene, wanted) << "scene " << i + 1;
    }
    EXPECT_EQ(lines[4], json::parse(R"({"summary": {"scenes": 3, "scenes_processed": 2,
                                        "objects_found": 2, "error": null}})"));

    // CSV: the header and a row per scene; the fields of the first one against the document.
    std::vector<std::string> rows;
    size_t start = 0;
    for (size_t end; (end = csv.out.find('\n', start)) != std::string::npos; start = end + 1) {
        rows.push_back(csv.out.substr(start, end - start));
    }
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].rfind("number,file,found,matches_kept,mean_reprojection_error_px,a11,", 0),
              0u);
    const auto fields = [](const std::string& row) {
        std::vector<std::string> split(1);
        for (char c : row) {
            if (c == ',') {
                split.emplace_back();
            } else {
                split.back() += c;
            }
        }
        return split;
    };
    const std::vector<std::string> header = fields(rows[0]);
    EXPECT_EQ(header.size(), 22u);
    const std::vector<std::string> first = fields(rows[1]);
    ASSERT_EQ(first.size(), header.size());
    const json& scene = expected["scenes"][0];
    EXPECT_EQ(first[1], kScene);
    EXPECT_EQ(first[2], "true");
    EXPECT_EQ(first[3], std::to_string(scene["matches_kept"].get<int>()));
    for (int k = 0; k < 6; k++) {
        const char* names[6] = {"a11", "a12", "a13", "a21", "a22", "a23"};
        EXPECT_EQ(std::stod(first[5 + k]),
                  scene["affine_training_to_scene"][names[k]].get<double>())
            << names[k];
    }
    EXPECT_EQ(fields(rows[2]).size(), header.size());
    EXPECT_EQ(rows[2], "2," + missing +
                           ",,,,,,,,,,,,,,,,,,,,cannot read picture: No such file or directory");
}

// The README's example for many scenes: one run per scene with --jsonl, the outputs one after
// the other (as GNU parallel -k gives them). Every line is one object: per run its header, its
// scene and its summary, and the scene's results are those of one run over all scenes.
TEST_F(MatchProgram, RunsPerSceneGiveJsonLinesOneAfterTheOther) {
    const std::string other = Convert(kTraining, "other.png");
    std::string concatenated;
    for (const std::string& scene : {kScene, other}) {
        const ProgramRun run = RunMatch({"--threads", "1", "--jsonl", kTraining, scene});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        concatenated += run.out;
    }
    const json together = RunJson({kTraining, kScene, other});
    const std::vector<json> lines = JsonLinesOf(concatenated);
    ASSERT_EQ(lines.size(), 6u);
    for (size_t run = 0; run < 2; run++) {
        EXPECT_TRUE(lines[3 * run].contains("training")) << run;
        json scene = lines[3 * run + 1];
        json wanted = together["scenes"][run];
        for (json* entry : {&scene, &wanted}) {
            entry->erase("times_ms");
            entry->erase("number");
            entry->erase("version");
        }
        EXPECT_EQ(scene, wanted) << run;
        EXPECT_EQ(lines[3 * run + 2]["summary"]["scenes"], 1) << run;
    }
}

// --quiet drops the recognition code's line about a scene without matches (RANSAC's), and
// keeps the program's own line about an unreadable scene; the results stay the same.
TEST_F(MatchProgram, QuietLeavesOutTheLinesAboutScenesButNotTheErrors) {
    const std::string missing = folder + "/missing.png";
    // Without matches below a threshold of 0, RANSAC says so about the scene.
    const ProgramRun loud = RunMatch({"--json", "--matching", "0", kTraining, kScene, missing});
    const ProgramRun quiet =
        RunMatch({"--json", "--quiet", "--matching", "0", kTraining, kScene, missing});
    EXPECT_NE(loud.err.find("RANSAC::RANSACAffineTransformation"), std::string::npos) << loud.err;
    EXPECT_EQ(quiet.err, "harrissift-match: cannot read picture '" + missing +
                             "': No such file or directory\n");
    EXPECT_EQ(quiet.exitCode, loud.exitCode);
    json loudScenes = json::parse(loud.out)["scenes"];
    json quietScenes = json::parse(quiet.out)["scenes"];
    for (json* scenes : {&loudScenes, &quietScenes}) {
        for (json& scene : *scenes) scene.erase("times_ms");
    }
    EXPECT_EQ(quietScenes, loudScenes);
}

// Scenes listed in a file or on standard input follow those of the command line; "-" as a
// picture reads it from standard input. Each gives the results of the picture named directly.
TEST_F(MatchProgram, ScenesFromAListAndPicturesFromStandardInput) {
    const std::string list = folder + "/scenes.txt";
    const std::string listText = kScene + "\n\n" + kTraining + "\r\n";
    ASSERT_TRUE(MatchTestSupport::WriteBytes(
        list, std::vector<unsigned char>(listText.begin(), listText.end())));
    const json direct = RunJson({kTraining, kScene, kScene, kTraining});
    const auto scenesOf = [](json document) {
        for (json& scene : document["scenes"]) {
            scene.erase("times_ms");
            scene.erase("file");
        }
        return document["scenes"];
    };
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* standardInput;
    };
    const Case cases[] = {
        {"list file", {"--json", "--scenes-from", list, kTraining, kScene}, nullptr},
        {"list on standard input", {"--json", "--scenes-from", "-", kTraining, kScene}, "list"},
        {"scene on standard input", {"--json", kTraining, kScene, "-", kTraining}, "scene"},
        {"training on standard input", {"--json", "-", kScene, kScene, kTraining}, "training"},
    };
    for (const Case& c : cases) {
        MatchTestSupport::RunSetup setup;
        if (c.standardInput != nullptr) {
            setup.inPath = std::string(c.standardInput) == "list"       ? list
                           : std::string(c.standardInput) == "training" ? kTraining
                                                                        : kScene;
        }
        const ProgramRun run = MatchTestSupport::RunWith(kProgram, c.arguments, folder, setup);
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        EXPECT_EQ(scenesOf(json::parse(run.out)), scenesOf(direct)) << c.name;
    }
    // Standard input once only; a list that cannot be read.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-", "-"},
          std::vector<std::string>{"--scenes-from", "-", "-", kScene},
          std::vector<std::string>{"--scenes-from", folder + "/missing.txt", kTraining}}) {
        const ProgramRun run = RunMatch(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments[1];
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST_F(MatchProgram, ProgressLineOnlyWithSeveralScenesOnATerminal) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no pseudo-terminal to show standard error on";
#else
    ProgramRun run =
        MatchTestSupport::RunWithTerminalStderr(kProgram, {kTraining, kScene, kScene}, folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "\r\033[Kharrissift-match: scene 1 of 2: " + kScene +
                           "\r\033[K\r\033[Kharrissift-match: scene 2 of 2: " + kScene +
                           "\r\033[K");
    EXPECT_NE(run.out.find("\nscene 2 " + kScene), std::string::npos);

    run = MatchTestSupport::RunWithTerminalStderr(kProgram, {kTraining, kScene}, folder);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
#endif
}

struct BadOptionCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* errorStart;
};

class MatchProgramBadOption : public MatchProgram,
                              public testing::WithParamInterface<BadOptionCase> {};

TEST_P(MatchProgramBadOption, ExitsWithTwoAndOneLine) {
    std::vector<std::string> arguments = GetParam().arguments;
    for (std::string& argument : arguments) {
        if (argument == "TRAINING") argument = kTraining;
        if (argument == "SCENE") argument = kScene;
    }
    ProgramRun run = RunMatch(arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_EQ(run.err.rfind(GetParam().errorStart, 0), 0u) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Options, MatchProgramBadOption,
    testing::Values(
        BadOptionCase{"QualityOutOfRange",
                      {"--quality", "1.01", "TRAINING", "SCENE"},
                      "harrissift-match: --quality must lie between 0 and 1, not 1.01"},
        BadOptionCase{"LeavesNegative",
                      {"--leaves", "-1", "TRAINING", "SCENE"},
                      "harrissift-match: --leaves must be at least 0"},
        BadOptionCase{"MinMatchesThree",
                      {"--min-matches", "3", "TRAINING", "SCENE"},
                      "harrissift-match: --min-matches must be at least 4"},
        // The option parser words these itself: only the program's prefix is ours.
        BadOptionCase{
            "MatchingText", {"--matching", "half", "TRAINING", "SCENE"}, "harrissift-match: "},
        BadOptionCase{"Unknown", {"--ransac-off", "TRAINING", "SCENE"}, "harrissift-match: "},
        BadOptionCase{"NoScene", {"TRAINING"}, "harrissift-match: at least one scene"},
        BadOptionCase{"Nothing", {}, "harrissift-match: a training picture"},
        BadOptionCase{"OutputFormat",
                      {"--output", "x%n.png", "TRAINING", "SCENE"},
                      "harrissift-match: --output 'x%n.png': only %d"},
        BadOptionCase{"OutputNeedsNumber",
                      {"--output", "x.png", "TRAINING", "SCENE", "SCENE"},
                      "harrissift-match: --output 'x.png' needs a scene number"}),
    [](const testing::TestParamInfo<BadOptionCase>& param) { return param.param.name; });

TEST_F(MatchProgram, HelpAndVersion) {
    ProgramRun help = RunMatch({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("NAME\n    harrissift-match - ", 0), 0u) << help.out;
    EXPECT_NE(
        help.out.find("\nSYNOPSIS\n    harrissift-match [options] TRAINING SCENE [SCENE...]\n"),
        std::string::npos);
    EXPECT_EQ(help.err, "");
    // Readable on an 80-column terminal, and every option has its entry.
    size_t lineStart = 0;
    for (size_t end; (end = help.out.find('\n', lineStart)) != std::string::npos;
         lineStart = end + 1) {
        EXPECT_LT(end - lineStart, 80u) << help.out.substr(lineStart, end - lineStart);
    }
    for (const char* option :
         {"\n    --quality Q\n", "\n    --training-quality Q\n", "\n    --matching T\n",
          "\n    --leaves N\n", "\n    --no-ransac\n", "\n    --hypotheses N\n",
          "\n    --max-error PX\n", "\n    --min-matches N\n", "\n    --output FILE\n",
          "\n    --json\n", "\n    --jsonl\n", "\n    --csv\n", "\n    --quiet\n",
          "\n    -h, --help\n", "\n    --version\n"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    // The version, the JSON schema, the SIMD paths of the build and the thread library.
    ProgramRun version = RunMatch({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    ASSERT_EQ(version.out.rfind("harrissift-match ", 0), 0u) << version.out;
    const std::string first = version.out.substr(0, version.out.find('\n') + 1);
    EXPECT_TRUE(OnlyOf(first.substr(17), "0123456789.\n")) << version.out;
    EXPECT_NE(version.out.find("\nJSON output schema: 1\n"), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("\nSIMD paths: plain"), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("\nthreads: "), std::string::npos) << version.out;
}

// Text that cannot be written is a failure, not a success.
TEST_F(MatchProgram, HelpAndVersionThatCannotBeWrittenFail) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no device that is always full";
#endif
    MatchTestSupport::RunSetup full;
    full.outPath = "/dev/full";
    for (const char* option : {"--help", "--version"}) {
        ProgramRun run = MatchTestSupport::RunWith(kProgram, {option}, folder, full);
        EXPECT_EQ(run.exitCode, 1) << option;
        EXPECT_EQ(run.err.rfind("harrissift-match: cannot write the ", 0), 0u) << run.err;
    }
}

// With standard error (and input) closed, the diagnostics must not reach standard output:
// the JSON document stays the only thing there.
TEST_F(MatchProgram, ClosedStandardErrorKeepsStandardOutputClean) {
    MatchTestSupport::RunSetup closed;
    closed.closeStandardInput = true;
    closed.closeStandardError = true;
    // No match below a threshold of 0: RANSAC reports that, a diagnostic line of the scene.
    ProgramRun run = MatchTestSupport::RunWith(
        kProgram, {"--json", "--matching", "0", kTraining, kScene}, folder, closed);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(json::accept(run.out)) << run.out;
}

// An --output file that is one of the pictures, by its own name or another way to the same
// file: refused before anything is read or written.
struct OverwriteCase {
    const char* name;
    // The --output argument for a run on folder/training.bmp and folder/scene.bmp (and a
    // second scene, folder/scene2.bmp, when the pattern holds a number).
    std::string (*output)(const std::string& folder);
};

class MatchProgramOverwrite : public MatchProgram,
                              public testing::WithParamInterface<OverwriteCase> {};

TEST_P(MatchProgramOverwrite, IsRefusedAndThePictureKept) {
    std::string training = Convert(kTraining, "training.bmp");
    std::string scene = Convert(kScene, "scene.bmp");
    std::string second = Convert(kScene, "scene2.bmp");
    std::vector<unsigned char> before = MatchTestSupport::ReadBytes(scene);
    std::string output = GetParam().output(folder);
    if (output.empty()) GTEST_SKIP() << "such a link cannot be made here";
    std::vector<std::string> arguments = {"--output", output, training, scene};
    if (output.find('%') != std::string::npos) arguments.push_back(second);
    ProgramRun run = RunMatch(arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("harrissift-match: --output '" + output + "' would overwrite", 0), 0u)
        << run.err;
    EXPECT_EQ(MatchTestSupport::ReadBytes(scene), before);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, MatchProgramOverwrite,
    testing::Values(
        OverwriteCase{"SameName", [](const std::string& f) { return f + "/scene.bmp"; }},
        OverwriteCase{"TrainingPicture", [](const std::string& f) { return f + "/training.bmp"; }},
        OverwriteCase{"OtherPath",
                      [](const std::string& f) {
                          EXPECT_TRUE(MakeFolder(f + "/sub"));
                          return f + "/./sub/../scene.bmp";
                      }},
        OverwriteCase{"SymbolicLink",
                      [](const std::string& f) {
                          // Not every system lets a test make one (Wine does not).
                          std::error_code error;
                          std::filesystem::create_symlink(f + "/scene.bmp", f + "/link.bmp", error);
                          return error ? std::string() : f + "/link.bmp";
                      }},
        OverwriteCase{"HardLink",
                      [](const std::string& f) {
                          std::error_code error;
                          std::filesystem::create_hard_link(f + "/scene.bmp", f + "/hard.bmp",
                                                            error);
                          EXPECT_FALSE(error) << error.message();
                          return f + "/hard.bmp";
                      }},
        OverwriteCase{"NumberedOutputOfAnotherScene",
                      [](const std::string& f) { return f + "/scene%d.bmp"; }}),
    [](const testing::TestParamInfo<OverwriteCase>& param) { return param.param.name; });

TEST_F(MatchProgram, UnreadableTrainingPictureEndsTheRun) {
    std::string text = folder + "/notes.bmp";
    ASSERT_TRUE(MatchTestSupport::WriteBytes(text, {'h', 'i', '\n'}));
    ProgramRun run = RunMatch({text, kScene});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "harrissift-match: cannot read picture '" + text +
                  "': unsupported picture format (BMP, PGM, PPM, PNG and JPEG are read)\n");

    run = RunMatch({"--json", folder, kScene});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "harrissift-match: cannot read picture '" + folder + "': not a regular file\n");
    json result = json::parse(run.out);
    EXPECT_EQ(result["training"]["error"], "cannot read picture: not a regular file");
    EXPECT_EQ(result["scenes"].size(), 0u);
}

TEST_F(MatchProgram, BadSceneFilesAreNamedAndSkipped) {
    std::vector<unsigned char> jpeg = MatchTestSupport::ReadBytes(JpegOf(kScene, "whole.jpg", 90));
    jpeg.resize(jpeg.size() / 2);
    std::string truncated = folder + "/truncated.jpg";
    ASSERT_TRUE(MatchTestSupport::WriteBytes(truncated, jpeg));
    std::string empty = folder + "/empty.png";
    ASSERT_TRUE(MatchTestSupport::WriteBytes(empty, {}));

    ProgramRun run = RunMatch({kTraining, truncated, empty, kScene});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "harrissift-match: cannot read picture '" + truncated +
                           "': invalid JPEG file: Premature end of JPEG file\n"
                           "harrissift-match: cannot read picture '" +
                           empty + "': the file is empty\n");
    EXPECT_EQ(run.out.find("\nscene 1 "), std::string::npos);
    EXPECT_EQ(run.out.find("\nscene 2 "), std::string::npos);
    EXPECT_NE(run.out.find("\nscene 3 " + kScene + ": 640 x 480\n"), std::string::npos) << run.out;
}

// A training picture without a single feature: a run that gets as far as the training ends
// with "no features found", so a run that ends without that line ended before the training.
std::string WriteUniformPicture(const std::string& folder) {
    CPixelImage uniform(64, 48, ImageType::Gray8);
    std::memset(uniform.pixels, 90, 64 * 48);
    std::string path = folder + "/uniform.png";
    std::string reason;
    EXPECT_TRUE(PictureFiles::SavePicture(path.c_str(), &uniform, &reason)) << reason;
    return path;
}

TEST_F(MatchProgram, UniformTrainingPictureHasNoFeatures) {
    const std::string path = WriteUniformPicture(folder);
    ProgramRun run = RunMatch({path, kScene});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "harrissift-match: cannot train on '" + path + "': no features found\n");
}

// An output picture that cannot be created where the pattern puts it is a mistake on the
// command line: found before the training, exit status 2, nothing on standard output.
TEST_F(MatchProgram, AnOutputThatCannotBeCreatedEndsTheRunBeforeTraining) {
    const std::string uniform = WriteUniformPicture(folder);
    ASSERT_TRUE(MakeFolder(folder + "/1"));
    ASSERT_TRUE(MakeFolder(folder + "/taken.png"));
    struct Case {
        const char* name;
        std::string pattern;
        std::vector<std::string> scenes;
        std::string file;  // the output the message names
        const char* reason;
    };
    const Case cases[] = {
        {"missing folder",
         folder + "/no/such/folder/side.png",
         {kScene},
         folder + "/no/such/folder/side.png",
         "No such file or directory"},
        {"a folder in its place",
         folder + "/taken.png",
         {kScene},
         folder + "/taken.png",
         "Is a directory"},
        {"the second scene's folder",
         folder + "/%d/side.png",
         {kScene, kScene},
         folder + "/2/side.png",
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--json", "--output", c.pattern, uniform};
        arguments.insert(arguments.end(), c.scenes.begin(), c.scenes.end());
        const ProgramRun run = RunMatch(arguments);
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_EQ(run.err,
                  "harrissift-match: cannot write picture '" + c.file + "': " + c.reason + "\n")
            << c.name;
        EXPECT_EQ(run.out, "") << c.name;
    }
    // Nothing was left behind by the checks.
    EXPECT_TRUE(std::filesystem::is_empty(folder + "/1"));
}

// A picture that fails while it is written is reported in its own line; the results of every
// scene are still printed and the run ends with exit status 1.
TEST_F(MatchProgram, UnwritableOutputIsReportedAndResultsStillPrinted) {
    // The second scene's name is taken by a folder, which a check before the run does not
    // look at (it creates one file per folder); the first output is written.
    ASSERT_TRUE(MakeFolder(folder + "/side-2.png"));
    struct Case {
        const char* name;
        std::string pattern;
        std::vector<std::string> scenes;
        std::string file;  // the output that cannot be written
        const char* reason;
    };
#ifndef _WIN32
    // Windows has no device that is always full.
    const std::string full = folder + "/full.png";
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
#endif
    const Case cases[] = {
#ifndef _WIN32
        {"full disk", full, {kScene}, full, ""},
#endif
        {"a later scene's name taken",
         folder + "/side-%d.png",
         {kScene, kScene},
         folder + "/side-2.png",
         "Is a directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--output", c.pattern, kTraining};
        arguments.insert(arguments.end(), c.scenes.begin(), c.scenes.end());
        const ProgramRun run = RunMatch(arguments);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        const std::string line = "harrissift-match: cannot write picture '" + c.file + "': ";
        EXPECT_EQ(run.err.rfind(line + c.reason, 0), 0u) << c.name << ": " << run.err;
        EXPECT_EQ(LineCount(run.err), 1) << c.name;
        size_t blocks = 0;
        const std::string block = "\n  matches kept by RANSAC:   ";
        for (size_t at = run.out.find(block); at != std::string::npos;
             at = run.out.find(block, at + 1)) {
            blocks++;
        }
        EXPECT_EQ(blocks, c.scenes.size()) << c.name;
        EXPECT_EQ(run.out.find("  output: " + c.file), std::string::npos) << c.name;
    }
    EXPECT_EQ(access((folder + "/side-1.png").c_str(), F_OK), 0);
}

// Scenes that cannot be opened are found before the training: each is named at once, the
// others are still processed, and when none is left nothing is trained.
TEST_F(MatchProgram, ScenesThatCannotBeOpenedAreFoundBeforeTraining) {
    const std::string uniform = WriteUniformPicture(folder);
    const std::string missing = folder + "/missing.png";
    const std::string expected = "harrissift-match: cannot read picture '" + missing +
                                 "': No such file or directory\n"
                                 "harrissift-match: cannot read picture '" +
                                 folder + "': not a regular file\n";
    ProgramRun run = RunMatch({uniform, missing, folder});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(run.out, "");

    run = RunMatch({"--json", uniform, missing, folder});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, expected);
    const json document = json::parse(run.out);
    EXPECT_EQ(document["training"]["error"], "not trained: no scene can be read");
    EXPECT_EQ(document["scenes"].size(), 0u);

    // With one scene left the training runs (and here finds nothing), after the lines about
    // the others.
    run = RunMatch({uniform, missing, kScene});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "harrissift-match: cannot read picture '" + missing +
                           "': No such file or directory\n"
                           "harrissift-match: cannot train on '" +
                           uniform + "': no features found\n");
}

// Arguments reach the program as they were given, blanks, double quotes and backslashes
// included (on Windows they pass through one command line and its quoting).
TEST_F(MatchProgram, ArgumentsArriveUnchanged) {
    for (const std::string& name :
         {folder + "/two  words.bmp", folder + "/say \"hi\".bmp", folder + "/tab\there.bmp",
          folder + "/back\\\"slashes\\", folder + "/ends in a blank "}) {
        const ProgramRun run = RunMatch({name, kScene});
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_EQ(run.err.rfind("harrissift-match: cannot read picture '" + name + "': ", 0), 0u)
            << run.err;
        EXPECT_EQ(LineCount(run.err), 1) << run.err;
    }
}

}  // namespace

// With the accelerator library on the search path, the line its binding reports while the
// program starts goes to stderr, before the diagnostics of the pictures: standard output holds
// the results alone, as one JSON document or as text. (The test double declines the
// conversion and binds nothing else the pass calls, so the results do not change.)
TEST_F(MatchProgram, TheAcceleratorsLineGoesToStderrAndTheResultsStayClean) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows loads the accelerator library from the program's own folder and the "
                    "system's only, not from a search path a test can point at its double";
#else
    const char* saved = std::getenv("LD_LIBRARY_PATH");
    const std::string previous = saved != nullptr ? saved : "";
    ASSERT_EQ(setenv("LD_LIBRARY_PATH", HARRISSIFT_ACCELERATOR_DOUBLE_DIR, 1), 0);
    ProgramRun jsonRun = RunMatch({"--json", "--matching", "0", kTraining, kScene});
    ProgramRun textRun = RunMatch({kTraining, kScene});
    if (saved != nullptr) {
        setenv("LD_LIBRARY_PATH", previous.c_str(), 1);
    } else {
        unsetenv("LD_LIBRARY_PATH");
    }

    const std::string info =
        "harrissift-match: info: loaded Quorvel Performance Primitives (QVA)\n";
    ASSERT_EQ(jsonRun.exitCode, 0) << jsonRun.err;
    ASSERT_TRUE(json::accept(jsonRun.out)) << jsonRun.out.substr(0, 200);
    EXPECT_EQ(json::parse(jsonRun.out)["scenes"][0]["matches_kept"], 0);
    EXPECT_EQ(jsonRun.err, info + "harrissift-match: '" + kScene +
                               "': error: at least 3 match candidates must be provided for "
                               "RANSAC::RANSACAffineTransformation (0 provided)\n");

    ASSERT_EQ(textRun.exitCode, 0) << textRun.err;
    EXPECT_EQ(textRun.out.rfind("training " + kTraining + ": ", 0), 0u) << textRun.out;
    EXPECT_EQ(textRun.err, info);
    EXPECT_EQ(LineAfter(textRun.out, "matches kept by RANSAC:   "),
              LineAfter(RunMatch({kTraining, kScene}).out, "matches kept by RANSAC:   "));
#endif
}
