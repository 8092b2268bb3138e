#include "matching/KdTreeIndex.h"

#include "matching/DescriptorDistance.h"
#include "matching/DescriptorDistanceKernels.h"
#include "numerics/Execution.h"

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
//
// Two forms of the search. The plain one (when the plain paths are forced) follows the KdCell
// pointers with a CBinQueue and sums every record in order. The fast one follows the compact
// layout built beside the cells (KdSearchCell, depth first; the leaf records in one block in
// the same order) with the 8-byte entries of a CCellBitsQueue, and screens the records (see
// FindNearestScreened). Both visit the same cells in the same order and end on the same record
// with the same distance bits.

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
    // Queries mostly lie inside the box of all points: one pass without branches finds that
    // (the sum below would stay +0).
    const float* minimum = box.minimum.data();
    const float* maximum = box.maximum.data();
    int outside = 0;
    for (int k = 0; k < box.dimension; k++) {
        outside |= (minimum[k] > query[k] ? 1 : 0) | (query[k] > maximum[k] ? 1 : 0);
    }
    if (outside == 0) return 0.0f;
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

// The squared distance from the query to the far child's cell: dist - u^2 + t^2 in double
// from the float values, rounded to float once.
float FarDistance(float dist, float t, float u) {
    const double uSquared = static_cast<double>(u) * static_cast<double>(u);
    const double tSquared = static_cast<double>(t) * static_cast<double>(t);
    return static_cast<float>(static_cast<double>(dist) - uSquared + tSquared);
}

