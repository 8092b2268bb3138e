/*
 * Tests the singular value decomposition and the two users built on it, the pseudo-inverse and the
 * linear least-squares solvers. Random and degenerate inputs are checked by multiplying the
 * factors back together; small hand-made ones are compared with known values, down to the last bit
 * where rounding matters. Calls that differ only in options, such as transposed, omitted or
 * array-sharing outputs, are compared with a plain call on the same input. Outputs are often
 * pre-filled with 7 so that a test can tell a written zero from an untouched element. Matrix
 * constructors take columns before rows, while the comments speak of rows x columns.
 */
#include "numerics/FloatMatrix.h"
#include "numerics/LinearAlgebra.h"
#include "numerics/MatrixOperations.h"
#include "numerics/SVD.h"
#include "tests/numerics/MatrixTestUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::ElementsAre;

// Checks A = U W V^T (U, V with singular vectors as columns), orthogonal U and V, and W zero
// off its diagonal with non-negative, descending values.
void ExpectValidDecomposition(const CFloatMatrix& A, const CFloatMatrix& W, const CFloatMatrix& U,
                              const CFloatMatrix& V, float tolerance) {
    // With A m x n, U is m x m, W m x n and V n x n, so UW has the shape of A. The final argument
    // of the second product makes it multiply by V transposed.
    const int m = A.rows;
    const int n = A.columns;
    CFloatMatrix UW(n, m);
    LinearAlgebra::Multiply(&U, &W, &UW);
    CFloatMatrix product(n, m);
    LinearAlgebra::Multiply(&UW, &V, &product, true);
    for (int i = 0; i < m * n; i++) EXPECT_NEAR(product.data[i], A.data[i], tolerance) << i;

    // Entry (i, j) of Q^T Q is the dot product of columns i and j, so the identity means unit
    // length on the diagonal and right angles elsewhere. The tolerance is fixed here because it
    // does not depend on the scale of A, unlike the reconstruction error above.
    for (const CFloatMatrix* Q : {&U, &V}) {
        CFloatMatrix QtQ(Q->columns, Q->columns);
        LinearAlgebra::SelfProduct(Q, &QtQ);
        for (int i = 0; i < Q->columns; i++) {
            for (int j = 0; j < Q->columns; j++) {
                EXPECT_NEAR(At(QtQ, i, j), i == j ? 1.0f : 0.0f, 1e-5f);
            }
        }
    }

    // The comparison is exact: off-diagonal elements have to be cleared, not merely small. In a
    // tall W this includes the rows below the square part, in a wide one the columns to its right.
    for (int r = 0; r < m; r++) {
        for (int c = 0; c < n; c++) {
            if (r != c) {
                EXPECT_EQ(At(W, r, c), 0.0f);
            }
        }
    }
    // A 5 x 3 matrix has 3 singular values, so the diagonal ends at the shorter side. A NaN on it
    // fails the check too, since comparisons with NaN are false.
    const int count = std::min(m, n);
    for (int i = 0; i < count; i++) {
        EXPECT_GE(At(W, i, i), 0.0f);
        if (i > 0) {
            EXPECT_GE(At(W, i - 1, i - 1), At(W, i, i));
        }
    }
}

// Output matrices for the full decomposition of one matrix. Decomposition(3, 5) is for 5 rows and
// 3 columns: W is 5 x 3, U 5 x 5 and V 3 x 3.
struct Decomposition {
    Decomposition(int columns, int rows) : W(columns, rows), U(rows, rows), V(columns, columns) {}
    CFloatMatrix W;
    CFloatMatrix U;
    CFloatMatrix V;
};

// The generator comes by pointer so that repeated calls continue its sequence and give different
// matrices. The signature also fits PseudoInverseCase::fill, which lets the table below name this
// function directly.
void RandomFill(CFloatMatrix* A, std::mt19937* rng) {
    std::uniform_real_distribution<float> value(-5.0f, 5.0f);
    for (int i = 0; i < A->columns * A->rows; i++) A->data[i] = value(*rng);
}

// The larger value 3 has to move to the front, which swaps the columns of U and V as well. Both
// carry the same minus signs, and these cancel in U W V^T: element (0, 0) is (-1) * 1 * (-1) = 1
// and element (1, 1) is (-1) * 3 * (-1) = 3.
TEST(SVDTest, DiagonalValuesAreMadePositiveAndSorted) {
    CFloatMatrix A(2, 2);
    Fill(&A, {1, 0, 0, 3});
    Decomposition s(2, 2);
    LinearAlgebra::SVD(&A, &s.W, &s.U, &s.V);
    EXPECT_THAT(Elements(s.W), ElementsAre(3, 0, 0, 1));
    EXPECT_THAT(Elements(s.U), ElementsAre(0, -1, -1, 0));
    EXPECT_THAT(Elements(s.V), ElementsAre(0, -1, -1, 0));
    EXPECT_THAT(Elements(A), ElementsAre(1, 0, 0, 3));  // A intact without allowOverwriteA
}

