// RANSAC as the recognition loop calls it (500 hypotheses, 5 pixel bound) on 50, 200 and 1000
// matches, and the SVD of 12 x 6 and 100 x 6 matrices (the affine system of 6 and of 50 point
// pairs), with and without the singular vectors. Inputs come from a fixed seed.

#include "numerics/FloatMatrix.h"
#include "numerics/RANSAC.h"
#include "numerics/SVD.h"

#include <random>

#include <benchmark/benchmark.h>

namespace {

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
    for (auto _ : state) {
        RANSAC::RANSACAffineTransformation(&matches, &result, kMaxError, kHypotheses);
        benchmark::DoNotOptimize(result.data);
    }
    state.counters["kept"] = result.count;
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

}  // namespace

BENCHMARK_MAIN();
