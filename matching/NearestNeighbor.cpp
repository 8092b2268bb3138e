#include "matching/NearestNeighbor.h"

#include "accel/AcceleratorLibrary.h"
#include "diagnostics/Diagnostics.h"
#include "matching/DescriptorDistance.h"
#include "matching/KdTreeIndex.h"
#include "numerics/Execution.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

// Three ways to find the nearest training vector of a query:
// - ExhaustiveSearch scans a private copy of the training set in order and keeps the first
//   vector with the smallest distance (ties keep the lower index).
// - KdTree builds a kd-tree (see KdTreeIndex.cpp) over point records of dimension + 2 slots:
//   the coordinates, the vector's index as the bit pattern of a 32-bit signed integer, and a
//   spare slot. The index travels with the record into the tree's leaves and comes back with
//   the search result. The search examines at most kdTreeMaxLeaves leaves.
// - Accelerator hands training and queries to the optional accelerator library.
//
// ClassifyBundle cuts its queries into tasks of consecutive queries for Execution::ParallelFor;
// a kd-tree task searches its queries with CKdTreeSearcher::FindNearestSeveral, one after
// another.
// A task takes an idle kd-tree searcher from the pool (the search state with its queue), or a
// new one when all are busy, and gives it back when done: the pool ends up with one searcher
// per thread that ever ran at the same time, so later bundles allocate nothing. Every query is
// searched exactly as on its own and its result written to its own index.

namespace {

// Distance reported when no training vector is nearer: the largest finite float.
constexpr float kNoDistance = FLT_MAX;
// Pending cells the kd-tree's search queue can hold; trees of up to one point more never
// fill it.
constexpr int kKdTreeQueueCapacity = 10000;
// Largest number of records in a kd-tree leaf.
constexpr int kKdTreeBucketSize = 3;
// Slots after the coordinates of a kd-tree record: the index and one spare slot.
constexpr int kKdTreeExtraValues = 2;
// Initial kd-tree leaf budget: any value of 0 or less leaves the search unbounded.
constexpr int kUnboundedLeaves = -1;

// Consecutive queries of one ClassifyBundle task: many tasks per thread even out queries of
// different cost, few enough that taking a searcher from the pool costs nothing.
constexpr int kQueriesPerTask = 16;

static_assert(sizeof(std::int32_t) == sizeof(float), "an index must fit in one record slot");

}  // namespace

// Idle kd-tree searchers, shared by the threads of one ClassifyBundle.
class CSearcherPool {
public:
    std::unique_ptr<CKdTreeSearcher> Acquire() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!idle.empty()) {
                std::unique_ptr<CKdTreeSearcher> searcher = std::move(idle.back());
                idle.pop_back();
                return searcher;
            }
        }
        return std::make_unique<CKdTreeSearcher>(kKdTreeQueueCapacity);
    }
    void Release(std::unique_ptr<CKdTreeSearcher> searcher) {
        const std::lock_guard<std::mutex> lock(mutex);
        idle.push_back(std::move(searcher));
    }

private:
    std::mutex mutex;
    std::vector<std::unique_ptr<CKdTreeSearcher>> idle;
};

CNearestNeighbor::CNearestNeighbor(NearestNeighborMethod searchMethod)
    : dimension(0),
      count(0),
      trainingData(nullptr),
      kdTree(nullptr),
      searchers(new CSearcherPool),
      kdTreeMaxLeaves(kUnboundedLeaves),
      trained(false),
      method(searchMethod) {}

CNearestNeighbor::~CNearestNeighbor() {
    delete[] trainingData;
    delete kdTree;
    delete searchers;
    if (Accelerator::NearestNeighbor_CleanupGPU != nullptr) {
        Accelerator::NearestNeighbor_CleanupGPU();
    }
}

