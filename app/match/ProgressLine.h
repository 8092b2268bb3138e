#pragma once

#include <cstdio>
#include <string>

#include <unistd.h>

// A status line on standard error ("harrissift-match: scene 3 of 12: file"), shown only when
// it is wanted and standard error is a terminal. Each Show replaces the text; Clear wipes the
// line before anything else is printed there.
class CProgressLine {
public:
    explicit CProgressLine(bool wanted) : enabled(wanted && isatty(STDERR_FILENO) == 1) {}

    void Show(const std::string& text) {
        if (!enabled) return;
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
        std::fflush(stderr);
    }
    void Clear() {
        if (!enabled) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

private:
    bool enabled;
};
