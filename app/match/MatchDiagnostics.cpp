#include "app/match/MatchDiagnostics.h"

#include "numerics/ThreadObject.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace MatchDiagnostics {
namespace {

constexpr const char* kProgramName = "harrissift-match";

// The picture of this thread and its messages. The flag is constant-initialised, so Receive
// can test it during static initialisation without touching the picture's containers.
struct Picture {
    std::string file;
    std::vector<std::string> kept;
};
thread_local bool collecting = false;
Picture& ThisPicture() { return ThreadObject<Picture>(); }
// --quiet: set once before the run, read by every thread.
bool dropAll = false;

}  // namespace

void Receive(const char* text) {
    if (collecting) {
        ThisPicture().kept.emplace_back(text);
        return;
    }
    const size_t length = std::strlen(text);
    const bool lineFeed = length > 0 && text[length - 1] == '\n';
    std::fprintf(stderr, "%s: %s%s", kProgramName, text, lineFeed ? "" : "\n");
}

void BeginPicture(const std::string& file) {
    Picture& picture = ThisPicture();
    picture.file = file;
    picture.kept.clear();
    collecting = true;
}

void SetQuiet(bool quiet) { dropAll = quiet; }

void EndPicture(bool passOn) {
    collecting = false;
    Picture& picture = ThisPicture();
    if (passOn && !dropAll) {
        for (const std::string& message : picture.kept) {
            size_t start = 0;
            while (start < message.size()) {
                size_t end = message.find('\n', start);
                if (end == std::string::npos) end = message.size();
                if (end > start) {
                    std::fprintf(stderr, "%s: '%s': %.*s\n", kProgramName, picture.file.c_str(),
                                 static_cast<int>(end - start), message.c_str() + start);
                }
                start = end + 1;
            }
        }
    }
    picture.kept.clear();
}

}  // namespace MatchDiagnostics
