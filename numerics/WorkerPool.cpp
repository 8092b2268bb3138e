// The persistent worker pool (see the header for its behaviour).
//
// Claiming. nextClaim packs the generation of the current job and the index of its next
// unclaimed task into one 64-bit word, so that one compare-and-swap both checks that the job
// is still the one a thread joined and takes the task. A thread that joined job g and was then
// held up by the system can only fail that check once job g is over: a task of g is claimed
// only while g's caller still waits for it, so the function and context it calls stay valid.
//
// Ending. Every finished task increments tasksDone; the thread that finishes the last one takes
// the mutex and signals the caller, so the caller's sleep cannot miss the signal (it checks the
// count under the same mutex). The increments are acquire-release read-modify-writes: the
// caller's acquire of the final count makes every task's writes visible to it.

#include "numerics/WorkerPool.h"

#include <chrono>

namespace {

// How long the caller yields before it sleeps when other threads still run tasks: a running
// task usually ends within that time, while going to sleep and being woken costs tens of
// microseconds on Linux and far more under Wine. And how long an idle worker yields, watching
// for the next job, before it sleeps: long enough for a job that follows at once, short, since
// every idle worker spends it (yielding leaves the processor to any thread that wants it).
constexpr std::chrono::microseconds kCallerYieldTime{200};
constexpr std::chrono::microseconds kIdleYieldTime{50};

using Clock = std::chrono::steady_clock;

constexpr int kGenerationShift = 32;
constexpr uint64_t kTaskMask = 0xffffffffu;

// Set on every worker and on a caller while it runs tasks: a nested call runs inline, so a task
// can never wait for a pool that waits for it.
thread_local bool insideTask = false;

uint64_t ClaimWord(uint32_t generation, int task) {
    return (static_cast<uint64_t>(generation) << kGenerationShift) | static_cast<uint32_t>(task);
}

}  // namespace

CWorkerPool::CWorkerPool()
    : workerCount(0),
      job{nullptr, nullptr, 0, 0},
      helpersWanted(0),
      stopping(false),
      nextClaim(0),
      tasksDone(0) {}

CWorkerPool::~CWorkerPool() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& worker : workers) worker.join();
}

bool CWorkerPool::InsideTask() { return insideTask; }

int CWorkerPool::WorkerCount() const { return workerCount.load(std::memory_order_relaxed); }

void CWorkerPool::Run(int taskCount, int threads, TaskFunction function, void* context) {
    if (taskCount <= 0) return;
    const int helpers = (threads < taskCount ? threads : taskCount) - 1;
    if (helpers <= 0 || insideTask || !runLock.try_lock()) {
        for (int t = 0; t < taskCount; t++) function(context, t);
        return;
    }
    if (workerCount.load(std::memory_order_relaxed) < helpers) StartWorkers(helpers);

    Job current;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        current = {function, context, taskCount, job.generation + 1};
        job = current;
        helpersWanted = helpers;
        tasksDone.store(0, std::memory_order_relaxed);
        nextClaim.store(ClaimWord(current.generation, 0), std::memory_order_relaxed);
    }
    // When every worker is wanted one call wakes them all: a call per helper costs a system
    // call each (under Wine a round trip to its server), made before the caller claims its
    // first task. Otherwise one call per helper, so that the workers not wanted sleep on
    // instead of waking, queueing for the mutex and sleeping again.
    if (helpers >= workerCount.load(std::memory_order_relaxed)) {
        wake.notify_all();
    } else {
        for (int h = 0; h < helpers; h++) wake.notify_one();
    }

    insideTask = true;
    RunClaims(current);
    insideTask = false;

    const Clock::time_point yieldEnd = Clock::now() + kCallerYieldTime;
    while (tasksDone.load(std::memory_order_acquire) != taskCount && Clock::now() < yieldEnd) {
        std::this_thread::yield();
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&] { return tasksDone.load(std::memory_order_acquire) == taskCount; });
        // Workers woken too late for this job stay asleep.
        helpersWanted = 0;
    }
    runLock.unlock();
}

void CWorkerPool::StartWorkers(int count) {
    workers.reserve(static_cast<size_t>(count));
    while (static_cast<int>(workers.size()) < count) workers.emplace_back([this] { WorkerLoop(); });
    workerCount.store(count, std::memory_order_relaxed);
}

void CWorkerPool::WorkerLoop() {
    insideTask = true;
    uint32_t joined = 0;  // the generation of the last job this worker joined (none yet: 0)
    std::unique_lock<std::mutex> lock(mutex);
    const auto wanted = [&] { return stopping || (helpersWanted > 0 && job.generation != joined); };
    for (;;) {
        if (!wanted()) {
            // A short watch for the next job's generation before sleeping.
            lock.unlock();
            const Clock::time_point yieldEnd = Clock::now() + kIdleYieldTime;
            while (static_cast<uint32_t>(nextClaim.load(std::memory_order_relaxed) >>
                                         kGenerationShift) == joined &&
                   Clock::now() < yieldEnd) {
                std::this_thread::yield();
            }
            lock.lock();
        }
        wake.wait(lock, wanted);
        if (stopping) return;
        helpersWanted--;
        const Job current = job;
        joined = current.generation;
        lock.unlock();
        RunClaims(current);
        lock.lock();
    }
}

bool CWorkerPool::Claim(const Job& current, int* task) {
    uint64_t word = nextClaim.load(std::memory_order_relaxed);
    for (;;) {
        if (static_cast<uint32_t>(word >> kGenerationShift) != current.generation) return false;
        const int next = static_cast<int>(word & kTaskMask);
        if (next >= current.taskCount) return false;
        if (nextClaim.compare_exchange_weak(word, word + 1, std::memory_order_relaxed)) {
            *task = next;
            return true;
        }
    }
}

void CWorkerPool::RunClaims(const Job& current) {
    int task = 0;
    while (Claim(current, &task)) {
        current.function(current.context, task);
        if (tasksDone.fetch_add(1, std::memory_order_acq_rel) + 1 == current.taskCount) {
            const std::lock_guard<std::mutex> lock(mutex);
            finished.notify_one();
        }
    }
}
