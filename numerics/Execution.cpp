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

bool InParallelTask() { return CWorkerPool::InsideTask(); }

void RunTasks(int taskCount, TaskFunction function, void* context) {
    if (taskCount <= 0) return;
    const int threads = PlainPathsForced() ? 1 : ThreadCount();
    SharedPool().Run(taskCount, threads, function, context);
}

}  // namespace Execution
