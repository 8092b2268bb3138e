#include "app/match/MatchRunner.h"

// One run: the training picture is read and a recognizer trained on it once; then each scene
// is read and goes through the recognizer (the demo's recognition pass with the affine fit and
// the verdict), which times each of its stages. The side-by-side picture is composed from the
// recognizer's two display images as the demo's window places its panes. RANSAC's sequence
// restarts for every scene, so a scene's results do not depend on the scenes before it.

#include "app/Recognizer.h"
#include "app/match/InputFiles.h"
#include "app/match/Interruption.h"
#include "app/match/MatchDiagnostics.h"
#include "app/match/MatchReport.h"
#include "app/match/OutputPattern.h"
#include "app/match/ProgressLine.h"
#include "app/match/ReportWriter.h"
#include "app/match/SideBySide.h"
#include "image/AtomicFile.h"
#include "image/PixelImage.h"
#include "numerics/Execution.h"
#include "numerics/Random.h"
#include "picture/PictureFiles.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace MatchRunner {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kProgramName = "harrissift-match";

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string UnreadableMessage(const std::string& file, const std::string& reason) {
    return std::string(kProgramName) + ": cannot read picture '" + file + "': " + reason;
}

bool WriteSideBySide(const std::string& file, const CPixelImage* sceneDisplay,
                     const CPixelImage* trainingDisplay, const SideBySide::ObjectOutline* outline,
                     std::string* message) {
    int width = 0;
    int height = 0;
    SideBySide::CanvasSize(sceneDisplay, trainingDisplay, &width, &height);
    std::string reason = "the side-by-side picture is too large";
    if (static_cast<long long>(width) * height <= PictureFiles::kMaxPicturePixels &&
        width <= PictureFiles::kMaxPictureSide) {
        CPixelImage canvas(width, height, ImageType::RGB24);
        const bool composed = SideBySide::Compose(sceneDisplay, trainingDisplay, &canvas);
        if (composed && outline != nullptr) {
            SideBySide::DrawOutline(*outline, sceneDisplay->width, sceneDisplay->height, &canvas);
        }
        if (composed && PictureFiles::SavePicture(file.c_str(), &canvas, &reason)) {
            return true;
        }
    }
    *message = std::string(kProgramName) + ": cannot write picture '" + file + "': " + reason;
    return false;
}

// The training picture's border (pixel centres of its corner pixels) under the fitted
// transformation: the homography when there is one, else the affine fit.
SideBySide::ObjectOutline OutlineOf(const SceneResult& scene, int trainingWidth,
                                    int trainingHeight) {
    const float right = static_cast<float>(trainingWidth - 1);
    const float bottom = static_cast<float>(trainingHeight - 1);
    const Vec2f corners[4] = {{0.0f, 0.0f}, {right, 0.0f}, {right, bottom}, {0.0f, bottom}};
    SideBySide::ObjectOutline outline;
    for (int k = 0; k < 4; k++) {
        const float x = corners[k].x;
        const float y = corners[k].y;
        if (scene.hasHomography) {
            const Mat3f& h = scene.homography;
            const float w = h.r7 * x + h.r8 * y + h.r9;
            outline.corners[k] = {(h.r1 * x + h.r2 * y + h.r3) / w,
                                  (h.r4 * x + h.r5 * y + h.r6) / w};
        } else {
            const Mat3f& m = scene.trainingToScene;
            outline.corners[k] = {m.r1 * x + m.r2 * y + m.r3, m.r4 * x + m.r5 * y + m.r6};
        }
    }
    return outline;
}

}  // namespace

