// Threads on a shared machine: the scene features, the classification and the whole pass of
// the demo on the bundled samples, at one thread, at the default thread count and at
// --threads N, each as a ratio against one thread measured in the same run, in three cases:
//
//   idle       every processor this program was started with
//   3, 1 busy  an affinity of three of them, one of which a spinning process started here
//              keeps busy (ended before the next case)
//   1 core     an affinity of one of them
//
// Each case runs in a child process started with the case's affinity, so that its default
// thread count comes from that affinity as a user's run under taskset would. The ways are
// measured in interleaved rounds (one run of each way per round) and the medians compared, so
// a change of the machine's load during the case affects every way alike. A ratio above 1
// means slower than one thread. The child also counts the heap allocations of one steady-state
// pass and of its stages (a counting operator new), at one thread and at the default. Every
// way must compute the same features and matches; a difference ends the run with exit code 1.
//
//     pass_threads [--repetitions N] [--threads N] [--cores A,B,C]
//
// --threads sets the third way (default 3); --cores the three processors of the second case
// and the first of them for the third (default: the first three this program may use).

#include "app/Recognition.h"
#include "app/RecognitionParameters.h"
#include "bench/CountingAllocator.h"
#include "bench/app/BenchSamples.h"
#include "features/DynamicArray.h"
#include "features/SIFTFeatureEntry.h"
#include "image/PixelImage.h"
#include "numerics/Execution.h"
#include "numerics/Random.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using bench_samples::kParameters;
using bench_samples::Samples;

constexpr int kDefaultRepetitions = 15;
constexpr int kDefaultManyThreads = 3;
constexpr int kBusyCaseCores = 3;

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A stage of the pass: runs its untimed preparation, then returns the time of its own part.
struct Stage {
    const char* name;
    std::function<double()> run;
};

std::vector<Stage> Stages(Samples& s) {
    CRecognition& r = s.recognition;
    return {
        {"scene features",
         [&] {
             const Clock::time_point start = Clock::now();
             r.CalculateSceneFeatures(s.sceneGray.get(), kParameters.qualityThreshold);
             return MillisecondsSince(start);
         }},
        {"classification",
         [&] {
             r.CalculateSceneFeatures(s.sceneGray.get(), kParameters.qualityThreshold);
             const Clock::time_point start = Clock::now();
             r.ClassifySceneFeatures(kParameters.kdTreeLeaves);
             return MillisecondsSince(start);
         }},
        {"whole pass",
         [&] {
             const Clock::time_point start = Clock::now();
             s.Pass();
             return MillisecondsSince(start);
         }},
    };
}

struct Way {
    std::string name;
    int threads;  // 0: the default
};

// The measurements of one case, in the child process with the case's affinity.
int MeasureCase(const char* label, int repetitions, int manyThreads) {
    Samples samples;
    if (!samples.Load()) {
        std::printf("cannot load and train on the samples in %s\n", HARRISSIFT_DATA_DIR);
        return 1;
    }
    const int available = Execution::AvailableProcessors();
    const std::vector<Way> ways = {{"1 thread", 1},
                                   {"default (" + std::to_string(available) + ")", 0},
                                   {std::to_string(manyThreads) + " threads", manyThreads}};
    // The result of each way, from one whole pass.
    std::vector<uint64_t> results;
    for (const Way& way : ways) {
        Execution::SetThreadCount(way.threads);
        samples.Pass();
        results.push_back(samples.ResultHash());
    }
    bool identical = true;
    for (const uint64_t result : results) identical = identical && result == results[0];

    const std::vector<Stage> stages = Stages(samples);
    for (const Stage& stage : stages) {
        std::vector<std::vector<double>> times(ways.size());
        for (int round = 0; round < repetitions + 1; round++) {
            for (size_t w = 0; w < ways.size(); w++) {
                Execution::SetThreadCount(ways[w].threads);
                const double ms = stage.run();
                if (round > 0) times[w].push_back(ms);  // round 0 warms up
            }
        }
        double oneThread = 0.0;
        for (size_t w = 0; w < ways.size(); w++) {
            std::sort(times[w].begin(), times[w].end());
            const double median = times[w][times[w].size() / 2];
            if (w == 0) oneThread = median;
            char ratio[32] = "";
            if (w > 0) std::snprintf(ratio, sizeof ratio, "%.2f", median / oneThread);
            std::printf("%-10s %-16s %-14s %10.3f %10.3f %8s\n", w == 0 ? label : "",
                        w == 0 ? stage.name : "", ways[w].name.c_str(), median, times[w].front(),
                        ratio);
        }
    }

    // Allocations of one pass in the steady state, and of its stages.
    for (const int threads : {1, 0}) {
        Execution::SetThreadCount(threads);
        samples.Pass();
        CRecognition& r = samples.recognition;
        long counts[4];
        long before = CountingAllocator::Allocations();
        r.CalculateSceneFeatures(samples.sceneGray.get(), kParameters.qualityThreshold);
        counts[0] = CountingAllocator::Allocations() - before;
        before = CountingAllocator::Allocations();
        r.ClassifySceneFeatures(kParameters.kdTreeLeaves);
        counts[1] = CountingAllocator::Allocations() - before;
        r.CollectMatches(samples.sceneDisplay.get(), samples.trainingDisplay.get(),
                         kParameters.matchingThreshold);
        Random::Restart();
        before = CountingAllocator::Allocations();
        r.FilterMatches(kParameters.ransacMaxErrorPixels, kParameters.ransacIterations);
        counts[2] = CountingAllocator::Allocations() - before;
        before = CountingAllocator::Allocations();
        samples.Pass();
        counts[3] = CountingAllocator::Allocations() - before;
        std::printf(
            "%-10s allocations at %-12s features %ld, classification %ld, RANSAC %ld, "
            "whole pass %ld (%d features)\n",
            "", threads == 1 ? "1 thread:" : "default:", counts[0], counts[1], counts[2], counts[3],
            r.GetSceneFeatureCount());
    }
    if (!identical) std::printf("%-10s results differ between the ways\n", "");
    return identical ? 0 : 1;
}

