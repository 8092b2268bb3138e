#include "matching/KdTreeIndex.h"

#include "matching/DescriptorDistance.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstring>
#include <utility>

#include <climits>

// Building. Every internal cell sorts its range of record pointers by the coordinate
// s = depth mod dimension (the split dimension cycles with the depth and ignores the spread of
// the data) and splits at the lower median: records first ... median go left, the rest right,
// and the split value is the median's coordinate s. A range of at most bucketSize records
// becomes a leaf holding copies of them. With a bucket size of 3, four points split two and
// two, five split three and two. The box of the range is narrowed along s for each child and
// restored afterwards, so every cell records its own bounds along its split dimension.
//
//   split value v along s:   cell minimum ........ v ........ cell maximum
//                                        [ left  ] [  right  ]
//
// Searching (best-bin-first). From the root, with d0 the squared distance of the query to the
// box of all points, the search descends to the child on the query's side of each split and
// queues the other child under the squared distance from the query to that child's box,
// dist - u^2 + t^2, where t is the offset of the query from the split value and u its offset
// from the cell along s (0 when inside; dist already contains u^2). At a leaf it scans the
// records, keeps the first strictly nearer one and spends one leaf of the budget. It then goes
// on with the closest queued cell, unless that cell is farther than the best distance (keys
// equal to it are still visited) or the budget is spent: then the search is over.
//
// Written as a recursion, every level queues one cell before descending and takes one after
// the descent returns, and nothing of a level is needed after its descent. A loop over "descend
// to a leaf, scan it, take the closest queued cell" therefore visits the same cells in the same
// order, with a stack depth that does not grow with the number of cells visited.
//
// Rounding is fixed so that results are reproducible bit for bit: record distances as in
// DescriptorDistance; box distances round each difference, each square and every partial sum to
// float; t and u are float differences, and dist - u^2 + t^2 is evaluated in double from those
// floats and rounded to float once.

namespace {

// Distance reported when no point is nearer: the largest finite float.
constexpr float kNoDistance = FLT_MAX;

// Sorts records[lo] ... records[hi] ascending by coordinate s (quicksort with the middle
// element as pivot). The two parts of a partition are disjoint, so recursing into the smaller
// part and looping over the larger gives the same order as any other processing order while
// bounding the recursion depth by log2 of the range length.
void SortByCoordinate(const float** records, int lo, int hi, int s) {
    while (lo < hi) {
        const float pivot = records[lo + (hi - lo) / 2][s];
        int i = lo;
        int j = hi;
        for (;;) {
            while (records[i][s] < pivot) i++;
            while (records[j][s] > pivot) j--;
            if (i > j) break;
            std::swap(records[i], records[j]);
            i++;
            j--;
            if (i > j) break;
        }
        if (j - lo < hi - i) {
            if (lo < j) SortByCoordinate(records, lo, j, s);
            lo = i;
        } else {
            if (i < hi) SortByCoordinate(records, i, hi, s);
            hi = j;
        }
    }
}

// Squared distance from query to the box (0 inside it).
float BoxDistance(const KdBounds& box, const float* query) {
    float sum = 0.0f;
    for (int k = 0; k < box.dimension; k++) {
        if (box.minimum[k] > query[k]) {
            const float difference = box.minimum[k] - query[k];
            const float square = difference * difference;
            sum += square;
        } else if (query[k] > box.maximum[k]) {
            const float difference = query[k] - box.maximum[k];
            const float square = difference * difference;
            sum += square;
        }
    }
    return sum;
}

// Releases a cell with its children (left first, then right) and its record copy.
void DestroyCell(KdCell* cell) {
    if (cell == nullptr) return;
    DestroyCell(cell->left);
    DestroyCell(cell->right);
    delete[] cell->points;
    delete[] cell->columns;
    delete cell;
}

}  // namespace

CKdTreeIndex::CKdTreeIndex(int capacity)
    : root(nullptr),
      bucketSize(0),
      dimension(0),
      extraValues(0),
      recordLength(0),
      pointCount(0),
      queueCapacity(capacity),
      searcher(capacity) {}

CKdTreeIndex::~CKdTreeIndex() { Clear(); }

void CKdTreeIndex::Clear() {
    DestroyCell(root);
    root = nullptr;
    pointCount = 0;
    bounds = KdBounds();
}

bool CKdTreeIndex::Build(const float** records, int first, int last, int newBucketSize,
                         int newDimension, int newExtraValues) {
    if (records == nullptr || first < 0 || last < first || newBucketSize < 1 || newDimension < 1 ||
        newExtraValues < 0 || newDimension > INT_MAX - newExtraValues) {
        return false;
    }
    Clear();
    bucketSize = newBucketSize;
    dimension = newDimension;
    extraValues = newExtraValues;
    recordLength = dimension + extraValues;
    pointCount = last - first + 1;

    bounds.dimension = dimension;
    bounds.minimum.assign(records[first], records[first] + dimension);
    bounds.maximum.assign(records[first], records[first] + dimension);
    for (int r = first + 1; r <= last; r++) {
        for (int k = 0; k < dimension; k++) {
            const float value = records[r][k];
            if (value < bounds.minimum[k]) {
                bounds.minimum[k] = value;
            } else if (value > bounds.maximum[k]) {
                bounds.maximum[k] = value;
            }
        }
    }

    KdBounds box = bounds;
    root = BuildCell(records, first, last, box, 0);
    return true;
}

