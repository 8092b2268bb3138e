/*
 * Turns the results of a matching run into strings, either readable text or JSON, and returns them
 * without writing anything out itself. Text is assembled piece by piece from counts and formatted
 * numbers, while JSON is built as a tree from shared pieces for the run head, a scene and its
 * stage times, and then dumped at the end. JSON comes as one indented document for a finished run,
 * or as single lines for a header, a scene or frame, and a summary, which a caller can emit as the
 * work proceeds. No state is kept between calls, so the order of the lines is up to the caller. In
 * both forms a negative stage time means that the stage did not run.
 */
#include "app/match/MatchReport.h"

// Numbers that come from single-precision values (parameters, coordinates, the affine
// coefficients) are printed in JSON with the fewest digits that read back as the same float,
// so 0.01f appears as 0.01 and not as 0.009999999776482582. Strings go through nlohmann-json,
// which escapes them; bytes that are not UTF-8 (file names are arbitrary bytes) are replaced
// instead of making the dump fail.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#ifndef HARRISSIFT_VERSION
// The build may define the version; without it the JSON carries this fallback text.
#define HARRISSIFT_VERSION "unknown"
#endif

namespace MatchReport {
namespace {

// Room for the longest shortest form of a float ("-1.17549435e-38") and its terminator.
constexpr int kFloatTextBytes = 32;
// Used by the single-document form; the line forms pass -1 to Dump instead, which puts everything
// on one line.
constexpr int kJsonIndent = 2;

// The double whose shortest decimal form is the float's shortest round-trip form.
double FloatForJson(float value) {
    char text[kFloatTextBytes];
    // to_chars writes no terminator, so one byte of the buffer is held back for the one that
    // strtod needs.
    const std::to_chars_result written = std::to_chars(text, text + sizeof(text) - 1, value);
    *written.ptr = '\0';
    // A float widened directly would drag its binary error into the output; parsing the short text
    // gives the double that prints the same way, so 0.1f becomes "0.1" and then 0.1. An infinity
    // or NaN also survives this trip, and the JSON library dumps such a number as null.
    return std::strtod(text, nullptr);
}

// Milliseconds rounded to microseconds; a stage that did not run is null.
nlohmann::json Milliseconds(double ms) {
    // The negative value is the mark here; 0.0 passes and is reported as a measured time.
    if (ms < 0.0) return nullptr;
    char text[32];
    // Rounding through decimal text yields the double nearest to three decimals, so the dump stays
    // short: 0.8934567 becomes "0.893" and then 0.893.
    std::snprintf(text, sizeof(text), "%.3f", ms);
    return std::strtod(text, nullptr);
}

nlohmann::json Point(const Vec2f& p) {
    return {{"x", FloatForJson(p.x)}, {"y", FloatForJson(p.y)}};
}

// The format must hold exactly one conversion for a double. snprintf cuts a result longer than 63
// characters instead of overrunning the buffer.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

void AppendTime(std::string* text, const char* name, double ms) {
    if (ms < 0.0) return;
    if (!text->empty()) *text += ", ";
    *text += name;
    *text += Format(" %.2f", ms);
}

// The stage times of the text form, "load 0.89, conversion 0.93, ...", the stages that ran;
// loadName names the first stage (reading a file, or a video frame).
std::string TimesText(const SceneTimes& t, const char* loadName) {
    std::string times;
    AppendTime(&times, loadName, t.load);
    AppendTime(&times, "conversion", t.conversion);
    AppendTime(&times, "features", t.features);
    AppendTime(&times, "matching", t.matching);
    AppendTime(&times, "crosses and matches", t.collect);
    AppendTime(&times, "ransac", t.ransac);
    AppendTime(&times, "match lines", t.lines);
    AppendTime(&times, "affine fit", t.fit);
    AppendTime(&times, "output", t.output);
    AppendTime(&times, "total", t.total);
    return times;
}

// The stage times of the JSON forms; a stage that did not run is null.
nlohmann::json TimesJson(const SceneTimes& t) {
    // All ten keys are present whichever stages ran, so a reader can rely on them and test for
    // null.
    return {{"load", Milliseconds(t.load)},
            {"conversion", Milliseconds(t.conversion)},
            {"features", Milliseconds(t.features)},
            {"matching", Milliseconds(t.matching)},
            {"crosses_and_matches", Milliseconds(t.collect)},
            {"ransac", Milliseconds(t.ransac)},
            {"match_lines", Milliseconds(t.lines)},
            {"affine_fit", Milliseconds(t.fit)},
            {"output", Milliseconds(t.output)},
            {"total", Milliseconds(t.total)}};
}

// Builds the object shared by the single document, the scene line and the frame line. The JSON
// library keeps object keys sorted by name, so the order of the assignments does not affect the
// output.
nlohmann::json SceneJson(const MatchOptions& options, const SceneResult& scene) {
    nlohmann::json json;
    json["number"] = scene.number;
    json["file"] = scene.file;
    // A scene that failed carries its number, file and error and none of the keys below, so a
    // reader has to check for "error" first.
    if (!scene.processed) {
        json["error"] = scene.error;
        return json;
    }
    json["width"] = scene.width;
    json["height"] = scene.height;
    json["features"] = scene.features;
    json["matches_below_threshold"] = scene.matchesBelowThreshold;
    // Null tells "RANSAC was off" apart from "RANSAC kept 0"; the plain count follows under
    // "matches_kept" in either case.
    json["matches_kept_by_ransac"] =
        options.recognition.ransac ? nlohmann::json(scene.matchesKept) : nlohmann::json(nullptr);
    json["matches_kept"] = scene.matchesKept;
    json["found"] = scene.found;
    if (scene.hasTransformation) {
        const Mat3f& m = scene.trainingToScene;
        // The coefficients go out row by row: r1 to r3 are the first row, r4 to r6 the second. The
        // third row is not reported.
        json["affine_training_to_scene"] = {
            {"a11", FloatForJson(m.r1)}, {"a12", FloatForJson(m.r2)}, {"a13", FloatForJson(m.r3)},
            {"a21", FloatForJson(m.r4)}, {"a22", FloatForJson(m.r5)}, {"a23", FloatForJson(m.r6)}};
        json["mean_reprojection_error_px"] = scene.meanReprojectionError;
    } else {
        json["affine_training_to_scene"] = nullptr;
        json["mean_reprojection_error_px"] = nullptr;
    }
    // The key depends on the chosen model, not on the result: it is absent for the affine model,
    // and null when a homography was asked for but this scene has none.
    if (options.recognition.model == PoseModel::Homography) {
        const Mat3f& h = scene.homography;
        json["homography_training_to_scene"] =
            !scene.hasHomography
                ? nlohmann::json(nullptr)
                : nlohmann::json{{"h11", FloatForJson(h.r1)}, {"h12", FloatForJson(h.r2)},
                                 {"h13", FloatForJson(h.r3)}, {"h21", FloatForJson(h.r4)},
                                 {"h22", FloatForJson(h.r5)}, {"h23", FloatForJson(h.r6)},
                                 {"h31", FloatForJson(h.r7)}, {"h32", FloatForJson(h.r8)},
                                 {"h33", FloatForJson(h.r9)}};
    }
    // Made an array explicitly, because a default json value is null and a scene without kept
    // matches should give [].
    nlohmann::json matches = nlohmann::json::array();
    for (const Vec2fPair& match : scene.keptMatches) {
        // In a pair, p1 is the point in the scene and p2 the one in the training picture; swapping
        // them would still produce valid output with the wrong meaning.
        matches.push_back({{"scene", Point(match.p1)}, {"training", Point(match.p2)}});
    }
    json["matches"] = matches;
    json["times_ms"] = TimesJson(scene.times);
    json["output"] =
        scene.outputFile.empty() ? nlohmann::json(nullptr) : nlohmann::json(scene.outputFile);
    return json;
}

}  // namespace

// Gives one line such as "training a.png: 640 x 480, 812 features (ms: load 0.89, training
// 12.30)". It does not read the trained flag or the error, so a caller has to report a failed
// training separately.
std::string TrainingText(const TrainingResult& training) {
    std::string text = "training " + training.file + ": " + std::to_string(training.width) + " x " +
                       std::to_string(training.height) + ", " + std::to_string(training.features) +
                       " features";
    std::string times;
    AppendTime(&times, "load", training.loadMs);
    AppendTime(&times, "training", training.trainingMs);
    // With both times negative the list is empty and the whole bracket is dropped.
    if (!times.empty()) text += " (ms: " + times + ")";
    return text + "\n";
}

// The leading line feed sets each block apart from the text before it. Unlike SceneJson, this does
// not look at the processed flag or the error, so it expects a scene that was processed.
std::string SceneText(const MatchOptions& options, const SceneResult& scene) {
    std::string text = std::string(scene.videoFrame ? "\nframe " : "\nscene ") +
                       std::to_string(scene.number) + " " + scene.file + ": " +
                       std::to_string(scene.width) + " x " + std::to_string(scene.height) + "\n";
    text += "  features:                 " + std::to_string(scene.features) + "\n";
    text += "  matches below threshold:  " + std::to_string(scene.matchesBelowThreshold) + "\n";
    text += "  matches kept by RANSAC:   " +
            (options.recognition.ransac ? std::to_string(scene.matchesKept) : std::string("off")) +
            "\n";
    if (scene.hasTransformation) {
        const Mat3f& m = scene.trainingToScene;
        text += "  affine training -> scene: " + Format("%.6f", m.r1) + Format(" %.6f", m.r2) +
                Format(" %.3f", m.r3) + " / " + Format("%.6f", m.r4) + Format(" %.6f", m.r5) +
                Format(" %.3f", m.r6) + "\n";
        // A homography is shown only together with an affine transformation, since this sits
        // inside that branch.
        if (scene.hasHomography) {
            const Mat3f& h = scene.homography;
            // Six significant digits suit the very small values that a homography's last row often
            // holds: 0.0000123456 prints as 1.23456e-05, where %.6f would leave 0.000012. The last
            // coefficient is written as a fixed 1, so the line expects a matrix scaled to r9 = 1;
            // the JSON form prints r9 itself.
            text += "  homography:               " + Format("%.6g", h.r1) + Format(" %.6g", h.r2) +
                    Format(" %.6g", h.r3) + " / " + Format("%.6g", h.r4) + Format(" %.6g", h.r5) +
                    Format(" %.6g", h.r6) + " / " + Format("%.6g", h.r7) + Format(" %.6g", h.r8) +
                    " 1\n";
        }
        text +=
            "  mean reprojection error:  " + Format("%.3f px", scene.meanReprojectionError) + "\n";
    } else {
        text += "  affine training -> scene: none (fewer than 3 kept matches)\n";
    }
    text += std::string("  object found:             ") + (scene.found ? "yes" : "no") + "\n";
    text += "  times (ms):               " + TimesText(scene.times, "load") + "\n";
    if (!scene.outputFile.empty()) text += "  output:                   " + scene.outputFile + "\n";
    return text;
}

namespace {

// The program, its parameters and the training picture: the head of both JSON forms.
// The "version" field of every document and line: the program's and the layout's.
nlohmann::json VersionJson() {
    return {{"program", HARRISSIFT_VERSION}, {"schema", kJsonSchemaVersion}};
}

// Builds the head that the single document, the video header line and the run header line have in
// common. A parameter added here therefore appears in all three.
nlohmann::json RunJson(const MatchOptions& options, const TrainingResult& training) {
    nlohmann::json json;
    json["program"] = "harrissift-match";
    json["version"] = VersionJson();
    json["parameters"] = {
        {"quality_threshold", FloatForJson(options.recognition.qualityThreshold)},
        {"training_quality_threshold", FloatForJson(options.recognition.trainingQualityThreshold)},
        {"matching_threshold", FloatForJson(options.recognition.matchingThreshold)},
        {"kd_tree_leaves", options.recognition.kdTreeLeaves},
        {"ransac", options.recognition.ransac},
        {"ransac_hypotheses", options.recognition.ransacIterations},
        {"max_error_px", FloatForJson(options.recognition.ransacMaxErrorPixels)},
        {"min_matches", options.recognition.minMatches},
        {"ratio", options.recognition.ratio > 0.0f
                      ? nlohmann::json(FloatForJson(options.recognition.ratio))
                      : nlohmann::json(nullptr)},
        {"model", options.recognition.model == PoseModel::Homography ? "homography" : "affine"},
        {"adaptive_ransac", options.recognition.adaptiveRansac},
        {"training_views", options.recognition.trainingViews},
        {"guided_matching", options.recognition.guidedMatching},
        {"preset",
         options.preset.empty() ? nlohmann::json(nullptr) : nlohmann::json(options.preset)}};
    nlohmann::json trainingJson;
    trainingJson["file"] = training.file;
    // A failed training reports its error in place of size and feature count; the times follow in
    // both cases.
    if (training.trained) {
        trainingJson["width"] = training.width;
        trainingJson["height"] = training.height;
        trainingJson["features"] = training.features;
    } else {
        trainingJson["error"] = training.error;
    }
    trainingJson["times_ms"] = {{"load", Milliseconds(training.loadMs)},
                                {"training", Milliseconds(training.trainingMs)}};
    json["training"] = trainingJson;
    return json;
}

std::string Dump(const nlohmann::json& json, int indent) {
    return json.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

// Needs the results of all scenes at once, so it can be called only after the last one. Without
// scenes, "scenes" is an empty array.
std::string Json(const MatchOptions& options, const TrainingResult& training,
                 const std::vector<SceneResult>& scenes) {
    nlohmann::json json = RunJson(options, training);
    nlohmann::json sceneList = nlohmann::json::array();
    for (const SceneResult& scene : scenes) sceneList.push_back(SceneJson(options, scene));
    json["scenes"] = sceneList;
    return Dump(json, kJsonIndent);
}

std::string VideoText(const VideoResult& video) {
    std::string text = "video " + video.source + ": " + std::to_string(video.width) + " x " +
                       std::to_string(video.height);
    // A source may not give a usable frame rate; the text then ends after the size.
    if (video.framesPerSecond > 0.0) {
        text += Format(", %.3f frames per second", video.framesPerSecond);
    }
    return text + "\n";
}

std::string VideoSummaryText(const VideoResult& video) {
    std::string text = "\nvideo " + video.source + ": " + std::to_string(video.framesRead) +
                       " frames read, " + std::to_string(video.framesProcessed) + " processed in " +
                       Format("%.2f s", video.seconds);
    // The rate counts processed frames, not those read: 500 read and 100 processed in 4 s give
    // 25.00. The test on the seconds keeps the division from running on zero.
    if (video.seconds > 0.0 && video.framesProcessed > 0) {
        text += Format(" (%.2f frames per second)",
                       static_cast<double>(video.framesProcessed) / video.seconds);
    }
    text += "\n";
    if (video.framesProcessed > 0) {
        text += "  mean times (ms):          " + TimesText(video.meanTimes, "read") + "\n";
    }
    return text;
}

std::string VideoHeaderJsonLine(const MatchOptions& options, const TrainingResult& training,
                                const VideoResult& video) {
    nlohmann::json json = RunJson(options, training);
    nlohmann::json videoJson;
    videoJson["source"] = video.source;
    // There are three outcomes. An error with width 0 is reported here; otherwise a successful
    // training adds size and frame rate; after a failed training only the source is given, and the
    // reason stands in the "training" object. An error that comes with a known width is left to
    // the summary line.
    if (!video.error.empty() && video.width == 0) {
        videoJson["error"] = video.error;
    } else if (training.trained) {
        videoJson["width"] = video.width;
        videoJson["height"] = video.height;
        videoJson["frames_per_second"] =
            video.framesPerSecond > 0.0 ? nlohmann::json(video.framesPerSecond) : nullptr;
    }
    json["video"] = videoJson;
    return Dump(json, -1);
}

std::string FrameJsonLine(const MatchOptions& options, const SceneResult& frame) {
    nlohmann::json scene = SceneJson(options, frame);
    nlohmann::json json;
    json["version"] = VersionJson();
    json["frame"] = frame.number;
    // Copies the scene object without two keys: the number is already there as "frame", and the
    // file is left out of the frame lines.
    for (auto item = scene.begin(); item != scene.end(); ++item) {
        if (item.key() != "number" && item.key() != "file") json[item.key()] = item.value();
    }
    return Dump(json, -1);
}

std::string VideoSummaryJsonLine(const VideoResult& video) {
    nlohmann::json summary;
    summary["frames_read"] = video.framesRead;
    summary["frames_processed"] = video.framesProcessed;
    // Milliseconds is borrowed for its rounding and its null for negatives; the value stays in
    // seconds, so 4.56789 becomes 4.568.
    summary["seconds"] = Milliseconds(video.seconds);
    summary["frames_per_second"] =
        video.seconds > 0.0 && video.framesProcessed > 0
            ? nlohmann::json(static_cast<double>(video.framesProcessed) / video.seconds)
            : nullptr;
    summary["mean_times_ms"] = TimesJson(video.meanTimes);
    summary["error"] = video.error.empty() ? nlohmann::json(nullptr) : nlohmann::json(video.error);
    nlohmann::json json;
    json["version"] = VersionJson();
    json["summary"] = summary;
    return Dump(json, -1);
}

// The same head as in the single document but without "scenes", for runs whose scenes are given
// out line by line.
std::string RunHeaderJsonLine(const MatchOptions& options, const TrainingResult& training) {
    return Dump(RunJson(options, training), -1);
}

// Unlike a frame line, this keeps "number" and "file", since here the file tells the scenes apart.
std::string SceneJsonLine(const MatchOptions& options, const SceneResult& scene) {
    nlohmann::json json = SceneJson(options, scene);
    json["version"] = VersionJson();
    return Dump(json, -1);
}

// The counts come from the caller, which therefore need not hold on to the scene results. The
// "error" key is present either way, null for an empty message.
std::string ScenesSummaryJsonLine(int scenes, int processed, int found, const std::string& error) {
    nlohmann::json summary;
    summary["scenes"] = scenes;
    summary["scenes_processed"] = processed;
    summary["objects_found"] = found;
    summary["error"] = error.empty() ? nlohmann::json(nullptr) : nlohmann::json(error);
    nlohmann::json json;
    json["version"] = VersionJson();
    json["summary"] = summary;
    return Dump(json, -1);
}

// Gives the shortest text that reads back as the same float, the digits FloatForJson aims for:
// 0.01f gives "0.01". Where it is shorter, the exponent form is used, so 1e10f gives "1e+10".
std::string FloatText(float value) {
    char text[kFloatTextBytes];
    const std::to_chars_result written = std::to_chars(text, text + sizeof(text) - 1, value);
    *written.ptr = '\0';
    return text;
}

}  // namespace MatchReport
