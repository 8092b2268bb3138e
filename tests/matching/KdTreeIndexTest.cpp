/*
 * Tests the k-d tree index against small hand-computed trees, against a plain scan over the
 * points, and against two reference implementations. PointSet owns the coordinate storage and
 * hands the tree an array of pointers into it. In the parameterized tests, ReferenceBuild repeats
 * the build on its own copy of those pointers and compares cell by cell, while ReferenceSearch
 * walks the tree's finished cells and must reach the same record and distance. Because every
 * record carries its original index in an extra slot, a test can still identify a point after the
 * build has sorted and copied it.
 */
#include "matching/DescriptorDistance.h"
#include "matching/KdTreeIndex.h"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Shared by the trees under test and the reference search, so both have the same room for pending
// cells. The largest set here has 2000 points, which gives at most 2000 leaves and 1999 splits,
// well below this capacity.
constexpr int kQueueCapacity = 10000;
constexpr int kBucketSize = 3;
// One extra slot holding the point's index as an integer bit pattern.
constexpr int kExtraValues = 1;

// Points of a test, each stored as a record: coordinates, then the index in an extra slot.
struct PointSet {
    // The point list must not be empty, because points[0] supplies the dimension for all of them.
    // The storage gets its full size before any pointer into it is taken; growing it later would
    // leave records dangling.
    PointSet(const std::vector<std::vector<float>>& points)
        : dimension(static_cast<int>(points[0].size())),
          storage(points.size() * (dimension + kExtraValues)) {
        for (size_t i = 0; i < points.size(); i++) {
            float* record = &storage[i * (dimension + kExtraValues)];
            std::memcpy(record, points[i].data(), dimension * sizeof(float));
            const std::int32_t index = static_cast<std::int32_t>(i);
            // The index is copied as bytes, not converted to a float, so the slot keeps the
            // integer pattern that IndexOf reads back.
            std::memcpy(record + dimension, &index, sizeof(index));
            records.push_back(record);
        }
    }
    // The range given to Build includes its last index, hence size() - 1. The pointer array is
    // passed as modifiable and may come back in another order, so records[i] need not be point i
    // afterwards.
    bool BuildInto(CKdTreeIndex& tree, int bucketSize = kBucketSize) {
        return tree.Build(records.data(), 0, static_cast<int>(records.size()) - 1, bucketSize,
                          dimension, kExtraValues);
    }
    // Reads from storage, whose order does not depend on the build, so i is still the original
    // index after records has been sorted.
    const float* Point(int i) const { return &storage[i * (dimension + kExtraValues)]; }

    // Declared before storage because members are initialized in declaration order and the size of
    // storage is computed from dimension.
    int dimension;
    std::vector<float> storage;
    std::vector<const float*> records;
};

// The index sits directly behind the coordinates, so this works on records in a PointSet and on
// the copies in a leaf alike. The byte copy avoids reading a float object through an integer
// pointer.
int IndexOf(const float* record, int dimension) {
    std::int32_t index;
    std::memcpy(&index, record + dimension, sizeof(index));
    return index;
}

std::vector<std::vector<float>> Line(std::initializer_list<float> values) {
    std::vector<std::vector<float>> points;
    for (float v : values) points.push_back({v});
    return points;
}

