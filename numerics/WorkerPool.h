#pragma once

// A set of worker threads that stays alive between jobs, so that no parallel call starts a
// thread after the first one that needs it (starting threads costs about a millisecond per
// call on Linux and about ten under Wine).
//
// A job is a number of independent tasks. The calling thread takes part: it publishes the job,
// wakes as many workers as may help, and then claims tasks one at a time like every helper
// does. A task is claimed only by a thread that is running, so a worker that the system does
// not schedule (its processor busy with another program) takes nothing and holds nobody up:
// the call returns as soon as every claimed task has finished, not when every worker has
// looked in. Waiting is passive: an idle worker yields the processor while it watches for the
// next job for some microseconds and then sleeps on a condition variable, and the caller,
// once nothing is left to claim, yields for a fraction of a millisecond and then sleeps until
// the last running task signals the end.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class CWorkerPool {
public:
    // The work of one task: function(context, task).
    using TaskFunction = void (*)(void* context, int task);

    // No threads yet: they are started by the first job that can use them.
    CWorkerPool();
    // Wakes every worker, lets it end and joins it. No job may be running.
    ~CWorkerPool();

    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    // Runs function(context, 0) .. function(context, taskCount - 1), each exactly once, on the
    // calling thread and at most threads - 1 workers, and returns when all have finished; the
    // tasks' writes are then visible to the caller. The tasks run in increasing order on one
    // thread, in any order and interleaving on several. With threads <= 1, a single task, a
    // call from inside a task of any pool or while another thread's job runs on this pool, the
    // calling thread runs every task itself, in order. Nothing runs for taskCount <= 0.
    void Run(int taskCount, int threads, TaskFunction function, void* context);

    // Worker threads started so far (they are kept until the pool ends).
    int WorkerCount() const;

    // true on a worker of any pool, and on a caller while it runs tasks of its job.
    static bool InsideTask();

private:
    struct Job {
        TaskFunction function;
        void* context;
        int taskCount;
        uint32_t generation;
    };

    void StartWorkers(int count);
    void WorkerLoop();
    // Claims and runs tasks of current until none is left (or a later job has replaced it).
    void RunClaims(const Job& current);
    bool Claim(const Job& current, int* task);

    // Held by the thread whose job is running: one job at a time.
    std::mutex runLock;
    std::vector<std::thread> workers;  // changed under runLock only
    std::atomic<int> workerCount;

    // Everything below is guarded by mutex, except the two atomics.
    mutable std::mutex mutex;
    std::condition_variable wake;      // a job wants helpers, or the pool ends
    std::condition_variable finished;  // the last task of a job has ended
    Job job;
    int helpersWanted;  // workers that may still join the current job
    bool stopping;
    // The next task to claim (low 32 bits) of the job with the generation in the high 32 bits:
    // a worker that wakes late for a finished job sees another generation and claims nothing.
    std::atomic<uint64_t> nextClaim;
    std::atomic<int> tasksDone;
};
