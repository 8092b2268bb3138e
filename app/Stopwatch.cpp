// Times are measured from a base counter value read on the counter's first use, so that the
// split seconds stay small; each stopwatch keeps the split time of its last restart.

#include "app/Stopwatch.h"

#include <time.h>

namespace Stopwatch {

namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;

int64_t ReadCounter() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kCounterTicksPerSecond + now.tv_nsec;
}

}  // namespace

CounterTime SplitTicks(int64_t ticks, int64_t ticksPerSecond) {
    CounterTime time;
    time.seconds = ticks / ticksPerSecond;
    time.microseconds = static_cast<int64_t>(
        static_cast<double>(ticks % ticksPerSecond) *
        (static_cast<double>(kMicrosecondsPerSecond) / static_cast<double>(ticksPerSecond)));
    return time;
}

int MicrosecondsBetween(const CounterTime& from, const CounterTime& now) {
    const int64_t elapsed = (now.seconds - from.seconds) * kMicrosecondsPerSecond -
                            from.microseconds + now.microseconds;
    return static_cast<int>(static_cast<uint32_t>(elapsed));
}

int64_t CounterTicks() {
    // Initialised once, on the first call, even when threads race for it.
    static const int64_t baseCounter = ReadCounter();
    return ReadCounter() - baseCounter;
}

CStopwatch::CStopwatch(int64_t counterTicksPerSecond)
    : ticksPerSecond(counterTicksPerSecond), start{0, 0} {}

int CStopwatch::ElapsedMicroseconds(int64_t ticks, bool restart) {
    const CounterTime now = SplitTicks(ticks, ticksPerSecond);
    if (restart) start = now;
    return MicrosecondsBetween(start, now);
}

}  // namespace Stopwatch
