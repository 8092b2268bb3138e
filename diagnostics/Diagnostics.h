#pragma once

// The one channel for the diagnostic lines of every library: the "error: " lines of operations
// that refuse a bad input and the accelerator binding's "info: " line. Each message is
// formatted at its call site from a literal, as printf would format it, and handed whole to
// the current diagnostics function. Unless a program chooses otherwise the function writes
// the text to standard output exactly as it is (a few numeric messages end without a line
// feed, and stay so). A program may install its own function, for example to send the lines
// elsewhere or to say which input they belong to.

#if defined(__GNUC__)
#define HARRISSIFT_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define HARRISSIFT_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

// Receives one formatted message, zero-terminated; it may be called from any thread that
// reports a problem.
using DiagnosticsFunction = void (*)(const char* text);

namespace Diagnostics {

// Formats the message as printf does and hands it to the current function.
void Print(const char* format, ...) HARRISSIFT_PRINTF_FORMAT(1, 2);

// Replaces the current function and returns the previous one; null restores kStartupFunction.
DiagnosticsFunction SetFunction(DiagnosticsFunction function);

// Writes text to standard output as it is, through the stdout stream, so that its order among
// the program's other output on that stream is kept.
void WriteToStandardOutput(const char* text);

// The function in force from the very start of the process, static initialisation included,
// until SetFunction replaces it. The library defines it as WriteToStandardOutput in a source
// file of its own; a program that defines this constant in one of its own object files
// instead keeps that definition out of the link, and so chooses where even the lines printed
// before main go. It is constant-initialised, so it holds before any constructor runs.
extern const DiagnosticsFunction kStartupFunction;

}  // namespace Diagnostics