// Index of the nearest point by a plain scan (first of equal distances) and its distance.
int Exhaustive(const PointSet& set, const float* query, float& distance) {
    // Starting at FLT_MAX lets the first point with a smaller distance win, and the strict
    // comparison below then keeps the lowest index among equals. If no point is closer than
    // FLT_MAX, the result is -1.
    distance = FLT_MAX;
    int best = -1;
    for (size_t i = 0; i < set.records.size(); i++) {
        const float d = DescriptorDistance::SquaredDistance(set.Point(static_cast<int>(i)), query,
                                                            set.dimension);
        if (d < distance) {
            distance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Checks the invariants of a built tree and collects the indices stored in its leaves.
void CheckCell(const KdCell* cell, int dimension, int recordLength, int depth,
               std::vector<int>& indices) {
    ASSERT_NE(cell, nullptr);
    // Leaves carry a split dimension too, taken from their depth: with 3 dimensions, depths 0, 1,
    // 2, 3 give 0, 1, 2, 0.
    EXPECT_EQ(cell->splitDimension, depth % dimension);
    if (cell->isLeaf) {
        EXPECT_GE(cell->pointCount, 1);
        // The limit is the constant, not a parameter, so this check suits only trees built with
        // kBucketSize.
        EXPECT_LE(cell->pointCount, kBucketSize);
        for (int r = 0; r < cell->pointCount; r++) {
            indices.push_back(IndexOf(cell->points + r * recordLength, dimension));
        }
        return;
    }
    ASSERT_NE(cell->left, nullptr);
    ASSERT_NE(cell->right, nullptr);
    // A fatal assertion inside a recursive call leaves only that call, so the right subtree is
    // still checked after a failure in the left one.
    CheckCell(cell->left, dimension, recordLength, depth + 1, indices);
    CheckCell(cell->right, dimension, recordLength, depth + 1, indices);
}

// The leaf flag is an int holding 1 or 0, as the cell layout prescribes.
static_assert(std::is_same<decltype(KdCell::isLeaf), int>::value, "leaf flag is an int");

// The build written out step by step with the quicksort in its plain form (recursion into the
// left part, loop over the right part). Check walks the tree beside this reference build and
// compares every split, every cell bound and every leaf's records in order.
class ReferenceBuild {
public:
    // Takes the pointers by value, so its sorting never touches the caller's array. They must be
    // handed over in the order the tree's build will see, since the order of equal keys in the
    // leaves depends on it. At least one record is required, because the bounds start from the
    // first.
    ReferenceBuild(std::vector<const float*> pointRecords, int leafSize, int pointDimension,
                   int slotsPerRecord)
        : records(std::move(pointRecords)),
          bucketSize(leafSize),
          dimension(pointDimension),
          recordLength(slotsPerRecord) {
        minimum.assign(records[0], records[0] + dimension);
        maximum.assign(records[0], records[0] + dimension);
        for (size_t r = 1; r < records.size(); r++) {
            for (int k = 0; k < dimension; k++) {
                const float value = records[r][k];
                // Both bounds start at the first record, so minimum <= maximum holds throughout
                // and one value can extend only one of them.
                if (value < minimum[k]) {
                    minimum[k] = value;
                } else if (value > maximum[k]) {
                    maximum[k] = value;
                }
            }
        }
    }

    // Sorts this object's records as it goes, so it is meant to be called once: a second pass
    // would start from sorted data and could order equal keys differently.
    void CheckTree(const CKdTreeIndex& tree) {
        EXPECT_EQ(tree.Bounds().minimum, minimum);
        EXPECT_EQ(tree.Bounds().maximum, maximum);
        Check(tree.Root(), 0, static_cast<int>(records.size()) - 1, 0);
    }

private:
    // Sorts records[lo..hi], both ends included, by coordinate s. For the keys 4, 1, 3, 2 the
    // first pivot is 1: it is swapped with 4, giving 1, 4, 3, 2, and the loop continues with
    // positions 1 to 3. There the pivot is 3, and swapping 4 with 2 gives 1, 2, 3, 4.
    void Sort(int lo, int hi, int s) {
        while (lo < hi) {
            // The pivot is kept as a value because the swaps below may move the record it came
            // from. Both scans stop at keys equal to it, so equal records do change places, and
            // that fixes their order in the leaves.
            const float pivot = records[(lo + hi) / 2][s];
            int i = lo;
            int j = hi;
            do {
                while (records[i][s] < pivot) i++;
                while (records[j][s] > pivot) j--;
                // Once the scans have crossed there is nothing left to exchange, and a swap here
                // would undo the partition. When they meet on one record it is swapped with
                // itself, which only moves both indices past it.
                if (i > j) break;
                std::swap(records[i], records[j]);
                i++;
                j--;
            } while (i <= j);
            if (lo < j) Sort(lo, j, s);
            if (i >= hi) return;
            lo = i;
        }
    }

    // Mirrors the build top-down for records[first..last]. The range must be sorted before it is
    // divided, since each child starts from the order its ancestors left. The minimum and maximum
    // members describe the current cell on entry and are restored before returning.
    void Check(const KdCell* cell, int first, int last, int depth) {
        ASSERT_NE(cell, nullptr);
        const int s = depth % dimension;
        ASSERT_EQ(cell->splitDimension, s);
        const int n = last - first + 1;
        if (n <= bucketSize) {
            ASSERT_EQ(cell->isLeaf, 1);
            ASSERT_EQ(cell->pointCount, n);
            for (int r = 0; r < n; r++) {
                // Compares whole records as bytes, extra slots included. A float comparison would
                // fail on slots whose pattern is a NaN, even when the bits agree.
                EXPECT_EQ(std::memcmp(cell->points + r * recordLength, records[first + r],
                                      recordLength * sizeof(float)),
                          0)
                    << "record " << r << " of the leaf at depth " << depth;
            }
            EXPECT_EQ(cell->cellMinimum, minimum[s]);
            EXPECT_EQ(cell->cellMaximum, maximum[s]);
            return;
        }
        ASSERT_EQ(cell->isLeaf, 0);
        Sort(first, last, s);
        // The lower median, which stays in the left part: 4 records give offset 1 and parts of 2
        // and 2, while 5 give offset 2 and parts of 3 and 2.
        const int median = first + (last - first) / 2;
        const float v = records[median][s];
        ASSERT_EQ(cell->splitValue, v);
        const float savedMaximum = maximum[s];
        // Only the split coordinate of the box changes, so saving one float is enough. The left
        // cell ends at the split value and the right cell begins there, even where the right
        // part's smallest point lies further away.
        maximum[s] = v;
        Check(cell->left, first, median, depth + 1);
        maximum[s] = savedMaximum;
        const float savedMinimum = minimum[s];
        minimum[s] = v;
        Check(cell->right, median + 1, last, depth + 1);
        minimum[s] = savedMinimum;
        // Compared only after both restores, because the stored bounds are those of the undivided
        // cell along its split dimension.
        EXPECT_EQ(cell->cellMinimum, minimum[s]);
        EXPECT_EQ(cell->cellMaximum, maximum[s]);
    }

    std::vector<const float*> records;
    int bucketSize;
    int dimension;
    int recordLength;
    std::vector<float> minimum;
    std::vector<float> maximum;
};

// The best-bin-first search written as the recursion it is defined by, over the tree's own
// cells, with the plain record distance. The tree's search must end on the same record with
// the same distance bits for every budget.
class ReferenceSearch {
public:
    // Runs the whole search, so the best members are final once the object exists. A budget of
    // zero or less becomes the point count, which acts as no limit because no leaf is empty and a
    // tree cannot have more leaves than points.
    ReferenceSearch(const CKdTreeIndex& tree, const float* queryPoint, int maxLeaves)
        : query(queryPoint),
          dimension(tree.Dimension()),
          recordLength(tree.RecordLength()),
          remainingLeaves(maxLeaves > 0 ? maxLeaves : tree.PointCount()),
          queue(kQueueCapacity) {
        SearchCell(tree.Root(), BoxDistance(tree.Bounds()));
    }

    float bestDistance = FLT_MAX;
    const float* bestRecord = nullptr;

private:
    // Squared distance from the query to the box: a coordinate inside its range adds nothing. With
    // a range of 1 to 4, a query at 0 gives 1 and one at 6 gives 4. Each difference and square is
    // stored as a float before use, since the rounding reaches the queue keys.
    float BoxDistance(const KdBounds& box) const {
        float sum = 0.0f;
        for (int k = 0; k < dimension; k++) {
            if (box.minimum[k] > query[k]) {
                const float difference = box.minimum[k] - query[k];
                const float square = difference * difference;
                sum = sum + square;
            } else if (query[k] > box.maximum[k]) {
                const float difference = query[k] - box.maximum[k];
                const float square = difference * difference;
                sum = sum + square;
            }
        }
        return sum;
    }

    // Handles a cell whose squared distance to the query is dist. Each pass of the loop queues the
    // far child, finishes the near child recursively, then continues with a cell taken from the
    // queue, which may have been inserted by another level.
    void SearchCell(const KdCell* cell, float dist) {
        if (remainingLeaves == 0) return;
        for (;;) {
            if (cell->isLeaf) {
                for (int r = 0; r < cell->pointCount; r++) {
                    const float* record = cell->points + r * recordLength;
                    const float d = DescriptorDistance::SquaredDistance(record, query, dimension);
                    // Strictly smaller, so of several records at the same distance the first one
                    // met is kept.
                    if (d < bestDistance) {
                        bestDistance = d;
                        bestRecord = record;
                    }
                }
                remainingLeaves--;
                return;
            }
            const int s = cell->splitDimension;
            const float t = query[s] - cell->splitValue;
            const KdCell* nearChild;
            const KdCell* farChild;
            float u;
            // A query exactly on the split value goes right, although the left part holds the
            // median record itself. The choice affects which leaf a small budget reaches.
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
            // Replaces the part of dist that comes from this dimension: u is how far the query
            // lies outside the cell, t how far it is from the split. For a cell from 1 to 4 split
            // at 2 and a query at 0, dist is 1, u is 1 and t is -2, so the far child gets 1 - 1 +
            // 4 = 4. The sum is formed in double and rounded to float once; other rounding could
            // reorder nearly equal cells.
            const float farDistance = static_cast<float>(
                static_cast<double>(dist) - static_cast<double>(u) * static_cast<double>(u) +
                static_cast<double>(t) * static_cast<double>(t));
            queue.Insert(farDistance, const_cast<KdCell*>(farChild));
            // The near child keeps dist unchanged, because the face towards the query is the same
            // as that of the whole cell.
            SearchCell(nearChild, dist);
            float key;
            KdCell* next;
            if (!queue.Extract(key, next)) {
                ADD_FAILURE() << "every level extracts what it inserted";
                return;
            }
            // The extracted cell is dropped here, and each outer level still extracts one for the
            // cell it inserted. A cell at exactly the best distance is still searched and uses up
            // budget.
            if (key > bestDistance) return;
            if (remainingLeaves == 0) return;
            cell = next;
            dist = key;
        }
    }

    const float* query;
    int dimension;
    int recordLength;
    int remainingLeaves;
    CBinQueue queue;
};

// Point sets with many equal coordinates (levels > 0: step * 0 ... step * (levels - 1)), so
// that the quicksort's handling of equal keys, equal queue keys and equal distances all
// matter, and continuous ones (levels 0). A step of 0.1 makes equal sums of differently
// rounded terms common, so that the rounding of cell distances decides the visiting order.
struct TreeCase {
    // Becomes the suffix of the test name, so it has to be unique and limited to letters, digits
    // and underscores.
    std::string name;
    int count;
    int dimension;
    int levels;
    float step;
    int bucketSize;
};

class KdTreeReferenceTest : public testing::TestWithParam<TreeCase> {
protected:
    // Advances the caller's generator, so a second call yields different points. Both tests start
    // from the same seed and draw the set first, so they work on the same points.
    std::vector<std::vector<float>> Points(std::mt19937& rng, int count) const {
        const TreeCase& row = GetParam();
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        // For continuous rows the upper limit is set to 0, since levels - 1 would be -1 and a
        // distribution whose upper limit is below its lower one is not allowed.
        std::uniform_int_distribution<int> level(0, row.levels > 0 ? row.levels - 1 : 0);
        std::vector<std::vector<float>> points(count, std::vector<float>(row.dimension));
        for (auto& point : points) {
            for (float& v : point)
                v = row.levels > 0 ? static_cast<float>(level(rng)) * row.step : value(rng);
        }
        return points;
    }
};

TEST_P(KdTreeReferenceTest, BuildMatchesTheStepByStepBuild) {
    const TreeCase& row = GetParam();
    std::mt19937 rng(42);
    PointSet set(Points(rng, row.count));
    // Built before the tree, while set.records is still in its original order; afterwards the
    // reference would start from sorted pointers.
    ReferenceBuild reference(set.records, row.bucketSize, row.dimension,
                             row.dimension + kExtraValues);
    CKdTreeIndex tree(kQueueCapacity);
    ASSERT_TRUE(set.BuildInto(tree, row.bucketSize));
    reference.CheckTree(tree);
}

TEST_P(KdTreeReferenceTest, SearchMatchesTheRecursiveSearchForEveryBudget) {
    const TreeCase& row = GetParam();
    std::mt19937 rng(42);
    PointSet set(Points(rng, row.count));
    CKdTreeIndex tree(kQueueCapacity);
    ASSERT_TRUE(set.BuildInto(tree, row.bucketSize));
    // Fresh points, the same shifted by half a step (halfway between grid values, where the
    // distances to cells on either side are equal), and training points themselves (distance
    // 0, often duplicated).
    auto queries = Points(rng, 60);
    // The bound is the constant 60 because queries grows inside the loop. For rows with step 0 the
    // shift is zero and these queries repeat the first 60.
    for (int i = 0; i < 60; i++) {
        std::vector<float> shifted = queries[i];
        for (float& v : shifted) v += 0.5f * row.step;
        queries.push_back(shifted);
    }
    for (int i = 0; i < 20; i++) {
        const float* point = set.Point(i * row.count / 20);
        queries.emplace_back(point, point + row.dimension);
    }
    for (const auto& query : queries) {
        // Zero and negative budgets both mean no limit. All budgets run on the same tree, so
        // anything one search left behind that affected the next would show up as a mismatch.
        for (int budget : {1, 2, 3, 7, 70, 0, -5}) {
            const ReferenceSearch reference(tree, query.data(), budget);
            float distance;
            const float* nearest;
            tree.FindNearest(query.data(), distance, nearest, budget);
            // Pointers can be compared directly because both searches return a record inside the
            // same tree's leaves. This also tells duplicates apart, which equal distances would
            // not.
            ASSERT_EQ(nearest, reference.bestRecord) << "budget " << budget;
            ASSERT_EQ(std::memcmp(&distance, &reference.bestDistance, sizeof(float)), 0)
                << "budget " << budget;
        }
    }
}

// The grid rows hold far more points than positions where the dimension is low: Grid2d puts 400
// points on 6 * 6 = 36 positions, so duplicates are certain. Bucket sizes 1 and 5 move the
// boundary between leaf and split away from the usual 3.
INSTANTIATE_TEST_SUITE_P(PointSets, KdTreeReferenceTest,
                         testing::Values(TreeCase{"Line5Levels", 60, 1, 5, 1.0f, 3},
                                         TreeCase{"Grid2d", 400, 2, 6, 1.0f, 3},
                                         TreeCase{"Grid3dBucket1", 300, 3, 4, 1.0f, 1},
                                         TreeCase{"Grid3dBucket5", 500, 3, 4, 1.0f, 5},
                                         TreeCase{"Grid3dTenths", 600, 3, 7, 0.1f, 3},
                                         TreeCase{"Grid8dTenths", 800, 8, 5, 0.1f, 3},
                                         TreeCase{"Random4d", 1000, 4, 0, 0.0f, 3},
                                         TreeCase{"Grid20d", 500, 20, 3, 1.0f, 3},
                                         TreeCase{"Random128d", 800, 128, 0, 0.0f, 3}),
                         [](const testing::TestParamInfo<TreeCase>& row) {
                             return row.param.name;
                         });

TEST(KdTreeIndexTest, FourPointsSplitAtTheLowerMedian) {
    PointSet set(Line({4, 1, 3, 2}));
    CKdTreeIndex tree(kQueueCapacity);
    ASSERT_TRUE(set.BuildInto(tree));
    const KdCell* root = tree.Root();
    ASSERT_FALSE(root->isLeaf);
    EXPECT_EQ(root->splitValue, 2.0f);
    EXPECT_EQ(root->cellMinimum, 1.0f);
    EXPECT_EQ(root->cellMaximum, 4.0f);
    ASSERT_TRUE(root->left->isLeaf);
    ASSERT_TRUE(root->right->isLeaf);
    ASSERT_EQ(root->left->pointCount, 2);
    ASSERT_EQ(root->right->pointCount, 2);
    // Records are copied in sorted order: 1, 2 | 3, 4 (the extra slot follows each value).
    EXPECT_EQ(root->left->points[0], 1.0f);
    // A record here is two floats long, so index 2 is the coordinate of the second record.
    EXPECT_EQ(root->left->points[2], 2.0f);
    EXPECT_EQ(root->right->points[0], 3.0f);
    EXPECT_EQ(root->right->points[2], 4.0f);
    EXPECT_EQ(root->left->cellMaximum, 2.0f);
    // The right cell starts at the split value 2, not at its smallest point 3, so the two cells
    // leave no gap between them.
    EXPECT_EQ(root->right->cellMinimum, 2.0f);
    EXPECT_EQ(tree.Bounds().minimum[0], 1.0f);
    EXPECT_EQ(tree.Bounds().maximum[0], 4.0f);
    EXPECT_EQ(tree.PointCount(), 4);
}

TEST(KdTreeIndexTest, FivePointsSplitThreeAndTwo) {
    PointSet set(Line({5, 4, 3, 2, 1}));
    CKdTreeIndex tree(kQueueCapacity);
    ASSERT_TRUE(set.BuildInto(tree));
    // Sorted, the values are 1 to 5 and the lower median is at offset 4 / 2 = 2, which is the
    // value 3. It stays on the left, and three records just fit into one leaf.
    EXPECT_EQ(tree.Root()->splitValue, 3.0f);
    EXPECT_EQ(tree.Root()->left->pointCount, 3);
    EXPECT_EQ(tree.Root()->right->pointCount, 2);
}

TEST(KdTreeIndexTest, ThreePointsMakeARootLeafSearchedExactly) {
    PointSet set(Line({7, 1, 4}));
    CKdTreeIndex tree(kQueueCapacity);
    ASSERT_TRUE(set.BuildInto(tree));
    ASSERT_TRUE(tree.Root()->isLeaf);
    // With a single leaf, a budget of 1 already covers every point. The squared distances from 5
    // to 7, 1 and 4 are 4, 16 and 1, so index 2 wins.
    for (int budget : {1, 0, -3}) {
        const float query = 5.0f;
        float distance = 0.0f;
        const float* nearest = nullptr;
        tree.FindNearest(&query, distance, nearest, budget);
        ASSERT_NE(nearest, nullptr);
        EXPECT_EQ(IndexOf(nearest, 1), 2);
        EXPECT_EQ(distance, 1.0f);
    }
}

TEST(KdTreeIndexTest, BudgetOfOneScansOnlyTheNearLeaf) {
    PointSet set(Line({1, 2, 3, 4}));
    CKdTreeIndex tree(kQueueCapacity);
    ASSERT_TRUE(set.BuildInto(tree));
    // 2.4 lies right of the split at 2, so the first leaf holds 3 and 4; 2 is nearer.
    const float query = 2.4f;
    float distance;
    const float* nearest;
    tree.FindNearest(&query, distance, nearest, 1);
    EXPECT_EQ(IndexOf(nearest, 1), 2);
    EXPECT_EQ(distance, DescriptorDistance::SquaredDistance(set.Point(2), &query, 1));
    // The left cell is 0.4 away, about 0.16 squared, which is below the 0.36 found for the point
    // 3. The second leaf is therefore visited and yields the point 2 at index 1.
    tree.FindNearest(&query, distance, nearest, 2);
    EXPECT_EQ(IndexOf(nearest, 1), 1);
    tree.FindNearest(&query, distance, nearest, 0);
    EXPECT_EQ(IndexOf(nearest, 1), 1);
    EXPECT_EQ(distance, DescriptorDistance::SquaredDistance(set.Point(1), &query, 1));
}

TEST(KdTreeIndexTest, QueryFarOutsideTheBoundsFindsTheNearestPoint) {
    PointSet set({{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5f, 0.5f}, {2, 3}, {-1, 2}});
    CKdTreeIndex tree(kQueueCapacity);
    ASSERT_TRUE(set.BuildInto(tree));
    // The points span -1 to 2 in x and 0 to 3 in y. The first two queries lie outside in both
    // coordinates, the last two in only one, so the outside part of the cell distance is exercised
    // both ways.
    const float queries[][2] = {{100, 100}, {-50, -60}, {0.3f, -1000}, {-300, 2}};
    for (const auto& query : queries) {
        float expectedDistance;
        const int expected = Exhaustive(set, query, expectedDistance);
        // Seven points cannot fill 70 leaves, so the larger budget must be as exact as no limit.
        for (int budget : {0, 70}) {
            float distance;
            const float* nearest;
            tree.FindNearest(query, distance, nearest, budget);
            ASSERT_NE(nearest, nullptr);
            EXPECT_EQ(IndexOf(nearest, 2), expected);
            EXPECT_EQ(distance, expectedDistance);
        }
    }
}

TEST(KdTreeIndexTest, DuplicatesAreAllStoredAndTheFirstMetWins) {
    PointSet set(Line({5, 5, 1, 5, 5, 5, 9}));
    CKdTreeIndex tree(kQueueCapacity);
    ASSERT_TRUE(set.BuildInto(tree));
    std::vector<int> indices;
    CheckCell(tree.Root(), 1, 1 + kExtraValues, 0, indices);
    // A multiset, so that an index stored twice would also fail the comparison.
    EXPECT_EQ(std::multiset<int>(indices.begin(), indices.end()),
              (std::multiset<int>{0, 1, 2, 3, 4, 5, 6}));

    // The first record at distance 0 in the order the search meets the leaves.
    const float query = 5.0f;
    float distance;
    const float* nearest;
    tree.FindNearest(&query, distance, nearest, 0);
    EXPECT_EQ(distance, 0.0f);
    // Follows the search's own rule to the first leaf it scans: a query equal to the split value
    // goes right. The nearest record must then be the first 5 in that leaf, as later ones at
    // distance 0 are not strictly closer.
    const KdCell* cell = tree.Root();
    while (!cell->isLeaf) cell = query - cell->splitValue < 0.0f ? cell->left : cell->right;
    int firstMet = -1;
    for (int r = 0; r < cell->pointCount && firstMet < 0; r++) {
        if (cell->points[r * 2] == 5.0f) firstMet = IndexOf(cell->points + r * 2, 1);
    }
    ASSERT_GE(firstMet, 0);
    EXPECT_EQ(IndexOf(nearest, 1), firstMet);
}

TEST(KdTreeIndexTest, SearchesItsOwnCopiesAfterTheRecordsAreReleased) {
    const float query[2] = {2.1f, 2.9f};
    CKdTreeIndex tree(kQueueCapacity);
    float expectedDistance;
    int expected;
    {
        auto set = std::make_unique<PointSet>(
            std::vector<std::vector<float>>{{0, 0}, {2, 3}, {5, 1}, {4, 4}, {1, 5}, {3, 0}});
        ASSERT_TRUE(set->BuildInto(tree));
        expected = Exhaustive(*set, query, expectedDistance);
        // Overwritten after the expected result has been taken and before the memory is released,
        // so a tree that still read the original records would not find the old coordinates.
        std::fill(set->storage.begin(), set->storage.end(), -1.0f);
    }
    float distance;
    const float* nearest;
    tree.FindNearest(query, distance, nearest, 0);
    ASSERT_NE(nearest, nullptr);
    EXPECT_EQ(IndexOf(nearest, 2), expected);
    EXPECT_EQ(nearest[0], 2.0f);
    EXPECT_EQ(nearest[1], 3.0f);
    EXPECT_EQ(distance, expectedDistance);
}

TEST(KdTreeIndexTest, ExtraSlotsAreCopiedBitForBit) {
    // Integer patterns that are NaNs or denormals when read as floats.
    const std::uint32_t patterns[] = {0x7fc00001u, 0xffffffffu, 0x00000001u, 0x7f800001u};
    // Each record is one coordinate followed by two extra slots. The second slot takes the
    // patterns in reverse, so swapped or shifted slots would be noticed.
    std::vector<float> storage(4 * 3);
    std::vector<const float*> records;
    for (int i = 0; i < 4; i++) {
        storage[i * 3] = static_cast<float>(i);
        // Copied as bytes because passing some NaN patterns through a float assignment may change
        // their bits.
        std::memcpy(&storage[i * 3 + 1], &patterns[i], 4);
        std::memcpy(&storage[i * 3 + 2], &patterns[3 - i], 4);
        records.push_back(&storage[i * 3]);
    }
    CKdTreeIndex tree(kQueueCapacity);
    ASSERT_TRUE(tree.Build(records.data(), 0, 3, kBucketSize, 1, 2));
    EXPECT_EQ(tree.RecordLength(), 3);
    for (int i = 0; i < 4; i++) {
        const float query = static_cast<float>(i);
        float distance;
        const float* nearest;
        // The query equals the coordinate of point i, which no other point shares, so the record
        // found must be the one carrying patterns i and 3 - i.
        tree.FindNearest(&query, distance, nearest, 0);
        std::uint32_t first, second;
        std::memcpy(&first, nearest + 1, 4);
        std::memcpy(&second, nearest + 2, 4);
        EXPECT_EQ(first, patterns[i]);
        EXPECT_EQ(second, patterns[3 - i]);
    }
}

TEST(KdTreeIndexTest, EmptyTreeReportsNoPoint) {
    CKdTreeIndex tree(kQueueCapacity);
    const float query = 1.0f;
    float distance = 0.0f;
    // Starts as a non-null pointer, and distance as 0, so the test passes only if the search
    // writes both outputs even without a tree.
    const float* nearest = &query;
    tree.FindNearest(&query, distance, nearest, 0);
    EXPECT_EQ(nearest, nullptr);
    EXPECT_EQ(distance, FLT_MAX);
}

TEST(KdTreeIndexTest, RejectedBuildKeepsTheTree) {
    PointSet set(Line({1, 2, 3, 4}));
    CKdTreeIndex tree(kQueueCapacity);
    ASSERT_TRUE(set.BuildInto(tree));
    const KdCell* root = tree.Root();
    const float** records = set.records.data();
    // Each call spoils one condition: a null array, a last index before the first, a negative
    // first index, a bucket size of 0, a dimension of 0 and a negative number of extra slots. The
    // root pointer compared afterwards must still be the one from the accepted build.
    EXPECT_FALSE(tree.Build(nullptr, 0, 3, kBucketSize, 1, kExtraValues));
    EXPECT_FALSE(tree.Build(records, 2, 1, kBucketSize, 1, kExtraValues));
    EXPECT_FALSE(tree.Build(records, -1, 3, kBucketSize, 1, kExtraValues));
    EXPECT_FALSE(tree.Build(records, 0, 3, 0, 1, kExtraValues));
    EXPECT_FALSE(tree.Build(records, 0, 3, kBucketSize, 0, kExtraValues));
    EXPECT_FALSE(tree.Build(records, 0, 3, kBucketSize, 1, -1));
    EXPECT_EQ(tree.Root(), root);
    EXPECT_EQ(tree.PointCount(), 4);
}

TEST(KdTreeIndexTest, RebuildReplacesThePoints) {
    PointSet first(Line({1, 2, 3, 4}));
    PointSet second(Line({10, 20}));
    CKdTreeIndex tree(kQueueCapacity);
    ASSERT_TRUE(first.BuildInto(tree));
    ASSERT_TRUE(second.BuildInto(tree));
    EXPECT_EQ(tree.PointCount(), 2);
    const float query = 3.0f;
    float distance;
    const float* nearest;
    tree.FindNearest(&query, distance, nearest, 0);
    // The query 3 was itself a point of the first set, so anything left of the old tree would give
    // distance 0 instead of (10 - 3) squared = 49.
    EXPECT_EQ(nearest[0], 10.0f);
    EXPECT_EQ(distance, 49.0f);
}

TEST(KdTreeIndexTest, BuildsASubrangeAndReordersOnlyIt) {
    PointSet set(Line({9, 8, 7, 6, 5, 4, 3}));
    CKdTreeIndex tree(kQueueCapacity);
    const float* outside0 = set.records[0];
    const float* outside6 = set.records[6];
    // Positions 1 to 5, both included, hold the values 8 down to 4. They arrive in descending
    // order, so sorting has to move pointers, and the ones at positions 0 and 6 must stay where
    // they are.
    ASSERT_TRUE(tree.Build(set.records.data(), 1, 5, kBucketSize, 1, kExtraValues));
    EXPECT_EQ(tree.PointCount(), 5);
    EXPECT_EQ(set.records[0], outside0);
    EXPECT_EQ(set.records[6], outside6);
    std::vector<int> indices;
    CheckCell(tree.Root(), 1, 2, 0, indices);
    EXPECT_EQ(std::set<int>(indices.begin(), indices.end()), (std::set<int>{1, 2, 3, 4, 5}));
}

// Takes the generator by reference so that queries drawn after the points continue the sequence
// and do not repeat them. The numbers a distribution produces may differ between standard
// libraries, so tests compute their expected values from the points.
std::vector<std::vector<float>> RandomPoints(std::mt19937& rng, int count, int dimension) {
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<std::vector<float>> points(count, std::vector<float>(dimension));
    for (auto& point : points) {
        for (float& v : point) v = value(rng);
    }
    return points;
}

TEST(KdTreeIndexTest, RandomTreeHoldsEveryRecordOnceWithSplitsThatSeparate) {
    std::mt19937 rng(42);
    PointSet set(RandomPoints(rng, 500, 3));
    CKdTreeIndex tree(kQueueCapacity);
    ASSERT_TRUE(set.BuildInto(tree));
    std::vector<int> indices;
    CheckCell(tree.Root(), 3, 4, 0, indices);
    ASSERT_EQ(indices.size(), 500u);
    // Together with the count of 500 above, 500 distinct values mean that no record is missing or
    // stored twice.
    EXPECT_EQ(std::set<int>(indices.begin(), indices.end()).size(), 500u);
}

// Low dimension, so that the best-bin-first search really prunes.
TEST(KdTreeIndexTest, UnboundedSearchIsExactAndBoundedSearchIsNeverBetter) {
    std::mt19937 rng(42);
    PointSet set(RandomPoints(rng, 2000, 4));
    CKdTreeIndex tree(kQueueCapacity);
    ASSERT_TRUE(set.BuildInto(tree));
    const auto queries = RandomPoints(rng, 300, 4);
    for (const auto& query : queries) {
        float expectedDistance;
        const int expected = Exhaustive(set, query.data(), expectedDistance);
        float distance;
        const float* nearest;
        tree.FindNearest(query.data(), distance, nearest, 0);
        EXPECT_EQ(distance, expectedDistance);
        EXPECT_EQ(IndexOf(nearest, 4), expected);
        for (int budget : {1, 5}) {
            tree.FindNearest(query.data(), distance, nearest, budget);
            ASSERT_NE(nearest, nullptr);
            // A limited search looks at a subset of the points, so it can match the exact distance
            // but not beat it. The next check ties the reported distance to the returned record.
            EXPECT_GE(distance, expectedDistance);
            EXPECT_EQ(distance, DescriptorDistance::SquaredDistance(nearest, query.data(), 4));
        }
    }
}

// A queue too small for the tree drops pending cells; the search still ends with a point.
TEST(KdTreeIndexTest, TinyQueueMakesTheSearchLessThoroughOnly) {
    std::mt19937 rng(42);
    PointSet set(RandomPoints(rng, 300, 2));
    const auto queries = RandomPoints(rng, 50, 2);
    for (int capacity : {0, 1, 3}) {
        CKdTreeIndex tree(capacity);
        ASSERT_TRUE(set.BuildInto(tree));
        for (const auto& query : queries) {
            float expectedDistance;
            // Only the distance is needed here. With dropped cells the search may end on another
            // point, so the exact one serves merely as a lower limit.
            Exhaustive(set, query.data(), expectedDistance);
            float distance;
            const float* nearest;
            tree.FindNearest(query.data(), distance, nearest, 0);
            // Holds even with capacity 0, because the first descent reaches a leaf before any cell
            // is needed from the queue.
            ASSERT_NE(nearest, nullptr);
            EXPECT_GE(distance, expectedDistance);
        }
    }
}

}  // namespace
