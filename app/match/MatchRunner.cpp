#include "app/match/MatchRunner.h"

// One run: the training picture is read and trained on once; then each scene is read and goes
// through the demo's recognition pass (CRecognition::RunPass, shared with the demo), which
// times each of its stages. The display images are made at each picture's own size, so the
// scene and the training picture may differ in size; the side-by-side picture is composed
// from the two displays as the demo's window places its panes. After the pass the affine
// transformation training -> scene is fitted to the kept matches by linear least squares and
// its mean reprojection error measured. RANSAC's sequence restarts for every scene, so a
// scene's results do not depend on the scenes before it.

#include "app/Recognition.h"
#include "app/match/MatchDiagnostics.h"
#include "app/match/MatchReport.h"
#include "app/match/OutputPattern.h"
#include "app/match/PictureFiles.h"
#include "app/match/ProgressLine.h"
#include "app/match/SideBySide.h"
#include "features/DynamicArray.h"
#include "image/PixelImage.h"
#include "numerics/AffineTransformation.h"
#include "numerics/Execution.h"
#include "numerics/Random.h"

#include <chrono>
#include <string>
#include <vector>

namespace MatchRunner {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kProgramName = "harrissift-match";
constexpr int kMinimumAffinePairs = 3;
constexpr double kMicrosecondsPerMillisecond = 1000.0;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string UnreadableMessage(const std::string& file, const std::string& reason) {
    return std::string(kProgramName) + ": cannot read picture '" + file + "': " + reason;
}

// Least-squares affine fit of training points (p2) onto scene points (p1) and the mean
// distance between each mapped training point and its scene point.
void FitAffine(SceneResult* scene) {
    const int count = static_cast<int>(scene->keptMatches.size());
    if (count < kMinimumAffinePairs) return;
    std::vector<Vec2f> trainingPoints(count);
    std::vector<Vec2f> scenePoints(count);
    for (int i = 0; i < count; i++) {
        trainingPoints[i] = scene->keptMatches[i].p2;
        scenePoints[i] = scene->keptMatches[i].p1;
    }
    Mat3f fitted = {};
    if (!LinearAlgebra::DetermineAffineTransformation(trainingPoints.data(), scenePoints.data(),
                                                      count, &fitted, true)) {
        return;
    }
    double errorSum = 0.0;
    for (int i = 0; i < count; i++) {
        errorSum += Geometry::PointDistance(Geometry::TransformPoint(fitted, trainingPoints[i]),
                                            scenePoints[i]);
    }
    scene->trainingToScene = fitted;
    scene->meanReprojectionError = errorSum / count;
    scene->hasTransformation = true;
}

bool WriteSideBySide(const std::string& file, const CPixelImage* sceneDisplay,
                     const CPixelImage* trainingDisplay, std::string* message) {
    int width = 0;
    int height = 0;
    SideBySide::CanvasSize(sceneDisplay, trainingDisplay, &width, &height);
    std::string reason = "the side-by-side picture is too large";
    if (static_cast<long long>(width) * height <= PictureFiles::kMaxPicturePixels &&
        width <= PictureFiles::kMaxPictureSide) {
        CPixelImage canvas(width, height, ImageType::RGB24);
        if (SideBySide::Compose(sceneDisplay, trainingDisplay, &canvas) &&
            PictureFiles::SavePicture(file.c_str(), &canvas, &reason)) {
            return true;
        }
    }
    *message = std::string(kProgramName) + ": cannot write picture '" + file + "': " + reason;
    return false;
}

}  // namespace

bool ProcessFrame(const MatchOptions& options, CRecognition* recognition,
                  const CPixelImage* trainingImage, const CPixelImage& frame, SceneResult* scene,
                  std::string* message, const FrameOutput& output) {
    SceneTimes& times = scene->times;
    Clock::time_point start;
    scene->width = frame.width;
    scene->height = frame.height;
    CPixelImage sceneGray(frame.width, frame.height, ImageType::Gray8);
    CPixelImage sceneDisplay(frame.width, frame.height, ImageType::RGB24);
    CPixelImage trainingDisplay(trainingImage->width, trainingImage->height, ImageType::RGB24);

    RecognitionParameters parameters;
    parameters.qualityThreshold = options.qualityThreshold;
    parameters.matchingThreshold = options.matchingThreshold;
    parameters.kdTreeLeaves = options.kdTreeLeaves;
    parameters.ransacIterations = options.ransacIterations;
    parameters.ransacMaxErrorPixels = options.ransacMaxErrorPixels;
    const bool passed = recognition->RunPass(&frame, trainingImage, &sceneGray, &sceneDisplay,
                                             &trainingDisplay, parameters, options.ransac);
    const PassTimes& passTimes = recognition->GetPassTimes();
    times.conversion = passTimes.conversionMilliseconds;
    times.features = passTimes.calculationMicroseconds / kMicrosecondsPerMillisecond;
    scene->features = recognition->GetSceneFeatures()->GetSize();
    if (!passed) {
        scene->error = "classification failed";
        *message = std::string(kProgramName) + ": classification of '" + scene->file + "' failed";
        return false;
    }
    times.matching = passTimes.matchingMicroseconds / kMicrosecondsPerMillisecond;
    times.collect = passTimes.collectMilliseconds;
    times.ransac = passTimes.ransacMilliseconds;
    times.lines = passTimes.linesMilliseconds;
    scene->matchesBelowThreshold = recognition->GetMatchCountBeforeFiltering();

    const CValueArray<Vec2fPair>* kept = recognition->GetMatches();
    for (int i = 0; i < kept->GetSize(); i++) scene->keptMatches.push_back((*kept)[i]);
    scene->matchesKept = kept->GetSize();
    recognition->EndPass();

    start = Clock::now();
    FitAffine(scene);
    times.fit = MillisecondsSince(start);
    scene->processed = true;
    scene->found = MatchReport::ObjectFound(options, *scene);

    bool written = true;
    if (output) {
        start = Clock::now();
        written = output(sceneDisplay, trainingDisplay, message);
        times.output = MillisecondsSince(start);
    } else if (!options.outputPattern.empty()) {
        start = Clock::now();
        std::string file = OutputPattern::Expand(options.outputPattern, scene->number);
        written = WriteSideBySide(file, &sceneDisplay, &trainingDisplay, message);
        if (written) scene->outputFile = file;
        times.output = MillisecondsSince(start);
    }

    times.total = 0.0;
    for (double stage : {times.load, times.conversion, times.features, times.matching,
                         times.collect, times.ransac, times.lines, times.fit, times.output}) {
        if (stage > 0.0) times.total += stage;
    }
    return written;
}