bool CNearestNeighbor::Train(const float* data, int newDimension, int newCount) {
    trained = false;
    if (newCount < 1 || newDimension < 1) return false;
    dimension = newDimension;
    count = newCount;
    const std::size_t valueCount = static_cast<std::size_t>(count) * dimension;

    switch (method) {
        case NearestNeighborMethod::ExhaustiveSearch:
            delete[] trainingData;
            trainingData = new float[valueCount];
            std::memcpy(trainingData, data, valueCount * sizeof(float));
            break;
        case NearestNeighborMethod::KdTree: {
            const std::size_t recordLength =
                static_cast<std::size_t>(dimension) + kKdTreeExtraValues;
            // Zero-filled so that the spare slot, copied into the tree, is never indeterminate.
            float* recordData = new float[static_cast<std::size_t>(count) * recordLength]();
            const float** records = new const float*[count];
            for (int i = 0; i < count; i++) {
                float* record = recordData + static_cast<std::size_t>(i) * recordLength;
                std::memcpy(record, data + static_cast<std::size_t>(i) * dimension,
                            static_cast<std::size_t>(dimension) * sizeof(float));
                const std::int32_t index = i;
                std::memcpy(record + dimension, &index, sizeof(index));
                records[i] = record;
            }
            delete kdTree;
            kdTree = new CKdTreeIndex(kKdTreeQueueCapacity);
            const bool built = kdTree->Build(records, 0, count - 1, kKdTreeBucketSize, dimension,
                                             kKdTreeExtraValues);
            delete[] records;
            delete[] recordData;
            if (!built) return false;
            break;
        }
        case NearestNeighborMethod::Accelerator:
            if (Accelerator::NearestNeighbor_TrainGPU == nullptr) return false;
            if (Accelerator::NearestNeighbor_TrainGPU(data, dimension, count) == 0) return false;
            break;
        default:
            break;
    }
    trained = true;
    return true;
}

bool CNearestNeighbor::CheckReady(int queryDimension) const {
    if (!trained) {
        Diagnostics::Print("error: classifier not trained in CNearestNeighbor::Classify\n");
        return false;
    }
    if (queryDimension != dimension) {
        Diagnostics::Print(
            "error: query dimension and trained dimension do not match in "
            "CNearestNeighbor::Classify\n");
        return false;
    }
    return true;
}

int CNearestNeighbor::SearchExhaustive(const float* query, float& distance) const {
    float bestDistance = kNoDistance;
    int bestIndex = -1;
    float distances[DescriptorDistance::kLaneCount];
    for (int group = 0; group < count; group += DescriptorDistance::kLaneCount) {
        const int groupSize = std::min(DescriptorDistance::kLaneCount, count - group);
        // Vectors whose sum reaches the best distance could not replace the best vector.
        DescriptorDistance::SquaredDistancesBelow(
            query, trainingData + static_cast<std::size_t>(group) * dimension, dimension, groupSize,
            dimension, bestDistance, distances);
        for (int r = 0; r < groupSize; r++) {
            if (distances[r] < bestDistance) {
                bestDistance = distances[r];
                bestIndex = group + r;
            }
        }
    }
    distance = bestDistance;
    return bestIndex;
}

int CNearestNeighbor::SearchExhaustiveTwo(const float* query, float& distance,
                                          float& secondDistance) const {
    // As SearchExhaustive, each sum exact below the second best: the best's comparisons and
    // bits are SearchExhaustive's.
    float bestDistance = kNoDistance;
    float secondBest = kNoDistance;
    int bestIndex = -1;
    for (int i = 0; i < count; i++) {
        const float d = DescriptorDistance::SquaredDistanceBelow(
            query, trainingData + static_cast<std::size_t>(i) * dimension, dimension, secondBest);
        if (d < bestDistance) {
            secondBest = bestDistance;
            bestDistance = d;
            bestIndex = i;
        } else if (d < secondBest) {
            secondBest = d;
        }
    }
    distance = bestDistance;
    secondDistance = secondBest;
    return bestIndex;
}

int CNearestNeighbor::SearchKdTree(CKdTreeSearcher& searcher, const float* query,
                                   float& distance) const {
    const float* record;
    searcher.FindNearest(*kdTree, query, distance, record, kdTreeMaxLeaves);
    return IndexOfRecord(record, distance);
}

int CNearestNeighbor::IndexOfRecord(const float* record, float& distance) const {
    if (record == nullptr) {
        distance = kNoDistance;
        return -1;
    }
    std::int32_t index;
    std::memcpy(&index, record + dimension, sizeof(index));
    return index;
}

