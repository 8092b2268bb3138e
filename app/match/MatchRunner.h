#pragma once

#include "app/match/DiagnosticsCapture.h"
#include "app/match/MatchOptions.h"

#include <cstdio>

namespace MatchRunner {

// Trains on options.training and runs the demo's recognition pass once per scene, in order.
// Results go to results (text after each scene, or one JSON document at the end); messages
// about unreadable pictures, failed training and unwritable output pictures go to stderr,
// one line each naming the file. The lines the recognition code printed for a picture are
// taken from diagnostics (when not null) and passed on to stderr, each prefixed with the
// picture's name; for a picture that could not be trained on or processed they are dropped,
// since the failure's own line says what went wrong. A scene that cannot be read is reported and
// skipped; the others are still processed. Returns the exit code: 0 when everything succeeded, 1
// otherwise.
int Run(const MatchOptions& options, std::FILE* results, CDiagnosticsCapture* diagnostics);

}  // namespace MatchRunner
