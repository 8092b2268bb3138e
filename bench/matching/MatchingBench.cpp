// Timing of the matching hot paths: building the kd-tree over the training descriptors and
// classifying a frame's descriptors in one bundle, with the demo's leaf budget (70), the ends
// of the slider (1 and 200), an unbounded kd-tree search and the exhaustive scan; and the
// classification at 70 leaves on one thread on each way the processor offers
// (BM_ClassifyOneThread/plain: the plain code; /scalar: the fast search without vector
// instructions; then each vector path, e.g. /avx2, /avx512), and the same for the two-nearest
// search of the ratio test (BM_ClassifyTwoOneThread/<way>). Pin the program to one core for
// those (taskset -c N).
//
// Counters: time_per_query is the time of one query (shown with an SI prefix, "u" meaning
// microseconds); exact_fraction is the share of queries whose result is at the exhaustive
// nearest distance (the exhaustive nearest neighbour, up to ties).
//
// Descriptors: those of the demo's pictures, as the demo computes them (fast gray conversion,
// HarrisSIFT with quality 0.01, 3 levels, at most 500 points per level): the training picture's
// as the training set, the scene's as the queries. When the pictures cannot be read, random
// unit vectors of length 128 stand in, half of the queries noisy copies of training vectors
// (the object seen again), half unrelated (background); the "descriptors" context line of the
// output says which set was used.

#include "bench/ThreadsOption.h"
#include "features/DynamicArray.h"
#include "features/HarrisSIFTFeatureCalculator.h"
#include "features/SIFTFeatureEntry.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"
#include "matching/DescriptorDistance.h"
#include "matching/KdTreeIndex.h"
#include "matching/NearestNeighbor.h"
#include "numerics/Execution.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr int kDimension = 128;
// Sizes of the random stand-in sets, about those of the demo's pictures.
constexpr int kTrainingCount = 1500;
constexpr int kQueryCount = 1500;
// The demo's feature settings.
constexpr float kQualityThreshold = 0.01f;
constexpr int kLevels = 3;
constexpr int kMaxInterestPoints = 500;
constexpr int kInitialFeatureCapacity = 1000;
// Standard deviation of the noise added to a training vector to make a matching query.
constexpr float kQueryNoise = 0.03f;
// Settings the classifier uses for its tree.
constexpr int kQueueCapacity = 10000;
constexpr int kBucketSize = 3;
constexpr int kExtraValues = 2;
// The demo's leaf budget.
constexpr int kDemoLeaves = 70;
// The demo's default matching threshold on squared descriptor distances.
constexpr float kMatchingThreshold = 0.5f;

void Normalise(float* v) {
    double norm = 0.0;
    for (int j = 0; j < kDimension; j++) norm += static_cast<double>(v[j]) * v[j];
    const float scale = norm > 0.0 ? static_cast<float>(1.0 / std::sqrt(norm)) : 0.0f;
    for (int j = 0; j < kDimension; j++) v[j] *= scale;
}

// Appends the descriptors of the picture in fileName to values; false when it cannot be read,
// has no features or its descriptors are not of length kDimension.
bool AppendDescriptors(const std::string& fileName, std::vector<float>& values, int& count) {
    CPixelImage picture;
    if (!picture.LoadFromFile(fileName.c_str())) return false;
    CPixelImage gray(picture.width, picture.height, ImageType::Gray8);
    ImageProcessor::ConvertImage(&picture, &gray, true);
    CHarrisSIFTFeatureCalculator calculator(kQualityThreshold, kLevels, kMaxInterestPoints);
    CDynamicArray features(kInitialFeatureCapacity);
    count = calculator.CalculateFeatures(&gray, &features, true);
    if (count < 1) return false;
    for (int i = 0; i < count; i++) {
        const auto* entry = static_cast<const CFeatureEntry*>(features.GetElement(i));
        if (entry->dimension != kDimension) return false;
        values.insert(values.end(), entry->descriptor, entry->descriptor + kDimension);
    }
    return true;
}

struct Descriptors {
    Descriptors() {
        const std::string dataDir = HARRISSIFT_DATA_DIR;
        if (AppendDescriptors(dataDir + "/training_image.bmp", training, trainingCount) &&
            AppendDescriptors(dataDir + "/scene_left.bmp", queries, queryCount)) {
            benchmark::AddCustomContext(
                "descriptors", "training_image.bmp (" + std::to_string(trainingCount) +
                                   "), scene_left.bmp (" + std::to_string(queryCount) + ")");
        } else {
            MakeRandom();
            benchmark::AddCustomContext("descriptors", "random unit vectors");
        }

        CNearestNeighbor exhaustive(NearestNeighborMethod::ExhaustiveSearch);
        exhaustive.Train(training.data(), kDimension, trainingCount);
        nearestIndices.resize(queryCount);
        nearestDistances.resize(queryCount);
        exhaustive.ClassifyBundle(queries.data(), kDimension, queryCount, nearestIndices.data(),
                                  nearestDistances.data());
    }

