/*
 * Checks matrix products, transposes, self products and inversion against small values worked by
 * hand, and on random input against identities that must hold. Matrices are built as columns
 * first, rows second, and filled row by row, so CFloatMatrix(3, 2) has 2 rows of 3. Where a call
 * must be refused, the result is filled beforehand, mostly with 7, so that a stray write shows,
 * and the printed message is compared as a whole. Several tests pass one matrix as both input and
 * result, which the products and the transpose allow and the inversion refuses.
 */
#include "numerics/FloatMatrix.h"
#include "numerics/LinearAlgebra.h"
#include "tests/numerics/MatrixTestUtil.h"

#include <random>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// The messages are compared character for character, line end included, so a new wording in the
// library must be copied here.
const char kMultiplyMessage[] =
    "error: matrices A, B, and pResultMatrix do not satisfy requirements for "
    "LinearAlgebra::Multiply\n";
const char kInvertSameDataMessage[] =
    "error: pInputMatrix and pResultMatrix may not point to the same data in "
    "LinearAlgebra::Invert\n";
const char kInvertSquareMessage[] =
    "error: input matrix must be square matrix for LinearAlgebra::Invert\n";
const char kInvertSizeMessage[] =
    "error: input and output matrix do not match LinearAlgebra::Invert\n";

TEST(MultiplyTest, TwoByThreeTimesThreeByFour) {
    CFloatMatrix A(3, 2);  // 2 rows, 3 columns
    CFloatMatrix B(4, 3);  // 3 rows, 4 columns
    Fill(&A, {1, 2, 3, 4, 5, 6});
    Fill(&B, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1});
    CFloatMatrix R(4, 2);
    EXPECT_EQ(CaptureOutput([&] { LinearAlgebra::Multiply(&A, &B, &R); }), "");
    // B is the identity with a column of ones added, so the product repeats A and appends its row
    // sums, 1 + 2 + 3 = 6 and 4 + 5 + 6 = 15.
    EXPECT_THAT(Elements(R), ElementsAre(1, 2, 3, 6, 4, 5, 6, 15));
}

TEST(MultiplyTest, WrongResultSizePrintsAndLeavesResult) {
    CFloatMatrix A(3, 2);
    CFloatMatrix B(4, 3);
    FillWith(&A, 1.0f);
    FillWith(&B, 1.0f);
    // This has the right number of elements, 8, but 4 rows of 2 in place of 2 rows of 4.
    CFloatMatrix R(2, 4);
    FillWith(&R, 7.0f);
    EXPECT_EQ(CaptureOutput([&] { LinearAlgebra::Multiply(&A, &B, &R); }), kMultiplyMessage);
    EXPECT_THAT(Elements(R), testing::Each(7.0f));
}

TEST(MultiplyTest, WithBTransposed) {
    CFloatMatrix A(3, 2);
    CFloatMatrix B(3, 4);  // 4 rows, 3 columns: A * B^T is 2 x 4
    Fill(&A, {1, 2, 3, 4, 5, 6});
    // These are the values of the first test's B transposed, so the same product must come out.
    Fill(&B, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1});
    CFloatMatrix R(4, 2);
    LinearAlgebra::Multiply(&A, &B, &R, true);
    EXPECT_THAT(Elements(R), ElementsAre(1, 2, 3, 6, 4, 5, 6, 15));

    // The untransposed size rule does not apply to the transposed form.
    CFloatMatrix wrong(3, 2);
    FillWith(&wrong, 7.0f);
    EXPECT_EQ(CaptureOutput([&] { LinearAlgebra::Multiply(&A, &B, &wrong, true); }),
              kMultiplyMessage);
    EXPECT_THAT(Elements(wrong), testing::Each(7.0f));
}

TEST(MultiplyTest, InPlaceGoesThroughATemporary) {
    CFloatMatrix A(2, 2);
    CFloatMatrix B(2, 2);
    Fill(&A, {1, 2, 3, 4});
    Fill(&B, {5, 6, 7, 8});
    // The first entry is 1 * 5 + 2 * 7 = 19. Written straight into A it would replace the 1 that
    // the second entry, 1 * 6 + 2 * 8 = 22, still needs.
    LinearAlgebra::Multiply(&A, &B, &A);
    EXPECT_THAT(Elements(A), ElementsAre(19, 22, 43, 50));

    // The previous product overwrote A, so it is filled again.
    Fill(&A, {1, 2, 3, 4});
    LinearAlgebra::Multiply(&A, &B, &B);
    EXPECT_THAT(Elements(B), ElementsAre(19, 22, 43, 50));

    Fill(&A, {1, 2, 3, 4});
    LinearAlgebra::Multiply(&A, &A, &A, true);  // A * A^T
    EXPECT_THAT(Elements(A), ElementsAre(5, 11, 11, 25));
}

