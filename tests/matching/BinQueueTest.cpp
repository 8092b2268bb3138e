/*
 * Tests three queues of fixed capacity that give back the entry with the smallest key first:
 * CBinQueue holds cell pointers, CCellQueue and CCellBitsQueue hold cell numbers. Short tests fix
 * the order, the ties and the behaviour when full, empty or cleared. A long random run then gives
 * the same inserts and extracts to the three queues and to ReferenceHeap, and compares their
 * answers step by step. CellAt links the two ways of naming a cell: number n in one queue is the
 * pointer CellAt(n) in the other.
 */
#include "matching/BinQueue.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The queue only stores cell pointers; distinct addresses from this array identify entries.
KdCell* CellAt(int i) {
    // Static, so that the same index gives the same address on each call. The index must be 0 to
    // 63, and the pointers may only be compared, since no KdCell lives there.
    static char cells[64];
    return reinterpret_cast<KdCell*>(&cells[i]);
}

// As many inserts as the capacity, so none is dropped. The keys are compared exactly because the
// queue should hand them back as they were stored.
TEST(BinQueueTest, ExtractsInAscendingKeyOrder) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    CBinQueue queue(50);
    std::vector<float> keys;
    for (int i = 0; i < 50; i++) {
        keys.push_back(value(rng));
        queue.Insert(keys.back(), CellAt(i));
    }
    std::sort(keys.begin(), keys.end());
    for (float expected : keys) {
        float key = 0.0f;
        KdCell* cell = nullptr;
        ASSERT_TRUE(queue.Extract(key, cell));
        EXPECT_EQ(key, expected);
    }
    EXPECT_EQ(queue.Count(), 0);
}

// After 3 has left, 5 is the only entry; 4 and 6 join it, and the rest must come out as 4, 5, 6,
// so a later insert can overtake an earlier one.
TEST(BinQueueTest, InterleavedInsertAndExtractKeepTheSmallestFirst) {
    CBinQueue queue(8);
    queue.Insert(5.0f, CellAt(0));
    queue.Insert(3.0f, CellAt(1));
    float key;
    KdCell* cell;
    ASSERT_TRUE(queue.Extract(key, cell));
    EXPECT_EQ(cell, CellAt(1));
    queue.Insert(4.0f, CellAt(2));
    queue.Insert(6.0f, CellAt(3));
    ASSERT_TRUE(queue.Extract(key, cell));
    EXPECT_EQ(cell, CellAt(2));
    ASSERT_TRUE(queue.Extract(key, cell));
    EXPECT_EQ(cell, CellAt(0));
    ASSERT_TRUE(queue.Extract(key, cell));
    EXPECT_EQ(cell, CellAt(3));
}

TEST(BinQueueTest, NewEntryStaysBelowEqualKeys) {
    CBinQueue queue(4);
    queue.Insert(1.0f, CellAt(0));
    queue.Insert(1.0f, CellAt(1));
    queue.Insert(2.0f, CellAt(2));
    float key;
    KdCell* cell;
    ASSERT_TRUE(queue.Extract(key, cell));
    EXPECT_EQ(cell, CellAt(0));
    ASSERT_TRUE(queue.Extract(key, cell));
    EXPECT_EQ(cell, CellAt(1));
    ASSERT_TRUE(queue.Extract(key, cell));
    EXPECT_EQ(cell, CellAt(2));
}

// The entry dropped is the newcomer, even when its key is the smallest: 1 does not displace 2 or
// 3, and the next extract still gives 2.
TEST(BinQueueTest, FullQueueDropsTheNewEntry) {
    CBinQueue queue(2);
    queue.Insert(2.0f, CellAt(0));
    queue.Insert(3.0f, CellAt(1));
    queue.Insert(1.0f, CellAt(2));
    EXPECT_EQ(queue.Count(), 2);
    float key;
    KdCell* cell;
    ASSERT_TRUE(queue.Extract(key, cell));
    EXPECT_EQ(key, 2.0f);
    EXPECT_EQ(cell, CellAt(0));
}