namespace {

// Reads the scene in scene->file, then its pass. False, with the line for stderr in *message,
// when the scene could not be read or processed (scene->error says why) or its picture could
// not be written.
bool ProcessScene(const MatchOptions& options, CRecognition* recognition,
                  const CPixelImage* trainingImage, SceneResult* scene, std::string* message) {
    Clock::time_point start = Clock::now();
    CPixelImage frame;
    std::string reason;
    if (!PictureFiles::LoadPicture(scene->file.c_str(), &frame, &reason)) {
        scene->error = "cannot read picture: " + reason;
        *message = UnreadableMessage(scene->file, reason);
        return false;
    }
    scene->times.load = MillisecondsSince(start);
    // Each scene draws RANSAC's sequence from its start, so its results are those of a run
    // with this scene alone, whatever came before it on the command line. (The frames of a
    // video continue one sequence, as the demo's frames do.)
    Random::Restart();
    return ProcessFrame(options, recognition, trainingImage, frame, scene, message, nullptr);
}

void PrintJson(const MatchOptions& options, const TrainingResult& training,
               const std::vector<SceneResult>& scenes, std::FILE* results) {
    std::fputs(MatchReport::Json(options, training, scenes).c_str(), results);
}

}  // namespace

bool TrainOnPicture(const MatchOptions& options, CPixelImage* trainingImage,
                    CRecognition* recognition, TrainingResult* training) {
    training->file = options.training;
    MatchDiagnostics::BeginPicture(options.training);
    Clock::time_point start = Clock::now();
    std::string reason;
    if (!PictureFiles::LoadPicture(options.training.c_str(), trainingImage, &reason)) {
        MatchDiagnostics::EndPicture(false);
        std::fprintf(stderr, "%s\n", UnreadableMessage(options.training, reason).c_str());
        training->error = "cannot read picture: " + reason;
        return false;
    }
    training->loadMs = MillisecondsSince(start);
    training->width = trainingImage->width;
    training->height = trainingImage->height;

    CPixelImage trainingGray(trainingImage->width, trainingImage->height, ImageType::Gray8);
    start = Clock::now();
    const bool trained =
        recognition->Train(trainingImage, &trainingGray, options.trainingQualityThreshold);
    MatchDiagnostics::EndPicture(trained);
    if (!trained) {
        std::fprintf(stderr, "%s: cannot train on '%s': %s\n", kProgramName,
                     options.training.c_str(),
                     recognition->GetTrainingFeatureCount() < 1 ? "no features found"
                                                                : "the classifier failed");
        training->error = recognition->GetTrainingFeatureCount() < 1
                              ? "training image does not contain any features"
                              : "training failed";
        return false;
    }
    training->trainingMs = MillisecondsSince(start);
    training->features = recognition->GetTrainingFeatureCount();
    training->trained = true;
    return true;
}

int Run(const MatchOptions& options, std::FILE* results) {
    // The feature calculation and the classification share this one setting.
    Execution::SetThreadCount(options.threads);
    TrainingResult training;
    std::vector<SceneResult> scenes;
    CPixelImage trainingImage;
    CRecognition recognition;
    if (!TrainOnPicture(options, &trainingImage, &recognition, &training)) {
        if (options.json) PrintJson(options, training, scenes, results);
        return 1;
    }
    if (!options.json) std::fputs(MatchReport::TrainingText(training).c_str(), results);

    int exitCode = 0;
    CProgressLine progress(options.scenes.size() > 1);
    for (size_t i = 0; i < options.scenes.size(); i++) {
        SceneResult scene;
        scene.number = static_cast<int>(i) + 1;
        scene.file = options.scenes[i];
        progress.Show(std::string(kProgramName) + ": scene " + std::to_string(scene.number) +
                      " of " + std::to_string(options.scenes.size()) + ": " + scene.file);
        std::string message;
        MatchDiagnostics::BeginPicture(scene.file);
        bool succeeded = ProcessScene(options, &recognition, &trainingImage, &scene, &message);
        progress.Clear();
        MatchDiagnostics::EndPicture(scene.processed);
        if (!succeeded) {
            std::fprintf(stderr, "%s\n", message.c_str());
            exitCode = 1;
        }
        if (!options.json && scene.processed) {
            std::fputs(MatchReport::SceneText(options, scene).c_str(), results);
            std::fflush(results);
        }
        if (options.json) scenes.push_back(std::move(scene));
    }
    if (options.json) PrintJson(options, training, scenes, results);
    return exitCode;
}

}  // namespace MatchRunner