// A singular value cannot be negative, so the sign goes into a factor. This pins which one: -2 =
// (-1) * 2 * 1, with the minus in U and V left at 1.
TEST(SVDTest, OneByOneNegative) {
    CFloatMatrix A(1, 1);
    A.data[0] = -2.0f;
    Decomposition s(1, 1);
    LinearAlgebra::SVD(&A, &s.W, &s.U, &s.V);
    EXPECT_EQ(s.W.data[0], 2.0f);
    EXPECT_EQ(s.U.data[0], -1.0f);
    EXPECT_EQ(s.V.data[0], 1.0f);
}

// With no direction to prefer, any orthogonal U and V would reconstruct zero; the test pins the
// identity for both, for a 3 x 2 and a 2 x 3 matrix. The 7s in W show that its zeros are really
// written.
TEST(SVDTest, ZeroMatrixGivesIdentities) {
    for (int wide = 0; wide < 2; wide++) {
        const int columns = wide ? 3 : 2;
        const int rows = wide ? 2 : 3;
        CFloatMatrix A(columns, rows);
        FillWith(&A, 0.0f);
        Decomposition s(columns, rows);
        FillWith(&s.W, 7.0f);
        LinearAlgebra::SVD(&A, &s.W, &s.U, &s.V);
        EXPECT_THAT(Elements(s.W), testing::Each(0.0f));
        for (const CFloatMatrix* Q : {&s.U, &s.V}) {
            for (int i = 0; i < Q->rows; i++) {
                for (int j = 0; j < Q->columns; j++) EXPECT_EQ(At(*Q, i, j), i == j ? 1.0f : 0.0f);
            }
        }
    }
}

// Expected values by hand: A A^T is {17, 8; 8, 17}, whose eigenvalues are 17 + 8 = 25 and 17 - 8 =
// 9, so the singular values are 5 and 3.
TEST(SVDTest, WideMatrixGoesThroughItsTranspose) {
    CFloatMatrix A(3, 2);  // 2 rows, 3 columns
    Fill(&A, {3, 2, 2, 2, 3, -2});
    Decomposition s(3, 2);
    LinearAlgebra::SVD(&A, &s.W, &s.U, &s.V);
    EXPECT_NEAR(At(s.W, 0, 0), 5.0f, 1e-5f);
    EXPECT_NEAR(At(s.W, 1, 1), 3.0f, 1e-5f);
    ExpectValidDecomposition(A, s.W, s.U, s.V, 1e-5f);
}

TEST(SVDTest, RoundingPointsArePinnedBitForBit) {
    // Which sums run in double and where values are rounded to float decides the last bits:
    // collecting the left column products in double, the right row products in float, or
    // rotating in float each changes V (and the first of them W as well).
    CFloatMatrix A(3, 5);
    // Hexadecimal literals state each float exactly, so no decimal conversion can disturb the last
    // bit of the input or of the expectations below. The 15 values form 5 rows of 3.
    Fill(&A, {-0x1.412d64p+0f, 0x1.7b9338p+1f, 0x1.207508p+2f, -0x1.953418p+1f, 0x1.28f3c4p+1f,
              0x1.660124p+1f, 0x1.f921bp-1f, 0x1.efdf7p-1f, -0x1.b84bdp+1f, -0x1.15561p-1f,
              -0x1.b853b8p+1f, -0x1.00041cp+2f, -0x1.1ad394p+2f, -0x1.a14a8p-2f, 0x1.d4b498p+1f});
    Decomposition s(3, 5);
    LinearAlgebra::SVD(&A, &s.W, &s.U, &s.V);
    EXPECT_EQ(At(s.W, 0, 0), 0x1.3e536ap+3f);
    EXPECT_EQ(At(s.W, 1, 1), 0x1.345c8ap+2f);
    EXPECT_EQ(At(s.W, 2, 2), 0x1.4baa6ap+1f);
    EXPECT_THAT(Elements(s.V), ElementsAre(0x1.b9032p-2f, -0x1.70f0dep-1f, -0x1.163714p-1f,
                                           -0x1.799b16p-2f, -0x1.614c7ep-1f, 0x1.3ede76p-1f,
                                           -0x1.a5c072p-1f, -0x1.15e2fp-4f, -0x1.2034d4p-1f));
    const float firstColumnOfU[5] = {-0x1.132e9cp-1f, -0x1.d1914p-2f, 0x1.2aa67ep-2f,
                                     0x1.bdc3c4p-2f, -0x1.eaf128p-2f};
    for (int r = 0; r < 5; r++) EXPECT_EQ(At(s.U, r, 0), firstColumnOfU[r]) << r;
}

