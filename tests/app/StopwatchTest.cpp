#include "app/Stopwatch.h"

#include <gtest/gtest.h>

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

TEST(StopwatchTest, ElapsedCountsFromTheLastRestartOnSplitReadings) {
    // 10 ticks per second: every tick is 100000 us.
    Stopwatch::CStopwatch stopwatch(10);
    EXPECT_EQ(stopwatch.ElapsedMicroseconds(25, false), 2500000);  // from the counter's 0
    EXPECT_EQ(stopwatch.ElapsedMicroseconds(37, true), 0);
    EXPECT_EQ(stopwatch.ElapsedMicroseconds(37, false), 0);
    EXPECT_EQ(stopwatch.ElapsedMicroseconds(41, false), 400000);  // 3.7 s -> 4.1 s
    EXPECT_EQ(stopwatch.ElapsedMicroseconds(50, true), 0);
    EXPECT_EQ(stopwatch.ElapsedMicroseconds(52, false), 200000);
}

TEST(StopwatchTest, ElapsedIsTheDifferenceOfTruncatedSplitsNotATruncatedDifference) {
    // At 3 ticks per second a tick is 333333.33 us. From tick 1 (0 s, 333333 us) to tick 2
    // (0 s, 666666 us) is 333333 us; from tick 2 to tick 4 (1 s, 333333 us) is 666667 us,
    // one more than the truncated 666666.67.
    Stopwatch::CStopwatch stopwatch(3);
    stopwatch.ElapsedMicroseconds(1, true);
    EXPECT_EQ(stopwatch.ElapsedMicroseconds(2, false), 333333);
    stopwatch.ElapsedMicroseconds(2, true);
    EXPECT_EQ(stopwatch.ElapsedMicroseconds(4, false), 666667);
}

TEST(StopwatchTest, EachStopwatchHasItsOwnStart) {
    Stopwatch::CStopwatch first(1000);
    Stopwatch::CStopwatch second(1000);
    first.ElapsedMicroseconds(100, true);
    second.ElapsedMicroseconds(300, true);
    EXPECT_EQ(first.ElapsedMicroseconds(400, false), 300000);
    EXPECT_EQ(second.ElapsedMicroseconds(400, false), 100000);
}

TEST(StopwatchTest, CounterStartsNearZeroAndNeverRunsBackward) {
    const int64_t first = Stopwatch::CounterTicks();
    const int64_t second = Stopwatch::CounterTicks();
    EXPECT_GE(first, 0);
    EXPECT_GE(second, first);
}

}  // namespace
