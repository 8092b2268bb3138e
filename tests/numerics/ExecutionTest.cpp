// The process-wide execution settings and ParallelFor: the default thread count is the number
// of processors the process may use, every task runs exactly once whatever the thread count,
// the plain-path switch wins over everything, and the vector path never claims instructions
// the processor lacks.

#include "numerics/Execution.h"
#include "numerics/Processors.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

class ExecutionTest : public testing::Test {
protected:
    void TearDown() override {
        Execution::SetPlainPathsForced(false);
        Execution::SetMaxSimdPath(Execution::kWidestSimdPath);
        Execution::SetThreadCount(0);
    }
};

TEST_F(ExecutionTest, ThreadCountResolvesZeroAndNegativeToTheAvailableProcessors) {
    const int expected = Processors::Available();
    ASSERT_EQ(Execution::AvailableProcessors(), expected);
    const struct {
        int requested;
        int resolved;
    } rows[] = {{0, expected}, {-3, expected}, {1, 1}, {7, 7}};
    for (const auto& row : rows) {
        Execution::SetThreadCount(row.requested);
        EXPECT_EQ(Execution::ThreadCount(), row.resolved) << "requested " << row.requested;
    }
}

TEST_F(ExecutionTest, ParallelForRunsEveryTaskOnce) {
    const int threadCounts[] = {1, 2, 3, 16, 0};
    const int taskCounts[] = {0, 1, 2, 5, 64, 1000};
    for (const bool plain : {false, true}) {
        Execution::SetPlainPathsForced(plain);
        for (const int threads : threadCounts) {
            Execution::SetThreadCount(threads);
            for (const int tasks : taskCounts) {
                std::vector<std::atomic<int>> runs(static_cast<size_t>(tasks));
                Execution::ParallelFor(tasks, [&](int t) { runs[static_cast<size_t>(t)]++; });
                int wrong = 0;
                for (const std::atomic<int>& count : runs) wrong += count.load() != 1;
                EXPECT_EQ(wrong, 0)
                    << tasks << " tasks, " << threads << " threads, plain " << plain;
            }
        }
    }
}

TEST_F(ExecutionTest, ForcedPlainPathsRunTasksInOrderOnTheCallingThread) {
    Execution::SetThreadCount(8);
    Execution::SetPlainPathsForced(true);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> order;
    bool elsewhere = false;
    Execution::ParallelFor(20, [&](int t) {
        order.push_back(t);
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
    });
    ASSERT_EQ(order.size(), 20u);
    for (int t = 0; t < 20; t++) EXPECT_EQ(order[static_cast<size_t>(t)], t);
    EXPECT_FALSE(elsewhere);
}

TEST_F(ExecutionTest, SimdPathFollowsTheSwitchesAndTheProcessor) {
    // The widest path the processor runs; every path below it runs too.
    int widest = 0;
    for (int path = 0; path < Execution::SimdPathCount(); path++) {
        if (Execution::ProcessorRunsSimdPath(path)) widest = path;
    }
    for (int path = 0; path <= widest; path++) {
        EXPECT_TRUE(Execution::ProcessorRunsSimdPath(path)) << Execution::SimdPathName(path);
    }
    const struct {
        bool plain;
        int cap;
        int active;
    } rows[] = {
        {false, Execution::kWidestSimdPath, widest},
        {false, Execution::SimdPathCount() - 1, widest},
        {false, 1, widest < 1 ? widest : 1},
        {false, 0, 0},
        {false, -2, 0},
        {true, Execution::kWidestSimdPath, 0},
        {true, 0, 0},
    };
    for (const auto& row : rows) {
        Execution::SetPlainPathsForced(row.plain);
        Execution::SetMaxSimdPath(row.cap);
        EXPECT_EQ(Execution::ActiveSimdPath(), row.active)
            << "plain " << row.plain << ", cap " << row.cap;
    }
}

TEST_F(ExecutionTest, PathsHaveNamesInsideTheListOnly) {
    EXPECT_STREQ(Execution::SimdPathName(0), "plain");
    EXPECT_TRUE(Execution::ProcessorRunsSimdPath(0));
    for (int path = 1; path < Execution::SimdPathCount(); path++) {
        EXPECT_STRNE(Execution::SimdPathName(path), "") << path;
    }
    for (int path : {-1, Execution::SimdPathCount()}) {
        EXPECT_STREQ(Execution::SimdPathName(path), "") << path;
        EXPECT_FALSE(Execution::ProcessorRunsSimdPath(path)) << path;
    }
}

#if defined(__aarch64__)
// Every 64-bit ARM processor has Advanced SIMD: the NEON kernels are the default path there,
// so the tests that compare every path with the plain one reach them.
TEST_F(ExecutionTest, Arm64ProcessorsTakeTheNeonPath) {
    ASSERT_EQ(Execution::SimdPathCount(), 2);
    EXPECT_STREQ(Execution::SimdPathName(1), "neon");
    EXPECT_TRUE(Execution::ProcessorRunsSimdPath(1));
    EXPECT_EQ(Execution::ActiveSimdPath(), 1);
}
#endif

}  // namespace