// The outputs start with recognisable values, so that a write by a failed extract would be seen. A
// queue emptied by Clear must behave like one that was not filled yet.
TEST(BinQueueTest, EmptyQueueExtractsNothingAndLeavesOutputs) {
    CBinQueue queue(3);
    float key = 7.0f;
    KdCell* cell = CellAt(5);
    EXPECT_FALSE(queue.Extract(key, cell));
    EXPECT_EQ(key, 7.0f);
    EXPECT_EQ(cell, CellAt(5));
    queue.Insert(1.0f, CellAt(0));
    queue.Clear();
    EXPECT_FALSE(queue.Extract(key, cell));
    EXPECT_EQ(queue.Count(), 0);
}

// A negative capacity counts as 0. Each insert then meets a full queue and is dropped.
TEST(BinQueueTest, NegativeOrZeroCapacityHoldsNothing) {
    for (int capacity : {0, -5}) {
        CBinQueue queue(capacity);
        EXPECT_EQ(queue.Capacity(), 0);
        queue.Insert(1.0f, CellAt(0));
        EXPECT_EQ(queue.Count(), 0);
        float key;
        KdCell* cell;
        EXPECT_FALSE(queue.Extract(key, cell));
    }
}

// The heap operations written out step by step over (key, cell) pairs, position 0 unused.
class ReferenceHeap {
public:
    // One entry more than the capacity, because the root is at position 1. The children of
    // position i are then 2i and 2i + 1, and its parent is i / 2.
    explicit ReferenceHeap(int capacity) : entries(capacity + 1), count(0) {}

    void Insert(float key, KdCell* cell) {
        if (count == static_cast<int>(entries.size()) - 1) return;
        count++;
        int i = count;
        // Greater parents move down until the new key fits. With 2 and 3 stored, inserting 1
        // starts at position 3, moves 2 down from the root and ends at position 1. A parent with
        // an equal key stays where it is, so the new entry remains below it.
        while (i > 1 && entries[i / 2].first > key) {
            entries[i] = entries[i / 2];
            i = i / 2;
        }
        entries[i] = {key, cell};
    }
    // Needs at least one entry: it reads position 1 and lowers the count without a test, so
    // callers look at Count() first.
    std::pair<float, KdCell*> Extract() {
        const std::pair<float, KdCell*> result = entries[1];
        // The last entry fills the gap left by the root. It is not placed there at once; the gap
        // sinks past smaller children first.
        const std::pair<float, KdCell*> x = entries[count];
        count--;
        int i = 1;
        int c = 2;
        while (c <= count) {
            // The first test keeps c + 1 within the entries in use. Of two equal children the left
            // one is taken.
            if (c < count && entries[c + 1].first < entries[c].first) c = c + 1;
            // An equal child does not move up, so ties need not leave in the order they came.
            // Three equal keys inserted as a, b, c leave as a, c, b: when a goes, c takes the root
            // and b does not pass it.
            if (!(entries[c].first < x.first)) break;
            entries[i] = entries[c];
            i = c;
            c = 2 * c;
        }
        entries[i] = x;
        return result;
    }
    int Count() const { return count; }

private:
    std::vector<std::pair<float, KdCell*>> entries;
    int count;
};

