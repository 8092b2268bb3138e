#include "app/match/ReportWriter.h"

// The text for people: the training line (and the video line) first, then a block for every
// processed scene or frame as soon as it is done, so a pipe can follow a live camera; a
// video run ends with its summary. Scenes that could not be processed are reported on
// standard error only.

namespace {

class CTextReport : public CReportWriterInterface {
public:
    CTextReport(const MatchOptions& runOptions, std::FILE* output)
        : options(runOptions), results(output) {}

    void Begin(const TrainingResult& training, const VideoResult* video) override {
        std::fputs(MatchReport::TrainingText(training).c_str(), results);
        if (video != nullptr) {
            std::fputs(MatchReport::VideoText(*video).c_str(), results);
            std::fflush(results);
        }
    }

    void Result(const SceneResult& scene) override {
        if (!scene.processed) return;
        std::fputs(MatchReport::SceneText(options, scene).c_str(), results);
        std::fflush(results);
    }

    void Summary(const VideoResult* video) override {
        if (video != nullptr) std::fputs(MatchReport::VideoSummaryText(*video).c_str(), results);
    }

    void Error(const TrainingResult&, const VideoResult*) override {}

private:
    const MatchOptions& options;
    std::FILE* results;
};

}  // namespace

std::unique_ptr<CReportWriterInterface> MakeTextReport(const MatchOptions& options,
                                                       std::FILE* results) {
    return std::make_unique<CTextReport>(options, results);
}
