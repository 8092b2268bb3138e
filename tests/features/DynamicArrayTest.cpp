/*
 * Checks the growable array of element pointers: its capacity and growth, its bounds, its refusal
 * of nulls and duplicates, and which elements it deletes. The tests insert small elements that add
 * one to a counter when destroyed, so ownership shows up as a number. AddElement's second argument
 * asks for the duplicate check and its third hands the element over to the array. Counters are
 * declared before the arrays that own such elements, because the array's destructor still writes
 * to them at the end of the scope.
 */
#include "features/DynamicArray.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Test names from the table rows.
struct RowName {
    // Works for any row type with a name member; GoogleTest needs the names to be unique within a
    // suite and made of letters, digits or underscores.
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

// Element that records its destruction in a caller's counter.
class CCountedElement : public CDynamicArrayElement {
public:
    explicit CCountedElement(int* deletionCounter) : deletions(deletionCounter) {}
    ~CCountedElement() override { ++*deletions; }
    // Not owned; the counter must outlive the element, whose destructor writes through it.
    int* deletions;
};

TEST(DynamicArrayTest, StartsEmptyWithNullSlots) {
    CDynamicArray array(4);
    EXPECT_EQ(array.capacity, 4);
    EXPECT_EQ(array.GetSize(), 0);
    for (int i = 0; i < 4; i++) EXPECT_EQ(array.elements[i], nullptr);
}

TEST(DynamicArrayTest, CapacityBelowOneBecomesOne) {
    CDynamicArray array(0);
    EXPECT_EQ(array.capacity, 1);
    int deletions = 0;
    EXPECT_TRUE(array.AddElement(new CCountedElement(&deletions), false, true));
    // With capacity 1 the single slot is taken, so this insertion succeeds only if the array
    // grows.
    EXPECT_TRUE(array.AddElement(new CCountedElement(&deletions), false, true));
    EXPECT_EQ(array.GetSize(), 2);
}

TEST(DynamicArrayTest, GetElementOutsideRangeIsNull) {
    int deletions = 0;
    CDynamicArray array(10);
    CCountedElement* first = new CCountedElement(&deletions);
    array.AddElement(first, false, true);
    EXPECT_EQ(array.GetElement(-1), nullptr);
    // Index 1 lies within the capacity of 10 but past the size of 1.
    EXPECT_EQ(array.GetElement(1), nullptr);
    EXPECT_EQ(array.GetElement(0), first);
}

TEST(DynamicArrayTest, SetSizeNotLargerPrintsAndChangesNothing) {
    int deletions = 0;
    CDynamicArray array(8);
    CCountedElement* first = new CCountedElement(&deletions);
    array.AddElement(first, false, true);
    // Kept to show that a refused resize leaves the same slot block in place, not a copy of it.
    CDynamicArrayElement** slots = array.elements;
    // Covers both an equal and a smaller capacity; both are refused with the same message.
    for (int newCapacity : {8, 3}) {
        testing::internal::CaptureStdout();
        array.SetSize(newCapacity);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "error: tried to set size smaller than current size in CDynamicArray::SetSize\n");
        EXPECT_EQ(array.capacity, 8);
        EXPECT_EQ(array.elements, slots);
        EXPECT_EQ(array.GetElement(0), first);
    }
}

TEST(DynamicArrayTest, SetSizeKeepsElementsAndNullsNewSlots) {
    int deletions = 0;
    CDynamicArray array(2);
    CCountedElement* first = new CCountedElement(&deletions);
    array.AddElement(first, false, true);
    array.SetSize(5);
    EXPECT_EQ(array.capacity, 5);
    EXPECT_EQ(array.GetElement(0), first);
    // Starts at 1 because slot 0 still holds the first element.
    for (int i = 1; i < 5; i++) EXPECT_EQ(array.elements[i], nullptr);
}

struct GrowthCase {
    const char* name;
    int initialCapacity;
    // One-based number of the insertion that doubles the capacity.
    int insertionThatGrows;
};

class DynamicArrayGrowthTest : public testing::TestWithParam<GrowthCase> {};