TEST(TransposeTest, RectangularAndInPlace) {
    CFloatMatrix A(3, 2);
    Fill(&A, {1, 2, 3, 4, 5, 6});
    CFloatMatrix T(2, 3);
    LinearAlgebra::Transpose(&A, &T);
    EXPECT_THAT(Elements(T), ElementsAre(1, 4, 2, 5, 3, 6));

    CFloatMatrix S(3, 3);
    Fill(&S, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    LinearAlgebra::Transpose(&S, &S);
    EXPECT_THAT(Elements(S), ElementsAre(1, 4, 7, 2, 5, 8, 3, 6, 9));
}

TEST(TransposeTest, WrongSizePrintsAndLeavesResult) {
    CFloatMatrix A(3, 2);
    FillWith(&A, 1.0f);
    // The transpose of A needs 3 rows of 2; this result has A's own shape.
    CFloatMatrix R(3, 2);
    FillWith(&R, 7.0f);
    EXPECT_EQ(CaptureOutput([&] { LinearAlgebra::Transpose(&A, &R); }),
              "error: input and output matrix do not match LinearAlgebra::Transpose\n");
    EXPECT_THAT(Elements(R), testing::Each(7.0f));
}

TEST(MatrixVectorTest, ProductAndAliasing) {
    CFloatMatrix A(3, 2);
    Fill(&A, {1, 2, 3, 4, 5, 6});
    CFloatVec b(3);
    Fill(&b, {1, 0, -1});
    CFloatVec x(2);
    CFloatMatrix::Multiply(&A, &b, &x);
    EXPECT_THAT(Elements(x), ElementsAre(-2, -2));

    CFloatMatrix S(2, 2);
    // This matrix swaps the two elements. Writing the first result, 4, into v before the second
    // row is computed would give 4, 4 in place of 4, 3.
    Fill(&S, {0, 1, 1, 0});
    CFloatVec v(2);
    Fill(&v, {3, 4});
    CFloatMatrix::Multiply(&S, &v, &v);
    EXPECT_THAT(Elements(v), ElementsAre(4, 3));
}

TEST(MatrixVectorTest, WrongSizePrintsAndLeavesResult) {
    CFloatMatrix A(3, 2);
    FillWith(&A, 1.0f);
    // The vector has 2 elements where A has 3 columns; x has the right length, so the input alone
    // causes the refusal.
    CFloatVec b(2);
    Fill(&b, {1, 1});
    CFloatVec x(2);
    Fill(&x, {7, 7});
    EXPECT_EQ(CaptureOutput([&] { CFloatMatrix::Multiply(&A, &b, &x); }),
              "error: input matrix and vector and output vector do not match for "
              "CFloatMatrix::Multiply\n");
    EXPECT_THAT(Elements(x), ElementsAre(7, 7));
}

TEST(SelfProductTest, ColumnAndRowProducts) {
    CFloatMatrix A(2, 3);  // 3 rows, 2 columns
    Fill(&A, {1, 2, 3, 4, 5, 6});
    CFloatMatrix G(2, 2);
    // Without the flag the columns are multiplied with each other (A^T * A): 1 + 9 + 25 = 35 and 2
    // + 12 + 30 = 44. With it the rows are (A * A^T), which gives a 3 x 3 result.
    LinearAlgebra::SelfProduct(&A, &G);
    EXPECT_THAT(Elements(G), ElementsAre(35, 44, 44, 56));

    CFloatMatrix H(3, 3);
    LinearAlgebra::SelfProduct(&A, &H, true);
    EXPECT_THAT(Elements(H), ElementsAre(5, 11, 17, 11, 25, 39, 17, 39, 61));
}

TEST(SelfProductTest, ExactlySymmetricOnRandomInput) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    CFloatMatrix A(5, 7);
    for (int i = 0; i < 35; i++) A.data[i] = value(rng);
    CFloatMatrix G(5, 5);
    LinearAlgebra::SelfProduct(&A, &G);
    for (int i = 0; i < 5; i++) {
        // Equality is exact here, with no tolerance, so both halves must hold identical values.
        for (int j = 0; j < 5; j++) EXPECT_EQ(At(G, i, j), At(G, j, i));
    }
    // Agrees bit for bit with the plain product A^T * A, which sums in the same order.
    CFloatMatrix T(7, 5);
    LinearAlgebra::Transpose(&A, &T);
    CFloatMatrix P(5, 5);
    // With T = A^T, the product T * T^T is A^T * A. Changing the order of summation in either
    // function can alter the rounding and break the comparison below.
    LinearAlgebra::Multiply(&T, &T, &P, true);
    EXPECT_EQ(Elements(G), Elements(P));
}

TEST(SelfProductTest, RowProductsInPlaceOfASquareMatrix) {
    CFloatMatrix A(2, 2);
    Fill(&A, {1, 2, 3, 4});
    LinearAlgebra::SelfProduct(&A, &A, true);
    EXPECT_THAT(Elements(A), ElementsAre(5, 11, 11, 25));
}

