// The process-wide execution settings and ParallelFor: the default thread count is the number
// of processors the process may use, every task runs exactly once whatever the thread count,
// the plain-path switch wins over everything, and the SIMD level never claims instructions the
// processor lacks.

#include "numerics/Execution.h"
#include "numerics/Processors.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Execution::SimdLevel;

class ExecutionTest : public testing::Test {
protected:
    void TearDown() override {
        Execution::SetPlainPathsForced(false);
        Execution::SetMaxSimd(SimdLevel::Avx2);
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

TEST_F(ExecutionTest, SimdLevelFollowsTheSwitchesAndTheProcessor) {
    const SimdLevel processor = Execution::ProcessorHasAvx2() ? SimdLevel::Avx2 : SimdLevel::Plain;
    const struct {
        bool plain;
        SimdLevel cap;
        SimdLevel active;
    } rows[] = {
        {false, SimdLevel::Avx2, processor},
        {false, SimdLevel::Plain, SimdLevel::Plain},
        {true, SimdLevel::Avx2, SimdLevel::Plain},
        {true, SimdLevel::Plain, SimdLevel::Plain},
    };
    for (const auto& row : rows) {
        Execution::SetPlainPathsForced(row.plain);
        Execution::SetMaxSimd(row.cap);
        EXPECT_EQ(Execution::ActiveSimd(), row.active)
            << "plain " << row.plain << ", cap " << static_cast<int>(row.cap);
    }
}

}  // namespace
