#include "app/match/VideoRunner.h"

// A video run: the training goes as in a picture run; then the source's frames are read one
// after the other and every chosen one goes through the same pass as a scene picture
// (MatchRunner::ProcessFrame). Each result is printed as soon as its frame is done, so a live
// camera can be followed through a pipe. The side-by-side pictures are composed as for a
// scene and appended to the output video, which is opened with the first composite's size.

#include "app/Recognizer.h"
#include "app/match/Interruption.h"
#include "app/match/MatchDiagnostics.h"
#include "app/match/MatchReport.h"
#include "app/match/MatchRunner.h"
#include "app/match/ProgressLine.h"
#include "app/match/ReportWriter.h"
#include "app/match/SideBySide.h"
#include "capture/FFmpegCapture.h"
#include "capture/VideoWriter.h"
#include "image/AtomicFile.h"
#include "image/PixelImage.h"
#include "numerics/Execution.h"
#include "picture/PictureFiles.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

namespace VideoRunner {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kProgramName = "harrissift-match";

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sums of the stage times of the processed frames, turned into means at the end.
void AddTimes(const SceneTimes& add, SceneTimes* sum) {
    auto plus = [](double value, double* total) {
        if (value < 0.0) return;
        *total = (*total < 0.0 ? 0.0 : *total) + value;
    };
    plus(add.load, &sum->load);
    plus(add.conversion, &sum->conversion);
    plus(add.features, &sum->features);
    plus(add.matching, &sum->matching);
    plus(add.collect, &sum->collect);
    plus(add.ransac, &sum->ransac);
    plus(add.lines, &sum->lines);
    plus(add.fit, &sum->fit);
    plus(add.output, &sum->output);
    plus(add.total, &sum->total);
}

void DivideTimes(long long count, SceneTimes* times) {
    if (count <= 0) return;
    for (double* value :
         {&times->load, &times->conversion, &times->features, &times->matching, &times->collect,
          &times->ransac, &times->lines, &times->fit, &times->output, &times->total}) {
        if (*value >= 0.0) *value /= static_cast<double>(count);
    }
}

// Appends the side-by-side picture of each pass to a video file, opened at the first one.
class CVideoOutput {
public:
    CVideoOutput(std::string name, double rate)
        : fileName(std::move(name)), framesPerSecond(rate) {}

    bool Append(const CPixelImage& sceneDisplay, const CPixelImage& trainingDisplay,
                const SideBySide::ObjectOutline* outline, std::string* message) {
        if (failed) return false;
        int width = 0;
        int height = 0;
        SideBySide::CanvasSize(&sceneDisplay, &trainingDisplay, &width, &height);
        if (static_cast<long long>(width) * height > PictureFiles::kMaxPicturePixels ||
            width > PictureFiles::kMaxPictureSide) {
            return Failed(
                "cannot write video '" + fileName + "': the side-by-side picture is too large",
                message);
        }
        if (!canvas || canvas->width != width || canvas->height != height) {
            canvas = std::make_unique<CPixelImage>(width, height, ImageType::RGB24);
        }
        if (!opened) {
            opened = true;
            if (!writer.Open(fileName, width, height, framesPerSecond)) {
                return Failed(writer.ErrorText(), message);
            }
        }
        if (!SideBySide::Compose(&sceneDisplay, &trainingDisplay, canvas.get())) {
            return Failed(writer.ErrorText(), message);
        }
        if (outline != nullptr) {
            SideBySide::DrawOutline(*outline, sceneDisplay.width, sceneDisplay.height,
                                    canvas.get());
        }
        if (!writer.Write(canvas.get())) {
            return Failed(writer.ErrorText(), message);
        }
        return true;
    }

    // Completes the file; false after the message on stderr when it could not be written.
    bool Finish() {
        if (!opened || failed) {
            if (opened) writer.Close();
            return !failed;
        }
        if (writer.Close()) return true;
        error = writer.ErrorText();
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.c_str());
        return false;
    }

    // Why the video could not be written, empty while it could.
    const std::string& ErrorText() const { return error; }

private:
    std::string fileName;
    double framesPerSecond;
    CVideoWriter writer;
    std::unique_ptr<CPixelImage> canvas;
    bool opened = false;
    bool failed = false;  // the file stays unwritten: later frames are not appended
    std::string error;

    bool Failed(const std::string& reason, std::string* message) {
        failed = true;
        error = reason;
        *message = std::string(kProgramName) + ": " + reason;
        return false;
    }
};

// A file that was damaged or cut short: the frames that could be read stand and the run
// succeeds, with one warning line.
void WarnOfDamage(const CFFmpegCapture& capture) {
    std::string warning;
    if (capture.EndedEarly()) {
        warning = "the video ends early (damaged or truncated), " +
                  std::to_string(capture.FramesDelivered()) + " frames read";
        if (capture.DeclaredFrames() > 0) {
            warning += " of " + std::to_string(capture.DeclaredFrames());
        }
    }
    if (capture.DamagedFrames() > 0) {
        if (!warning.empty()) warning += ", ";
        warning += std::to_string(capture.DamagedFrames()) + " damaged frames skipped";
    }
    if (warning.empty()) return;
    std::fprintf(stderr, "%s: warning: %s: %s\n", kProgramName, capture.Source().c_str(),
                 warning.c_str());
}

}  // namespace

