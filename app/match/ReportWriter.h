#pragma once

#include "app/match/MatchOptions.h"
#include "app/match/MatchReport.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The one seam between the matcher's runners and its output: a runner tells the writer what
// happened, in this order, and the writer alone decides what the results look like.
//
//   Error                       the run could not start (nothing else follows), or
//   Begin, Result..., Summary   a run: one Result for every scene or chosen video frame
//
// The text writer and the JSON writer are two of these; MakeReportWriter picks the one the
// command line chose. A format is added as one new file with its writer and a row in the
// list of formats (ReportFormats.cpp), which also gives its option and its --help paragraph.
class CReportWriterInterface {
public:
    virtual ~CReportWriterInterface() = default;

    // The run has started: the training succeeded and, for a video run, video holds the
    // opened source (size and frame rate); null for a run over scene pictures.
    virtual void Begin(const TrainingResult& training, const VideoResult* video) = 0;
    // One scene or frame has been worked on, processed or not (scene.error says why not).
    virtual void Result(const SceneResult& scene) = 0;
    // The run has ended; for a video run video holds its totals and mean times.
    virtual void Summary(const VideoResult* video) = 0;
    // The run could not start: the training failed (training.error says why), or, for a video
    // run (video not null), the source could not be opened (video->error).
    virtual void Error(const TrainingResult& training, const VideoResult* video) = 0;
};

// One output format besides the text: its option, the paragraph --help shows for it and its
// writer, made for the options of the run and the stream of the results.
struct ReportFormat {
    const char* name;    // options.reportFormat when chosen, "json"
    const char* option;  // the flag that chooses it, "--json"
    const char* help;    // its paragraph of the OPTIONS section of --help, lines indented
    std::unique_ptr<CReportWriterInterface> (*make)(const MatchOptions& options,
                                                    std::FILE* results);
};

// Every format besides the text, in the order of --help.
const std::vector<ReportFormat>& ReportFormats();

// The writer of options.reportFormat (empty: the text), writing to results.
std::unique_ptr<CReportWriterInterface> MakeReportWriter(const MatchOptions& options,
                                                         std::FILE* results);

// The text writer (the default).
std::unique_ptr<CReportWriterInterface> MakeTextReport(const MatchOptions& options,
                                                       std::FILE* results);
