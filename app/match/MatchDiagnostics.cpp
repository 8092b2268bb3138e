#include "app/match/MatchDiagnostics.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace MatchDiagnostics {
namespace {

constexpr const char* kProgramName = "harrissift-match";

// The picture of this thread. The flag is constant-initialised, so Receive can test it during
// static initialisation without touching the two containers.
thread_local bool collecting = false;
thread_local std::string pictureFile;
thread_local std::vector<std::string> kept;
// --quiet: set once before the run, read by every thread.
bool dropAll = false;

}  // namespace

void Receive(const char* text) {
    if (collecting) {
        kept.emplace_back(text);
        return;
    }
    const size_t length = std::strlen(text);
    const bool lineFeed = length > 0 && text[length - 1] == '\n';
    std::fprintf(stderr, "%s: %s%s", kProgramName, text, lineFeed ? "" : "\n");
}

void BeginPicture(const std::string& file) {
    pictureFile = file;
    kept.clear();
    collecting = true;
}

void SetQuiet(bool quiet) { dropAll = quiet; }

void EndPicture(bool passOn) {
    collecting = false;
    if (passOn && !dropAll) {
        for (const std::string& message : kept) {
            size_t start = 0;
            while (start < message.size()) {
                size_t end = message.find('\n', start);
                if (end == std::string::npos) end = message.size();
                if (end > start) {
                    std::fprintf(stderr, "%s: '%s': %.*s\n", kProgramName, pictureFile.c_str(),
                                 static_cast<int>(end - start), message.c_str() + start);
                }
                start = end + 1;
            }
        }
    }
    kept.clear();
}

}  // namespace MatchDiagnostics
