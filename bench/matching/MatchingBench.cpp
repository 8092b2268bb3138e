// Timing of the matching hot paths: building the kd-tree over the training descriptors and
// classifying a frame's descriptors in one bundle, with the demo's leaf budget (70), the ends
// of the slider (1 and 200), an unbounded kd-tree search and the exhaustive scan.
//
// Counters: time_per_query is the time of one query (shown with an SI prefix, "u" meaning
// microseconds); exact_fraction is the share of queries whose result is at the exhaustive
// nearest distance (the exhaustive nearest neighbour, up to ties).
//
// Descriptors: random unit vectors of length 128 standing in for SIFT descriptors. Half of the
// queries are noisy copies of training vectors (features of the object seen again), the other
// half unrelated vectors (background).

#include "matching/DescriptorDistance.h"
#include "matching/KdTreeIndex.h"
#include "matching/NearestNeighbor.h"

#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kDimension = 128;
constexpr int kTrainingCount = 1500;
constexpr int kQueryCount = 1500;
// Standard deviation of the noise added to a training vector to make a matching query.
constexpr float kQueryNoise = 0.03f;
// Settings the classifier uses for its tree.
constexpr int kQueueCapacity = 10000;
constexpr int kBucketSize = 3;
constexpr int kExtraValues = 2;

void Normalise(float* v) {
    double norm = 0.0;
    for (int j = 0; j < kDimension; j++) norm += static_cast<double>(v[j]) * v[j];
    const float scale = norm > 0.0 ? static_cast<float>(1.0 / std::sqrt(norm)) : 0.0f;
    for (int j = 0; j < kDimension; j++) v[j] *= scale;
}

struct Descriptors {
    Descriptors() {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        std::normal_distribution<float> noise(0.0f, kQueryNoise);
        std::uniform_int_distribution<int> source(0, kTrainingCount - 1);
        trainingCount = kTrainingCount;
        queryCount = kQueryCount;
        training.resize(static_cast<size_t>(trainingCount) * kDimension);
        for (int i = 0; i < trainingCount; i++) {
            float* v = &training[static_cast<size_t>(i) * kDimension];
            for (int j = 0; j < kDimension; j++) v[j] = value(rng);
            Normalise(v);
        }
        queries.resize(static_cast<size_t>(queryCount) * kDimension);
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

        CNearestNeighbor exhaustive(NearestNeighborMethod::ExhaustiveSearch);
        exhaustive.Train(training.data(), kDimension, trainingCount);
        nearestIndices.resize(queryCount);
        nearestDistances.resize(queryCount);
        exhaustive.ClassifyBundle(queries.data(), kDimension, queryCount, nearestIndices.data(),
                                  nearestDistances.data());
    }

    int trainingCount;
    int queryCount;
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

double ExactFraction(const Descriptors& data, const std::vector<float>& distances) {
    int exact = 0;
    for (int k = 0; k < data.queryCount; k++) {
        if (distances[k] == data.nearestDistances[k]) exact++;
    }
    return static_cast<double>(exact) / data.queryCount;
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
    state.counters["exact_fraction"] = ExactFraction(data, distances);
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
    state.counters["exact_fraction"] = ExactFraction(data, distances);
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
    state.counters["exact_fraction"] = ExactFraction(data, distances);
}
BENCHMARK(BM_ExhaustiveFullSums)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
