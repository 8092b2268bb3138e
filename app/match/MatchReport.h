#pragma once

#include "app/Recognizer.h"
#include "app/match/MatchOptions.h"
#include "numerics/Vector.h"

#include <string>
#include <vector>

// Results of one run of harrissift-match and their two printed forms: text for people and
// one JSON document for programs.

// Milliseconds of the stages of one scene: the recognizer's, and around them the reading of
// the picture and the writing of the output; a stage that did not run is negative.
struct SceneTimes : RecognitionTimes {
    double load = -1.0;    // reading the picture file
    double output = -1.0;  // side-by-side picture composed and written
    double total = -1.0;   // all of the stages
};

struct TrainingResult {
    std::string file;
    bool trained = false;  // false: error says why
    std::string error;
    int width = 0;
    int height = 0;
    int features = 0;
    double loadMs = -1.0;
    double trainingMs = -1.0;
};

struct SceneResult {
    int number = 0;           // 1 for the first scene of the command line, or the frame number
    std::string file;         // the picture file, or the video source of a frame
    bool videoFrame = false;  // a frame of a video source
    bool processed = false;   // false: error says why
    std::string error;
    int width = 0;
    int height = 0;
    int features = 0;
    int matchesBelowThreshold = 0;
    int matchesKept = 0;             // after RANSAC, or all matches below the threshold without it
    bool hasTransformation = false;  // at least 3 kept matches
    Mat3f trainingToScene = {};      // affine, third row 0 0 1
    bool hasHomography = false;      // the homography model was fitted
    Mat3f homography = {};           // training -> scene, h33 = 1
    // pixels, over the kept matches, under the homography when there is one
    double meanReprojectionError = 0.0;
    bool found = false;                  // the verdict of CRecognizer::ObjectFound
    std::vector<Vec2fPair> keptMatches;  // p1 scene point, p2 training point
    std::string outputFile;              // empty when no picture was written
    SceneTimes times;
};

// The video source of a run with --video and what it delivered.
struct VideoResult {
    std::string source;
    std::string error;  // why it could not be opened or was lost; empty otherwise
    int width = 0;
    int height = 0;
    double framesPerSecond = 0.0;  // declared by the source, 0 when unknown
    long long framesRead = 0;      // frames taken from the source
    long long framesProcessed = 0;
    double seconds = 0.0;  // wall time from the first frame read to the last pass
    SceneTimes meanTimes;  // per processed frame
};

namespace MatchReport {

// The version of the JSON output's layout, in the "version" field of every JSON document and
// line beside the program's version: raised when a field changes its meaning or goes away
// (new fields do not raise it).
constexpr int kJsonSchemaVersion = 1;

// The training picture's lines of the text form.
std::string TrainingText(const TrainingResult& training);

// The text block of one processed scene.
std::string SceneText(const MatchOptions& options, const SceneResult& scene);

// The whole run as one JSON document (with a final line feed): parameters, the training
// picture, and every scene in command-line order, unreadable ones with their error.
std::string Json(const MatchOptions& options, const TrainingResult& training,
                 const std::vector<SceneResult>& scenes);

// Text of a video run: the source line after the training line, and the closing summary.
std::string VideoText(const VideoResult& video);
std::string VideoSummaryText(const VideoResult& video);

// JSON Lines of a video run, each one object on one line with its line feed: first the
// program, the parameters, the training picture and the video; then one per processed frame;
// last the summary.
std::string VideoHeaderJsonLine(const MatchOptions& options, const TrainingResult& training,
                                const VideoResult& video);
std::string FrameJsonLine(const MatchOptions& options, const SceneResult& frame);
std::string VideoSummaryJsonLine(const VideoResult& video);

// JSON Lines of a run over scene pictures (--jsonl), each one compact object with its line
// feed: first the program, the parameters and the training picture; then one per scene, as
// in the document's "scenes" list; last a summary of the counts ("error" null, or why the run
// could not start).
std::string RunHeaderJsonLine(const MatchOptions& options, const TrainingResult& training);
std::string SceneJsonLine(const MatchOptions& options, const SceneResult& scene);
std::string ScenesSummaryJsonLine(int scenes, int processed, int found, const std::string& error);

// One CSV field for a number with the fewest digits that read back as the same float, as in
// the JSON.
std::string FloatText(float value);

}  // namespace MatchReport
