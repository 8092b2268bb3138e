/*
 * Exercises a growable array through its public capacity and data as well as its methods, so the
 * tests pin down when storage is replaced and when it stays. Elements go in with AddElement, which
 * grows the array by itself, while SetCurrentSize grows it on request. GetSize counts stored
 * elements and is separate from capacity.
 */
#include "numerics/ValueArray.h"
#include "numerics/Vector.h"

#include <gtest/gtest.h>

namespace {

TEST(ValueArrayTest, StoresValuesInOrder) {
    CValueArray<float> values(20);
    EXPECT_EQ(values.capacity, 20);
    EXPECT_EQ(values.GetSize(), 0);
    for (int i = 0; i < 5; i++) values.AddElement(0.5f * i);
    ASSERT_EQ(values.GetSize(), 5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(values[i], 0.5f * i);
}

// Capacity 10 doubles at the 9th insertion, 20 at the 17th, keeping the stored values.
TEST(ValueArrayTest, GrowthSteps) {
    for (const int initial : {10, 20}) {
        // Both cases grow once four fifths are in use: 8 of 10 before insertion 9, 16 of 20 before
        // insertion 17.
        const int growingInsertion = initial == 10 ? 9 : 17;
        CValueArray<Vec2fPair> matches(initial);
        for (int n = 1; n <= growingInsertion; n++) {
            matches.AddElement(Vec2fPair{{1.0f * n, 2.0f}, {3.0f, 4.0f * n}});
            // Checked after each insertion, so growing too early fails as well as growing too
            // late.
            ASSERT_EQ(matches.capacity, n < growingInsertion ? initial : 2 * initial)
                << "capacity " << initial << " after insertion " << n;
        }
        for (int i = 0; i < growingInsertion; i++) {
            EXPECT_EQ(matches[i].p1.x, 1.0f * (i + 1));
            EXPECT_EQ(matches[i].p2.y, 4.0f * (i + 1));
        }
    }
}

TEST(ValueArrayTest, SetCurrentSizeNotLargerPrintsAndChangesNothing) {
    CValueArray<float> values(4);
    values.AddElement(7.0f);
    float* storage = values.data;
    testing::internal::CaptureStdout();
    // The request is compared with the capacity, not with the one stored element, so 4 against 4
    // is refused.
    values.SetCurrentSize(4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: tried to set size smaller than current size in "
              "CDynamicArray::SetCurrentSize\n");
    EXPECT_EQ(values.capacity, 4);
    EXPECT_EQ(values.data, storage);
    EXPECT_EQ(values[0], 7.0f);
}

TEST(ValueArrayTest, SetCurrentSizeKeepsValues) {
    CValueArray<float> values(2);
    values.AddElement(1.0f);
    values.AddElement(2.0f);
    // An explicit size is taken exactly: 9, not a doubling of 2.
    values.SetCurrentSize(9);
    EXPECT_EQ(values.capacity, 9);
    ASSERT_EQ(values.GetSize(), 2);
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[1], 2.0f);
}

TEST(ValueArrayTest, ClearKeepsStorage) {
    CValueArray<float> values(4);
    values.AddElement(1.0f);
    float* storage = values.data;
    values.Clear();
    EXPECT_EQ(values.GetSize(), 0);
    EXPECT_EQ(values.capacity, 4);
    EXPECT_EQ(values.data, storage);
    // After Clear the next element goes to index 0 again.
    values.AddElement(3.0f);
    EXPECT_EQ(values[0], 3.0f);
}

TEST(ValueArrayTest, CapacityBelowOneBecomesOne) {
    // Doubling a capacity of 0 would leave it at 0, so the smallest is 1.
    CValueArray<float> values(0);
    EXPECT_EQ(values.capacity, 1);
    values.AddElement(1.0f);
    values.AddElement(2.0f);
    EXPECT_EQ(values.GetSize(), 2);
    EXPECT_EQ(values[1], 2.0f);
}

}  // namespace
