// Process-wide thread count and plain-path switch, and the one place that starts threads.
//
// RunTasks hands its tasks to one process-wide CWorkerPool, whose threads stay alive between
// calls and sleep while there is nothing to do. The same pool runs on every platform and in
// every build, the ThreadSanitizer build included, so the code the tests check is the code
// that ships. Every task runs once and the caller merges their outputs in task order, so the
// results are the same for every thread count.
//
// The default thread count is the number of processors the process may use (Processors), not
// the number the machine has: a program started under taskset, in a container or in a control
// group with a CPU quota that ran one thread per hardware thread would share each allowed
// processor among several of its own threads.

#include "numerics/Execution.h"

#include "numerics/Processors.h"
#include "numerics/WorkerPool.h"

#include <atomic>

namespace {

std::atomic<int> requestedThreads{0};
std::atomic<bool> plainForced{false};
std::atomic<Execution::SimdLevel> maxSimd{Execution::SimdLevel::Avx2};

bool ProcessorHasAvx2Fma() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

CWorkerPool& SharedPool() {
    static CWorkerPool pool;
    return pool;
}

}  // namespace

namespace Execution {

void SetThreadCount(int count) { requestedThreads.store(count > 0 ? count : 0); }

int ThreadCount() {
    const int requested = requestedThreads.load();
    return requested > 0 ? requested : AvailableProcessors();
}

int AvailableProcessors() {
    static const int available = Processors::Available();
    return available;
}

void SetPlainPathsForced(bool forced) { plainForced.store(forced); }

bool PlainPathsForced() { return plainForced.load(); }

void SetMaxSimd(SimdLevel level) { maxSimd.store(level); }

bool ProcessorHasAvx2() {
    static const bool avx2Fma = ProcessorHasAvx2Fma();
    return avx2Fma;
}

SimdLevel ActiveSimd() {
    const bool allowed = !PlainPathsForced() && maxSimd.load() == SimdLevel::Avx2;
    return allowed && ProcessorHasAvx2() ? SimdLevel::Avx2 : SimdLevel::Plain;
}

bool InParallelTask() { return CWorkerPool::InsideTask(); }

void RunTasks(int taskCount, TaskFunction function, void* context) {
    if (taskCount <= 0) return;
    const int threads = PlainPathsForced() ? 1 : ThreadCount();
    SharedPool().Run(taskCount, threads, function, context);
}

}  // namespace Execution
