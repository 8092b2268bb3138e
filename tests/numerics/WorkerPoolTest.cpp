// The persistent worker pool: every task runs exactly once whatever the thread count, one
// thread runs the tasks in order on the caller, threads are started once and kept, nested and
// concurrent calls run inline instead of waiting for each other.

#include "numerics/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Counts the runs of every task.
struct Counts {
    // Sized once in the constructor, because atomics can be neither copied nor moved; each counter
    // starts at zero.
    std::vector<std::atomic<int>> runs;
    explicit Counts(int tasks) : runs(static_cast<size_t>(tasks)) {}
    static void Task(void* context, int task) {
        static_cast<Counts*>(context)->runs[static_cast<size_t>(task)]++;
    }
    // A task that was skipped and one that ran twice both count as wrong. Call it after Run has
    // returned, when the counters are final.
    int Wrong() const {
        int wrong = 0;
        for (const std::atomic<int>& count : runs) wrong += count.load() != 1;
        return wrong;
    }
};

TEST(WorkerPoolTest, EveryTaskRunsOnceOnEveryThreadCount) {
    CWorkerPool pool;
    // Counts of 0 and -2 must still run every task. The pool is shared by all combinations, so
    // later jobs with fewer threads meet workers left from larger ones.
    for (const int threads : {1, 2, 3, 8, 0, -2}) {
        for (const int tasks : {0, 1, 2, 7, 1000}) {
            Counts counts(tasks);
            pool.Run(tasks, threads, Counts::Task, &counts);
            EXPECT_EQ(counts.Wrong(), 0) << tasks << " tasks, " << threads << " threads";
        }
    }
}

TEST(WorkerPoolTest, OneThreadRunsTheTasksInOrderOnTheCaller) {
    CWorkerPool pool;
    struct Order {
        // Initialised on the test's own thread, which is also the one that calls Run.
        std::thread::id caller = std::this_thread::get_id();
        std::vector<int> tasks;
        bool elsewhere = false;
    } order;
    pool.Run(
        20, 1,
        [](void* context, int task) {
            Order* o = static_cast<Order*>(context);
            // No lock is needed as long as a single thread runs all the tasks, which is what this
            // test expects.
            o->tasks.push_back(task);
            o->elsewhere = o->elsewhere || std::this_thread::get_id() != o->caller;
        },
        &order);
    ASSERT_EQ(order.tasks.size(), 20u);
    for (int t = 0; t < 20; t++) EXPECT_EQ(order.tasks[static_cast<size_t>(t)], t);
    EXPECT_FALSE(order.elsewhere);
    // The caller is the one thread, so no worker is started.
    EXPECT_EQ(pool.WorkerCount(), 0);
}

// The threads that ran tasks, over many jobs.
struct ThreadIds {
    // Tasks insert from several threads at once, and std::set does not allow that without a lock.
    std::mutex mutex;
    std::set<std::thread::id> ids;
    static void Task(void* context, int) {
        ThreadIds* seen = static_cast<ThreadIds*>(context);
        const std::lock_guard<std::mutex> lock(seen->mutex);
        seen->ids.insert(std::this_thread::get_id());
    }
};

TEST(WorkerPoolTest, ThreadsAreStartedOnceAndKeptForLaterJobs) {
    CWorkerPool pool;
    ThreadIds seen;
    for (int job = 0; job < 200; job++) pool.Run(16, 4, ThreadIds::Task, &seen);
    // The caller takes part in the work, so 4 threads mean 3 workers.
    EXPECT_EQ(pool.WorkerCount(), 3);
    // An upper bound only, since a thread may get no task when the others are quicker.
    EXPECT_LE(seen.ids.size(), 4u);
    // A job for fewer threads starts none; one for more starts only the missing ones.
    pool.Run(16, 2, ThreadIds::Task, &seen);
    EXPECT_EQ(pool.WorkerCount(), 3);
    pool.Run(16, 6, ThreadIds::Task, &seen);
    // Six threads are the caller and 5 workers, so 2 join the 3 already there.
    EXPECT_EQ(pool.WorkerCount(), 5);
    EXPECT_LE(seen.ids.size(), 6u);
}

TEST(WorkerPoolTest, ANestedCallRunsOnTheThreadOfItsTaskAndKnowsItIsInside) {
    CWorkerPool pool;
    constexpr int kOuter = 12;
    constexpr int kInner = 9;
    struct Nested {
        CWorkerPool* pool;
        // One counter for each pair of outer and inner task, 12 * 9 = 108 in all, each expected to
        // end at 1.
        std::atomic<int> runs[kOuter][kInner];
        std::atomic<int> foreign{0};
        std::atomic<int> outside{0};
    } nested{&pool, {}, {}, {}};
    pool.Run(
        kOuter, 4,
        [](void* context, int outer) {
            Nested* n = static_cast<Nested*>(context);
            // This must hold on the calling thread too while it runs a task, not just on workers.
            if (!CWorkerPool::InsideTask()) n->outside++;
            struct Inner {
                Nested* n;
                int outer;
                std::thread::id thread;
            } inner{n, outer, std::this_thread::get_id()};
            // The context lives on this outer task's stack, so the nested Run must finish its
            // tasks before it returns. It asks for 4 threads but is expected to stay on this one.
            n->pool->Run(
                kInner, 4,
                [](void* innerContext, int task) {
                    Inner* i = static_cast<Inner*>(innerContext);
                    i->n->runs[i->outer][task]++;
                    if (std::this_thread::get_id() != i->thread) i->n->foreign++;
                },
                &inner);
        },
        &nested);
    int wrong = 0;
    for (auto& row : nested.runs) {
        for (std::atomic<int>& count : row) wrong += count.load() != 1;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(nested.foreign.load(), 0);
    EXPECT_EQ(nested.outside.load(), 0);
    // Once Run has returned, the caller no longer counts as inside a task.
    EXPECT_FALSE(CWorkerPool::InsideTask());
}

TEST(WorkerPoolTest, ConcurrentCallersEachRunEveryTaskOnce) {
    CWorkerPool pool;
    constexpr int kCallers = 4;
    constexpr int kJobs = 100;
    constexpr int kTasks = 37;
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; c++) {
        callers.emplace_back([&] {
            for (int job = 0; job < kJobs; job++) {
                Counts counts(kTasks);
                // Each job has its own counters, so a task handed to another caller's context
                // shows up as a wrong count. Reading them right after Run also checks that it does
                // not return before its tasks are done.
                pool.Run(kTasks, 3, Counts::Task, &counts);
                wrong += counts.Wrong();
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(WorkerPoolTest, PoolsWithThreadsEndAtOnce) {
    for (int round = 0; round < 20; round++) {
        // The pool is destroyed at the end of each round, after the counters declared below it, so
        // workers must not touch a job's context once Run has returned.
        CWorkerPool pool;
        Counts counts(50);
        // Thread counts cycle through 1 to 5, so pools without workers are destroyed as well.
        pool.Run(50, 1 + round % 5, Counts::Task, &counts);
        EXPECT_EQ(counts.Wrong(), 0) << "round " << round;
    }
}

}  // namespace
