// Timing of the feature calculation on the bundled sample pictures, plain and fast side by side
// in one run: the Harris detector on the full 640 x 480 gray picture, and the whole HarrisSIFT
// calculation (3 levels, quality 0.01, 500 points per level) as the demo runs it.
//
// Each stage runs three ways: the plain code (Execution::SetPlainPathsForced, one thread), the
// fast code on one thread, and the fast code on every hardware thread (or --threads N), in
// interleaved rounds (one run of each way per round), so that a change of the machine's load
// hits every way alike. The table gives the median and the fastest of the rounds, the
// plain/fast ratios of the medians, and the heap allocations of one run in the steady state
// (counted through operator new, every thread). Every way must give the same points or
// features; the run stops with exit code 1 when they differ, so a speed-up can never hide a
// result change. For one-thread figures pin the process to one core (taskset -c N).
//
//     features_bench [--repetitions N] [--threads N]

#include "bench/CountingAllocator.h"
#include "features/DynamicArray.h"
#include "features/Harris.h"
#include "features/HarrisSIFTFeatureCalculator.h"
#include "features/SIFTFeatureEntry.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"
#include "numerics/Execution.h"
#include "numerics/Vector.h"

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

#include <benchmark/benchmark.h>

namespace {

constexpr float kQuality = 0.01f;
constexpr float kMinDistance = 5.0f;
constexpr int kLevels = 3;
constexpr int kMaxPoints = 500;
constexpr int kFeatureCapacity = 1000;
constexpr int kDefaultRepetitions = 30;
// One untimed run first: tables, caches and the thread team are ready afterwards.
constexpr int kWarmUpRuns = 1;

const char* const kPictures[] = {"training_image.bmp", "scene_left.bmp"};

// The picture converted to gray with the demo's fast rule; null when it cannot be read.
std::unique_ptr<CPixelImage> LoadGray(const char* fileName) {
    const std::string path = std::string(HARRISSIFT_DATA_DIR) + "/" + fileName;
    CPixelImage colour;
    if (!colour.LoadFromFile(path.c_str())) return nullptr;
    std::unique_ptr<CPixelImage> gray(
        new CPixelImage(colour.width, colour.height, ImageType::Gray8));
    ImageProcessor::ConvertImage(&colour, gray.get(), true, nullptr);
    return gray;
}

struct Way {
    const char* name;
    bool plain;
    int threads;
};

struct Timing {
    double medianMs;
    double fastestMs;
    long allocations;  // of one run in the steady state
    uint64_t result;   // a hash of what the run computed, equal for every way
};

// 64-bit FNV-1a over 32-bit words.
void Hash(uint64_t* hash, const void* data, size_t bytes) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; i++) {
        *hash ^= p[i];
        *hash *= 1099511628211ull;
    }
}

void SetWay(const Way& way) {
    Execution::SetPlainPathsForced(way.plain);
    Execution::SetThreadCount(way.threads);
}

// Every way in interleaved rounds after a warm-up run each (tables, caches, the thread team
// and kept buffers are ready afterwards); the results of every run of a way must agree.
void Measure(const Way* ways, int wayCount, int repetitions, const std::function<uint64_t()>& run,
             Timing* timings, bool* identical) {
    std::vector<std::vector<double>> times(static_cast<size_t>(wayCount));
    for (int w = 0; w < wayCount; w++) {
        SetWay(ways[w]);
        for (int i = 0; i < kWarmUpRuns; i++) timings[w].result = run();
        const long before = CountingAllocator::Allocations();
        if (run() != timings[w].result) *identical = false;
        timings[w].allocations = CountingAllocator::Allocations() - before;
    }
    for (int round = 0; round < repetitions; round++) {
        for (int w = 0; w < wayCount; w++) {
            SetWay(ways[w]);
            const auto start = std::chrono::steady_clock::now();
            const uint64_t result = run();
            const auto end = std::chrono::steady_clock::now();
            times[static_cast<size_t>(w)].push_back(
                std::chrono::duration<double, std::milli>(end - start).count());
            if (result != timings[w].result) *identical = false;
        }
    }
    for (int w = 0; w < wayCount; w++) {
        std::vector<double>& wayTimes = times[static_cast<size_t>(w)];
        std::sort(wayTimes.begin(), wayTimes.end());
        timings[w].medianMs = wayTimes[wayTimes.size() / 2];
        timings[w].fastestMs = wayTimes.front();
    }
    Execution::SetPlainPathsForced(false);
    Execution::SetThreadCount(0);
}