TEST(SelfProductTest, WrongSizePrintsAndLeavesResult) {
    CFloatMatrix A(2, 3);
    FillWith(&A, 1.0f);
    // A size of 3 x 3 would suit the row products; the column products of a matrix with 2 columns
    // need 2 x 2.
    CFloatMatrix G(3, 3);
    FillWith(&G, 7.0f);
    EXPECT_EQ(CaptureOutput([&] { LinearAlgebra::SelfProduct(&A, &G); }),
              "error: matrix dimensions do not match for LinearAlgebra::SelfProduct\n");
    EXPECT_THAT(Elements(G), testing::Each(7.0f));
}

TEST(InvertTest, PermutationPivotsPerRow) {
    CFloatMatrix A(2, 2);
    // The zero in the top left corner cannot serve as a pivot, so inversion succeeds only by using
    // the other row. The matrix is its own inverse.
    Fill(&A, {0, 1, 1, 0});
    CFloatMatrix R(2, 2);
    LinearAlgebra::Invert(&A, &R);
    EXPECT_THAT(Elements(R), ElementsAre(0, 1, 1, 0));
}

TEST(InvertTest, OneByOne) {
    CFloatMatrix A(1, 1);
    A.data[0] = 4.0f;
    CFloatMatrix R(1, 1);
    LinearAlgebra::Invert(&A, &R);
    EXPECT_EQ(R.data[0], 0.25f);

    // This is ten times the pivot that makes the next test's inversion stop, and it must still
    // give the exact float reciprocal.
    A.data[0] = 0.00001f;
    LinearAlgebra::Invert(&A, &R);
    EXPECT_EQ(R.data[0], 1.0f / 0.00001f);
}

TEST(InvertTest, TinyPivotStopsSilentlyAndLeavesResult) {
    CFloatMatrix A(2, 2);
    Fill(&A, {2, 0, 0, 0.000001f});
    CFloatMatrix R(2, 2);
    Fill(&R, {7, 7, 7, 7});
    EXPECT_EQ(CaptureOutput([&] { LinearAlgebra::Invert(&A, &R); }), "");
    EXPECT_THAT(Elements(R), ElementsAre(7, 7, 7, 7));
}

TEST(InvertTest, RandomMatricesTimesInverseGiveIdentity) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int n : {2, 3, 6}) {
        CFloatMatrix A(n, n);
        for (int i = 0; i < n * n; i++) A.data[i] = value(rng);
        // The diagonal ends up between 2 and 4, the other entries at most 1 in size. For n = 6 the
        // five others in a row could still outweigh it, so a new seed may need a new look at the
        // tolerance.
        for (int i = 0; i < n; i++) A.data[i * n + i] += 3.0f;  // well conditioned
        CFloatMatrix R(n, n);
        // Inversion can stop without a message. Starting from zeros, that would make the product
        // zero and fail the diagonal checks, not leave them to whatever the array held.
        FillWith(&R, 0.0f);
        LinearAlgebra::Invert(&A, &R);
        CFloatMatrix P(n, n);
        LinearAlgebra::Multiply(&A, &R, &P);
        for (int i = 0; i < n; i++) {
            for (int j = 0; j < n; j++) {
                EXPECT_NEAR(At(P, i, j), i == j ? 1.0f : 0.0f, 1e-5f) << n << " " << i << j;
            }
        }
    }
}

TEST(InvertTest, MessagesInCheckOrder) {
    CFloatMatrix square(2, 2);
    Fill(&square, {1, 2, 3, 4});
    EXPECT_EQ(CaptureOutput([&] { LinearAlgebra::Invert(&square, &square); }),
              kInvertSameDataMessage);
    EXPECT_THAT(Elements(square), ElementsAre(1, 2, 3, 4));

    // The shared array is checked before the shape.
    CFloatMatrix notSquare(3, 2);
    FillWith(&notSquare, 1.0f);
    EXPECT_EQ(CaptureOutput([&] { LinearAlgebra::Invert(&notSquare, &notSquare); }),
              kInvertSameDataMessage);
    EXPECT_THAT(Elements(notSquare), testing::Each(1.0f));

    // Not square and a wrong result size: only the first failing check speaks.
    CFloatMatrix wide(3, 2);
    FillWith(&wide, 1.0f);
    CFloatMatrix result(4, 4);
    FillWith(&result, 7.0f);
    EXPECT_EQ(CaptureOutput([&] { LinearAlgebra::Invert(&wide, &result); }), kInvertSquareMessage);
    EXPECT_THAT(Elements(result), testing::Each(7.0f));

    // The input is square and has its own array, so the earlier checks pass and the size check is
    // reached.
    CFloatMatrix small(1, 1);
    small.data[0] = 7.0f;
    EXPECT_EQ(CaptureOutput([&] { LinearAlgebra::Invert(&square, &small); }), kInvertSizeMessage);
    EXPECT_EQ(small.data[0], 7.0f);
}

}  // namespace