// Size of one random case. The names give rows first but the fields columns first: Tall12x6 is {6,
// 12}.
struct RandomCase {
    const char* name;
    int columns;
    int rows;
};

class SVDRandomTest : public testing::TestWithParam<RandomCase> {};

// The generator lives outside the loop, so the five trials see five different matrices, the same
// ones on each run with a given standard library.
TEST_P(SVDRandomTest, ReconstructsWithOrthogonalFactors) {
    const RandomCase& param = GetParam();
    std::mt19937 rng(42);
    for (int trial = 0; trial < 5; trial++) {
        CFloatMatrix A(param.columns, param.rows);
        RandomFill(&A, &rng);
        Decomposition s(param.columns, param.rows);
        LinearAlgebra::SVD(&A, &s.W, &s.U, &s.V);
        ExpectValidDecomposition(A, s.W, s.U, s.V, 1e-4f);
    }
}

// The plain call is the reference for every variation here. The comparisons are exact because
// leaving out or transposing a factor may not change the arithmetic that produces the others.
TEST_P(SVDRandomTest, TransposedOutputsAndMissingFactorsAgreeBitForBit) {
    const RandomCase& param = GetParam();
    std::mt19937 rng(42);
    CFloatMatrix A(param.columns, param.rows);
    RandomFill(&A, &rng);
    Decomposition plain(param.columns, param.rows);
    LinearAlgebra::SVD(&A, &plain.W, &plain.U, &plain.V);

    Decomposition transposed(param.columns, param.rows);
    // The fifth argument is the permission to overwrite A, withheld here because A is decomposed
    // again below. The sixth asks for U^T in place of U and the seventh for V^T in place of V.
    LinearAlgebra::SVD(&A, &transposed.W, &transposed.U, &transposed.V, false, true, true);
    CFloatMatrix Ut(param.rows, param.rows);
    CFloatMatrix Vt(param.columns, param.columns);
    LinearAlgebra::Transpose(&plain.U, &Ut);
    LinearAlgebra::Transpose(&plain.V, &Vt);
    EXPECT_EQ(Elements(transposed.W), Elements(plain.W));
    EXPECT_EQ(Elements(transposed.U), Elements(Ut));
    EXPECT_EQ(Elements(transposed.V), Elements(Vt));

    // The singular values do not depend on which factors are built.
    CFloatMatrix W(param.columns, param.rows);
    // A null pointer asks for that factor not to be built.
    LinearAlgebra::SVD(&A, &W, nullptr, nullptr);
    EXPECT_EQ(Elements(W), Elements(plain.W));
    Decomposition onlyU(param.columns, param.rows);
    LinearAlgebra::SVD(&A, &onlyU.W, &onlyU.U, nullptr);
    EXPECT_EQ(Elements(onlyU.U), Elements(plain.U));
    Decomposition onlyV(param.columns, param.rows);
    LinearAlgebra::SVD(&A, &onlyV.W, nullptr, &onlyV.V);
    EXPECT_EQ(Elements(onlyV.V), Elements(plain.V));
}

// The reference run has to come first: after the overwriting run A may no longer hold the input.
// The copy in original shows that the default call leaves A as it was.
TEST_P(SVDRandomTest, OverwritingAGivesTheSameResult) {
    const RandomCase& param = GetParam();
    std::mt19937 rng(42);
    CFloatMatrix A(param.columns, param.rows);
    RandomFill(&A, &rng);
    const std::vector<float> original = Elements(A);
    Decomposition plain(param.columns, param.rows);
    LinearAlgebra::SVD(&A, &plain.W, &plain.U, &plain.V);
    EXPECT_EQ(Elements(A), original);

    Decomposition overwritten(param.columns, param.rows);
    LinearAlgebra::SVD(&A, &overwritten.W, &overwritten.U, &overwritten.V, true);
    EXPECT_EQ(Elements(overwritten.W), Elements(plain.W));
    EXPECT_EQ(Elements(overwritten.U), Elements(plain.U));
    EXPECT_EQ(Elements(overwritten.V), Elements(plain.V));
    // A wide matrix is always decomposed through a copy of its transpose.
    if (param.rows < param.columns) {
        // Checked for wide input alone; for tall and square input the test makes no claim about
        // what A holds afterwards.
        EXPECT_EQ(Elements(A), original);
    }
}