int Run(const MatchOptions& options, std::FILE* results) {
    Execution::SetThreadCount(options.threads);
    const std::unique_ptr<CReportWriterInterface> report = MakeReportWriter(options, results);
    TrainingResult training;
    VideoResult video;
    video.source = options.video;
    // A recording that cannot be created is found before anything else is done.
    if (options.outputIsVideo) {
        CAtomicFile probe(options.outputPattern);
        if (!probe.Create()) {
            video.error =
                "cannot write video '" + options.outputPattern + "': " + std::strerror(errno);
            std::fprintf(stderr, "%s: %s\n", kProgramName, video.error.c_str());
            training.file = options.training;
            training.error = "not trained: the video cannot be written";
            report->Error(training, &video);
            return 1;
        }
    }
    // The source is opened and its first frame read before the training, so a source that
    // cannot be played is reported at once, before anything is printed to the results.
    CFFmpegCapture capture(options.video, ImageType::RGB24);
    std::unique_ptr<CPixelImage> frame;
    CPixelImage* frames[1] = {nullptr};
    Clock::time_point start = Clock::now();
    bool playable = capture.OpenCamera();
    if (playable) {
        frame = std::make_unique<CPixelImage>(capture.GetWidth(), capture.GetHeight(),
                                              ImageType::RGB24);
        frames[0] = frame.get();
        playable = capture.CaptureImage(frames);
    }
    const double firstReadMs = MillisecondsSince(start);
    if (!playable) {
        video.error = capture.ErrorText();
        std::fprintf(stderr, "%s: cannot open video: %s\n", kProgramName, video.error.c_str());
        training.file = options.training;
        training.error = "not trained: the video cannot be played";
        report->Error(training, &video);
        return 1;
    }
    const std::unique_ptr<CRecognizer> recognizer = MatchRunner::TrainOnPicture(options, &training);
    if (recognizer == nullptr) {
        report->Error(training, &video);
        return 1;
    }
    video.width = capture.GetWidth();
    video.height = capture.GetHeight();
    video.framesPerSecond = capture.FramesPerSecond();
    report->Begin(training, &video);

    // Each output frame lasts as long as the frames it stands for.
    const double outputRate =
        (video.framesPerSecond > 0.0 ? video.framesPerSecond : 25.0) / options.every;
    CVideoOutput output(options.outputPattern, outputRate);
    MatchRunner::FrameOutput toVideo;
    if (options.outputIsVideo) {
        toVideo = [&output](const CPixelImage& sceneDisplay, const CPixelImage& trainingDisplay,
                            const SideBySide::ObjectOutline* outline, std::string* message) {
            return output.Append(sceneDisplay, trainingDisplay, outline, message);
        };
    }

    int exitCode = 0;
    // "harrissift-match: frame 120, 9.8 frames per second" while the video plays.
    CProgressLine progress(true);
    SceneTimes timeSums;
    const Clock::time_point playStart = Clock::now();
    for (bool firstFrame = true;; firstFrame = false) {
        // Ctrl-C or SIGTERM: the frame in progress was finished; the output is completed below.
        if (Interruption::Requested()) break;
        start = Clock::now();
        if (!firstFrame && !capture.CaptureImage(frames)) {
            progress.Clear();
            if (!capture.AtEnd()) {
                video.error = capture.ErrorText();
                std::fprintf(stderr, "%s: %s\n", kProgramName, video.error.c_str());
                exitCode = 1;
            } else {
                WarnOfDamage(capture);
            }
            break;
        }
        const double readMs = firstFrame ? firstReadMs : MillisecondsSince(start);
        video.framesRead++;
        if ((video.framesRead - 1) % options.every != 0) continue;

        SceneResult scene;
        scene.number = static_cast<int>(video.framesRead);
        scene.file = options.video;
        scene.videoFrame = true;
        scene.times.load = readMs;
        std::string message;
        MatchDiagnostics::BeginPicture(options.video + " frame " + std::to_string(scene.number));
        const bool succeeded =
            MatchRunner::ProcessFrame(options, recognizer.get(), *frame, &scene, &message, toVideo);
        MatchDiagnostics::EndPicture(scene.processed);
        progress.Clear();
        if (!succeeded) {
            std::fprintf(stderr, "%s\n", message.c_str());
            exitCode = 1;
        }
        if (scene.processed) {
            video.framesProcessed++;
            AddTimes(scene.times, &timeSums);
        }
        report->Result(scene);
        const double seconds = MillisecondsSince(playStart) / 1000.0;
        char rate[64];
        std::snprintf(rate, sizeof rate, ", %.1f frames per second",
                      seconds > 0.0 ? static_cast<double>(video.framesProcessed) / seconds : 0.0);
        progress.Show(std::string(kProgramName) + ": frame " + std::to_string(video.framesRead) +
                      rate);
        if (options.maxFrames > 0 && video.framesProcessed >= options.maxFrames) break;
        // A video that cannot be written stays so: the run ends at its first failure.
        if (!succeeded && scene.processed && options.outputIsVideo) break;
    }
    progress.Clear();
    video.seconds = MillisecondsSince(playStart) / 1000.0;
    if (!output.Finish()) exitCode = 1;
    // A recording that could not be written is the run's error in the summary.
    if (video.error.empty()) video.error = output.ErrorText();

    video.meanTimes = timeSums;
    DivideTimes(video.framesProcessed, &video.meanTimes);
    report->Summary(&video);
    return exitCode;
}

}  // namespace VideoRunner
