// Times are measured from a base counter value read on the counter's first use, so that the
// split seconds stay small; each stopwatch keeps the split time of its last restart.

#include "app/Stopwatch.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace Stopwatch {

namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;

#ifdef _WIN32
// Windows: the high-resolution performance counter, whose frequency is fixed at boot, read in
// nanoseconds (exact for the usual 10 MHz; split in whole seconds and the rest so that the
// product cannot overflow).
int64_t ReadCounter() {
    static const int64_t frequency = [] {
        LARGE_INTEGER ticksPerSecond;
        QueryPerformanceFrequency(&ticksPerSecond);
        return static_cast<int64_t>(ticksPerSecond.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const int64_t ticks = static_cast<int64_t>(now.QuadPart);
    return ticks / frequency * kCounterTicksPerSecond +
           ticks % frequency * kCounterTicksPerSecond / frequency;
}
#else
int64_t ReadCounter() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kCounterTicksPerSecond + now.tv_nsec;
}
#endif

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