    void MakeRandom() {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        std::normal_distribution<float> noise(0.0f, kQueryNoise);
        std::uniform_int_distribution<int> source(0, kTrainingCount - 1);
        trainingCount = kTrainingCount;
        queryCount = kQueryCount;
        training.assign(static_cast<size_t>(trainingCount) * kDimension, 0.0f);
        for (int i = 0; i < trainingCount; i++) {
            float* v = &training[static_cast<size_t>(i) * kDimension];
            for (int j = 0; j < kDimension; j++) v[j] = value(rng);
            Normalise(v);
        }
        queries.assign(static_cast<size_t>(queryCount) * kDimension, 0.0f);
        for (int k = 0; k < queryCount; k++) {
            float* q = &queries[static_cast<size_t>(k) * kDimension];
            if (k % 2 == 0) {
                const float* t = &training[static_cast<size_t>(source(rng)) * kDimension];
                for (int j = 0; j < kDimension; j++) q[j] = std::fabs(t[j] + noise(rng));
            } else {
                for (int j = 0; j < kDimension; j++) q[j] = value(rng);
            }
            Normalise(q);
        }
    }

    int trainingCount = 0;
    int queryCount = 0;
    std::vector<float> training;
    std::vector<float> queries;
    std::vector<int> nearestIndices;  // exhaustive result per query
    std::vector<float> nearestDistances;
};

const Descriptors& Data() {
    static const Descriptors data;
    return data;
}