// Covers both directions of the shape, square, and the extremes of a single column and a single
// row. Each entry runs through the three tests above.
INSTANTIATE_TEST_SUITE_P(Sizes, SVDRandomTest,
                         testing::Values(RandomCase{"Tall12x6", 6, 12},
                                         RandomCase{"Wide6x12", 12, 6}, RandomCase{"Square5", 5, 5},
                                         RandomCase{"Column", 1, 4}, RandomCase{"Row", 4, 1},
                                         RandomCase{"Tall3x2", 2, 3}),
                         [](const testing::TestParamInfo<RandomCase>& row) {
                             // The name becomes part of the test name, so it must be unique in the
                             // list and made of letters, digits and underscores.
                             return std::string(row.param.name);
                         });

// Small enough to try exhaustively: 3 values in 4 places give 81 matrices, among them the zero
// matrix, rank 1 matrices and ones with two equal singular values, where sorting and sign handling
// meet ties and zeros.
TEST(SVDTest, AllTwoByTwoSignMatrices) {
    const float values[3] = {0.0f, 1.0f, -1.0f};
    for (int code = 0; code < 81; code++) {
        CFloatMatrix A(2, 2);
        int rest = code;
        // Reads code as four base-3 digits, lowest first. Code 5 = 2 + 1 * 3 has the digits 2, 1,
        // 0, 0 and gives the matrix {-1, 1; 0, 0}.
        for (int i = 0; i < 4; i++, rest /= 3) A.data[i] = values[rest % 3];
        Decomposition s(2, 2);
        LinearAlgebra::SVD(&A, &s.W, &s.U, &s.V);
        SCOPED_TRACE(code);
        ExpectValidDecomposition(A, s.W, s.U, s.V, 1e-6f);
    }
}

// A is square because only then do A, U and V have the same size and can share one array. A itself
// stays untouched as the source of fresh copies.
TEST(SVDTest, OutputSharingItsArrayWithA) {
    std::mt19937 rng(42);
    CFloatMatrix A(4, 4);
    RandomFill(&A, &rng);
    Decomposition plain(4, 4);
    LinearAlgebra::SVD(&A, &plain.W, &plain.U, &plain.V);

    // Sharing has to work with and without the permission to overwrite: in both cases the caller's
    // input is replaced by the factor, and the factor must equal the one built in an array of its
    // own.
    for (bool overwrite : {false, true}) {
        CFloatMatrix shared(4, 4);
        ImageProcessor::CopyMatrix(&A, &shared);
        CFloatMatrix W(4, 4);
        CFloatMatrix V(4, 4);
        LinearAlgebra::SVD(&shared, &W, &shared, &V, overwrite);  // U built in A's array
        EXPECT_EQ(Elements(W), Elements(plain.W));
        EXPECT_EQ(Elements(shared), Elements(plain.U));
        EXPECT_EQ(Elements(V), Elements(plain.V));

        // The call above left U in this array, so the input has to be restored before it can be
        // decomposed again.
        ImageProcessor::CopyMatrix(&A, &shared);
        CFloatMatrix U(4, 4);
        LinearAlgebra::SVD(&shared, &W, &U, &shared, overwrite);  // V built in A's array
        EXPECT_EQ(Elements(U), Elements(plain.U));
        EXPECT_EQ(Elements(shared), Elements(plain.V));
    }
}

// A NaN makes convergence tests false and could keep an iteration running, so returning at all is
// the main point. The factors have no meaningful values here and are not checked.
TEST(SVDTest, NonFiniteInputTerminates) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf}) {
        CFloatMatrix A(3, 4);
        FillWith(&A, 1.0f);
        // Index 5 with 3 columns is row 1, column 2, so the bad value sits off the diagonal.
        A.data[5] = bad;
        Decomposition s(3, 4);
        LinearAlgebra::SVD(&A, &s.W, &s.U, &s.V);
        EXPECT_EQ(At(s.W, 0, 1), 0.0f);  // off-diagonal still cleared
    }
}

// A has 2 rows and 3 columns, so W must match it, U be 2 x 2 and V 3 x 3. Each call repairs one
// more output while the later ones stay wrong; the single message expected each time shows the
// order W, U, V and that checking stops at the first mismatch.
TEST(SVDTest, SizeMessagesInCheckOrder) {
    CFloatMatrix A(3, 2);
    FillWith(&A, 1.0f);
    CFloatMatrix goodW(3, 2), goodU(2, 2), goodV(3, 3);
    CFloatMatrix badW(2, 3), badU(3, 3), badV(2, 2);
    for (CFloatMatrix* M : {&goodW, &goodU, &goodV, &badW, &badU, &badV}) FillWith(M, 7.0f);

    EXPECT_EQ(CaptureOutput([&] { LinearAlgebra::SVD(&A, &badW, &badU, &badV); }),
              "error: W should have 3 columns and 2 rows for LinearAlgebra::SVD\n");
    EXPECT_EQ(CaptureOutput([&] { LinearAlgebra::SVD(&A, &goodW, &badU, &badV); }),
              "error: U should have 2 columns and 2 rows for LinearAlgebra::SVD\n");
    EXPECT_EQ(CaptureOutput([&] { LinearAlgebra::SVD(&A, &goodW, &goodU, &badV); }),
              "error: V should have 3 columns and 3 rows for LinearAlgebra::SVD\n");
    // A refused call must not have written to any output, including those whose size was right.
    for (CFloatMatrix* M : {&goodW, &goodU, &goodV, &badW, &badU, &badV}) {
        EXPECT_THAT(Elements(*M), testing::Each(7.0f));
    }
}

