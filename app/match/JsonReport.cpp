#include "app/match/ReportWriter.h"

// JSON for programs. A run over scene pictures gives one document at its end, with every
// scene in command-line order (unreadable ones with their error); a video run gives JSON
// Lines as it goes: the header (program, parameters, training picture, video), one line per
// processed frame, the summary. A run that cannot start still gives its document or header
// line, with the error.

namespace {

class CJsonReport : public CReportWriterInterface {
public:
    CJsonReport(const MatchOptions& runOptions, std::FILE* output)
        : options(runOptions), results(output) {}

    void Begin(const TrainingResult& trainingResult, const VideoResult* video) override {
        training = trainingResult;
        isVideo = video != nullptr;
        if (isVideo) {
            std::fputs(MatchReport::VideoHeaderJsonLine(options, training, *video).c_str(),
                       results);
            std::fflush(results);
        }
    }

    void Result(const SceneResult& scene) override {
        if (!isVideo) {
            scenes.push_back(scene);
        } else if (scene.processed) {
            std::fputs(MatchReport::FrameJsonLine(options, scene).c_str(), results);
            std::fflush(results);
        }
    }

    void Summary(const VideoResult* video) override {
        if (video != nullptr) {
            std::fputs(MatchReport::VideoSummaryJsonLine(*video).c_str(), results);
        } else {
            std::fputs(MatchReport::Json(options, training, scenes).c_str(), results);
        }
    }

    void Error(const TrainingResult& trainingResult, const VideoResult* video) override {
        if (video != nullptr) {
            std::fputs(MatchReport::VideoHeaderJsonLine(options, trainingResult, *video).c_str(),
                       results);
        } else {
            std::fputs(MatchReport::Json(options, trainingResult, {}).c_str(), results);
        }
    }

private:
    const MatchOptions& options;
    std::FILE* results;
    TrainingResult training;
    bool isVideo = false;
    std::vector<SceneResult> scenes;
};

}  // namespace

std::unique_ptr<CReportWriterInterface> MakeJsonReport(const MatchOptions& options,
                                                       std::FILE* results) {
    return std::make_unique<CJsonReport>(options, results);
}
