#pragma once

#include <cstdint>

// The process-wide stopwatch of the demo's timing labels, on the platform's monotonic
// high-resolution clock. Single-threaded: its state is not protected.
namespace Stopwatch {

// A clock reading split into whole seconds and microseconds within the second.
struct CounterTime {
    int64_t seconds;
    int64_t microseconds;
};

// Splits ticks (counter value minus the first reading) of a counter running at ticksPerSecond:
// seconds = ticks div ticksPerSecond, microseconds = trunc((ticks mod ticksPerSecond) *
// (1e6 / ticksPerSecond)), the latter in double precision. ticks >= 0, ticksPerSecond > 0.
CounterTime SplitTicks(int64_t ticks, int64_t ticksPerSecond);

// (now.seconds - from.seconds) * 1000000 - from.microseconds + now.microseconds, wrapped to a
// 32-bit int.
int MicrosecondsBetween(const CounterTime& from, const CounterTime& now);

// Microseconds since the last restart (since the first call before any restart). With
// restart set, the current reading becomes the new start and the result is 0. The first call
// ever reads the counter's frequency and base value.
int ElapsedMicroseconds(bool restart);

}  // namespace Stopwatch
