#pragma once

#include "matching/BinQueue.h"
#include "matching/DescriptorDistance.h"

#include <cstddef>
#include <vector>

// Axis-aligned box: minimum[k] <= coordinate k <= maximum[k] for k < dimension.
struct KdBounds {
    int dimension = 0;
    std::vector<float> minimum;
    std::vector<float> maximum;
};

// One cell of a kd-tree. An internal cell splits its box at splitValue along splitDimension:
// left holds the points with coordinate <= splitValue (the median point among them), right
// the others. A leaf holds copies of its records, pointCount records of the tree's record
// length each, back to back; the copies of all leaves lie in one block of the tree, leaf after
// leaf in depth-first order.
struct KdCell {
    KdCell* left = nullptr;   // internal cells only
    KdCell* right = nullptr;  // internal cells only
    float splitValue = 0.0f;
    float cellMinimum = 0.0f;  // lower bound of this cell along splitDimension
    float cellMaximum = 0.0f;  // upper bound of this cell along splitDimension
    int isLeaf = 0;            // 1 for a leaf, 0 for an internal cell
    int splitDimension = 0;    // depth modulo dimension
    int pointCount = 0;        // leaves only
    float* points = nullptr;   // leaves only, inside the tree's record block (owned by the tree)
};

// One cell of the tree's compact search layout, 20 bytes: the cells in depth-first order, the
// left child of an internal cell right after it, so that a descent to the left reads on in the
// same cache line. The fields of an internal cell are those of its KdCell; a leaf keeps its
// point count (negated, as splitDimension) and the position of its first record in the
// tree's record block.
struct KdSearchCell {
    float splitValue;
    float cellMinimum;
    float cellMaximum;
    int splitDimension;  // internal cells; -pointCount for a leaf
    int link;            // internal cells: the right child's position; leaves: first record
};

class CKdTreeIndex;

// The state of one best-bin-first search (best distance, best record, remaining leaves, queue of
// pending cells) over a tree it only reads. Several searchers may search one tree at the same
// time, one query each; the results are those of CKdTreeIndex::FindNearest.
class CKdTreeSearcher {
public:
    // A searcher whose queues (one for each kind of search) hold queueCapacity pending cells
    // (allocated here, once).
    explicit CKdTreeSearcher(int queueCapacity);

    CKdTreeSearcher(const CKdTreeSearcher&) = delete;
    CKdTreeSearcher& operator=(const CKdTreeSearcher&) = delete;

    // See CKdTreeIndex::FindNearest. Allocates nothing.
    void FindNearest(const CKdTreeIndex& tree, const float* query, float& distance,
                     const float*& nearest, int maxLeaves);
    // FindNearest for count queries, query k at queries + k * stride, into distances[k] and
    // nearest[k]; the results are those of one FindNearest per query. Allocates nothing.
    void FindNearestSeveral(const CKdTreeIndex& tree, const float* queries, std::ptrdiff_t stride,
                            int count, float* distances, const float** nearest, int maxLeaves);
    // FindNearest that also reports the second nearest of the records it examined:
    // *secondDistance is the least squared distance of an examined record other than *nearest
    // (the largest finite float when there is none). The search visits exactly the cells
    // FindNearest visits, so distance and nearest are FindNearest's bit for bit; the second
    // nearest is as approximate as the search (the ratio test's usual companion). Allocates
    // nothing.
    void FindNearestTwo(const CKdTreeIndex& tree, const float* query, float& distance,
                        const float*& nearest, float& secondDistance, int maxLeaves);

private:
    // The search over KdCell pointers, each record summed in order: the plain reference.
    void FindNearestPlain(const CKdTreeIndex& tree, const float* query, float& distance,
                          const float*& nearest, int maxLeaves);
    // FindNearestTwo the plain way.
    void FindNearestTwoPlain(const CKdTreeIndex& tree, const float* query, float& distance,
                             const float*& nearest, float& secondDistance, int maxLeaves);
    void ScanLeaf(const CKdTreeIndex& tree, const KdCell* leaf, const float* query);
    // ScanLeaf that keeps the second best distance too.
    void ScanLeafTwo(const CKdTreeIndex& tree, const KdCell* leaf, const float* query);
    // The plain best-bin-first walk over KdCell pointers, scanning each leaf it reaches with
    // scan; leaves the best record and distance in bestRecord and bestDistance.
    using LeafScan = void (CKdTreeSearcher::*)(const CKdTreeIndex&, const KdCell*, const float*);
    void WalkPlain(const CKdTreeIndex& tree, const float* query, int maxLeaves, LeafScan scan);
    // The same search over the compact layout with screened distances, for count queries
    // (see KdTreeIndex.cpp).
    void FindNearestScreened(const CKdTreeIndex& tree, const float* queries, std::ptrdiff_t stride,
                             int count, float* distances, const float** nearest, int maxLeaves);
    // FindNearestTwo over the compact layout with screened distances.
    void FindNearestTwoScreened(const CKdTreeIndex& tree, const float* query, float& distance,
                                const float*& nearest, float& secondDistance, int maxLeaves);

