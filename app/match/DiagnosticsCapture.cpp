#include "app/match/DiagnosticsCapture.h"

// Descriptor 1 becomes a duplicate of the temporary file's descriptor, so both share one file
// offset: once the collected text has been read, truncating the file and seeking to its start
// makes the next lines land at the beginning again.

#include <unistd.h>

namespace {

constexpr size_t kReadChunkBytes = 4096;

}  // namespace

CDiagnosticsCapture::CDiagnosticsCapture() : capture(nullptr), savedStdout(-1), taken(0) {
    std::fflush(stdout);
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return;
    int saved = dup(STDOUT_FILENO);
    if (saved < 0) {
        std::fclose(file);
        return;
    }
    if (dup2(fileno(file), STDOUT_FILENO) < 0) {
        close(saved);
        std::fclose(file);
        return;
    }
    capture = file;
    savedStdout = saved;
}

CDiagnosticsCapture::~CDiagnosticsCapture() {
    if (capture == nullptr) return;
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    std::fclose(capture);
}

std::vector<std::string> CDiagnosticsCapture::TakeLines() {
    std::vector<std::string> lines;
    if (capture == nullptr) return lines;
    std::fflush(stdout);
    const int descriptor = fileno(capture);
    const off_t end = lseek(descriptor, 0, SEEK_END);
    std::string text;
    char chunk[kReadChunkBytes];
    for (off_t offset = taken; offset < end;) {
        ssize_t got = pread(descriptor, chunk, sizeof(chunk), offset);
        if (got <= 0) break;
        text.append(chunk, static_cast<size_t>(got));
        offset += got;
    }
    // Start the file afresh; should that fail, new lines follow the ones taken now.
    taken = end < 0 ? 0 : end;
    if (ftruncate(descriptor, 0) == 0 && lseek(descriptor, 0, SEEK_SET) == 0) taken = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t lineEnd = text.find('\n', start);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        if (lineEnd > start) lines.push_back(text.substr(start, lineEnd - start));
        start = lineEnd + 1;
    }
    return lines;
}