// The singular values are 1 and 1e-8. Inverting the second would put 1e8 into the result, so it is
// treated as zero and its element becomes 0.
TEST(PseudoInverseTest, TinySingularValueIsDropped) {
    CFloatMatrix A(2, 2);
    Fill(&A, {1, 0, 0, 1e-8f});
    CFloatMatrix R(2, 2);
    LinearAlgebra::CalculatePseudoInverseSVD(&A, &R);
    EXPECT_THAT(Elements(R), ElementsAre(1, 0, 0, 0));
}

// The SVD route and the route through the inverse of A^T A round differently, hence a tolerance
// instead of equality. The 8 x 3 input gives a 3 x 8 result, 24 elements.
TEST(PseudoInverseTest, BothRoutesAgreeOnAWellConditionedTallMatrix) {
    std::mt19937 rng(42);
    CFloatMatrix A(3, 8);
    RandomFill(&A, &rng);
    CFloatMatrix bySVD(8, 3);
    CFloatMatrix simple(8, 3);
    LinearAlgebra::CalculatePseudoInverseSVD(&A, &bySVD);
    LinearAlgebra::CalculatePseudoInverseSimple(&A, &simple);
    for (int i = 0; i < 24; i++) EXPECT_NEAR(bySVD.data[i], simple.data[i], 1e-5f) << i;
    // pinv(A) * A = I
    CFloatMatrix P(3, 3);
    // This order gives the 3 x 3 identity because the columns of A are independent. A times its
    // pseudo-inverse would be 8 x 8 with rank 3 and could not be the identity.
    LinearAlgebra::Multiply(&bySVD, &A, &P);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) EXPECT_NEAR(At(P, i, j), i == j ? 1.0f : 0.0f, 1e-5f);
    }
}

TEST(PseudoInverseTest, ZeroMatrixGivesZerosOnBothRoutes) {
    CFloatMatrix A(2, 3);
    FillWith(&A, 0.0f);
    CFloatMatrix R(3, 2);
    FillWith(&R, 7.0f);
    LinearAlgebra::CalculatePseudoInverseSVD(&A, &R);
    EXPECT_THAT(Elements(R), testing::Each(0.0f));

    FillWith(&R, 7.0f);
    LinearAlgebra::CalculatePseudoInverseSimple(&A, &R);
    EXPECT_THAT(Elements(R), testing::Each(0.0f));
}

TEST(PseudoInverseTest, SimpleRouteGivesZerosWhenTheInversionGivesUp) {
    // Rank 1: A^T A is singular and the inversion stops at its second row.
    CFloatMatrix A(2, 3);
    // The second column is twice the first, so A^T A is {14, 28; 28, 56}. Subtracting twice the
    // first row from the second leaves 56 - 2 * 28 = 0 as pivot.
    Fill(&A, {1, 2, 2, 4, 3, 6});
    CFloatMatrix R(3, 2);
    FillWith(&R, 7.0f);
    LinearAlgebra::CalculatePseudoInverseSimple(&A, &R);
    EXPECT_THAT(Elements(R), testing::Each(0.0f));
}

TEST(PseudoInverseTest, SizeMessagesHaveNoLineFeed) {
    CFloatMatrix A(2, 3);
    FillWith(&A, 1.0f);
    // R has the shape of A, 3 x 2, where the pseudo-inverse needs 2 x 3. Running both calls in one
    // capture shows the two messages directly joined.
    CFloatMatrix R(2, 3);
    FillWith(&R, 7.0f);
    EXPECT_EQ(CaptureOutput([&] {
                  LinearAlgebra::CalculatePseudoInverseSVD(&A, &R);
                  LinearAlgebra::CalculatePseudoInverseSimple(&A, &R);
              }),
              "error: input and output matrix do not match "
              "LinearAlgebra::CalculatePseudoInverseSVD"
              "error: input and output matrix do not match "
              "LinearAlgebra::CalculatePseudoInverseSimple");
    EXPECT_THAT(Elements(R), testing::Each(7.0f));
}

