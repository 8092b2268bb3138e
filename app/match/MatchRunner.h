#pragma once

#include "app/match/MatchOptions.h"

#include <cstdio>

namespace MatchRunner {

// Trains on options.training and runs the demo's recognition pass once per scene, in order.
// Results go to results (text after each scene, or one JSON document at the end); messages
// about unreadable pictures, failed training and unwritable output pictures go to stderr,
// one line each naming the file. The diagnostics the recognition code reports while a picture
// is worked on belong to that picture (MatchDiagnostics), when the program's diagnostics
// function is MatchDiagnostics::Receive. A scene that cannot be read is reported and
// skipped; the others are still processed. Returns the exit code: 0 when everything succeeded, 1
// otherwise.
int Run(const MatchOptions& options, std::FILE* results);

}  // namespace MatchRunner
