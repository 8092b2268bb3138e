#pragma once

#include "app/match/MatchOptions.h"

#include <cstdio>

namespace VideoRunner {

// Trains on options.training, then plays options.video and runs the recognition pass on
// every options.every-th frame until the source ends or options.maxFrames frames are done.
// Results go to results as each frame is done (through the report writer of the chosen format),
// closed by a summary with the frames per second and the mean stage times. The side-by-side
// pictures go to a video file or to pictures named by the frame number, as --output says.
// Returns the exit code: 0 when the source was played to its end (or to maxFrames) and every
// frame and output succeeded, 1 otherwise, with one line on stderr for each failure.
int Run(const MatchOptions& options, std::FILE* results);

}  // namespace VideoRunner