// The pseudo-inverse by the full route: the complete decomposition with U^T m x m, then
// V T U^T with T the transposed W and its diagonal inverted.
void FullRoutePseudoInverse(const CFloatMatrix& A, CFloatMatrix* R) {
    // Reference for the route test. R must come sized n x m, the transposed shape of A. Since
    // results are compared by bits, the order of operations and the float or double type of each
    // step matter here as much as the formula.
    const int m = A.rows;
    const int n = A.columns;
    CFloatMatrix work(n, m);
    ImageProcessor::CopyMatrix(&A, &work);
    CFloatMatrix W(n, m), U(m, m), V(n, n), T(m, n), Q(m, n);
    // U comes out already transposed, V does not, so the products below can use both as they are.
    LinearAlgebra::SVD(&work, &W, &U, &V, false, true, false);
    LinearAlgebra::Transpose(&W, &T);
    const int count = std::min(m, n);
    float sum = 0.0f;
    for (int i = 0; i < count; i++) sum += At(T, i, i);
    // The sum is collected in float, multiplied in double and rounded back to float. For the
    // singular values 1 and 1e-8 the float sum is 1 and the threshold about 2.4e-7, so the second
    // value is dropped.
    const float threshold = static_cast<float>(sum * 2.384185791015625e-07);
    for (int i = 0; i < count; i++) {
        float& value = T.data[i * m + i];
        // The separate test for zero is needed when all singular values are zero: the threshold is
        // then 0 too, 0 < 0 is false, and 1 / 0 would give infinity.
        value = (value < threshold || value == 0.0f) ? 0.0f : 1.0f / value;
    }
    // V T is formed first and then multiplied by U^T. Grouping the product the other way is equal
    // on paper but rounds differently.
    LinearAlgebra::Multiply(&V, &T, &Q);
    LinearAlgebra::Multiply(&Q, &U, R);
}

// Comparing floats with == would accept 0 for -0 and reject a NaN equal to itself; raw bits
// distinguish the first pair and match the second. memcpy reads them without breaking the aliasing
// rules.
std::vector<uint32_t> Bits(const CFloatMatrix& M) {
    std::vector<uint32_t> bits(static_cast<size_t>(M.columns) * M.rows);
    std::memcpy(bits.data(), M.data, bits.size() * sizeof(float));
    return bits;
}

// The affine system (6 columns, 2 rows per pair) of count pairs with sources spread over a
// 640 x 480 picture; every fourth source repeats an earlier one when repeat is set.
void FillAffineSystem(CFloatMatrix* A, int count, bool repeat, std::mt19937* rng) {
    // A must have 6 columns and 2 * count rows, since nothing here checks the size before writing.
    std::uniform_real_distribution<float> x(0.0f, 640.0f);
    std::uniform_real_distribution<float> y(0.0f, 480.0f);
    std::vector<float> sx(count), sy(count);
    for (int i = 0; i < count; i++) {
        // Pair 3 repeats pair 0, pair 7 repeats pair 4 and so on. A copied pair draws nothing, so
        // the generator advances only for new points.
        const bool copy = repeat && i % 4 == 3;
        sx[i] = copy ? sx[i - 3] : x(*rng);
        sy[i] = copy ? sy[i - 3] : y(*rng);
        // One pair gives two equations: the first for the target x with coefficients (x, y, 1),
        // the second for the target y with the same three in the other half. Pair 2 fills rows 4
        // and 5, from offsets 24 and 30.
        const float even[6] = {sx[i], sy[i], 1, 0, 0, 0};
        const float odd[6] = {0, 0, 0, sx[i], sy[i], 1};
        std::copy(even, even + 6, A->data + (2 * i) * 6);
        std::copy(odd, odd + 6, A->data + (2 * i + 1) * 6);
    }
}

// One input of the route comparison. The size is stated apart from fill, and the two have to
// agree: fifty affine pairs need 6 columns and 100 rows.
struct PseudoInverseCase {
    const char* name;
    int columns;
    int rows;
    // Fills A (already sized) from a generator seeded with 42.
    void (*fill)(CFloatMatrix* A, std::mt19937* rng);
};

class PseudoInverseRouteTest : public testing::TestWithParam<PseudoInverseCase> {};

// Only the left singular vectors that meet a singular value are built for a tall matrix; the
// result is the full route's, bit for bit.
TEST_P(PseudoInverseRouteTest, IsTheFullRouteBitForBit) {
    const PseudoInverseCase& row = GetParam();
    std::mt19937 rng(42);
    CFloatMatrix A(row.columns, row.rows);
    row.fill(&A, &rng);
    CFloatMatrix full(row.rows, row.columns);
    FullRoutePseudoInverse(A, &full);
    // Rows and columns change places because the pseudo-inverse has the transposed shape. The 7s
    // would expose an element the function leaves out.
    CFloatMatrix R(row.rows, row.columns);
    FillWith(&R, 7.0f);
    LinearAlgebra::CalculatePseudoInverseSVD(&A, &R);
    EXPECT_EQ(Bits(R), Bits(full));
}

