// The binding loads the accelerator library before main(), so each suite here runs in its own
// process (see CMakeLists.txt): AcceleratorNoLibrary* without the test double on the library
// search path, AcceleratorPartialLibrary* with the double, which exports six of the fifty names.

#include "accel/AcceleratorLibrary.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Compared byte for byte with captured output, so the trailing newline counts, and a second copy
// of the message would fail the tests as surely as a missing one.
const char kLoadMessage[] = "info: loaded Quorvel Performance Primitives (QVA)\n";

// The position of a name is its slot number, so the order matters as much as the spelling: "Canny"
// stands at index 10 and must be what EntryName(10) returns.
const char* const kTableOrder[] = {
    "GaussianSmooth3x3",
    "GaussianSmooth5x5",
    "PrewittX",
    "PrewittY",
    "CalculateGradientImageSobel",
    "SobelX",
    "SobelY",
    "CalculateGradientImagePrewitt",
    "Laplace1",
    "Laplace2",
    "Canny",
    "CannyList",
    "Erode3x3",
    "Dilate3x3",
    "ThresholdBinarize",
    "ThresholdBinarizeInverse",
    "ThresholdFilter",
    "ThresholdFilterInverse",
    "CalculateHSVImage",
    "ApplyAffinePointOperation",
    "Amplify",
    "Invert",
    "FilterHSV2",
    "Or",
    "Xor",
    "And",
    "Add",
    "AddWithSaturation",
    "Subtract",
    "SubtractWithSaturation",
    "AbsoluteDifference",
    "Average",
    "Max",
    "Min",
    "MaxValue",
    "MaxValue_Short",
    "MaxValue_Int",
    "MinValue",
    "MinValue_Short",
    "MinValue_Int",
    "MinMaxValue",
    "MinMaxValue_Short",
    "MinMaxValue_Int",
    "PixelSum",
    "ConvertImage",
    "CalculateHarrisInterestPoints",
    "NearestNeighbor_TrainGPU",
    "NearestNeighbor_ClassifyGPU",
    "NearestNeighbor_ClassifyBundleGPU",
    "NearestNeighbor_CleanupGPU",
};

// The names the test double exports.
const std::set<std::string> kDoubleExports = {
    "GaussianSmooth3x3",
    "Canny",
    "PixelSum",
    "ConvertImage",
    "NearestNeighbor_ClassifyGPU",
    "NearestNeighbor_CleanupGPU",
};

// Collects the names of the non-null slots. Comparing the resulting set with kDoubleExports
// catches a missing binding and an unexpected one in a single check; slot order is lost here and
// is covered by the table test.
std::set<std::string> BoundNames() {
    std::set<std::string> bound;
    for (int i = 0; i < Accelerator::kEntryCount; ++i) {
        if (Accelerator::IsEntryBound(i)) bound.insert(Accelerator::EntryName(i));
    }
    return bound;
}

// The emulator that runs the build's programs in a cross build (empty list otherwise).
const char* const kProgramRunner[] = {HARRISSIFT_PROGRAM_RUNNER nullptr};

// Standard output of the probe program, which prints "main" first thing in main().
std::string RunProbe() {
    std::string command;
    // The runner macro has to expand to nothing or to string literals that each end in a comma.
    // When it is empty the array holds just the nullptr, and the loop adds no word.
    for (const char* const* word = kProgramRunner; *word != nullptr; ++word) {
        command += std::string(*word) + " ";
    }
    command += ACCELERATOR_PROBE;
    FILE* pipe = popen(command.c_str(), "r");
    // popen starts a shell, so a null pipe means that the pipe or the process could not be
    // created. A probe path that does not exist shows up later, as a non-zero status from pclose.
    if (pipe == nullptr) return "<probe did not start>";
    std::string output;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
    // A non-zero exit or a crash adds this marker, so the exact comparisons in the tests fail even
    // if the expected text was printed first.
    if (pclose(pipe) != 0) output += "<probe failed>";
    return output;
}

// Calls an entry that is bound but never called by the system; the double defines it as int().
int CallUncalled(UncalledEntry entry) { return reinterpret_cast<int (*)()>(entry)(); }

// Gives a test a non-null pointer of the right type to plant in a slot; it is never called.
int LocalConvert(const CPixelImage*, CPixelImage*, bool) { return 1; }

TEST(AcceleratorTable, HasFiftyEntriesInTableOrder) {
    ASSERT_EQ(Accelerator::kEntryCount, 50);
    // Must hold before the loop, which indexes kTableOrder up to kEntryCount - 1.
    ASSERT_EQ(sizeof(kTableOrder) / sizeof(kTableOrder[0]), 50u);
    for (int i = 0; i < Accelerator::kEntryCount; ++i) {
        EXPECT_STREQ(Accelerator::EntryName(i), kTableOrder[i]) << "slot " << i;
    }
    // Valid slots run from 0 to 49; these are the nearest indices outside on either side.
    EXPECT_EQ(Accelerator::EntryName(-1), nullptr);
    EXPECT_EQ(Accelerator::EntryName(50), nullptr);
    EXPECT_FALSE(Accelerator::IsEntryBound(-1));
    EXPECT_FALSE(Accelerator::IsEntryBound(50));
}