KdCell* CKdTreeIndex::BuildCell(const float** records, int first, int last, KdBounds& box,
                                int depth) {
    KdCell* cell = new KdCell;
    const int n = last - first + 1;
    const int s = depth % dimension;
    cell->splitDimension = s;
    if (n <= bucketSize) {
        const std::size_t recordBytes = static_cast<std::size_t>(recordLength) * sizeof(float);
        cell->isLeaf = 1;
        cell->pointCount = n;
        cell->points = new float[static_cast<std::size_t>(n) * recordLength];
        // memcpy keeps the extra slots' bit patterns (e.g. integers) exactly.
        for (int r = 0; r < n; r++) {
            std::memcpy(cell->points + static_cast<std::size_t>(r) * recordLength,
                        records[first + r], recordBytes);
        }
        constexpr int lanes = DescriptorDistance::kLaneCount;
        const int groups = (n + lanes - 1) / lanes;
        const std::size_t groupLength = static_cast<std::size_t>(dimension) * lanes;
        cell->columns = new float[groups * groupLength]();
        for (int r = 0; r < n; r++) {
            float* group = cell->columns + (r / lanes) * groupLength;
            for (int k = 0; k < dimension; k++) {
                group[static_cast<std::size_t>(k) * lanes + r % lanes] = records[first + r][k];
            }
        }
        cell->cellMinimum = box.minimum[s];
        cell->cellMaximum = box.maximum[s];
        return cell;
    }

    SortByCoordinate(records, first, last, s);
    const int median = first + (last - first) / 2;
    const float v = records[median][s];

    const float savedMaximum = box.maximum[s];
    box.maximum[s] = v;
    cell->left = BuildCell(records, first, median, box, depth + 1);
    box.maximum[s] = savedMaximum;

    const float savedMinimum = box.minimum[s];
    box.minimum[s] = v;
    cell->right = BuildCell(records, median + 1, last, box, depth + 1);
    box.minimum[s] = savedMinimum;

    cell->splitValue = v;
    cell->cellMinimum = box.minimum[s];
    cell->cellMaximum = box.maximum[s];
    return cell;
}

void CKdTreeIndex::FindNearest(const float* query, float& distance, const float*& nearest,
                               int maxLeaves) {
    searcher.FindNearest(*this, query, distance, nearest, maxLeaves);
}

CKdTreeSearcher::CKdTreeSearcher(int queueCapacity)
    : bestDistance(kNoDistance), bestRecord(nullptr), remainingLeaves(0), queue(queueCapacity) {}

void CKdTreeSearcher::ScanLeaf(const CKdTreeIndex& tree, const KdCell* leaf, const float* query) {
    constexpr int lanes = DescriptorDistance::kLaneCount;
    const int recordLength = tree.recordLength;
    const std::size_t groupLength = static_cast<std::size_t>(tree.dimension) * lanes;
    float distances[lanes];
    for (int group = 0; group < leaf->pointCount; group += lanes) {
        const int groupSize = std::min(lanes, leaf->pointCount - group);
        const float* first = leaf->points + static_cast<std::size_t>(group) * recordLength;
        const float* columns = leaf->columns + (group / lanes) * groupLength;
        // Records whose sum reaches the best distance could not replace the best record.
        DescriptorDistance::SquaredDistancesBelowColumns(query, columns, first, recordLength,
                                                         groupSize, tree.dimension, bestDistance,
                                                         distances);
        for (int r = 0; r < groupSize; r++) {
            if (distances[r] < bestDistance) {
                bestDistance = distances[r];
                bestRecord = first + static_cast<std::size_t>(r) * recordLength;
            }
        }
    }
}

void CKdTreeSearcher::FindNearest(const CKdTreeIndex& tree, const float* query, float& distance,
                                  const float*& nearest, int maxLeaves) {
    remainingLeaves = maxLeaves > 0 ? maxLeaves : tree.pointCount;
    bestDistance = kNoDistance;
    bestRecord = nullptr;
    queue.Clear();

    KdCell* cell = tree.root;
    float cellDistance = cell != nullptr ? BoxDistance(tree.bounds, query) : kNoDistance;
    while (cell != nullptr && remainingLeaves > 0) {
        while (!cell->isLeaf) {
            const int s = cell->splitDimension;
            const float t = query[s] - cell->splitValue;
            KdCell* nearChild;
            KdCell* farChild;
            float u;
            if (t < 0.0f) {
                nearChild = cell->left;
                farChild = cell->right;
                u = cell->cellMinimum - query[s];
            } else {
                nearChild = cell->right;
                farChild = cell->left;
                u = query[s] - cell->cellMaximum;
            }
            if (u < 0.0f) u = 0.0f;
            const double uSquared = static_cast<double>(u) * static_cast<double>(u);
            const double tSquared = static_cast<double>(t) * static_cast<double>(t);
            const float farDistance =
                static_cast<float>(static_cast<double>(cellDistance) - uSquared + tSquared);
            queue.Insert(farDistance, farChild);
            // The near child lies at the same distance as the cell.
            cell = nearChild;
        }
        ScanLeaf(tree, cell, query);
        remainingLeaves--;
        if (remainingLeaves == 0) break;

        float key;
        KdCell* next;
        if (!queue.Extract(key, next) || key > bestDistance) break;
        cell = next;
        cellDistance = key;
    }

    distance = bestDistance;
    nearest = bestRecord;
}
