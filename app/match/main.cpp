// harrissift-match: the demo's training and recognition pass on picture files.

#include "app/match/MatchDiagnostics.h"
#include "app/match/MatchOptions.h"
#include "app/match/MatchRunner.h"
#ifdef HARRISSIFT_HAVE_VIDEO
#include "app/match/VideoRunner.h"
#endif
#include "diagnostics/Diagnostics.h"

#include <cstdio>
#include <string>

// Standard output carries only the results: the diagnostics of the libraries go to stderr
// through the matcher's own function from the very start of the process, so even the line the
// accelerator binding reports during static initialisation never lands among the results.
// Defining the start-up function here keeps the libraries' default out of the link.
const DiagnosticsFunction Diagnostics::kStartupFunction = MatchDiagnostics::Receive;

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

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
#ifdef HARRISSIFT_HAVE_VIDEO
    int exitCode = options.video.empty() ? MatchRunner::Run(options, stdout)
                                         : VideoRunner::Run(options, stdout);
#else
    if (!options.video.empty()) {
        std::fprintf(stderr, "harrissift-match: --video: this build has no video support\n");
        return kExitUsage;
    }
    int exitCode = MatchRunner::Run(options, stdout);
#endif
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "harrissift-match: cannot write the results to standard output\n");
        exitCode = kExitFailure;
    }
    return exitCode;
}
