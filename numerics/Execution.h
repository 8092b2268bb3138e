#pragma once

// Process-wide execution settings shared by every parallel or vectorised operation: how many
// threads they may use, and a switch that forces the plain scalar code paths (the tested
// reference of every fast path). Results never depend on either setting: every fast path
// computes the same bits as its plain twin, and parallel work is merged in a fixed order.
//
// The settings are meant to be made once at start-up (command line, test fixture) and read by
// the operations; they are atomic, so reading them from worker threads is safe.

namespace Execution {

// The vector instructions a fast path may use.
enum class SimdLevel {
    Plain,  // baseline x86-64 (or any other processor): the plain code
    Avx2,   // AVX2 and FMA, present on the processor and not switched off
};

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

// Caps the vector instructions of the fast paths (default Avx2, i.e. no cap). With Plain the
// fast paths run their scalar forms, so tests can check every dispatch path the processor has.
void SetMaxSimd(SimdLevel level);

// The widest vector instructions fast paths may use now: Plain when the plain paths are forced,
// the cap is Plain or the processor lacks AVX2 or FMA, otherwise Avx2. Checked at run time, so
// one baseline binary runs everywhere.
SimdLevel ActiveSimd();

// Whether the processor has the instructions of Avx2 (whatever the switches say).
bool ProcessorHasAvx2();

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
