/*
 * Turns the format name chosen for a run into the object that prints its results. One static table
 * ties each name to its flag, its help paragraph and a factory function. MakeReportWriter searches
 * that table and falls back to the text writer, which has no row. The factories are only declared
 * here, so the linker joins each row to its writer.
 */
#include "app/match/ReportWriter.h"

// The list of output formats: a new format is a row here and its writer in a file of its own.

// The writers, each defined in its own file.
std::unique_ptr<CReportWriterInterface> MakeJsonReport(const MatchOptions& options,
                                                       std::FILE* results);
std::unique_ptr<CReportWriterInterface> MakeJsonLinesReport(const MatchOptions& options,
                                                            std::FILE* results);
std::unique_ptr<CReportWriterInterface> MakeCsvReport(const MatchOptions& options,
                                                      std::FILE* results);

namespace {

constexpr const char* kJsonHelp = R"(    --json
        Print the results as one JSON document on standard output instead
        of text; it also lists every kept match. With --video, JSON Lines:
        one object per line, first the parameters, the training picture and
        the video, then one per processed frame, last a summary.
)";

constexpr const char* kJsonLinesHelp = R"(    --jsonl
        Print JSON Lines, one compact object per line, each as soon as it is
        known: first the parameters and the training picture, then one per
        scene (as in the "scenes" list of --json) or per processed frame,
        last a summary. For scripts and pipes: a stopped run leaves whole
        lines.
)";

constexpr const char* kCsvHelp = R"(    --csv
        Print CSV: a header row, then one row per scene or processed frame
        with its number, file, verdict, kept matches, mean error, the six
        affine values and the stage times in milliseconds (empty fields
        where there is no value; an unreadable scene has its error).
)";

}  // namespace

const std::vector<ReportFormat>& ReportFormats() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid for callers that hold on to it.
    static const std::vector<ReportFormat> formats = {
        {"json", "--json", kJsonHelp, &MakeJsonReport},
        {"jsonl", "--jsonl", kJsonLinesHelp, &MakeJsonLinesReport},
        {"csv", "--csv", kCsvHelp, &MakeCsvReport},
    };
    return formats;
}

std::unique_ptr<CReportWriterInterface> MakeReportWriter(const MatchOptions& options,
                                                         std::FILE* results) {
    for (const ReportFormat& format : ReportFormats()) {
        // The whole name has to match: "jsonl" passes over the "json" row and takes the second
        // one.
        if (options.reportFormat == format.name) return format.make(options, results);
    }
    // Reached for the empty name and also for a name without a row, so the caller gets a text
    // writer in both cases.
    return MakeTextReport(options, results);
}
