#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <sys/types.h>

// The recognition code reports its problems as lines on standard output, where the matcher's
// results go. While a CDiagnosticsCapture exists, descriptor 1 points into a temporary file
// instead, so that the matcher can hand each line on to standard error together with the name
// of the picture it concerns. The results must be written through a stream of their own (a
// duplicate of the original standard output made before the capture).
class CDiagnosticsCapture {
public:
    // Redirects descriptor 1 into a fresh temporary file. When that is impossible nothing is
    // changed and IsActive() is false.
    CDiagnosticsCapture();
    // Flushes stdout and points descriptor 1 back where it pointed before; collected lines
    // that were not taken are dropped.
    ~CDiagnosticsCapture();

    CDiagnosticsCapture(const CDiagnosticsCapture&) = delete;
    CDiagnosticsCapture& operator=(const CDiagnosticsCapture&) = delete;

    bool IsActive() const { return capture != nullptr; }

    // The lines printed on stdout since the last call, without their line feeds (a last line
    // without one counts as well; empty lines are left out), and starts collecting anew.
    // Empty when the capture is not active.
    std::vector<std::string> TakeLines();

private:
    std::FILE* capture;
    int savedStdout;
    off_t taken;  // bytes of the file already handed out
};
