/*
 * Settles when a matrix or vector owns its array and when it is a header over memory that belongs
 * elsewhere, then checks copying and zeroing. The tests follow the ownsData flag and the data
 * pointer through the different constructors. Sizes are given as columns first, rows second.
 */
#include "numerics/FloatMatrix.h"
#include "numerics/MatrixOperations.h"

#include <gtest/gtest.h>

namespace {

TEST(FloatMatrixTest, DefaultIsAnEmptyHeader) {
    CFloatMatrix m;
    EXPECT_EQ(m.columns, 0);
    EXPECT_EQ(m.rows, 0);
    EXPECT_EQ(m.data, nullptr);
    EXPECT_FALSE(m.ownsData);
}

TEST(FloatMatrixTest, RowMajorLayout) {
    CFloatMatrix m(6, 3);
    ASSERT_TRUE(m.ownsData);
    for (int i = 0; i < 18; i++) m.data[i] = static_cast<float>(i);
    // row 1, column 0
    EXPECT_EQ(m.data[1 * m.columns + 0], 6.0f);
}

TEST(FloatMatrixTest, ZeroSizedMatrixOwnsAnEmptyArray) {
    CFloatMatrix a(0, 5);
    EXPECT_TRUE(a.ownsData);
    EXPECT_NE(a.data, nullptr);
    CFloatVec v(0);
    EXPECT_TRUE(v.ownsData);
}

TEST(FloatMatrixTest, HeaderLeavesForeignMemoryAlone) {
    // The array lives on the stack, so a header that freed it on leaving the inner block would
    // break the program. The default constructor left ownsData false, and setting data by hand
    // does not change that.
    float foreign[4] = {1, 2, 3, 4};
    {
        CFloatMatrix header;
        header.columns = 2;
        header.rows = 2;
        header.data = foreign;
    }
    EXPECT_EQ(foreign[3], 4.0f);
    CFloatMatrix headerOnly(3, 3, true);
    EXPECT_EQ(headerOnly.data, nullptr);
    EXPECT_FALSE(headerOnly.ownsData);
    EXPECT_EQ(headerOnly.columns, 3);
}

TEST(FloatMatrixTest, ConstructorByExampleTakesTheSize) {
    CFloatMatrix example(4, 7);
    CFloatMatrix m(&example);
    EXPECT_EQ(m.columns, 4);
    EXPECT_EQ(m.rows, 7);
    EXPECT_TRUE(m.ownsData);
}

TEST(MatrixOperationsTest, CopyAndZero) {
    CFloatMatrix a(2, 3), b(2, 3);
    for (int i = 0; i < 6; i++) a.data[i] = 1.5f * i;
    ImageProcessor::CopyMatrix(&a, &b);
    for (int i = 0; i < 6; i++) EXPECT_EQ(b.data[i], 1.5f * i);
    ImageProcessor::Zero(&b);
    for (int i = 0; i < 6; i++) EXPECT_EQ(b.data[i], 0.0f);
}

TEST(MatrixOperationsTest, CopyOfMismatchedSizesReportsAndLeavesOutput) {
    // Both shapes hold 6 elements, so a check of element counts would let this copy through;
    // columns and rows have to match separately.
    CFloatMatrix a(2, 3), b(3, 2);
    for (int i = 0; i < 6; i++) b.data[i] = 7.0f;
    testing::internal::CaptureStdout();
    ImageProcessor::CopyMatrix(&a, &b);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: input and output matrix do not match for ImageProcessor::CopyMatrix\n");
    for (int i = 0; i < 6; i++) EXPECT_EQ(b.data[i], 7.0f);
}

}  // namespace
