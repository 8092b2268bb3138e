#pragma once

// Process-wide execution settings shared by every parallel or vectorised operation: how many
// threads they may use, which vector instructions the fast kernels may take, and a switch that
// forces the plain scalar code paths (the tested reference of every fast path). Results never
// depend on either setting: every fast path computes the same bits as its plain twin, and parallel
// work is merged in a fixed order.
//
// The settings are meant to be made once at start-up (command line, test fixture) and read by
// the operations; they are atomic, so reading them from worker threads is safe.

namespace Execution {

// A cap on the vector paths that lets the fast kernels take every path the processor runs.
constexpr int kWidestSimdPath = 1 << 30;

// Number of threads parallel operations may use. 0 (the default) means one per processor this
// process may run on (AvailableProcessors); a negative count counts as 0.
void SetThreadCount(int count);

// The resolved thread count, at least 1.
int ThreadCount();

// The processors this process may use, at least 1: those of its affinity mask (taskset, a
// container's CPU set), further limited by a CPU quota of its control group (cgroup v2
// cpu.max, rounded up to whole processors) where one is set. Determined once, at the first
// call.
int AvailableProcessors();

// true: every operation with a fast path runs its plain code instead, on one thread
// (ThreadCount() then still reports the setting; ParallelFor runs the tasks in order).
void SetPlainPathsForced(bool forced);
bool PlainPathsForced();

// The vector instruction paths of the fast kernels, numbered as in the capability list
// (numerics/SimdDispatch.h): path 0 is the plain scalar code, a higher path uses wider
// instructions. Every path computes the same bits.
//
// Number of paths this build knows (at least 1: the plain one).
int SimdPathCount();
// Short lower-case name of a path ("plain" for 0), "" for a number outside the list.
const char* SimdPathName(int path);
// Whether this processor runs path (always for path 0, never outside the list).
bool ProcessorRunsSimdPath(int path);

// Caps the paths the fast kernels may take (default kWidestSimdPath, i.e. no cap; a negative
// cap counts as 0). With 0 they run their scalar forms, so tests can check every path the
// processor runs against the plain one.
void SetMaxSimdPath(int path);

// The path the fast kernels take now: 0 when the plain paths are forced or the cap is 0,
// otherwise the highest path up to the cap that the processor runs. Checked at run time, so
// one baseline binary runs everywhere.
int ActiveSimdPath();

// The work of one task of RunTasks: function(context, task).
using TaskFunction = void (*)(void* context, int task);

// Runs function(context, 0) .. function(context, taskCount - 1), each exactly once, on up to
// ThreadCount() threads (one thread when the plain paths are forced), and returns when all
// have finished. The calling thread takes part; the other threads belong to one process-wide
// pool that is started by the first call that needs it and kept, and tasks are handed out one
// at a time to whichever thread is free, so a thread that gets no processor delays nothing it
// has not started. Tasks must not depend on each other's order; each writes only its own
// outputs, which the caller merges in task order afterwards. A call from inside a task, or
// while another thread's call is running, runs its tasks in order on the calling thread.
// Nothing runs for taskCount <= 0.
void RunTasks(int taskCount, TaskFunction function, void* context);

// true on a thread while it runs a task of RunTasks: a parallel call made there runs inline, so
// an operation can choose its serial form up front.
bool InParallelTask();

// RunTasks for a callable task(int), which must stay valid during the call. Nothing is
// allocated.
template <class Task>
void ParallelFor(int taskCount, const Task& task) {
    RunTasks(
        taskCount, [](void* context, int t) { (*static_cast<const Task*>(context))(t); },
        const_cast<void*>(static_cast<const void*>(&task)));
}

}  // namespace Execution