// Releases a cell with its children (left first, then right); the record copies belong to the
// tree's block.
void DestroyCell(KdCell* cell) {
    if (cell == nullptr) return;
    DestroyCell(cell->left);
    DestroyCell(cell->right);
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
      screenBound(DescriptorDistance::MakeScreenBound(1)),
      searcher(capacity) {}

CKdTreeIndex::~CKdTreeIndex() { Clear(); }

void CKdTreeIndex::Clear() {
    DestroyCell(root);
    root = nullptr;
    pointCount = 0;
    bounds = KdBounds();
    recordBlock.clear();
    searchCells.clear();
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

    // Leaves take their records in depth-first order, which is the order of the positions in
    // the (reordered) pointer array: a leaf over positions first ... last, counted from the
    // range's start, copies them to the same positions of the block.
    recordBlock.assign(static_cast<std::size_t>(pointCount) * recordLength, 0.0f);
    KdBounds box = bounds;
    root = BuildCell(records + first, 0, last - first, box, 0);
    searchCells.reserve(static_cast<std::size_t>(2) * pointCount);
    AppendSearchCells(root);
    screenBound = DescriptorDistance::MakeScreenBound(dimension);
    return true;
}

void CKdTreeIndex::AppendSearchCells(const KdCell* cell) {
    const std::size_t position = searchCells.size();
    searchCells.push_back(KdSearchCell{cell->splitValue, cell->cellMinimum, cell->cellMaximum,
                                       cell->splitDimension, 0});
    if (cell->isLeaf) {
        searchCells[position].splitDimension = -cell->pointCount;
        searchCells[position].link =
            static_cast<int>((cell->points - recordBlock.data()) / recordLength);
        return;
    }
    AppendSearchCells(cell->left);
    searchCells[position].link = static_cast<int>(searchCells.size());
    AppendSearchCells(cell->right);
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
        cell->points = recordBlock.data() + static_cast<std::size_t>(first) * recordLength;
        // memcpy keeps the extra slots' bit patterns (e.g. integers) exactly.
        for (int r = 0; r < n; r++) {
            std::memcpy(cell->points + static_cast<std::size_t>(r) * recordLength,
                        records[first + r], recordBytes);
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
    : bestDistance(kNoDistance),
      secondBestDistance(kNoDistance),
      bestRecord(nullptr),
      remainingLeaves(0),
      queue(queueCapacity),
      cellQueue(queueCapacity) {}

void CKdTreeSearcher::FindNearest(const CKdTreeIndex& tree, const float* query, float& distance,
                                  const float*& nearest, int maxLeaves) {
    if (Execution::PlainPathsForced() ||
        tree.dimension > DescriptorDistance::kMaxScreenedDimension) {
        FindNearestPlain(tree, query, distance, nearest, maxLeaves);
    } else {
        FindNearestScreened(tree, query, 0, 1, &distance, &nearest, maxLeaves);
    }
}

void CKdTreeSearcher::FindNearestSeveral(const CKdTreeIndex& tree, const float* queries,
                                         std::ptrdiff_t stride, int count, float* distances,
                                         const float** nearest, int maxLeaves) {
    if (Execution::PlainPathsForced() ||
        tree.dimension > DescriptorDistance::kMaxScreenedDimension) {
        for (int k = 0; k < count; k++) {
            FindNearestPlain(tree, queries + k * stride, distances[k], nearest[k], maxLeaves);
        }
    } else {
        FindNearestScreened(tree, queries, stride, count, distances, nearest, maxLeaves);
    }
}

void CKdTreeSearcher::ScanLeaf(const CKdTreeIndex& tree, const KdCell* leaf, const float* query) {
    constexpr int lanes = DescriptorDistance::kLaneCount;
    const int recordLength = tree.recordLength;
    float distances[lanes];
    for (int group = 0; group < leaf->pointCount; group += lanes) {
        const int groupSize = std::min(lanes, leaf->pointCount - group);
        const float* first = leaf->points + static_cast<std::size_t>(group) * recordLength;
        // Records whose sum reaches the best distance could not replace the best record.
        DescriptorDistance::SquaredDistancesBelow(query, first, recordLength, groupSize,
                                                  tree.dimension, bestDistance, distances);
        for (int r = 0; r < groupSize; r++) {
            if (distances[r] < bestDistance) {
                bestDistance = distances[r];
                bestRecord = first + static_cast<std::size_t>(r) * recordLength;
            }
        }
    }
}

// The second best makes every record's sum matter up to the second best distance rather than
// the best: each sum is exact below that bound, so every comparison with the best distance is
// the one ScanLeaf makes, and the best record and its distance stay ScanLeaf's.
void CKdTreeSearcher::ScanLeafTwo(const CKdTreeIndex& tree, const KdCell* leaf,
                                  const float* query) {
    constexpr int lanes = DescriptorDistance::kLaneCount;
    const int recordLength = tree.recordLength;
    float distances[lanes];
    for (int group = 0; group < leaf->pointCount; group += lanes) {
        const int groupSize = std::min(lanes, leaf->pointCount - group);
        const float* first = leaf->points + static_cast<std::size_t>(group) * recordLength;
        DescriptorDistance::SquaredDistancesBelow(query, first, recordLength, groupSize,
                                                  tree.dimension, secondBestDistance, distances);
        for (int r = 0; r < groupSize; r++) {
            const float d = distances[r];
            if (d < bestDistance) {
                secondBestDistance = bestDistance;
                bestDistance = d;
                bestRecord = first + static_cast<std::size_t>(r) * recordLength;
            } else if (d < secondBestDistance) {
                secondBestDistance = d;
            }
        }
    }
}

void CKdTreeSearcher::FindNearestTwo(const CKdTreeIndex& tree, const float* query, float& distance,
                                     const float*& nearest, float& secondDistance, int maxLeaves) {
    if (Execution::PlainPathsForced() ||
        tree.dimension > DescriptorDistance::kMaxScreenedDimension) {
        FindNearestTwoPlain(tree, query, distance, nearest, secondDistance, maxLeaves);
    } else {
        FindNearestTwoScreened(tree, query, distance, nearest, secondDistance, maxLeaves);
    }
}

void CKdTreeSearcher::FindNearestTwoPlain(const CKdTreeIndex& tree, const float* query,
                                          float& distance, const float*& nearest,
                                          float& secondDistance, int maxLeaves) {
    secondBestDistance = kNoDistance;
    WalkPlain(tree, query, maxLeaves, &CKdTreeSearcher::ScanLeafTwo);
    distance = bestDistance;
    nearest = bestRecord;
    secondDistance = secondBestDistance;
}

void CKdTreeSearcher::FindNearestPlain(const CKdTreeIndex& tree, const float* query,
                                       float& distance, const float*& nearest, int maxLeaves) {
    WalkPlain(tree, query, maxLeaves, &CKdTreeSearcher::ScanLeaf);
    distance = bestDistance;
    nearest = bestRecord;
}

// The walk stops on the best distance alone, so a scan that also keeps a second best visits
// the same cells in the same order.
void CKdTreeSearcher::WalkPlain(const CKdTreeIndex& tree, const float* query, int maxLeaves,
                                LeafScan scan) {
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
            queue.Insert(FarDistance(cellDistance, t, u), farChild);
            // The near child lies at the same distance as the cell.
            cell = nearChild;
        }
        (this->*scan)(tree, cell, query);
        remainingLeaves--;
        if (remainingLeaves == 0) break;

        float key;
        KdCell* next;
        if (!queue.Extract(key, next) || key > bestDistance) break;
        cell = next;
        cellDistance = key;
    }
}

namespace {

// The best record of a screened search so far (or the second best, in a two-nearest search):
// known exactly, or only by the interval [low, high] that its screened sum gives (see
// DescriptorDistance::ScreenBound). No record yet counts as an exact best at the largest
// finite float, like the plain search's start.
struct ScreenedBest {
    const float* record = nullptr;
    double low = kNoDistance;
    double high = kNoDistance;
    float exact = kNoDistance;  // valid when isExact
    bool isExact = true;
};

// Records screened at a time within a leaf.
constexpr int kScreenGroup = 8;

// Far children a descent holds before queueing them: more than the depth of any tree. A cell of
// n records splits into ceil(n / 2) and floor(n / 2), so below a cell of at most 2^k records
// lie at most k levels of internal cells, and a tree of at most INT_MAX records descends
// through at most 31 internal cells.
constexpr int kPendingCells = 40;

// The ordered sum of query and record, exactly when it is below bound (otherwise a value not
// below bound): the kernel's, or the plain one where the kernel declines.
float OrderedSumBelow(const DescriptorDistanceKernels::KernelSet& kernels, const float* query,
                      const float* record, int dimension, float bound) {
    float sum;
    if (kernels.exactBelow(query, record, dimension, bound, &sum)) return sum;
    return DescriptorDistance::SquaredDistanceBelow(query, record, dimension, bound);
}

// Sums the best record in order if it is known by its interval only.
void Resolve(const DescriptorDistanceKernels::KernelSet& kernels, const float* query, int dimension,
             ScreenedBest* best) {
    if (best->isExact) return;
    best->exact = OrderedSumBelow(kernels, query, best->record, dimension, kNoDistance);
    best->low = best->exact;
    best->high = best->exact;
    best->isExact = true;
}

}  // namespace

// The screened search visits the cells the plain search visits, in the same order, and ends
// on the same record with the same distance bits. The plain search keeps a record when its
// ordered sum S is below the best distance B, and stops when an extracted key exceeds B. The
// screened one knows each record, and while it is the best, by an interval [low, high] holding
// S, from the record's screened sum; the best's own ordered sum is computed only when an
// interval cannot decide a comparison:
//   - a record with low >= high(best) has S >= B and is not kept (equal sums keep the first);
//   - a record with high < low(best) has S < B and is kept, by its interval;
//   - otherwise both sums are computed in order and compared as the plain search does;
//   - an extracted key above high(best) ends the search, one at most low(best) does not, and
//     between the two the best's ordered sum decides.
// The reported distance is the best's ordered sum. Descent, queue and cell distances are the
// plain search's, over the compact layout and the 8-byte queue entries.
//
// The queue compares the cell distances' bit patterns as integers (CCellBitsQueue), which
// ranks them exactly as floats do while every key lies in [+0, +infinity]; a query whose search
// queued any other key (the queue reports it by Unordered()) is searched again by the plain
// walk. Without a NaN the keys do lie there: the root's box distance is a sum of squares from
// +0, and a far child's is dist - u^2 + t^2 with dist >= 0 and |t| >= u (the query lies beyond
// the cell's bound by u and beyond the split value, inside the cell, by |t|; float differences
// round monotonically), so in double dist - u^2 rounds to at least -u^2 (exact in double), and
// adding t^2 >= u^2 gives at least 0 (an exact zero is +0). NaN comes from coordinates that
// are not finite, or from infinity minus infinity when differences overflow.
//
// The last leaf of the budget needs no queue after its extraction, so that extraction leaves
// the queue's order alone and the descent to that leaf queues nothing.
//
// The two-nearest search keeps the second best the same way, by its interval or exactly. The
// plain scan sums each record S in order (exactly below the second distance S2), makes a
// record with S < B the best and the former best the second, and a record with
// B <= S < S2 the second; nothing else changes. The screened one:
//   - a record with low >= high(second) has S >= S2 >= B and changes nothing;
//   - a record with high < low(best) has S < B: it becomes the best by its interval and the
//     former best, as it is known, the second;
//   - a record with low >= high(best) and high < low(second) has B <= S < S2: it becomes the
//     second by its interval;
//   - otherwise the ordered sums decide as the plain scan does: the best's (unless the record
//     is known to be at least the best), the record's, and the second's where the record's
//     interval does not decide S < S2.
// Every record kept as best or second has S < FLT_MAX (it was below a best or second), so the
// ordered sum of a resolved interval is its exact distance. The walk stops on the best alone,
// as before, so both searches visit the same cells; the second distance reported is the
// second's ordered sum.
//
// Searching several queries side by side in one thread (each with its own queue) does not pay
// here; the searches are measured slower than one query after the other (70 leaves, 2500
// training descriptors of 128 floats): 2, 3 or 4 queries taking whole steps in turn, +9 to
// +15 %; the same with each step's phases (scans, extractions, descents, insertions) taken in
// turn across the queries, +9 to +25 %; with the heap's loops also made free of data-dependent
// branches (a fixed number of levels, conditional moves), +36 to +60 %. One search already
// runs at about two instructions per cycle, and turns taken between queries cost the branch
// predictor the history that a query's own branches follow. A lane prefetching its next leaf
// gained nothing either: the records and cells stay in the caches.
namespace {

// The state of one query's screened search.
struct ScreenedQuery {
    const float* query = nullptr;
    int cell = -1;  // the leaf to scan next
    float cellDistance = kNoDistance;
    int remaining = 0;
    ScreenedBest best;
    ScreenedBest second;  // two-nearest searches only
    CCellBitsQueue* queue = nullptr;
};

class CScreenedSearch {
public:
    CScreenedSearch(const CKdTreeIndex& tree, int maxLeaves)
        : kernels(DescriptorDistanceKernels::For(Execution::ActiveSimdPath())),
          screenBound(tree.ScreenBoundOfDimension()),
          cells(tree.SearchCells()),
          hasCells(tree.SearchCellCount() > 0),
          records(tree.RecordBlock()),
          recordLength(static_cast<std::size_t>(tree.RecordLength())),
          dimension(tree.Dimension()),
          leafBudget(maxLeaves > 0 ? maxLeaves : tree.PointCount()),
          bounds(tree.Bounds()) {}

    // Starts the search of query in state and descends to its first leaf. False when the
    // search is over at once (an empty tree).
    bool Start(ScreenedQuery* state, const float* query) const {
        state->query = query;
        state->remaining = leafBudget;
        state->best = ScreenedBest();
        state->second = ScreenedBest();
        state->queue->Clear();
        state->cell = hasCells ? 0 : -1;
        if (state->cell < 0 || state->remaining <= 0) return false;
        state->cellDistance = BoxDistance(bounds, query);
        if (state->remaining == 1) {
            DescendOnly(state);
        } else {
            Descend(state);
        }
        return true;
    }

    // Scans the query's leaf (keeping the two best records when keepSecond) and takes the next
    // cell from its queue, descending to the next leaf; false when the query's search is over.
    template <bool keepSecond>
    bool Step(ScreenedQuery* state) const {
        if (keepSecond) {
            ScanLeafTwo(state);
        } else {
            ScanLeaf(state);
        }
        state->remaining--;
        if (state->remaining == 0) return false;
        float key;
        int next;
        ScreenedBest& best = state->best;
        // The leaf reached now is the last one when one leaf of the budget remains: the queue
        // is not needed after this extraction, nor are the far children of the descent.
        const bool lastLeaf = state->remaining == 1;
        if (!(lastLeaf ? state->queue->ExtractLast(key, next) : state->queue->Extract(key, next)) ||
            key > best.high) {
            return false;
        }
        if (key > best.low) {
            Resolve(kernels, state->query, dimension, &best);
            if (key > best.exact) return false;
        }
        state->cell = next;
        state->cellDistance = key;
        if (lastLeaf) {
            DescendOnly(state);
        } else {
            Descend(state);
        }
        return true;
    }

    // The result of the query.
    void Finish(ScreenedQuery* state, float* distance, const float** nearest) const {
        Resolve(kernels, state->query, dimension, &state->best);
        *distance = state->best.exact;
        *nearest = state->best.record;
    }

    // The second distance of a two-nearest query.
    float SecondDistance(ScreenedQuery* state) const {
        Resolve(kernels, state->query, dimension, &state->second);
        return state->second.exact;
    }

private:
    // From the query's cell down to a leaf, queueing the far children.
    //
    // Two things keep the chain of dependent loads from one cell to the next short. The split
    // dimension of an internal cell is its depth modulo the dimension, so a child's is its
    // parent's plus one (modulo the dimension) and the query coordinate is read without waiting
    // for the cell; and the side is chosen by q < splitValue, which is t < 0 for every pair of
    // floats (a difference of two floats is 0 only when they are equal, its sign is that of the
    // exact difference, and NaN compares false both ways). The far children are queued after
    // the descent, in the order of the descent: the queue sees the same insertions in the same
    // order, and its data-dependent branches no longer hold up the descent.
    void Descend(ScreenedQuery* state) const {
        const float* query = state->query;
        int cell = state->cell;
        const float cellDistance = state->cellDistance;
        int s = cells[cell].splitDimension;
        struct Pending {
            float key;
            int cell;
        };
        Pending pending[kPendingCells];
        int pendingCount = 0;
        while (cells[cell].splitDimension >= 0) {
            const KdSearchCell& c = cells[cell];
            const float q = query[s];
            const bool left = q < c.splitValue;
            const int nearChild = left ? cell + 1 : c.link;
            const int farChild = left ? c.link : cell + 1;
            const float t = q - c.splitValue;
            const float below = c.cellMinimum - q;
            const float above = q - c.cellMaximum;
            // (u < 0 ? 0 : u), as the plain search clamps it.
            const float u = std::max(left ? below : above, 0.0f);
            // The near child lies at the same distance as the cell.
            pending[pendingCount++] = Pending{FarDistance(cellDistance, t, u), farChild};
            cell = nearChild;
            s = s + 1 == dimension ? 0 : s + 1;
        }
        for (int p = 0; p < pendingCount; p++) {
            state->queue->Insert(pending[p].key, pending[p].cell);
        }
        state->cell = cell;
    }

    // Descend for the last leaf of the budget: the same leaf, without the far children.
    void DescendOnly(ScreenedQuery* state) const {
        const float* query = state->query;
        int cell = state->cell;
        int s = cells[cell].splitDimension;
        while (cells[cell].splitDimension >= 0) {
            const KdSearchCell& c = cells[cell];
            cell = query[s] < c.splitValue ? cell + 1 : c.link;
            s = s + 1 == dimension ? 0 : s + 1;
        }
        state->cell = cell;
    }

    // Screens the records of the current leaf in groups and calls visit(low, record) for each,
    // in record order; low is the lower end of the record's interval.
    template <typename Visit>
    void ForEachScreened(const ScreenedQuery* state, Visit visit) const {
        const KdSearchCell& leaf = cells[state->cell];
        const int pointCount = -leaf.splitDimension;
        const float* first = records + static_cast<std::size_t>(leaf.link) * recordLength;
        for (int group = 0; group < pointCount; group += kScreenGroup) {
            const int groupSize = std::min(kScreenGroup, pointCount - group);
            const float* groupFirst = first + static_cast<std::size_t>(group) * recordLength;
            float screened[kScreenGroup];
            kernels.screen(state->query, groupFirst, static_cast<std::ptrdiff_t>(recordLength),
                           groupSize, dimension, screened);
            for (int r = 0; r < groupSize; r++) {
                visit(screened[r], groupFirst + static_cast<std::size_t>(r) * recordLength);
            }
        }
    }

    void ScanLeaf(ScreenedQuery* state) const {
        ScreenedBest& best = state->best;
        ForEachScreened(state, [&](float screened, const float* record) {
            const double low = screenBound.Low(screened);
            if (low >= best.high) return;
            const double high = screenBound.High(screened);
            if (high < best.low) {
                best = ScreenedBest{record, low, high, kNoDistance, false};
                return;
            }
            Resolve(kernels, state->query, dimension, &best);
            const float sum = OrderedSumBelow(kernels, state->query, record, dimension, best.exact);
            if (sum < best.exact) best = ScreenedBest{record, sum, sum, sum, true};
        });
    }

    // ScanLeaf keeping the second best as well (see the rules above FindNearestScreened).
    void ScanLeafTwo(ScreenedQuery* state) const {
        ScreenedBest& best = state->best;
        ScreenedBest& second = state->second;
        ForEachScreened(state, [&](float screened, const float* record) {
            const double low = screenBound.Low(screened);
            if (low >= second.high) return;
            const double high = screenBound.High(screened);
            if (high < best.low) {
                second = best;
                best = ScreenedBest{record, low, high, kNoDistance, false};
                return;
            }
            const bool belowSecond = high < second.low;
            if (low >= best.high) {
                if (belowSecond) {
                    second = ScreenedBest{record, low, high, kNoDistance, false};
                    return;
                }
                Resolve(kernels, state->query, dimension, &second);
                const float sum =
                    OrderedSumBelow(kernels, state->query, record, dimension, second.exact);
                if (sum < second.exact) second = ScreenedBest{record, sum, sum, sum, true};
                return;
            }
            // Exact when below the second distance S2: the bound is S2 itself, or the largest
            // finite float (not below S2) while the second is an interval.
            Resolve(kernels, state->query, dimension, &best);
            const float bound = second.isExact ? second.exact : kNoDistance;
            const float sum = OrderedSumBelow(kernels, state->query, record, dimension, bound);
            if (sum < best.exact) {
                second = best;
                best = ScreenedBest{record, sum, sum, sum, true};
                return;
            }
            if (!belowSecond) {
                Resolve(kernels, state->query, dimension, &second);
                if (!(sum < second.exact)) return;
            }
            second = ScreenedBest{record, sum, sum, sum, true};
        });
    }

    const DescriptorDistanceKernels::KernelSet kernels;
    const DescriptorDistance::ScreenBound screenBound;
    const KdSearchCell* cells;
    bool hasCells;
    const float* records;
    std::size_t recordLength;
    int dimension;
    int leafBudget;
    const KdBounds& bounds;
};

}  // namespace

void CKdTreeSearcher::FindNearestScreened(const CKdTreeIndex& tree, const float* queries,
                                          std::ptrdiff_t stride, int count, float* distances,
                                          const float** nearest, int maxLeaves) {
    const CScreenedSearch search(tree, maxLeaves);
    ScreenedQuery state;
    state.queue = &cellQueue;
    for (int k = 0; k < count; k++) {
        const float* query = queries + k * stride;
        if (search.Start(&state, query)) {
            while (search.Step<false>(&state)) {
            }
        }
        if (state.queue->Unordered()) {
            // A cell distance that the queue's integer order does not rank (NaN, from
            // coordinates that are not finite): the plain walk, which ranks it as floats do.
            FindNearestPlain(tree, query, distances[k], nearest[k], maxLeaves);
        } else {
            search.Finish(&state, &distances[k], &nearest[k]);
        }
    }
}

void CKdTreeSearcher::FindNearestTwoScreened(const CKdTreeIndex& tree, const float* query,
                                             float& distance, const float*& nearest,
                                             float& secondDistance, int maxLeaves) {
    const CScreenedSearch search(tree, maxLeaves);
    ScreenedQuery state;
    state.queue = &cellQueue;
    if (search.Start(&state, query)) {
        while (search.Step<true>(&state)) {
        }
    }
    if (state.queue->Unordered()) {
        // As in FindNearestScreened.
        FindNearestTwoPlain(tree, query, distance, nearest, secondDistance, maxLeaves);
        return;
    }
    search.Finish(&state, &distance, &nearest);
    secondDistance = search.SecondDistance(&state);
}