bool SetAffinity(pid_t pid, const std::vector<int>& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int core : cores) CPU_SET(core, &set);
    return sched_setaffinity(pid, sizeof set, &set) == 0;
}

// A process that spins on core until it is killed.
pid_t StartSpinner(int core) {
    const pid_t pid = fork();
    if (pid == 0) {
        SetAffinity(0, {core});
        volatile uint64_t spins = 0;
        for (;;) spins = spins + 1;
    }
    return pid;
}

void StopSpinner(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Runs this program in measuring mode for one case with the given affinity.
int RunCase(const char* label, const std::vector<int>& cores, int repetitions, int manyThreads) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!cores.empty() && !SetAffinity(0, cores)) _exit(2);
        const std::string repetitionText = std::to_string(repetitions);
        const std::string threadText = std::to_string(manyThreads);
        execl("/proc/self/exe", "pass_threads", "--measure", label, "--repetitions",
              repetitionText.c_str(), "--threads", threadText.c_str(), static_cast<char*>(nullptr));
        _exit(2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

std::vector<int> AllowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
    for (int c = 0; c < CPU_SETSIZE; c++) {
        if (CPU_ISSET(c, &set)) cores.push_back(c);
    }
    return cores;
}

std::vector<int> ParseCores(const char* text) {
    std::vector<int> cores;
    for (const char* p = text; *p != '\0';) {
        cores.push_back(std::atoi(p));
        while (*p != '\0' && *p != ',') p++;
        if (*p == ',') p++;
    }
    return cores;
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = kDefaultRepetitions;
    int manyThreads = kDefaultManyThreads;
    const char* measure = nullptr;
    std::vector<int> cores = AllowedCores();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--repetitions") == 0) repetitions = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--threads") == 0) manyThreads = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--measure") == 0) measure = argv[i + 1];
        if (std::strcmp(argv[i], "--cores") == 0) cores = ParseCores(argv[i + 1]);
    }
    if (repetitions < 1) repetitions = 1;
    if (manyThreads < 1) manyThreads = 1;
    if (measure != nullptr) return MeasureCase(measure, repetitions, manyThreads);

    if (static_cast<int>(cores.size()) < kBusyCaseCores) {
        std::printf("pass_threads needs %d processors, has %zu\n", kBusyCaseCores, cores.size());
        return 1;
    }
    const std::vector<int> three(cores.begin(), cores.begin() + kBusyCaseCores);
    std::printf(
        "pass_threads: %d interleaved rounds, medians; ratio = way / 1 thread (above 1: "
        "slower); busy case on processors %d,%d,%d with %d spinning\n",
        repetitions, three[0], three[1], three[2], three[2]);
    std::printf("%-10s %-16s %-14s %10s %10s %8s\n", "case", "stage", "way", "median ms", "min ms",
                "ratio");
    int failures = 0;
    failures += RunCase("idle", {}, repetitions, manyThreads) != 0;
    const pid_t spinner = StartSpinner(three[2]);
    failures += RunCase("3, 1 busy", three, repetitions, manyThreads) != 0;
    StopSpinner(spinner);
    failures += RunCase("1 core", {three[0]}, repetitions, manyThreads) != 0;
    return failures == 0 ? 0 : 1;
}