// The affine cases range from exactly determined to strongly overdetermined. The others bring in
// lost rank, repeated and zero singular values, a single column and a wide input, where dropped
// values and vectors could make a shortened route differ from the full one.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PseudoInverseRouteTest,
    testing::Values(PseudoInverseCase{"AffineOfThreePairs", 6, 6,
                                      [](CFloatMatrix* A, std::mt19937* rng) {
                                          FillAffineSystem(A, 3, false, rng);
                                      }},
                    PseudoInverseCase{"AffineOfFiftyPairs", 6, 100,
                                      [](CFloatMatrix* A, std::mt19937* rng) {
                                          FillAffineSystem(A, 50, false, rng);
                                      }},
                    PseudoInverseCase{"AffineOfAThousandPairs", 6, 2000,
                                      [](CFloatMatrix* A, std::mt19937* rng) {
                                          FillAffineSystem(A, 1000, false, rng);
                                      }},
                    PseudoInverseCase{"AffineWithRepeatedPairs", 6, 40,
                                      [](CFloatMatrix* A, std::mt19937* rng) {
                                          FillAffineSystem(A, 20, true, rng);
                                      }},
                    PseudoInverseCase{"AffineOfOnePointThreeTimes", 6, 6,
                                      [](CFloatMatrix* A, std::mt19937*) {
                                          // The same point (5, 7) three times leaves just two
                                          // different rows, so the rank is 2 and the remaining
                                          // singular values are zero up to rounding.
                                          Fill(A, {5, 7, 1, 0, 0, 0, 0, 0, 0, 5, 7, 1,
                                                   5, 7, 1, 0, 0, 0, 0, 0, 0, 5, 7, 1,
                                                   5, 7, 1, 0, 0, 0, 0, 0, 0, 5, 7, 1});
                                      }},
                    PseudoInverseCase{"RandomTall", 5, 17, RandomFill},
                    PseudoInverseCase{"RandomSquare", 4, 4, RandomFill},
                    PseudoInverseCase{"OneColumn", 1, 9, RandomFill},
                    PseudoInverseCase{"TinySingularValue", 2, 2,
                                      [](CFloatMatrix* A, std::mt19937*) {
                                          Fill(A, {1, 0, 0, 1e-8f});
                                      }},
                    PseudoInverseCase{"ZeroColumn", 3, 5,
                                      [](CFloatMatrix* A, std::mt19937* rng) {
                                          RandomFill(A, rng);
                                          // Clears the middle column after the random fill, which
                                          // limits the rank to 2.
                                          for (int r = 0; r < 5; r++) A->data[r * 3 + 1] = 0.0f;
                                      }},
                    PseudoInverseCase{"AllZeros", 3, 4,
                                      [](CFloatMatrix* A, std::mt19937*) { FillWith(A, 0.0f); }},
                    PseudoInverseCase{"Wide", 7, 3, RandomFill}),
    [](const testing::TestParamInfo<PseudoInverseCase>& row) {
        return std::string(row.param.name);
    });

using Solver = void (*)(const CFloatMatrix*, const CFloatVec*, CFloatVec*);

// A solver and the suffix of its function name. The suffix is also used to build the expected
// error text, so it cannot be changed freely.
struct SolverCase {
    const char* name;
    Solver solve;
};

class LeastSquaresTest : public testing::TestWithParam<SolverCase> {
protected:
    std::string Name() const {
        // Gives the full name that the solver prints in its messages, for example
        // LinearAlgebra::SolveLinearLeastSquaresSVD for the suffix SVD.
        return std::string("LinearAlgebra::SolveLinearLeastSquares") + GetParam().name;
    }
};

// The determinant of A is 18, so the system has exactly one solution and both routes must find it.
TEST_P(LeastSquaresTest, SquareSystemIsSolved) {
    CFloatMatrix A(3, 3);
    Fill(&A, {2, 1, 0, 1, 3, 1, 0, 1, 4});
    CFloatVec b(3);
    Fill(&b, {4, 10, 14});  // x = (1, 2, 3)
    CFloatVec x(3);
    GetParam().solve(&A, &b, &x);
    EXPECT_NEAR(x.data[0], 1.0f, 1e-5f);
    EXPECT_NEAR(x.data[1], 2.0f, 1e-5f);
    EXPECT_NEAR(x.data[2], 3.0f, 1e-5f);
}

