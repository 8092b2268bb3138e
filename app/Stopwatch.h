#pragma once

#include <cstdint>

// The stopwatch of the demo's timing labels, on the platform's monotonic high-resolution
// clock. Every recognition pass times its stages with its own stopwatch; the arithmetic takes
// the counter reading as an argument, so that it can be checked on fixed readings.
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

// The counter's rate: CLOCK_MONOTONIC counts nanoseconds (on Windows the performance counter
// is read in nanoseconds too).
constexpr int64_t kCounterTicksPerSecond = 1000000000;

// Ticks of the monotonic counter since its first reading in this process (which is 0). Safe to
// call from several threads.
int64_t CounterTicks();

// One stopwatch: the split time of its last restart. Each object has its own start, so
// stopwatches on different threads do not disturb one another.
class CStopwatch {
public:
    // Starts at counter reading 0.
    explicit CStopwatch(int64_t ticksPerSecond = kCounterTicksPerSecond);

    // Microseconds from the last restart to the counter reading ticks, as MicrosecondsBetween
    // of the two split readings. With restart set, ticks becomes the new start and the result
    // is 0.
    int ElapsedMicroseconds(int64_t ticks, bool restart);

private:
    int64_t ticksPerSecond;
    CounterTime start;
};

}  // namespace Stopwatch
