/*
 * Serialises computations with one process-wide mutex and routes diagnostics by thread. An open
 * CComputation points the thread-local capture at its own message list, which Receive fills;
 * without one, Receive prints to stderr.
 */
#include "python/Computation.h"

#include "diagnostics/Diagnostics.h"
#include "numerics/Execution.h"

#include <cstdio>

namespace {

std::mutex& ComputationMutex() {
    static std::mutex mutex;
    return mutex;
}

// The message list of the computation open on this thread, or null.
thread_local std::vector<std::string>* capture = nullptr;

void Receive(const char* text) {
    if (capture == nullptr) {
        std::fputs(text, stderr);
        return;
    }
    std::string line(text);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    capture->push_back(line);
}

}  // namespace

// The lock is the first member, so it is taken before the thread count changes and released last,
// after the destructor has restored capture.
CComputation::CComputation(int threads) : lock(ComputationMutex()), previousCapture(capture) {
    Execution::SetThreadCount(threads);
    capture = &messages;
}

CComputation::~CComputation() { capture = previousCapture; }

std::string CComputation::MessageText() const {
    std::string text;
    for (const std::string& line : messages) {
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text;
}

void CComputation::InstallDiagnostics() { Diagnostics::SetFunction(&Receive); }
