// The demo's recognition pass on the bundled samples, plain and fast side by side in one run:
// the stages that have fast paths (scene features, classification at the demo's 70 leaves,
// RANSAC) and the whole pass (conversions, features, classification, matches, RANSAC, lines).
//
// Each stage runs three ways: the plain code (Execution::SetPlainPathsForced, one thread), the
// fast code on one thread, and the fast code on every hardware thread (or --threads N). The
// table gives the median and the fastest of the repetitions, the time per query of the
// classification, and the plain/fast ratio of the medians; the calling thread's processor
// time (median) beside it tells the work of the one-thread ways apart from time spent waiting
// for a processor on a busy machine. Every way must compute the same
// result (hash of the features, the matches, the kept matches); the run ends with exit code 1
// when one differs, so a speed-up can never hide a result change.
//
//     pass_plain_vs_fast [--repetitions N] [--threads N]

#include "app/Recognition.h"
#include "app/RecognitionParameters.h"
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
#include <string>
#include <vector>

#include <time.h>

namespace {

using bench_samples::kParameters;
using bench_samples::Samples;

constexpr int kDefaultRepetitions = 20;
constexpr int kWarmUpRuns = 1;

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Way {
    const char* name;
    bool plain;
    int threads;
};

struct Timing {
    double medianMs;
    double fastestMs;
    double medianCpuMs;  // processor time of the calling thread
    uint64_t result;
};

double ThreadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A stage run: does its untimed preparation, times its own part, returns that time and the
// hash of its result, and adds the calling thread's processor time of that part to *cpuMs.
using StageRun = std::function<double(uint64_t*, double*)>;

Timing Measure(const Way& way, int repetitions, const StageRun& run) {
    Execution::SetPlainPathsForced(way.plain);
    Execution::SetThreadCount(way.threads);
    uint64_t result = 0;
    double cpu = 0.0;
    for (int i = 0; i < kWarmUpRuns; i++) run(&result, &cpu);
    std::vector<double> times;
    std::vector<double> cpuTimes;
    for (int i = 0; i < repetitions; i++) {
        cpu = 0.0;
        times.push_back(run(&result, &cpu));
        cpuTimes.push_back(cpu);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    Execution::SetPlainPathsForced(false);
    Execution::SetThreadCount(0);
    return {times[times.size() / 2], times.front(), cpuTimes[cpuTimes.size() / 2], result};
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = kDefaultRepetitions;
    int threads = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--repetitions") == 0) repetitions = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--threads") == 0) threads = std::atoi(argv[i + 1]);
    }
    if (repetitions < 1) repetitions = 1;
    Execution::SetThreadCount(threads);
    const int allThreads = Execution::ThreadCount();
    Execution::SetThreadCount(0);
    const Way ways[] = {
        {"plain", true, 1}, {"fast, 1 thread", false, 1}, {"fast, all", false, allThreads}};

    Samples samples;
    if (!samples.Load()) {
        std::printf("cannot load and train on the samples in %s\n", HARRISSIFT_DATA_DIR);
        return 1;
    }
    CRecognition& recognition = samples.recognition;
    // Everything up to the classification once, so that each stage finds its input.
    recognition.PrepareImages(&samples.frame, &samples.training, samples.sceneGray.get(),
                              samples.sceneDisplay.get(), samples.trainingDisplay.get());
    recognition.CalculateSceneFeatures(samples.sceneGray.get(), kParameters.qualityThreshold);
    const int queries = recognition.GetSceneFeatures()->GetSize();

    const struct {
        const char* name;
        StageRun run;
    } stages[] = {
        {"scene features",
         [&](uint64_t* result, double* cpuMs) {
             const double cpuStart = ThreadCpuMilliseconds();
             const Clock::time_point start = Clock::now();
             recognition.CalculateSceneFeatures(samples.sceneGray.get(),
                                                kParameters.qualityThreshold);
             const double ms = MillisecondsSince(start);
             *cpuMs += ThreadCpuMilliseconds() - cpuStart;
             *result = samples.FeatureHash();
             return ms;
         }},
        {"classification",
         [&](uint64_t* result, double* cpuMs) {
             const double cpuStart = ThreadCpuMilliseconds();
             const Clock::time_point start = Clock::now();
             recognition.ClassifySceneFeatures(kParameters.kdTreeLeaves);
             const double ms = MillisecondsSince(start);
             *cpuMs += ThreadCpuMilliseconds() - cpuStart;
             recognition.CollectMatches(samples.sceneDisplay.get(), samples.trainingDisplay.get(),
                                        kParameters.matchingThreshold);
             *result = samples.MatchHash();
             return ms;
         }},
        {"RANSAC",
         [&](uint64_t* result, double* cpuMs) {
             recognition.CollectMatches(samples.sceneDisplay.get(), samples.trainingDisplay.get(),
                                        kParameters.matchingThreshold);
             Random::Restart();
             const double cpuStart = ThreadCpuMilliseconds();
             const Clock::time_point start = Clock::now();
             recognition.FilterMatches(kParameters.ransacMaxErrorPixels,
                                       kParameters.ransacIterations);
             const double ms = MillisecondsSince(start);
             *cpuMs += ThreadCpuMilliseconds() - cpuStart;
             *result = samples.MatchHash();
             return ms;
         }},
        {"whole pass",
         [&](uint64_t* result, double* cpuMs) {
             Random::Restart();
             const double cpuStart = ThreadCpuMilliseconds();
             const Clock::time_point start = Clock::now();
             recognition.RunPass(&samples.frame, &samples.training, samples.sceneGray.get(),
                                 samples.sceneDisplay.get(), samples.trainingDisplay.get(),
                                 kParameters, true);
             const double ms = MillisecondsSince(start);
             *cpuMs += ThreadCpuMilliseconds() - cpuStart;
             *result = samples.MatchHash() ^ samples.FeatureHash();
             return ms;
         }},
    };

    std::printf(
        "pass_plain_vs_fast: %d repetitions, all = %d threads, vector path %s, %d scene "
        "descriptors\n",
        repetitions, allThreads, Execution::SimdPathName(Execution::ActiveSimdPath()), queries);
    std::printf("%-16s %-16s %10s %10s %10s %12s %8s %10s\n", "stage", "way", "median ms", "min ms",
                "cpu ms", "us/query", "ratio", "cpu ratio");
    bool identical = true;
    for (const auto& stage : stages) {
        Timing timings[3];
        for (int w = 0; w < 3; w++) timings[w] = Measure(ways[w], repetitions, stage.run);
        for (int w = 0; w < 3; w++) {
            char ratio[32] = "";
            char cpuRatio[32] = "";
            if (w > 0) {
                std::snprintf(ratio, sizeof ratio, "x%.2f",
                              timings[0].medianMs / timings[w].medianMs);
            }
            // Only a one-thread way does all its work on the calling thread.
            if (w > 0 && ways[w].threads == 1) {
                std::snprintf(cpuRatio, sizeof cpuRatio, "x%.2f",
                              timings[0].medianCpuMs / timings[w].medianCpuMs);
            }
            char perQuery[32] = "";
            if (std::strcmp(stage.name, "classification") == 0 && queries > 0) {
                std::snprintf(perQuery, sizeof perQuery, "%.3f",
                              timings[w].medianMs * 1000.0 / queries);
            }
            std::printf("%-16s %-16s %10.3f %10.3f %10.3f %12s %8s %10s\n",
                        w == 0 ? stage.name : "", ways[w].name, timings[w].medianMs,
                        timings[w].fastestMs, timings[w].medianCpuMs, perQuery, ratio, cpuRatio);
            if (timings[w].result != timings[0].result) {
                std::printf("  results differ from the plain way\n");
                identical = false;
            }
        }
    }
    return identical ? 0 : 1;
}
