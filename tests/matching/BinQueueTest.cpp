#include "matching/BinQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The queue only stores cell pointers; distinct addresses from this array identify entries.
KdCell* CellAt(int i) {
    static char cells[64];
    return reinterpret_cast<KdCell*>(&cells[i]);
}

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

}  // namespace
