// harrissift-match: the demo's training and recognition pass on picture files.

#include "app/match/Interruption.h"
#include "app/match/MatchDiagnostics.h"
#include "app/match/MatchOptions.h"
#include "app/match/MatchRunner.h"
#ifdef HARRISSIFT_HAVE_VIDEO
#include "app/match/VideoRunner.h"
#endif
#include "diagnostics/Diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

// Standard output carries only the results: the diagnostics of the libraries go to stderr
// through the matcher's own function from the very start of the process, so even the line the
// accelerator binding reports during static initialisation never lands among the results.
// Defining the start-up function here keeps the libraries' default out of the link.
const DiagnosticsFunction Diagnostics::kStartupFunction = MatchDiagnostics::Receive;

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

// Opens the null device on each of standard input, output and error that is closed. A file
// opened later would otherwise take the lowest free descriptor and receive what is meant for
// that stream: with standard error closed, the diagnostics would land among the results.
// open() returns the lowest free descriptor, so the descriptors are filled in order.
// On Windows the C runtime keeps descriptors 0 to 2 taken even for a standard handle that the
// process did not get, so nothing needs filling there.
void OpenClosedStandardDescriptors() {
#ifndef _WIN32
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; descriptor++) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != descriptor) close(opened);
    }
#endif
}

// Writes text to standard output; false (with a line on standard error) when it could not be
// written completely.
bool WriteToStandardOutput(const std::string& text, const char* what) {
    const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 &&
                         std::ferror(stdout) == 0;
    if (!written) {
        std::fprintf(stderr, "harrissift-match: cannot write the %s to standard output\n", what);
    }
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    OpenClosedStandardDescriptors();
    MatchOptions options;
    std::string message;
    switch (MatchCommandLine::Parse(argc, argv, &options, &message)) {
        case MatchCommandLine::ParseResult::Help:
            return WriteToStandardOutput(MatchCommandLine::UsageText(), "help text") ? 0
                                                                                     : kExitFailure;
        case MatchCommandLine::ParseResult::Version:
            return WriteToStandardOutput(MatchCommandLine::VersionText(), "version") ? 0
                                                                                     : kExitFailure;
        case MatchCommandLine::ParseResult::Error:
            std::fprintf(stderr, "%s\n", message.c_str());
            return kExitUsage;
        case MatchCommandLine::ParseResult::Run:
            break;
    }
    // An output picture that cannot be created is a mistake on the command line, found before
    // any work.
    if (!MatchRunner::OutputCanBeCreated(options, &message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return kExitUsage;
    }
    Interruption::Install();
    MatchDiagnostics::SetQuiet(options.quiet);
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
    // Stopped by a signal: the outputs are complete, the status says why the run ended early.
    if (Interruption::Requested() && exitCode != kExitFailure) {
        exitCode = Interruption::kExitBase + Interruption::Signal();
    }
    return exitCode;
}
