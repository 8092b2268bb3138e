#include "app/match/ReportWriter.h"

// The list of output formats: a new format is a row here and its writer in a file of its own.

// The writers, each defined in its own file.
std::unique_ptr<CReportWriterInterface> MakeJsonReport(const MatchOptions& options,
                                                       std::FILE* results);

namespace {

constexpr const char* kJsonHelp = R"(    --json
        Print the results as one JSON document on standard output instead
        of text; it also lists every kept match. With --video, JSON Lines:
        one object per line, first the parameters, the training picture and
        the video, then one per processed frame, last a summary.
)";

}  // namespace

const std::vector<ReportFormat>& ReportFormats() {
    static const std::vector<ReportFormat> formats = {
        {"json", "--json", kJsonHelp, &MakeJsonReport},
    };
    return formats;
}

std::unique_ptr<CReportWriterInterface> MakeReportWriter(const MatchOptions& options,
                                                         std::FILE* results) {
    for (const ReportFormat& format : ReportFormats()) {
        if (options.reportFormat == format.name) return format.make(options, results);
    }
    return MakeTextReport(options, results);
}
