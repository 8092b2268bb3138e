// RANSAC as the recognition loop calls it (500 hypotheses, 5 pixel bound) on 50, 200 and 1000
// matches, with the heap allocations of one call; the SVD of 12 x 6 and 100 x 6 matrices (the
// affine system of 6 and of 50 point pairs), with and without the singular vectors, and the
// matcher's final least-squares affine fit through the SVD on 100 to 4000 pairs, with the peak
// heap use of one fit. Inputs come from a fixed seed.

#include "bench/ThreadsOption.h"
#include "numerics/AffineTransformation.h"
#include "numerics/FloatMatrix.h"
#include "numerics/RANSAC.h"
#include "numerics/SVD.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

// Heap use of the whole program, for the peak of one call: every allocation goes through the
// replaced operator new below. The benchmarks run on one thread.
size_t gHeapInUse = 0;
size_t gHeapPeak = 0;
size_t gAllocationCount = 0;

void* CountedAllocation(size_t size) {
    gAllocationCount++;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    gHeapInUse += malloc_usable_size(block);
    if (gHeapInUse > gHeapPeak) gHeapPeak = gHeapInUse;
    return block;
}

void CountedRelease(void* block) {
    if (block == nullptr) return;
    gHeapInUse -= malloc_usable_size(block);
    std::free(block);
}

constexpr int kHypotheses = 500;
constexpr float kMaxError = 5.0f;
// Share of matches that follow the common transformation.
constexpr double kInlierShare = 0.6;

void FillMatches(int count, CValueArray<Vec2fPair>* matches) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> x(0.0f, 640.0f);
    std::uniform_real_distribution<float> y(0.0f, 480.0f);
    std::bernoulli_distribution inlier(kInlierShare);
    const Mat3f frameFromTraining{0.97f, -0.17f, 40.0f, 0.17f, 0.97f, 25.0f, 0, 0, 1};
    for (int i = 0; i < count; i++) {
        Vec2fPair pair;
        pair.p2 = Vec2f{x(rng), y(rng)};
        pair.p1 = inlier(rng) ? Geometry::TransformPoint(frameFromTraining, pair.p2)
                              : Vec2f{x(rng), y(rng)};
        matches->AddElement(pair);
    }
}

void BM_RANSACAffineTransformation(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    CValueArray<Vec2fPair> matches(10);
    FillMatches(count, &matches);
    CValueArray<Vec2fPair> result(2 * count);
    size_t allocations = 0;
    for (auto _ : state) {
        const size_t before = gAllocationCount;
        RANSAC::RANSACAffineTransformation(&matches, &result, kMaxError, kHypotheses);
        allocations = gAllocationCount - before;
        benchmark::DoNotOptimize(result.data);
    }
    state.counters["kept"] = result.count;
    // Heap allocations of one call (the last one).
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_RANSACAffineTransformation)
    ->Arg(50)
    ->Arg(200)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);

void BM_SVD(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const int columns = 6;
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    CFloatMatrix A(columns, rows);
    for (int i = 0; i < columns * rows; i++) A.data[i] = value(rng);
    CFloatMatrix W(columns, rows);
    CFloatMatrix U(rows, rows);
    CFloatMatrix V(columns, columns);
    for (auto _ : state) {
        LinearAlgebra::SVD(&A, &W, &U, &V);
        benchmark::DoNotOptimize(W.data);
    }
}
BENCHMARK(BM_SVD)->Arg(12)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_SVDValuesOnly(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const int columns = 6;
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    CFloatMatrix A(columns, rows);
    for (int i = 0; i < columns * rows; i++) A.data[i] = value(rng);
    CFloatMatrix W(columns, rows);
    for (auto _ : state) {
        LinearAlgebra::SVD(&A, &W, nullptr, nullptr);
        benchmark::DoNotOptimize(W.data);
    }
}
BENCHMARK(BM_SVDValuesOnly)->Arg(12)->Arg(100)->Unit(benchmark::kMicrosecond);

// The matcher's fit of every kept match: inliers of one transformation with up to half a pixel
// of noise, solved through the SVD route. Counter peak_kB: heap in use at the peak of one fit
// beyond what was in use before it.
void BM_AffineFitSVD(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> x(0.0f, 640.0f);
    std::uniform_real_distribution<float> y(0.0f, 480.0f);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    const Mat3f sceneFromTraining{0.81f, -0.22f, 119.0f, 0.22f, 0.81f, -25.7f, 0, 0, 1};
    std::vector<Vec2f> training(static_cast<size_t>(count));
    std::vector<Vec2f> scene(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        training[i] = Vec2f{x(rng), y(rng)};
        const Vec2f exact = Geometry::TransformPoint(sceneFromTraining, training[i]);
        scene[i] = Vec2f{exact.x + noise(rng), exact.y + noise(rng)};
    }
    Mat3f fitted{};
    const size_t before = gHeapInUse;
    gHeapPeak = before;
    LinearAlgebra::DetermineAffineTransformation(training.data(), scene.data(), count, &fitted,
                                                 true);
    state.counters["peak_kB"] = static_cast<double>(gHeapPeak - before) / 1024.0;
    for (auto _ : state) {
        LinearAlgebra::DetermineAffineTransformation(training.data(), scene.data(), count, &fitted,
                                                     true);
        benchmark::DoNotOptimize(fitted);
    }
}
BENCHMARK(BM_AffineFitSVD)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

HARRISSIFT_BENCHMARK_MAIN()

void* operator new(size_t size) { return CountedAllocation(size); }
void* operator new[](size_t size) { return CountedAllocation(size); }
void operator delete(void* block) noexcept { CountedRelease(block); }
void operator delete[](void* block) noexcept { CountedRelease(block); }
void operator delete(void* block, size_t) noexcept { CountedRelease(block); }
void operator delete[](void* block, size_t) noexcept { CountedRelease(block); }