TEST(AcceleratorNoLibrary, EverySlotIsNull) {
    EXPECT_FALSE(acceleratorLibrary.IsLoaded());
    EXPECT_TRUE(BoundNames().empty());
    EXPECT_EQ(Accelerator::ConvertImage, nullptr);
    EXPECT_EQ(Accelerator::NearestNeighbor_CleanupGPU, nullptr);
}

TEST(AcceleratorNoLibrary, NothingIsPrintedBeforeMain) {
    EXPECT_EQ(RunProbe(), "main\nbound: 0\n");
}

TEST(AcceleratorNoLibrary, LoadWithoutLibraryStaysSilent) {
    testing::internal::CaptureStdout();
    acceleratorLibrary.Load();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(acceleratorLibrary.IsLoaded());
    EXPECT_TRUE(BoundNames().empty());
}

TEST(AcceleratorNoLibraryUnload, UnloadClearsSlotsEvenWithoutLibrary) {
    // Without a library every slot is null already, so one is filled by hand; otherwise the check
    // after Unload would pass even if Unload cleared nothing.
    Accelerator::ConvertImage = &LocalConvert;
    acceleratorLibrary.Unload();
    EXPECT_FALSE(acceleratorLibrary.IsLoaded());
    EXPECT_TRUE(BoundNames().empty());
}

TEST(AcceleratorPartialLibrary, ExportedEntriesAreBoundAndTheOthersNull) {
    EXPECT_TRUE(acceleratorLibrary.IsLoaded());
    EXPECT_EQ(BoundNames(), kDoubleExports);
}

TEST(AcceleratorPartialLibrary, EachSlotHoldsTheEntryOfItsName) {
    // ASSERT rather than EXPECT, because the calls below go through these pointers and a null one
    // would crash the test program.
    ASSERT_NE(Accelerator::GaussianSmooth3x3, nullptr);
    ASSERT_NE(Accelerator::Canny, nullptr);
    ASSERT_NE(Accelerator::PixelSum, nullptr);
    ASSERT_NE(Accelerator::ConvertImage, nullptr);
    ASSERT_NE(Accelerator::NearestNeighbor_ClassifyGPU, nullptr);
    ASSERT_NE(Accelerator::NearestNeighbor_CleanupGPU, nullptr);
    // The number is 1000 plus the one-based table position: index 0 gives 1001, index 10 gives
    // 1011 and index 43 gives 1044. A binding shifted by one slot would therefore show.
    EXPECT_EQ(CallUncalled(Accelerator::GaussianSmooth3x3), 1001);
    EXPECT_EQ(CallUncalled(Accelerator::Canny), 1011);
    EXPECT_EQ(CallUncalled(Accelerator::PixelSum), 1044);
    EXPECT_EQ(Accelerator::ConvertImage(nullptr, nullptr, false), 0);
    const float query[2] = {1.0f, 2.0f};
    // Both start at values the double never writes, so 7 and 0.25 prove that the call filled them
    // in. 0.25 is exact in binary, which allows plain equality.
    int index = -1;
    float distance = -1.0f;
    EXPECT_EQ(Accelerator::NearestNeighbor_ClassifyGPU(query, 2, &index, &distance), 0);
    EXPECT_EQ(index, 7);
    EXPECT_EQ(distance, 0.25f);
    EXPECT_EQ(Accelerator::NearestNeighbor_CleanupGPU(), 1050);
}

TEST(AcceleratorPartialLibrary, LoadMessageComesBeforeAnythingOfMain) {
    EXPECT_EQ(RunProbe(), std::string(kLoadMessage) + "main\nbound: 6\n");
}

TEST(AcceleratorPartialLibrary, SecondLoadDoesNothing) {
    // Kept to show that the repeated Load leaves the pointer itself unchanged, not merely
    // non-null.
    ConvertImageEntry before = Accelerator::ConvertImage;
    testing::internal::CaptureStdout();
    acceleratorLibrary.Load();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(acceleratorLibrary.IsLoaded());
    EXPECT_EQ(Accelerator::ConvertImage, before);
    EXPECT_EQ(BoundNames(), kDoubleExports);
}

TEST(AcceleratorPartialLibraryUnload, UnloadClearsEverySlotAndLoadBindsAgain) {
    acceleratorLibrary.Unload();
    EXPECT_FALSE(acceleratorLibrary.IsLoaded());
    EXPECT_TRUE(BoundNames().empty());
    EXPECT_EQ(Accelerator::NearestNeighbor_ClassifyGPU, nullptr);

    // Capture starts after the Unload, so the text compared is that of the new Load alone; the
    // message is expected again because this Load really binds.
    testing::internal::CaptureStdout();
    acceleratorLibrary.Load();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kLoadMessage);
    EXPECT_TRUE(acceleratorLibrary.IsLoaded());
    EXPECT_EQ(BoundNames(), kDoubleExports);
    // Calling through the slot shows that it points at a live function after the reload, which a
    // non-null check could not.
    EXPECT_EQ(Accelerator::NearestNeighbor_CleanupGPU(), 1050);

    acceleratorLibrary.Unload();
    EXPECT_TRUE(BoundNames().empty());
}

}  // namespace