TEST_P(LeastSquaresTest, OverdeterminedLineFit) {
    // y = 2 t + 1 sampled with residuals that cancel: the fit is exact.
    CFloatMatrix A(2, 4);
    // Each row is (t, 1) for t = 0 to 3, so x holds slope and intercept. The line gives 1, 3, 5, 7
    // and b differs by 0.5, -0.5, -0.5, 0.5. These sum to 0, also when weighted with t (0 - 0.5 -
    // 1 + 1.5), which is the condition for the best fit.
    Fill(&A, {0, 1, 1, 1, 2, 1, 3, 1});
    CFloatVec b(4);
    Fill(&b, {1.5f, 2.5f, 4.5f, 7.5f});
    CFloatVec x(2);
    GetParam().solve(&A, &b, &x);
    EXPECT_NEAR(x.data[0], 2.0f, 1e-5f);
    EXPECT_NEAR(x.data[1], 1.0f, 1e-5f);
}

// Two equations for three unknowns. The sizes of A, b and x agree, so this reaches the check for
// too few rows and not the size check; x keeps its 7s.
TEST_P(LeastSquaresTest, UnderdeterminedSystemIsRefused) {
    CFloatMatrix A(3, 2);
    FillWith(&A, 1.0f);
    CFloatVec b(2);
    Fill(&b, {1, 1});
    CFloatVec x(3);
    Fill(&x, {7, 7, 7});
    EXPECT_EQ(CaptureOutput([&] { GetParam().solve(&A, &b, &x); }),
              "error: equation system is underdetermined in " + Name() + "\n");
    EXPECT_THAT(Elements(x), ElementsAre(7, 7, 7));
}

TEST_P(LeastSquaresTest, SizeMismatchIsReportedFirstWithoutLineFeed) {
    CFloatMatrix A(3, 2);  // also underdetermined
    FillWith(&A, 1.0f);
    CFloatVec b(3);
    Fill(&b, {1, 1, 1});
    CFloatVec x(3);
    Fill(&x, {7, 7, 7});
    CFloatVec wrongX(2);
    Fill(&wrongX, {7, 7});
    CFloatVec rightB(2);
    Fill(&rightB, {1, 1});
    EXPECT_EQ(CaptureOutput([&] {
                  // Here b has 3 elements for 2 rows. The next call has a fitting b but an x of 2
                  // elements for 3 columns, so both sides of the size check are covered.
                  GetParam().solve(&A, &b, &x);
                  GetParam().solve(&A, &rightB, &wrongX);
              }),
              "error: A, b, x do not match " + Name() + "error: A, b, x do not match " + Name());
    EXPECT_THAT(Elements(x), ElementsAre(7, 7, 7));
    EXPECT_THAT(Elements(wrongX), ElementsAre(7, 7));
}

// Runs the tests above once for each solver. They are registered under the prefix Routes/, which
// keeps them apart from the plain test of the same suite name below.
INSTANTIATE_TEST_SUITE_P(
    Routes, LeastSquaresTest,
    testing::Values(SolverCase{"SVD", LinearAlgebra::SolveLinearLeastSquaresSVD},
                    SolverCase{"Simple", LinearAlgebra::SolveLinearLeastSquaresSimple}),
    [](const testing::TestParamInfo<SolverCase>& row) { return std::string(row.param.name); });

TEST(LeastSquaresTest, SimpleRouteOnCollinearAffinePointsGivesZeros) {
    // Three collinear source points: A^T A cannot be inverted, x comes out as zeros.
    const float source[3][2] = {{0, 0}, {1, 1}, {2, 2}};
    CFloatMatrix A(6, 6);
    FillWith(&A, 0.0f);
    CFloatVec b(6);
    for (int i = 0; i < 3; i++) {
        float* even = A.data + (2 * i) * 6;
        float* odd = even + 6;
        // For points on the line y = x the first two columns of A are equal, and so are the fourth
        // and fifth. That is what makes A^T A singular.
        even[0] = odd[3] = source[i][0];
        even[1] = odd[4] = source[i][1];
        even[2] = odd[5] = 1.0f;
        // The targets are the sources shifted by (10, 20), so an exact affine map exists although
        // it is not unique.
        b.data[2 * i] = source[i][0] + 10.0f;
        b.data[2 * i + 1] = source[i][1] + 20.0f;
    }
    CFloatVec x(6);
    Fill(&x, {7, 7, 7, 7, 7, 7});
    LinearAlgebra::SolveLinearLeastSquaresSimple(&A, &b, &x);
    EXPECT_THAT(Elements(x), testing::Each(0.0f));

    // The SVD route still gives a minimum-norm fit through the three points.
    LinearAlgebra::SolveLinearLeastSquaresSVD(&A, &b, &x);
    // Compares A x with b and not x with fixed coefficients: since x and y are equal at these
    // points, only the sum of their two coefficients is determined, and 1 + 0 fits as well as 0.5
    // + 0.5.
    CFloatVec fitted(6);
    CFloatMatrix::Multiply(&A, &x, &fitted);
    for (int i = 0; i < 6; i++) EXPECT_NEAR(fitted.data[i], b.data[i], 1e-4f) << i;
}

}  // namespace