uint64_t HarrisRun(const CPixelImage* gray) {
    Vec2f points[kMaxPoints];
    const int found = ImageProcessor::CalculateHarrisInterestPoints(gray, points, kMaxPoints,
                                                                    kQuality, kMinDistance);
    benchmark::DoNotOptimize(found);
    uint64_t hash = 14695981039346656037ull;
    Hash(&hash, points, sizeof(Vec2f) * static_cast<size_t>(found > 0 ? found : 0));
    return hash;
}

uint64_t FeaturesRun(const CPixelImage* gray, CHarrisSIFTFeatureCalculator* calculator,
                     CDynamicArray* features) {
    // As in the demo's loop: the list is emptied before every calculation.
    features->Clear();
    const int count = calculator->CalculateFeatures(gray, features, true);
    benchmark::DoNotOptimize(count);
    uint64_t hash = 14695981039346656037ull;
    for (int f = 0; f < count; f++) {
        const CSIFTFeatureEntry* entry =
            static_cast<const CSIFTFeatureEntry*>(features->GetElement(f));
        Hash(&hash, &entry->point, sizeof entry->point);
        Hash(&hash, &entry->angle, sizeof entry->angle);
        Hash(&hash, entry->descriptor, sizeof(float) * static_cast<size_t>(entry->dimension));
    }
    return hash;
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

    std::printf("features_bench: %d repetitions, all = %d threads, vector path %s\n", repetitions,
                allThreads, Execution::SimdPathName(Execution::ActiveSimdPath()));
    std::printf("%-28s %-16s %10s %10s %8s %12s\n", "stage", "way", "median ms", "min ms", "ratio",
                "allocations");
    bool identical = true;
    for (const char* picture : kPictures) {
        const std::unique_ptr<CPixelImage> gray = LoadGray(picture);
        if (gray == nullptr) {
            std::printf("%s: sample picture missing\n", picture);
            return 1;
        }
        CHarrisSIFTFeatureCalculator calculator(kQuality, kLevels, kMaxPoints);
        CDynamicArray features(kFeatureCapacity);
        const struct {
            const char* name;
            std::function<uint64_t()> run;
        } stages[] = {
            {"Harris points", [&] { return HarrisRun(gray.get()); }},
            {"features (3 levels)",
             [&] { return FeaturesRun(gray.get(), &calculator, &features); }},
        };
        for (const auto& stage : stages) {
            Timing timings[3];
            bool same = true;
            Measure(ways, 3, repetitions, stage.run, timings, &same);
            const std::string label = std::string(stage.name) + " " + picture;
            for (int w = 0; w < 3; w++) {
                char ratio[32] = "";
                if (w > 0) {
                    std::snprintf(ratio, sizeof ratio, "x%.2f",
                                  timings[0].medianMs / timings[w].medianMs);
                }
                std::printf("%-28s %-16s %10.3f %10.3f %8s %12ld\n", w == 0 ? label.c_str() : "",
                            ways[w].name, timings[w].medianMs, timings[w].fastestMs, ratio,
                            timings[w].allocations);
                if (timings[w].result != timings[0].result) same = false;
            }
            if (!same) {
                std::printf("  results differ between the ways or the runs\n");
                identical = false;
            }
        }
    }
    return identical ? 0 : 1;
}