// The capacity doubles at the first insertion that finds more than three quarters in use.
TEST_P(DynamicArrayGrowthTest, DoublesAtTheDocumentedInsertion) {
    const GrowthCase& row = GetParam();
    int deletions = 0;
    CDynamicArray array(row.initialCapacity);
    for (int n = 1; n <= row.insertionThatGrows; n++) {
        ASSERT_TRUE(array.AddElement(new CCountedElement(&deletions), false, true));
        // For capacity 10, insertion 8 finds 7 in use, not above 7.5, and the capacity stays 10;
        // insertion 9 finds 8 and makes it 20.
        const int expected =
            n < row.insertionThatGrows ? row.initialCapacity : 2 * row.initialCapacity;
        ASSERT_EQ(array.capacity, expected) << "after insertion " << n;
    }
    EXPECT_EQ(array.GetSize(), row.insertionThatGrows);
    for (int i = 0; i < array.GetSize(); i++) ASSERT_NE(array.GetElement(i), nullptr);
}

// Capacities 1000 and 20 have whole-number thresholds, 750 and 15, and exactly that many in use
// does not grow the array: insertion 16 into 20 slots finds 15 and leaves them, insertion 17 finds
// 16 and doubles them.
INSTANTIATE_TEST_SUITE_P(Steps, DynamicArrayGrowthTest,
                         testing::Values(GrowthCase{"Capacity1000", 1000, 752},
                                         GrowthCase{"Capacity10", 10, 9},
                                         GrowthCase{"Capacity20", 20, 17}),
                         RowName());

TEST(DynamicArrayTest, DuplicateCheckRefusesOnNonEmptyArray) {
    int deletions = 0;
    CDynamicArray array(4);
    CCountedElement* first = new CCountedElement(&deletions);
    EXPECT_TRUE(array.AddElement(first, true, true));
    EXPECT_EQ(array.GetSize(), 1);

    // Counts as a duplicate although it is another object, since the inherited Equivalent accepts
    // any two of these elements. It lives on the stack, so it is passed as not owned.
    CCountedElement second(&deletions);
    EXPECT_FALSE(array.AddElement(&second, true, false));
    EXPECT_EQ(array.GetSize(), 1);
    EXPECT_EQ(array.FindElement(&second), first);
}

TEST(DynamicArrayTest, FindElementOnEmptyArrayIsNull) {
    int deletions = 0;
    CDynamicArray array(4);
    CCountedElement probe(&deletions);
    EXPECT_EQ(array.FindElement(&probe), nullptr);
}

TEST(DynamicArrayTest, AddElementOverwritesTheFlag) {
    int deletions = 0;
    CDynamicArray array(4);
    CCountedElement borrowed(&deletions);
    // The flag starts out true, so the false seen below must come from AddElement's third
    // argument.
    ASSERT_TRUE(borrowed.deleteWithArray);
    array.AddElement(&borrowed, false, false);
    EXPECT_FALSE(borrowed.deleteWithArray);
    // The borrowed element is declared after the array and so destroyed first; clearing here keeps
    // the array's destructor from meeting a dangling pointer.
    array.Clear();
}

TEST(DynamicArrayTest, NullElementIsRefused) {
    CDynamicArray array(4);
    EXPECT_FALSE(array.AddElement(nullptr, false, true));
    EXPECT_EQ(array.GetSize(), 0);
}

TEST(DynamicArrayTest, ClearDeletesOnlyOwnedElements) {
    int ownedDeletions = 0;
    int borrowedDeletions = 0;
    // Declared outside the inner block so that it outlives the array, which still holds it when
    // its destructor runs.
    CCountedElement borrowed(&borrowedDeletions);
    {
        CDynamicArray array(4);
        array.AddElement(new CCountedElement(&ownedDeletions), false, true);
        array.AddElement(&borrowed, false, false);
        array.Clear();
        EXPECT_EQ(ownedDeletions, 1);
        EXPECT_EQ(borrowedDeletions, 0);
        EXPECT_EQ(array.GetSize(), 0);
        EXPECT_EQ(array.capacity, 4);
        EXPECT_EQ(array.elements[0], nullptr);
        EXPECT_EQ(array.elements[1], nullptr);

        // Reusable after Clear; the destructor deletes the new owned element too.
        array.AddElement(new CCountedElement(&ownedDeletions), false, true);
        array.AddElement(&borrowed, false, false);
    }
    // One deletion came from Clear and one from the destructor at the end of the block.
    EXPECT_EQ(ownedDeletions, 2);
    EXPECT_EQ(borrowedDeletions, 0);
}

// The counting element overrides neither method, so these are the base class's answers:
// equivalent, at distance zero.
TEST(DynamicArrayTest, BaseEquivalentAndDistance) {
    int deletions = 0;
    CCountedElement a(&deletions);
    CCountedElement b(&deletions);
    EXPECT_TRUE(a.Equivalent(&b));
    EXPECT_EQ(a.Distance(&b), 0.0f);
}

}  // namespace
