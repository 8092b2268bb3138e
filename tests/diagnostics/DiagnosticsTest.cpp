// The diagnostics channel: the default writes each message to stdout byte for byte and in order
// with the program's other output there; an installed function receives every message whole.

#include "diagnostics/Diagnostics.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> received;

void Collect(const char* text) { received.push_back(text); }

// Installs Collect for one test and restores whatever was there before.
class DiagnosticsCollectTest : public testing::Test {
protected:
    void SetUp() override {
        received.clear();
        previous = Diagnostics::SetFunction(Collect);
    }
    void TearDown() override { Diagnostics::SetFunction(previous); }

    DiagnosticsFunction previous = nullptr;
};

TEST(DiagnosticsTest, TheDefaultWritesTheTextToStdoutAsItIsAndInOrder) {
    EXPECT_EQ(Diagnostics::SetFunction(nullptr), Diagnostics::kStartupFunction);
    EXPECT_EQ(Diagnostics::kStartupFunction, &Diagnostics::WriteToStandardOutput);
    testing::internal::CaptureStdout();
    std::printf("before ");
    Diagnostics::Print("error: W should have %i columns and %i rows for LinearAlgebra::SVD\n", 3,
                       5);
    // Messages without a line feed stay so, and a literal percent sign is formatted away.
    Diagnostics::Print("error: A, b, x do not match LinearAlgebra::SolveLinearLeastSquaresSVD");
    Diagnostics::Print("100%% ");
    std::printf("after\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "before error: W should have 3 columns and 5 rows for LinearAlgebra::SVD\n"
              "error: A, b, x do not match LinearAlgebra::SolveLinearLeastSquaresSVD100% after\n");
}

TEST_F(DiagnosticsCollectTest, AnInstalledFunctionReceivesEachMessageWholeAndStdoutNothing) {
    testing::internal::CaptureStdout();
    Diagnostics::Print("error: first for A::B\n");
    Diagnostics::Print("error: %d provided", 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(received, (std::vector<std::string>{"error: first for A::B\n", "error: 2 provided"}));
}

TEST_F(DiagnosticsCollectTest, AMessageLongerThanTheFormatBufferArrivesWhole) {
    for (const size_t length : {size_t{511}, size_t{512}, size_t{513}, size_t{5000}}) {
        received.clear();
        const std::string text(length, 'x');
        Diagnostics::Print("error: %s\n", text.c_str());
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0], "error: " + text + "\n") << length;
    }
}

TEST_F(DiagnosticsCollectTest, SetFunctionReturnsThePreviousOneAndNullRestoresTheStartupOne) {
    EXPECT_EQ(Diagnostics::SetFunction(nullptr), &Collect);
    EXPECT_EQ(Diagnostics::SetFunction(Collect), Diagnostics::kStartupFunction);
    EXPECT_EQ(Diagnostics::SetFunction(Collect), &Collect);
}

}  // namespace
