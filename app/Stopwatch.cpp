// The stopwatch keeps, for the whole process, the counter frequency and a base counter value
// read on its first use, and the split time of the last restart. Times are measured from the
// base value so that the split seconds stay small.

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
// Windows: the high-resolution performance counter at its own frequency.
int64_t ReadFrequency() {
    LARGE_INTEGER ticksPerSecond;
    QueryPerformanceFrequency(&ticksPerSecond);
    return static_cast<int64_t>(ticksPerSecond.QuadPart);
}

int64_t ReadCounter() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<int64_t>(now.QuadPart);
}
#else
// CLOCK_MONOTONIC counts nanoseconds: the counter frequency is 1e9 ticks per second.
constexpr int64_t kNanosecondsPerSecond = 1000000000;

int64_t ReadFrequency() { return kNanosecondsPerSecond; }

int64_t ReadCounter() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}
#endif

bool initialised = false;
int64_t frequency = 0;
int64_t baseCounter = 0;
CounterTime start = {0, 0};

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

int ElapsedMicroseconds(bool restart) {
    if (!initialised) {
        frequency = ReadFrequency();
        baseCounter = ReadCounter();
        initialised = true;
    }
    const CounterTime now = SplitTicks(ReadCounter() - baseCounter, frequency);
    if (restart) start = now;
    return MicrosecondsBetween(start, now);
}

}  // namespace Stopwatch