void SetQueryCounters(benchmark::State& state, int queryCount) {
    state.counters["time_per_query"] = benchmark::Counter(
        queryCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SetExactCounters(benchmark::State& state, const Descriptors& data,
                      const std::vector<float>& distances) {
    int exact = 0;
    int matches = 0;
    int exactMatches = 0;
    for (int k = 0; k < data.queryCount; k++) {
        const bool isExact = distances[k] == data.nearestDistances[k];
        const bool isMatch = data.nearestDistances[k] < kMatchingThreshold;
        exact += isExact;
        matches += isMatch;
        exactMatches += isExact && isMatch;
    }
    state.counters["exact_fraction"] = static_cast<double>(exact) / data.queryCount;
    state.counters["match_exact_fraction"] =
        matches > 0 ? static_cast<double>(exactMatches) / matches : 1.0;
}

// The classifier's tree over the training descriptors, records as the classifier makes them.
void BM_Build(benchmark::State& state) {
    const Descriptors& data = Data();
    const size_t recordLength = kDimension + kExtraValues;
    std::vector<float> recordData(static_cast<size_t>(data.trainingCount) * recordLength);
    std::vector<const float*> original(data.trainingCount);
    for (int i = 0; i < data.trainingCount; i++) {
        float* record = &recordData[i * recordLength];
        std::memcpy(record, &data.training[static_cast<size_t>(i) * kDimension],
                    kDimension * sizeof(float));
        const std::int32_t index = i;
        std::memcpy(record + kDimension, &index, sizeof(index));
        original[i] = record;
    }
    std::vector<const float*> records(original.size());
    for (auto _ : state) {
        records = original;  // Build reorders the pointers
        CKdTreeIndex tree(kQueueCapacity);
        tree.Build(records.data(), 0, data.trainingCount - 1, kBucketSize, kDimension,
                   kExtraValues);
        benchmark::DoNotOptimize(tree.Root());
    }
    state.counters["points"] = data.trainingCount;
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

// Training in kd-tree mode: records, tree and release, as the demo trains once.
void BM_TrainKdTree(benchmark::State& state) {
    const Descriptors& data = Data();
    for (auto _ : state) {
        CNearestNeighbor classifier(NearestNeighborMethod::KdTree);
        benchmark::DoNotOptimize(
            classifier.Train(data.training.data(), kDimension, data.trainingCount));
    }
}
BENCHMARK(BM_TrainKdTree)->Unit(benchmark::kMillisecond);

// One frame's queries with a leaf budget of state.range(0) (0: unbounded).
void BM_ClassifyBundleKdTree(benchmark::State& state) {
    const Descriptors& data = Data();
    CNearestNeighbor classifier(NearestNeighborMethod::KdTree);
    classifier.Train(data.training.data(), kDimension, data.trainingCount);
    classifier.kdTreeMaxLeaves = static_cast<int>(state.range(0));
    std::vector<int> indices(data.queryCount);
    std::vector<float> distances(data.queryCount);
    for (auto _ : state) {
        classifier.ClassifyBundle(data.queries.data(), kDimension, data.queryCount, indices.data(),
                                  distances.data());
        benchmark::ClobberMemory();
    }
    SetQueryCounters(state, data.queryCount);
    SetExactCounters(state, data, distances);
}
BENCHMARK(BM_ClassifyBundleKdTree)
    ->ArgName("leaves")
    ->Arg(1)
    ->Arg(70)
    ->Arg(200)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

void BM_ClassifyBundleExhaustive(benchmark::State& state) {
    const Descriptors& data = Data();
    CNearestNeighbor classifier(NearestNeighborMethod::ExhaustiveSearch);
    classifier.Train(data.training.data(), kDimension, data.trainingCount);
    std::vector<int> indices(data.queryCount);
    std::vector<float> distances(data.queryCount);
    for (auto _ : state) {
        classifier.ClassifyBundle(data.queries.data(), kDimension, data.queryCount, indices.data(),
                                  distances.data());
        benchmark::ClobberMemory();
    }
    SetQueryCounters(state, data.queryCount);
    SetExactCounters(state, data, distances);
}
BENCHMARK(BM_ClassifyBundleExhaustive)->Unit(benchmark::kMillisecond);

// The exhaustive scan summing every coordinate of every vector: the reference for the scan
// that stops once a partial sum reaches the best distance.
void BM_ExhaustiveFullSums(benchmark::State& state) {
    const Descriptors& data = Data();
    std::vector<float> distances(data.queryCount);
    for (auto _ : state) {
        for (int k = 0; k < data.queryCount; k++) {
            const float* q = &data.queries[static_cast<size_t>(k) * kDimension];
            float best = FLT_MAX;
            for (int i = 0; i < data.trainingCount; i++) {
                const float d = DescriptorDistance::SquaredDistance(
                    q, &data.training[static_cast<size_t>(i) * kDimension], kDimension);
                if (d < best) best = d;
            }
            distances[k] = best;
        }
        benchmark::ClobberMemory();
    }
    SetQueryCounters(state, data.queryCount);
    SetExactCounters(state, data, distances);
}
BENCHMARK(BM_ExhaustiveFullSums)->Unit(benchmark::kMillisecond);

// The demo's leaf budget on one thread, the plain code (path -1) or the fast code capped at
// vector path path; with two, the two-nearest search of the ratio test.
void ClassifyOneThread(benchmark::State& state, int path, bool two) {
    const Descriptors& data = Data();
    CNearestNeighbor classifier(NearestNeighborMethod::KdTree);
    classifier.Train(data.training.data(), kDimension, data.trainingCount);
    classifier.kdTreeMaxLeaves = kDemoLeaves;
    std::vector<int> indices(data.queryCount);
    std::vector<float> distances(data.queryCount), seconds(data.queryCount);
    Execution::SetThreadCount(1);
    Execution::SetPlainPathsForced(path < 0);
    Execution::SetMaxSimdPath(path < 0 ? 0 : path);
    for (auto _ : state) {
        if (two) {
            classifier.ClassifyBundleTwo(data.queries.data(), kDimension, data.queryCount,
                                         indices.data(), distances.data(), seconds.data());
        } else {
            classifier.ClassifyBundle(data.queries.data(), kDimension, data.queryCount,
                                      indices.data(), distances.data());
        }
        benchmark::ClobberMemory();
    }
    Execution::SetPlainPathsForced(false);
    Execution::SetMaxSimdPath(Execution::kWidestSimdPath);
    Execution::SetThreadCount(0);
    SetQueryCounters(state, data.queryCount);
    SetExactCounters(state, data, distances);
}

void BM_ClassifyOneThread(benchmark::State& state, int path) {
    ClassifyOneThread(state, path, false);
}

void BM_ClassifyTwoOneThread(benchmark::State& state, int path) {
    ClassifyOneThread(state, path, true);
}

// BM_ClassifyOneThread/<way> and BM_ClassifyTwoOneThread/<way> (the two nearest).
void RegisterOneThreadWays() {
    for (const auto& form :
         {std::make_pair("BM_ClassifyOneThread/", &BM_ClassifyOneThread),
          std::make_pair("BM_ClassifyTwoOneThread/", &BM_ClassifyTwoOneThread)}) {
        benchmark::RegisterBenchmark((std::string(form.first) + "plain").c_str(), form.second, -1)
            ->Unit(benchmark::kMillisecond);
        for (int path = 0; path < Execution::SimdPathCount(); path++) {
            if (!Execution::ProcessorRunsSimdPath(path)) continue;
            const std::string name =
                std::string(form.first) + (path == 0 ? "scalar" : Execution::SimdPathName(path));
            benchmark::RegisterBenchmark(name.c_str(), form.second, path)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    TakeThreadsOption(&argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RegisterOneThreadWays();
    // Computed before the run so that the "descriptors" context line is printed.
    Data();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
