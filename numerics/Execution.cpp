// Process-wide thread count and plain-path switch, and the one place that starts threads.
//
// ParallelFor uses the compiler's OpenMP runtime when the build has it: its threads stay alive
// between parallel regions, so a region costs microseconds instead of the tens of microseconds
// per thread that starting std::thread objects costs. Without OpenMP (and in ThreadSanitizer
// builds, which cannot see the synchronisation inside an uninstrumented OpenMP runtime) the
// tasks are dealt out round-robin to freshly started std::threads. Either way every task runs
// once and the caller merges their outputs in task order, so the results are the same.

#include "numerics/Execution.h"

#include <atomic>
#include <thread>
#include <vector>

#ifdef HARRISSIFT_USE_OPENMP
#include <omp.h>
#endif

namespace {

std::atomic<int> requestedThreads{0};
std::atomic<bool> plainForced{false};

}  // namespace

namespace Execution {

void SetThreadCount(int count) { requestedThreads.store(count > 0 ? count : 0); }

int ThreadCount() {
    const int requested = requestedThreads.load();
    if (requested > 0) return requested;
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
}

void SetPlainPathsForced(bool forced) { plainForced.store(forced); }

bool PlainPathsForced() { return plainForced.load(); }

void ParallelFor(int taskCount, const std::function<void(int)>& task) {
    if (taskCount <= 0) return;
    int threads = PlainPathsForced() ? 1 : ThreadCount();
    if (threads > taskCount) threads = taskCount;
    if (threads <= 1) {
        for (int t = 0; t < taskCount; t++) task(t);
        return;
    }
#ifdef HARRISSIFT_USE_OPENMP
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int t = 0; t < taskCount; t++) task(t);
#else
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(threads - 1));
    const auto deal = [&](int first) {
        for (int t = first; t < taskCount; t += threads) task(t);
    };
    for (int w = 1; w < threads; w++) workers.emplace_back(deal, w);
    deal(0);
    for (std::thread& worker : workers) worker.join();
#endif
}

}  // namespace Execution
