#include "app/Stopwatch.h"

#include <gtest/gtest.h>
#include <time.h>

namespace {

struct SplitCase {
    const char* name;
    int64_t ticks;
    int64_t ticksPerSecond;
    int64_t seconds;
    int64_t microseconds;
};

class SplitTicksTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTicksTest, SplitsIntoSecondsAndTruncatedMicroseconds) {
    const SplitCase& c = GetParam();
    const Stopwatch::CounterTime time = Stopwatch::SplitTicks(c.ticks, c.ticksPerSecond);
    EXPECT_EQ(time.seconds, c.seconds);
    EXPECT_EQ(time.microseconds, c.microseconds);
}

INSTANTIATE_TEST_SUITE_P(
    Counters, SplitTicksTest,
    testing::Values(SplitCase{"Zero", 0, 1000000000, 0, 0},
                    SplitCase{"Nanoseconds", 2500000123, 1000000000, 2, 500000},
                    SplitCase{"LastNanosecondOfASecond", 1999999999, 1000000000, 1, 999999},
                    // 10 MHz, a common performance-counter rate: 100 ns per tick.
                    SplitCase{"TenMegahertz", 123456789, 10000000, 12, 345678},
                    // A rate that does not divide a million: 2/3 tick -> 666666.67 us,
                    // truncated.
                    SplitCase{"ThreeHertz", 8, 3, 2, 666666}),
    [](const testing::TestParamInfo<SplitCase>& param) { return param.param.name; });

TEST(StopwatchTest, MicrosecondsBetweenBorrowsAcrossSeconds) {
    EXPECT_EQ(Stopwatch::MicrosecondsBetween({5, 900000}, {6, 100000}), 200000);
    EXPECT_EQ(Stopwatch::MicrosecondsBetween({5, 100000}, {5, 100000}), 0);
    EXPECT_EQ(Stopwatch::MicrosecondsBetween({0, 0}, {12, 345678}), 12345678);
}

TEST(StopwatchTest, MicrosecondsBetweenWrapsToThirtyTwoBits) {
    // 4295 s = 4295000000 us, which is 4295000000 - 2^32 = 32704 in 32 bits.
    EXPECT_EQ(Stopwatch::MicrosecondsBetween({0, 0}, {4295, 0}), 32704);
}

TEST(StopwatchTest, RestartReturnsZeroAndLaterCallsCountFromIt) {
    EXPECT_EQ(Stopwatch::ElapsedMicroseconds(true), 0);
    const timespec pause = {0, 20000000};
    nanosleep(&pause, nullptr);
    const int elapsed = Stopwatch::ElapsedMicroseconds(false);
    EXPECT_GE(elapsed, 20000);
    EXPECT_GE(Stopwatch::ElapsedMicroseconds(false), elapsed);
    EXPECT_EQ(Stopwatch::ElapsedMicroseconds(true), 0);
    EXPECT_LT(Stopwatch::ElapsedMicroseconds(false), elapsed);
}

}  // namespace