bool OutputCanBeCreated(const MatchOptions& options, std::string* message) {
    if (options.outputPattern.empty() || options.outputIsVideo) return true;
    const size_t outputs = options.video.empty() ? options.scenes.size() : 1;
    std::set<std::string> folders;
    for (size_t number = 1; number <= outputs; number++) {
        const std::string file =
            OutputPattern::Expand(options.outputPattern, static_cast<int>(number));
        // Everything before the last separator: files with the same one share their folder
        // (a backslash, a separator on Windows only, at worst makes one probe too many).
        const size_t separator = file.find_last_of("/\\");
        if (!folders.insert(separator == std::string::npos ? "" : file.substr(0, separator))
                 .second) {
            continue;
        }
        CAtomicFile probe(file);
        if (!probe.Create()) {
            *message = std::string(kProgramName) + ": cannot write picture '" + file +
                       "': " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

namespace {

// ProcessFrame after the recognizer's pass, which gave result.
bool ProcessResult(const MatchOptions& options, CRecognizer* recognizer,
                   const RecognitionResult& result, SceneResult* scene, std::string* message,
                   const FrameOutput& output) {
    SceneTimes& times = scene->times;
    scene->width = result.width;
    scene->height = result.height;
    scene->features = result.sceneFeatures;
    static_cast<RecognitionTimes&>(times) = result.times;
    if (!result.processed) {
        scene->error = "classification failed";
        *message = std::string(kProgramName) + ": classification of '" + scene->file + "' failed";
        return false;
    }
    scene->matchesBelowThreshold = result.matchesBelowThreshold;
    scene->keptMatches = result.keptMatches;
    scene->matchesKept = static_cast<int>(result.keptMatches.size());
    scene->hasTransformation = result.hasTransformation;
    scene->trainingToScene = result.trainingToScene;
    scene->hasHomography = result.hasHomography;
    scene->homography = result.homography;
    scene->meanReprojectionError = result.meanReprojectionError;
    scene->found = result.found;
    scene->processed = true;

    const CPixelImage& sceneDisplay = recognizer->GetSceneDisplay();
    const CPixelImage& trainingDisplay = recognizer->GetTrainingDisplay();
    bool written = true;
    Clock::time_point start;
    // The found object is outlined in the output; an object not found is not.
    SideBySide::ObjectOutline outline;
    const bool outlined = scene->found && scene->hasTransformation;
    if (outlined) outline = OutlineOf(*scene, trainingDisplay.width, trainingDisplay.height);
    if (output) {
        start = Clock::now();
        written = output(sceneDisplay, trainingDisplay, outlined ? &outline : nullptr, message);
        times.output = MillisecondsSince(start);
    } else if (!options.outputPattern.empty()) {
        start = Clock::now();
        std::string file = OutputPattern::Expand(options.outputPattern, scene->number);
        written = WriteSideBySide(file, &sceneDisplay, &trainingDisplay,
                                  outlined ? &outline : nullptr, message);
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

}  // namespace

bool ProcessFrame(const MatchOptions& options, CRecognizer* recognizer, const CPixelImage& frame,
                  SceneResult* scene, std::string* message, const FrameOutput& output) {
    return ProcessResult(options, recognizer, recognizer->Recognize(frame), scene, message, output);
}

bool ProcessFrame(const MatchOptions& options, CRecognizer* recognizer,
                  std::unique_ptr<CPixelImage> frame, SceneResult* scene, std::string* message,
                  const FrameOutput& output) {
    return ProcessResult(options, recognizer, recognizer->Recognize(std::move(frame)), scene,
                         message, output);
}

namespace {

// Reads the scene in scene->file, then its pass. False, with the line for stderr in *message,
// when the scene could not be read or processed (scene->error says why) or its picture could
// not be written.
bool ProcessScene(const MatchOptions& options, CRecognizer* recognizer, SceneResult* scene,
                  std::string* message) {
    Clock::time_point start = Clock::now();
    auto frame = std::make_unique<CPixelImage>();
    std::string reason;
    if (!InputFiles::LoadPicture(scene->file, frame.get(), &reason)) {
        scene->error = "cannot read picture: " + reason;
        *message = UnreadableMessage(scene->file, reason);
        return false;
    }
    scene->times.load = MillisecondsSince(start);
    // Each scene draws RANSAC's sequence from its start, so its results are those of a run
    // with this scene alone, whatever came before it on the command line. (The frames of a
    // video continue one sequence, as the demo's frames do.)
    Random::Restart();
    // The recognizer takes the picture over: no copy of it is kept beside its working images.
    return ProcessFrame(options, recognizer, std::move(frame), scene, message, nullptr);
}

}  // namespace

std::unique_ptr<CRecognizer> TrainOnPicture(const MatchOptions& options, TrainingResult* training) {
    training->file = options.training;
    MatchDiagnostics::BeginPicture(options.training);
    Clock::time_point start = Clock::now();
    std::string reason;
    auto trainingImage = std::make_unique<CPixelImage>();
    if (!InputFiles::LoadPicture(options.training, trainingImage.get(), &reason)) {
        MatchDiagnostics::EndPicture(false);
        std::fprintf(stderr, "%s\n", UnreadableMessage(options.training, reason).c_str());
        training->error = "cannot read picture: " + reason;
        return nullptr;
    }
    training->loadMs = MillisecondsSince(start);
    training->width = trainingImage->width;
    training->height = trainingImage->height;

    // The display images are drawn only for an output; the recognizer takes the picture over.
    auto recognizer = std::make_unique<CRecognizer>(
        std::move(trainingImage), options.recognition,
        options.outputPattern.empty() ? RecognizerDisplays::None : RecognizerDisplays::Drawn);
    MatchDiagnostics::EndPicture(recognizer->IsTrained());
    if (!recognizer->IsTrained()) {
        const bool noFeatures = recognizer->GetTrainingOutcome() == TrainingOutcome::NoFeatures;
        std::fprintf(stderr, "%s: cannot train on '%s': %s\n", kProgramName,
                     options.training.c_str(),
                     noFeatures ? "no features found" : "the classifier failed");
        training->error =
            noFeatures ? "training image does not contain any features" : "training failed";
        return nullptr;
    }
    training->trainingMs = recognizer->GetTrainingMilliseconds();
    training->features = recognizer->GetTrainingFeatureCount();
    training->trained = true;
    return recognizer;
}

int Run(const MatchOptions& options, std::FILE* results) {
    // The feature calculation and the classification share this one setting.
    Execution::SetThreadCount(options.threads);
    const std::unique_ptr<CReportWriterInterface> report = MakeReportWriter(options, results);
    TrainingResult training;
    // Scenes that cannot even be opened are found before the training: each is reported at
    // once and later skipped in its place; when none is left, there is nothing to train for.
    // (A training picture that cannot be opened is reported by the training, which reads it
    // first.)
    std::vector<std::string> unopenable(options.scenes.size());
    std::string reason;
    if (InputFiles::CanOpen(options.training, &reason)) {
        size_t openable = 0;
        for (size_t i = 0; i < options.scenes.size(); i++) {
            if (InputFiles::CanOpen(options.scenes[i], &unopenable[i])) {
                openable++;
            } else {
                std::fprintf(stderr, "%s\n",
                             UnreadableMessage(options.scenes[i], unopenable[i]).c_str());
            }
        }
        if (openable == 0) {
            training.file = options.training;
            training.error = "not trained: no scene can be read";
            report->Error(training, nullptr);
            return 1;
        }
    }
    const std::unique_ptr<CRecognizer> recognizer = TrainOnPicture(options, &training);
    if (recognizer == nullptr) {
        report->Error(training, nullptr);
        return 1;
    }
    report->Begin(training, nullptr);

    int exitCode = 0;
    CProgressLine progress(options.scenes.size() > 1);
    // Ctrl-C or SIGTERM ends the run after the scene in progress.
    for (size_t i = 0; i < options.scenes.size() && !Interruption::Requested(); i++) {
        SceneResult scene;
        scene.number = static_cast<int>(i) + 1;
        scene.file = options.scenes[i];
        if (!unopenable[i].empty()) {
            // Reported before the training.
            scene.error = "cannot read picture: " + unopenable[i];
            exitCode = 1;
            report->Result(scene);
            continue;
        }
        progress.Show(std::string(kProgramName) + ": scene " + std::to_string(scene.number) +
                      " of " + std::to_string(options.scenes.size()) + ": " + scene.file);
        std::string message;
        MatchDiagnostics::BeginPicture(scene.file);
        bool succeeded = ProcessScene(options, recognizer.get(), &scene, &message);
        progress.Clear();
        MatchDiagnostics::EndPicture(scene.processed);
        if (!succeeded) {
            std::fprintf(stderr, "%s\n", message.c_str());
            exitCode = 1;
        }
        report->Result(scene);
    }
    report->Summary(nullptr);
    return exitCode;
}

}  // namespace MatchRunner
