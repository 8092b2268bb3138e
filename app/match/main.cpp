// harrissift-match: the demo's training and recognition pass on picture files.

#include "app/match/DiagnosticsCapture.h"
#include "app/match/MatchOptions.h"
#include "app/match/MatchRunner.h"

#include <cstdio>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

// Keeps standard output for the results: the results stream gets its own copy of the
// descriptor before descriptor 1, where the recognition code prints its "error: " lines, is
// taken over by the diagnostics capture. Without a usable copy the results go to stdout.
std::FILE* OpenResultsStream() {
    std::fflush(stdout);
    int resultsDescriptor = dup(STDOUT_FILENO);
    if (resultsDescriptor < 0) return stdout;
    std::FILE* results = fdopen(resultsDescriptor, "w");
    if (results == nullptr) {
        close(resultsDescriptor);
        return stdout;
    }
    return results;
}

}  // namespace

int main(int argc, char** argv) {
    MatchOptions options;
    std::string message;
    switch (MatchCommandLine::Parse(argc, argv, &options, &message)) {
        case MatchCommandLine::ParseResult::Help:
            std::fputs(MatchCommandLine::UsageText().c_str(), stdout);
            return 0;
        case MatchCommandLine::ParseResult::Version:
            std::fputs(MatchCommandLine::VersionText().c_str(), stdout);
            return 0;
        case MatchCommandLine::ParseResult::Error:
            std::fprintf(stderr, "%s\n", message.c_str());
            return kExitUsage;
        case MatchCommandLine::ParseResult::Run:
            break;
    }
    std::FILE* results = OpenResultsStream();
    int exitCode = 0;
    {
        // Descriptor 1 may only be taken over when the results have a stream of their own.
        std::optional<CDiagnosticsCapture> diagnostics;
        if (results != stdout) {
            diagnostics.emplace();
            if (!diagnostics->IsActive()) {
                // No temporary file: the recognition code's lines go to stderr as they are.
                std::fflush(stdout);
                if (dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) {
                    std::setvbuf(stdout, nullptr, _IOLBF, 0);
                }
            }
        }
        exitCode = MatchRunner::Run(options, results, diagnostics ? &*diagnostics : nullptr);
    }
    if (std::fflush(results) != 0 || std::ferror(results) != 0) {
        std::fprintf(stderr, "harrissift-match: cannot write the results to standard output\n");
        exitCode = kExitFailure;
    }
    if (results != stdout) std::fclose(results);
    return exitCode;
}
