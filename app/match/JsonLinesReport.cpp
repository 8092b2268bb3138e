#include "app/match/ReportWriter.h"

// JSON Lines for scripts (--jsonl): one compact object per line, each written and flushed as
// soon as it is known, so a pipe sees every scene when it is done and a stopped run leaves
// whole lines. A run over scene pictures gives the header (program, parameters, training
// picture), one line per scene in command-line order (unreadable ones with their error) and a
// summary of the counts; a video run gives the same lines as --json does for it.

namespace {

class CJsonLinesReport : public CReportWriterInterface {
public:
    CJsonLinesReport(const MatchOptions& runOptions, std::FILE* output)
        : options(runOptions), results(output) {}

    void Begin(const TrainingResult& training, const VideoResult* video) override {
        Put(video != nullptr ? MatchReport::VideoHeaderJsonLine(options, training, *video)
                             : MatchReport::RunHeaderJsonLine(options, training));
    }

    void Result(const SceneResult& scene) override {
        if (scene.videoFrame) {
            if (scene.processed) Put(MatchReport::FrameJsonLine(options, scene));
            return;
        }
        scenes++;
        if (scene.processed) processed++;
        if (scene.processed && scene.found) found++;
        Put(MatchReport::SceneJsonLine(options, scene));
    }

    void Summary(const VideoResult* video) override {
        Put(video != nullptr ? MatchReport::VideoSummaryJsonLine(*video)
                             : MatchReport::ScenesSummaryJsonLine(scenes, processed, found, ""));
    }

    void Error(const TrainingResult& training, const VideoResult* video) override {
        if (video != nullptr) {
            Put(MatchReport::VideoHeaderJsonLine(options, training, *video));
            return;
        }
        Put(MatchReport::RunHeaderJsonLine(options, training));
        Put(MatchReport::ScenesSummaryJsonLine(0, 0, 0, training.error));
    }

private:
    void Put(const std::string& line) {
        std::fputs(line.c_str(), results);
        std::fflush(results);
    }

    const MatchOptions& options;
    std::FILE* results;
    int scenes = 0;
    int processed = 0;
    int found = 0;
};

}  // namespace

std::unique_ptr<CReportWriterInterface> MakeJsonLinesReport(const MatchOptions& options,
                                                            std::FILE* results) {
    return std::make_unique<CJsonLinesReport>(options, results);
}