// Few distinct keys, so that the order among equal keys (which the search's visiting order
// depends on) is checked as well as the order of the keys; the small capacity fills up. Some
// keys are +infinity, the key of the spare entry past the last one. The queue of the compact
// search layout, which names cells by number, gives the same cells in the same order.
TEST(BinQueueTest, MatchesTheStepByStepHeapIncludingEqualKeys) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> key(0, 4);
    std::uniform_int_distribution<int> action(0, 2);
    constexpr int kCapacity = 20;
    constexpr int kCells = 64;
    CBinQueue queue(kCapacity);
    CCellQueue numbered(kCapacity);
    CCellBitsQueue bits(kCapacity);
    ReferenceHeap reference(kCapacity);
    int next = 0;
    for (int step = 0; step < 4000; step++) {
        // Two draws out of three insert, so the queues fill up to 20 entries and the dropping of
        // new ones is compared too.
        if (action(rng) > 0) {
            const int drawn = key(rng);
            const float k =
                drawn == 4 ? std::numeric_limits<float>::infinity() : static_cast<float>(drawn);
            KdCell* cell = CellAt(next);
            queue.Insert(k, cell);
            numbered.Insert(k, next);
            bits.Insert(k, next);
            reference.Insert(k, cell);
            // Moves on even when the full queues dropped the entry. The numbers start again after
            // 63, to stay within CellAt's array.
            next = (next + 1) % kCells;
        } else if (reference.Count() > 0) {
            // The reference decides first; a draw for an extract while it is empty does nothing in
            // this step.
            const auto expected = reference.Extract();
            float k;
            KdCell* cell;
            ASSERT_TRUE(queue.Extract(k, cell));
            ASSERT_EQ(k, expected.first) << "step " << step;
            ASSERT_EQ(cell, expected.second) << "step " << step;
            std::int32_t number;
            ASSERT_TRUE(numbered.Extract(k, number));
            ASSERT_EQ(k, expected.first) << "step " << step;
            ASSERT_EQ(CellAt(number), expected.second) << "step " << step;
            ASSERT_TRUE(bits.Extract(k, number));
            ASSERT_EQ(k, expected.first) << "step " << step;
            ASSERT_EQ(CellAt(number), expected.second) << "step " << step;
        }
        ASSERT_EQ(queue.Count(), reference.Count());
        ASSERT_EQ(numbered.Count(), reference.Count());
        ASSERT_EQ(bits.Count(), reference.Count());
    }
    // The keys drawn were 0, 1, 2, 3 and +infinity, all of which can be ordered, so no report may
    // have been raised.
    EXPECT_FALSE(bits.Unordered());
    EXPECT_FALSE(numbered.Unordered());
}

// The bits queue orders the keys from +0 to +infinity (subnormals and the largest float
// included) and reports every other key; Clear forgets the report.
TEST(BinQueueTest, BitsQueueReportsTheKeysItCannotOrder) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        float key;
        bool ordered;
    } cases[] = {
        {"zero", 0.0f, true},
        {"smallest subnormal", std::numeric_limits<float>::denorm_min(), true},
        {"one", 1.0f, true},
        {"largest", std::numeric_limits<float>::max(), true},
        {"infinity", kInfinity, true},
        {"negative zero", -0.0f, false},
        {"negative", -1.0f, false},
        {"negative infinity", -kInfinity, false},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), false},
        {"negative NaN", -std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const auto& row : cases) {
        // The key under test goes in between two ordinary ones, so the report must also outlast a
        // later insert of a good key.
        CCellBitsQueue queue(4);
        queue.Insert(2.0f, 0);
        queue.Insert(row.key, 1);
        queue.Insert(3.0f, 2);
        EXPECT_EQ(queue.Unordered(), !row.ordered) << row.name;
        float key;
        std::int32_t cell;
        // Extracting does not forget it, Clear does.
        ASSERT_TRUE(queue.Extract(key, cell));
        EXPECT_EQ(queue.Unordered(), !row.ordered) << row.name;
        queue.Clear();
        EXPECT_FALSE(queue.Unordered()) << row.name;
    }
}

// ExtractLast returns the entry Extract would return and leaves the queue empty, without
// changing an Unordered() report.
TEST(BinQueueTest, ExtractLastGivesTheSmallestAndEmptiesTheQueue) {
    CCellBitsQueue queue(8);
    float key = 7.0f;
    std::int32_t cell = 5;
    EXPECT_FALSE(queue.ExtractLast(key, cell));
    EXPECT_EQ(key, 7.0f);
    EXPECT_EQ(cell, 5);
    // The keys 3, 1, 1, 2 belong to cells 0 to 3. Cell 1 rises above 3 to the root and cell 2,
    // with an equal key, stays below it, so cell 1 is the answer.
    for (const auto& entry : {std::make_pair(3.0f, 0), std::make_pair(1.0f, 1),
                              std::make_pair(1.0f, 2), std::make_pair(2.0f, 3)}) {
        queue.Insert(entry.first, entry.second);
    }
    ASSERT_TRUE(queue.ExtractLast(key, cell));
    EXPECT_EQ(key, 1.0f);
    EXPECT_EQ(cell, 1);
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_FALSE(queue.Extract(key, cell));
    // The report must survive ExtractLast although the queue is empty afterwards. Which key and
    // cell come back for a NaN is not checked.
    queue.Insert(std::numeric_limits<float>::quiet_NaN(), 4);
    ASSERT_TRUE(queue.ExtractLast(key, cell));
    EXPECT_TRUE(queue.Unordered());
}

}  // namespace