int CNearestNeighbor::Classify(const float* query, int queryDimension, float& distance) {
    if (!CheckReady(queryDimension)) return -1;
    switch (method) {
        case NearestNeighborMethod::ExhaustiveSearch:
            return SearchExhaustive(query, distance);
        case NearestNeighborMethod::KdTree: {
            std::unique_ptr<CKdTreeSearcher> searcher = searchers->Acquire();
            const int index = SearchKdTree(*searcher, query, distance);
            searchers->Release(std::move(searcher));
            return index;
        }
        case NearestNeighborMethod::Accelerator: {
            if (Accelerator::NearestNeighbor_ClassifyGPU == nullptr) return -1;
            int index = -1;
            // This entry reports success with 0.
            if (Accelerator::NearestNeighbor_ClassifyGPU(query, queryDimension, &index,
                                                         &distance) != 0) {
                return -1;
            }
            return index;
        }
        default:
            return -1;
    }
}

bool CNearestNeighbor::ClassifyBundleTwo(const float* queries, int queryDimension, int queryCount,
                                         int* indices, float* distances, float* secondDistances) {
    if (!CheckReady(queryDimension)) return false;
    if (method != NearestNeighborMethod::KdTree &&
        method != NearestNeighborMethod::ExhaustiveSearch) {
        return false;
    }
    const int tasks = queryCount > 0 ? (queryCount + kQueriesPerTask - 1) / kQueriesPerTask : 0;
    Execution::ParallelFor(tasks, [&](int task) {
        const int first = task * kQueriesPerTask;
        const int end = std::min(queryCount, first + kQueriesPerTask);
        if (method == NearestNeighborMethod::ExhaustiveSearch) {
            for (int k = first; k < end; k++) {
                indices[k] =
                    SearchExhaustiveTwo(queries + static_cast<std::size_t>(k) * queryDimension,
                                        distances[k], secondDistances[k]);
            }
            return;
        }
        std::unique_ptr<CKdTreeSearcher> searcher = searchers->Acquire();
        for (int k = first; k < end; k++) {
            const float* record;
            searcher->FindNearestTwo(*kdTree,
                                     queries + static_cast<std::size_t>(k) * queryDimension,
                                     distances[k], record, secondDistances[k], kdTreeMaxLeaves);
            indices[k] = IndexOfRecord(record, distances[k]);
        }
        searchers->Release(std::move(searcher));
    });
    return true;
}

bool CNearestNeighbor::ClassifyBundle(const float* queries, int queryDimension, int queryCount,
                                      int* indices, float* distances) {
    if (!CheckReady(queryDimension)) return false;
    const int tasks = queryCount > 0 ? (queryCount + kQueriesPerTask - 1) / kQueriesPerTask : 0;
    const auto queriesOf = [queryCount](int task, int* first, int* end) {
        *first = task * kQueriesPerTask;
        *end = std::min(queryCount, *first + kQueriesPerTask);
    };
    switch (method) {
        case NearestNeighborMethod::ExhaustiveSearch:
            Execution::ParallelFor(tasks, [&](int task) {
                int first, end;
                queriesOf(task, &first, &end);
                for (int k = first; k < end; k++) {
                    indices[k] = SearchExhaustive(
                        queries + static_cast<std::size_t>(k) * queryDimension, distances[k]);
                }
            });
            return true;
        case NearestNeighborMethod::KdTree:
            Execution::ParallelFor(tasks, [&](int task) {
                int first, end;
                queriesOf(task, &first, &end);
                std::unique_ptr<CKdTreeSearcher> searcher = searchers->Acquire();
                const float* records[kQueriesPerTask];
                searcher->FindNearestSeveral(
                    *kdTree, queries + static_cast<std::size_t>(first) * queryDimension,
                    queryDimension, end - first, distances + first, records, kdTreeMaxLeaves);
                for (int k = first; k < end; k++) {
                    indices[k] = IndexOfRecord(records[k - first], distances[k]);
                }
                searchers->Release(std::move(searcher));
            });
            return true;
        case NearestNeighborMethod::Accelerator:
            if (Accelerator::NearestNeighbor_ClassifyBundleGPU == nullptr) return false;
            return Accelerator::NearestNeighbor_ClassifyBundleGPU(
                       queries, queryDimension, queryCount, indices, distances) != 0;
        default:
            return false;
    }
}
