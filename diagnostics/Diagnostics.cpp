#include "diagnostics/Diagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>

namespace {

// Room for every message of the libraries; a longer one is formatted into a buffer of its
// exact size.
constexpr int kMessageBufferSize = 512;

// Null means kStartupFunction, so that nothing here needs a constructor that could run after
// an early message.
std::atomic<DiagnosticsFunction> installedFunction{nullptr};

DiagnosticsFunction CurrentFunction() {
    DiagnosticsFunction function = installedFunction.load(std::memory_order_acquire);
    return function != nullptr ? function : Diagnostics::kStartupFunction;
}

}  // namespace

namespace Diagnostics {

void Print(const char* format, ...) {
    char buffer[kMessageBufferSize];
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (length < kMessageBufferSize) {
        va_end(again);
        CurrentFunction()(buffer);
        return;
    }
    std::unique_ptr<char[]> longText(new char[static_cast<size_t>(length) + 1]);
    std::vsnprintf(longText.get(), static_cast<size_t>(length) + 1, format, again);
    va_end(again);
    CurrentFunction()(longText.get());
}

DiagnosticsFunction SetFunction(DiagnosticsFunction function) {
    DiagnosticsFunction previous = installedFunction.exchange(function, std::memory_order_acq_rel);
    return previous != nullptr ? previous : kStartupFunction;
}

void WriteToStandardOutput(const char* text) { std::fputs(text, stdout); }

}  // namespace Diagnostics