    float bestDistance;
    float secondBestDistance;  // FindNearestTwo only
    const float* bestRecord;
    int remainingLeaves;
    CBinQueue queue;
    CCellBitsQueue cellQueue;
};

// kd-tree over fixed-length float points for approximate nearest-neighbour queries under the
// squared Euclidean distance, searched best-bin-first with a bound on the number of leaves.
//
// A point is a record of four-byte slots: dimension coordinates followed by extraValues slots
// that the tree copies bit for bit and never reads (callers keep e.g. an integer index there).
// The tree keeps its own copies of the records, so the caller's records may be released after
// Build. The tree's own FindNearest keeps its search state in the object (one query at a time);
// a CKdTreeSearcher per thread searches the built tree concurrently.
class CKdTreeIndex {
public:
    // An empty tree whose search queues hold queueCapacity pending cells; these queues are the
    // only memory a search uses. A tree of at most queueCapacity + 1 points never fills it; a
    // full queue drops cells, which only makes a search less thorough.
    explicit CKdTreeIndex(int queueCapacity);
    // Releases all cells, the record copies and the queues.
    ~CKdTreeIndex();

    CKdTreeIndex(const CKdTreeIndex&) = delete;
    CKdTreeIndex& operator=(const CKdTreeIndex&) = delete;

    // Builds the tree over records[first] ... records[last], each pointing to
    // dimension + extraValues slots; a leaf holds at most bucketSize records. The pointer array
    // is reordered in place, the records are only read. Replaces an earlier tree. Returns false
    // and changes nothing when records is null, the range is empty or negative, bucketSize or
    // dimension is below 1 or extraValues is negative.
    bool Build(const float** records, int first, int last, int bucketSize, int dimension,
               int extraValues);

    // Searches the point nearest to query (dimension floats) examining at most maxLeaves leaves
    // (0 or less: no bound, the search is exact). Writes the squared distance of the best point
    // found and a pointer to its record inside the tree, valid until the tree is destroyed or
    // rebuilt; nearest is null and distance 3.4028235e38 when no point is closer than that
    // (always so for an empty tree). Allocates nothing.
    void FindNearest(const float* query, float& distance, const float*& nearest, int maxLeaves);

    // The capacity the tree's own search queue was created with.
    int QueueCapacity() const { return queueCapacity; }

    const KdCell* Root() const { return root; }
    const KdBounds& Bounds() const { return bounds; }
    int PointCount() const { return pointCount; }
    int Dimension() const { return dimension; }
    int RecordLength() const { return recordLength; }
    // The records of all leaves, leaf after leaf in depth-first order (PointCount() records).
    const float* RecordBlock() const { return recordBlock.data(); }
    // The compact search layout (see KdSearchCell), root first; SearchCellCount() cells.
    const KdSearchCell* SearchCells() const { return searchCells.data(); }
    int SearchCellCount() const { return static_cast<int>(searchCells.size()); }
    // How far a screened sum may lie from the ordered one, for the tree's dimension.
    const DescriptorDistance::ScreenBound& ScreenBoundOfDimension() const { return screenBound; }

private:
    friend class CKdTreeSearcher;

    KdCell* BuildCell(const float** records, int first, int last, KdBounds& box, int depth);
    // Appends cell and its subtree to the compact layout in depth-first order.
    void AppendSearchCells(const KdCell* cell);
    void Clear();

    KdCell* root;
    int bucketSize;
    int dimension;
    int extraValues;
    int recordLength;  // dimension + extraValues slots per record
    int pointCount;
    KdBounds bounds;  // of all points
    int queueCapacity;
    // The records of all leaves, leaf after leaf in depth-first order (pointCount records).
    std::vector<float> recordBlock;
    // The compact search layout, root first (empty for an empty tree).
    std::vector<KdSearchCell> searchCells;
    // How far a screened sum may lie from the ordered one, for this dimension.
    DescriptorDistance::ScreenBound screenBound;
    // The state of the tree's own FindNearest.
    CKdTreeSearcher searcher;
};
