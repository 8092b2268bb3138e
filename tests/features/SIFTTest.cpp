/*
 * Checks the orientation histogram, the descriptor calculation and the normalisation of SIFT,
 * largely bit for bit against plain code kept here. CHistogramWindow builds gradient windows with
 * a chosen histogram, so the expected angles can be worked out by hand. ReferenceDescriptors takes
 * its angles from the SIFT code itself and so relies on the histogram tests for them. Descriptor
 * tests hang on the SIFTTest fixture, which fills the lookup tables first. The normalisation test
 * goes through the vector paths the processor can run and lifts the path limit at the end.
 */
#include "features/DynamicArray.h"
#include "features/SIFT.h"
#include "features/SIFTFeatureEntry.h"
#include "image/PixelImage.h"
#include "numerics/Execution.h"
#include "numerics/FloatMatrix.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Test names from the table rows.
struct RowName {
    // The row type needs a name member; GoogleTest wants the names unique and made of letters and
    // digits.
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

// Comparing bits is stricter than comparing floats: 0 and -0 differ, and a NaN equals one with the
// same bits. memcpy is used because reading a float through an integer pointer breaks the aliasing
// rules.
uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Fills one byte per pixel, so it suits Gray8 pictures. The same seed gives the same picture
// within one build, but another standard library may distribute the values differently.
void FillRandomly(CPixelImage* image, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(0, 255);
    for (int i = 0; i < image->width * image->height; i++) {
        image->pixels[i] = static_cast<unsigned char>(value(rng));
    }
}

// The cast is not checked, so the array must hold feature entries. The pointer is borrowed and
// must not be used after the entry is deleted.
const CSIFTFeatureEntry* Entry(const CDynamicArray& features, int index) {
    return static_cast<const CSIFTFeatureEntry*>(features.GetElement(index));
}

class SIFTTest : public testing::Test {
protected:
    // GoogleTest runs this once before the first test of a suite, and SIFTMarginTest inherits it.
    // A new test that calculates descriptors belongs on this fixture, so that the tables are
    // filled.
    static void SetUpTestSuite() { SIFT::InitSIFTTables(); }
};

// ---- Orientation histogram --------------------------------------------------------------

// Direction (radians) at the middle of histogram bin i (bin 0 starts at -pi).
float BinCentre(int bin) {
    // Bins are 10 degrees wide: bin 0 gives -175 degrees, bin 18 gives 5. Reported angles are
    // counted from -180 instead, so bin 7 is expected as 7 * 10 + 5 = 75 although its direction is
    // -105.
    return static_cast<float>((bin * 10.0 - 180.0 + 5.0) * 3.14159265358979323846 / 180.0);
}

// A 16 x 16 window whose histogram has the given bin values: each bin's weight is put on one
// sample at that bin's centre direction, the other samples have magnitude 0.
struct CHistogramWindow {
    // Sample number i carries bin i, so up to 256 values fit; the tests pass 36. The remaining
    // samples have direction 0, which belongs to bin 18, but add nothing because their magnitude
    // is 0.
    explicit CHistogramWindow(const std::vector<float>& bins)
        : orientations(16, 16), magnitudes(16, 16) {
        for (int i = 0; i < 256; i++) {
            orientations.data[i] = 0.0f;
            magnitudes.data[i] = 0.0f;
        }
        for (size_t bin = 0; bin < bins.size(); bin++) {
            orientations.data[bin] = BinCentre(static_cast<int>(bin));
            magnitudes.data[bin] = bins[bin];
        }
    }
    // Takes a new array for each call, because the calculation appends to what is there. The
    // values are copied out before that array ends.
    std::vector<float> Angles(bool multipleOrientations) {
        CValueArray<float> angles(20);
        SIFT::CalculateSIFTOrientations(&orientations, &magnitudes, &angles, multipleOrientations);
        return std::vector<float>(angles.data, angles.data + angles.GetSize());
    }
    // Direction in radians and gradient length per sample, row by row. Tests overwrite single
    // samples here after construction to reach cases that bin centres cannot express.
    CFloatMatrix orientations;
    CFloatMatrix magnitudes;
};

// The first number of a pair is a bin from 0 to 35 and is not checked; bins that are not named
// stay 0.
std::vector<float> Bins(std::initializer_list<std::pair<int, float>> values) {
    std::vector<float> bins(36, 0.0f);
    for (const auto& v : values) bins[v.first] = v.second;
    return bins;
}

// Angles are in degrees from 0 to 360. multipleAngles holds the accepted peaks in bin order,
// singleAngles at most one, the highest.
struct OrientationCase {
    const char* name;
    std::vector<float> bins;
    std::vector<float> multipleAngles;
    std::vector<float> singleAngles;
};

class SIFTOrientationTest : public testing::TestWithParam<OrientationCase> {};

// A peak must be higher than both neighbours, counted round the circle. It is shifted by 0.5 *
// (left - right) / (left - 2 * peak + right) bins, and the angle is (bin + shift) * 10 + 5. The
// comparison is exact, so new rows should compute in double and round to float once, as the
// present ones do.
TEST_P(SIFTOrientationTest, Peaks) {
    const OrientationCase& row = GetParam();
    CHistogramWindow window(row.bins);
    const std::vector<float> multiple = window.Angles(true);
    const std::vector<float> single = window.Angles(false);
    ASSERT_EQ(multiple.size(), row.multipleAngles.size());
    for (size_t i = 0; i < multiple.size(); i++) EXPECT_EQ(multiple[i], row.multipleAngles[i]);
    ASSERT_EQ(single.size(), row.singleAngles.size());
    for (size_t i = 0; i < single.size(); i++) EXPECT_EQ(single[i], row.singleAngles[i]);
}

INSTANTIATE_TEST_SUITE_P(
    Histograms, SIFTOrientationTest,
    testing::Values(
        OrientationCase{"Empty", Bins({}), {}, {}},
        OrientationCase{"OneBin", Bins({{7, 3.0f}}), {75.0f}, {75.0f}},
        // Vertex of the parabola through 4, 10, 6: 0.5 * 2 / 10 = 0.1 bins to the right.
        OrientationCase{"Refined", Bins({{6, 4.0f}, {7, 10.0f}, {8, 6.0f}}), {76.0f}, {76.0f}},
        OrientationCase{"EqualNeighboursHaveNoPeak", Bins({{5, 9.0f}, {6, 9.0f}}), {}, {}},
        // Equal highest bins apart: the earliest is the maximum; both count as peaks.
        OrientationCase{"TieApart", Bins({{4, 8.0f}, {20, 8.0f}}), {45.0f, 205.0f}, {45.0f}},
        // Peaks reaching 0.8 of the maximum, in bin order; 7 < 8 is left out.
        OrientationCase{
            "Secondary", Bins({{3, 7.0f}, {10, 10.0f}, {30, 8.0f}}), {105.0f, 305.0f}, {105.0f}},
        // Bin 35 is bin 0's left neighbour: the higher of the two is the only peak, refined
        // towards the other across the wrap.
        OrientationCase{"CircularLeft",
                        Bins({{0, 5.0f}, {35, 6.0f}}),
                        {static_cast<float>((35 + 0.5 * 5.0 / 7.0) * 10.0 + 5.0)},
                        {static_cast<float>((35 + 0.5 * 5.0 / 7.0) * 10.0 + 5.0)}},
        OrientationCase{"CircularRight",
                        Bins({{0, 6.0f}, {35, 5.0f}}),
                        {static_cast<float>((0.5 * -5.0 / 7.0) * 10.0 + 5.0)},
                        {static_cast<float>((0.5 * -5.0 / 7.0) * 10.0 + 5.0)}},
        // Refined left of bin 0 the angle stays positive: 0.5 * (1 - 5) / (20 - 6) bins.
        OrientationCase{"RefinedAtZero",
                        Bins({{0, 10.0f}, {1, 1.0f}, {35, 5.0f}}),
                        {static_cast<float>((0.5 * -4.0 / 14.0) * 10.0 + 5.0)},
                        {static_cast<float>((0.5 * -4.0 / 14.0) * 10.0 + 5.0)}}),
    RowName());

TEST(SIFTOrientationTest, AtMostEighteenPeaks) {
    std::vector<float> bins(36, 0.0f);
    // Two neighbouring bins cannot both be higher than each other, so 36 bins hold at most 18
    // peaks. With zeros on both sides there is no shift, and peak i in bin 2 * i gives 20 * i + 5.
    for (int i = 0; i < 36; i += 2) bins[i] = 1.0f;
    CHistogramWindow window(bins);
    const std::vector<float> angles = window.Angles(true);
    ASSERT_EQ(angles.size(), 18u);
    for (int i = 0; i < 18; i++) EXPECT_EQ(angles[i], 20.0f * i + 5.0f);
}

TEST(SIFTOrientationTest, DirectionPlusPiFoldsIntoFirstBin) {
    CHistogramWindow window(Bins({}));
    // atan2(0, -1) rounded to float lands in bin 36, -pi in bin 0: both count for bin 0.
    window.orientations.data[0] = static_cast<float>(std::atan2(0.0, -1.0));
    window.magnitudes.data[0] = 2.0f;
    window.orientations.data[1] = -static_cast<float>(std::atan2(0.0, -1.0));
    window.magnitudes.data[1] = 1.0f;
    window.orientations.data[2] = BinCentre(1);
    window.magnitudes.data[2] = 2.5f;
    // Bin 0 holds 3 > 2.5: the peak is bin 0, refined towards bin 1.
    const std::vector<float> angles = window.Angles(false);
    ASSERT_EQ(angles.size(), 1u);
    // Left 0, peak 3, right 2.5: 0.5 * -2.5 / -3.5 = 0.357 bins, about 8.57 degrees. Without the
    // folding bin 0 would hold 1, and bin 1 would win with 2.5.
    EXPECT_EQ(angles[0], static_cast<float>((0.5 * 2.5 / (6.0 - 2.5)) * 10.0 + 5.0));
}

TEST(SIFTOrientationTest, DirectionsOutsideTheCircleAreIgnored) {
    CHistogramWindow window(Bins({{12, 1.0f}}));
    // 100 and -4 lie outside -pi to pi, and NaN lies in no range. Each carries magnitude 50, so
    // counting one of them would swamp the weight of 1 in bin 12, whose angle is 12 * 10 + 5 =
    // 125.
    window.orientations.data[100] = 100.0f;
    window.magnitudes.data[100] = 50.0f;
    window.orientations.data[101] = -4.0f;
    window.magnitudes.data[101] = 50.0f;
    window.orientations.data[102] = std::nanf("");
    window.magnitudes.data[102] = 50.0f;
    const std::vector<float> angles = window.Angles(true);
    ASSERT_EQ(angles.size(), 1u);
    EXPECT_EQ(angles[0], 125.0f);
}

TEST(SIFTOrientationTest, AppendsToExistingAngles) {
    CHistogramWindow window(Bins({{2, 1.0f}}));
    CValueArray<float> angles(20);
    // The value already there must stay in front. A caller that wants the angles of one window has
    // to pass an empty array.
    angles.AddElement(-1.0f);
    SIFT::CalculateSIFTOrientations(&window.orientations, &window.magnitudes, &angles, true);
    ASSERT_EQ(angles.GetSize(), 2);
    EXPECT_EQ(angles[0], -1.0f);
    EXPECT_EQ(angles[1], 25.0f);
}

// ---- Descriptors ------------------------------------------------------------------------

// The descriptor calculation transcribed from its definition without the lookup tables:
// Gaussian weight and block computed from the rotated position on the spot.
struct ReferenceFeature {
    float angle;
    std::vector<float> descriptor;
};

// Gives one descriptor per orientation, in the order of the angles, or none when the window does
// not fit or has no peak. The casts to float and the order of the additions belong to the
// definition: dropping or moving one changes the last bits, and the bitwise comparison fails.
std::vector<ReferenceFeature> ReferenceDescriptors(const CPixelImage& image, float x, float y,
                                                   bool multipleOrientations) {
    const int ix = static_cast<int>(x + 0.5), iy = static_cast<int>(y + 0.5);
    const int w = image.width;
    // The window covers ix - 8 to ix + 7, and the differences need one pixel more on both sides.
    // With width 48 that allows ix from 9 to 39.
    if (ix - 9 < 0 || iy - 9 < 0 || ix + 8 >= w || iy + 8 >= image.height) return {};
    CFloatMatrix orientation(16, 16), magnitude(16, 16);
    for (int j = 0; j < 16; j++) {
        for (int k = 0; k < 16; k++) {
            const int px = ix - 8 + k, py = iy - 8 + j;
            const int dx = image.pixels[py * w + px + 1] - image.pixels[py * w + px - 1];
            const int dy = image.pixels[(py + 1) * w + px] - image.pixels[(py - 1) * w + px];
            // Rows grow downwards, so a positive dy means brighter below. The result lies within
            // -pi to pi, the range the histogram expects.
            orientation.data[j * 16 + k] = static_cast<float>(std::atan2(dy, dx));
            magnitude.data[j * 16 + k] = static_cast<float>(std::sqrt(dx * dx + dy * dy));
        }
    }
    CValueArray<float> angles(20);
    SIFT::CalculateSIFTOrientations(&orientation, &magnitude, &angles, multipleOrientations);

    // These digits are the float nearest to pi written as a double, and the degree factor below is
    // rounded to float in the same way. More exact constants would change result bits.
    const double pi = 3.1415927410125732;
    std::vector<ReferenceFeature> result;
    for (int a = 0; a < angles.GetSize(); a++) {
        std::vector<float> d(128, 0.0f);
        const float theta = static_cast<float>(-angles[a] * 0.01745329238474369);
        const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
        const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
        for (int j = 0; j < 16; j++) {
            for (int k = 0; k < 16; k++) {
                // Turns the sample about the window centre 7.5 by minus the orientation. The 8 is
                // 7.5 plus 0.5 for rounding: without rotation, k = 3 gives 3.5 and so cell 3. The
                // cast cuts towards zero, so -0.4 still lands in cell 0, while -1 and less is
                // skipped below.
                const int u = static_cast<int>(8 + c * (k - 7.5) - s * (j - 7.5));
                const int v = static_cast<int>(8 + s * (k - 7.5) + c * (j - 7.5));
                if (u < 0 || u > 15 || v < 0 || v > 15) continue;
                // The weight depends on the whole cell (u, v), not on the exact rotated position,
                // so a table of 16 x 16 values can hold it. It falls from about 0.996 in the four
                // middle cells to 0.415 in the corners.
                const float weight = static_cast<float>(
                    std::exp(-((v - 7.5) * (v - 7.5) + (u - 7.5) * (u - 7.5)) / 128.0));
                // Direction in units of pi, shifted to 0..2, then turned by theta and wrapped.
                // Direction 0 with orientation 185 degrees gives 1 - 1.028 = -0.028, wrapped
                // 1.972; times 4 that is 7.89, so bin 7. The min catches a value of exactly 2,
                // which would give bin 8 and spill into the next block.
                float rel = static_cast<float>(orientation.data[j * 16 + k] / pi + 1);
                rel = static_cast<float>(rel + theta / pi);
                if (rel < 0) rel = static_cast<float>(rel + 2.0);
                const int bin = std::min(static_cast<int>(rel * 4), 7);
                // 16 blocks of 4 x 4 cells with 8 direction bins each make the 128 values. Cell u
                // = 13, v = 6 lies in block 1 * 4 + 3 = 7, whose values are 56 to 63.
                const int block = (v / 4) * 4 + u / 4;
                d[block * 8 + bin] += weight * magnitude.data[j * 16 + k];
            }
        }
        float sum = 0.0f;
        for (float value : d) sum += value * value;
        float inverse = static_cast<float>(1.0 / static_cast<float>(std::sqrt(sum)));
        bool clamped = false;
        // Summed from the limited values, so that the second factor brings the shortened
        // descriptor back to length 1. Values may rise above 0.2 again in that step and are not
        // limited once more.
        float sum2 = 0.0f;
        for (float& value : d) {
            value *= inverse;
            if (value > 0.2f) {
                value = 0.2f;
                clamped = true;
            }
            sum2 += value * value;
        }
        if (clamped) {
            inverse = static_cast<float>(1.0 / static_cast<float>(std::sqrt(sum2)));
            for (float& value : d) value *= inverse;
        }
        result.push_back(ReferenceFeature{angles[a], d});
    }
    return result;
}

TEST_F(SIFTTest, MatchesDefinitionOnRandomImage) {
    CPixelImage image(48, 40, ImageType::Gray8);
    FillRandomly(&image, 42);
    int compared = 0;
    for (const bool multiple : {true, false}) {
        // 8 rows and 16 columns of positions, all inside the margin, give 256 calls over both
        // modes. An empty expected list passes too, hence the count of compared descriptors at the
        // end.
        for (int y = 9; y <= 40 - 9; y += 3) {
            for (int x = 9; x <= 48 - 9; x += 2) {
                const std::vector<ReferenceFeature> expected =
                    ReferenceDescriptors(image, x, y, multiple);
                CDynamicArray features(10);
                // The sixth argument ends up as deleteWithArray of the new entries; with true the
                // array frees them. The seventh asks for several orientations per point.
                SIFT::CalculateSIFTDescriptors(&image, &features, x, y, 1.0f, true, multiple);
                ASSERT_EQ(features.GetSize(), static_cast<int>(expected.size()));
                for (int f = 0; f < features.GetSize(); f++) {
                    const CSIFTFeatureEntry* entry = Entry(features, f);
                    ASSERT_EQ(Bits(entry->angle), Bits(expected[f].angle));
                    for (int i = 0; i < 128; i++) {
                        ASSERT_EQ(Bits(entry->descriptor[i]), Bits(expected[f].descriptor[i]))
                            << "point " << x << ", " << y << " value " << i;
                    }
                    compared++;
                }
            }
        }
    }
    EXPECT_GT(compared, 200);
}

TEST_F(SIFTTest, DescriptorsAreNonNegativeUnitVectors) {
    CPixelImage image(64, 64, ImageType::Gray8);
    FillRandomly(&image, 42);
    CDynamicArray features(1000);
    for (int y = 9; y <= 55; y += 4) {
        for (int x = 9; x <= 55; x += 4) {
            SIFT::CalculateSIFTDescriptors(&image, &features, x, y, 1.0f, true, true);
        }
    }
    ASSERT_GT(features.GetSize(), 100);
    for (int f = 0; f < features.GetSize(); f++) {
        const CSIFTFeatureEntry* entry = Entry(features, f);
        float sum = 0.0f;
        for (int i = 0; i < 128; i++) {
            ASSERT_GE(entry->descriptor[i], 0.0f);
            sum += entry->descriptor[i] * entry->descriptor[i];
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
        // Refinement moves a peak by less than half a bin, so an angle stays within its own 10
        // degrees and the whole range is 0 to 360.
        EXPECT_GE(entry->angle, 0.0f);
        EXPECT_LE(entry->angle, 360.0f);
        EXPECT_NEAR(entry->Distance(entry), 0.0f, 1e-5f);
    }
}

TEST_F(SIFTTest, SeveralOrientationsInIncreasingOrder) {
    CPixelImage image(64, 64, ImageType::Gray8);
    FillRandomly(&image, 7);
    int pointsWithSeveral = 0;
    for (int y = 9; y <= 55; y += 2) {
        for (int x = 9; x <= 55; x += 2) {
            // A new array for each point, so that neighbours in the list belong to the same point
            // and their angles can be compared.
            CDynamicArray features(20);
            SIFT::CalculateSIFTDescriptors(&image, &features, x, y, 1.0f, false, true);
            if (features.GetSize() > 1) pointsWithSeveral++;
            for (int f = 0; f < features.GetSize(); f++) {
                EXPECT_FALSE(Entry(features, f)->deleteWithArray);
                if (f > 0) {
                    EXPECT_LT(Entry(features, f - 1)->angle, Entry(features, f)->angle);
                }
            }
            // The entries were added as borrowed: the array leaves them to the caller.
            std::vector<CDynamicArrayElement*> borrowed;
            // The pointers are collected first, because Clear takes them out of the array. The
            // deletes come after Clear, so the array does not hold pointers to deleted entries.
            borrowed.reserve(features.GetSize());
            for (int f = 0; f < features.GetSize(); f++) borrowed.push_back(features.GetElement(f));
            features.Clear();
            for (CDynamicArrayElement* entry : borrowed) delete entry;
        }
    }
    // The order check above does nothing for points with one orientation, so enough points with
    // several are required.
    EXPECT_GT(pointsWithSeveral, 10);
}

struct MarginCase {
    const char* name;
    float x;
    float y;
    bool accepted;
};

// Combines the tables of SIFTTest with a parameter. WithParamInterface is needed here, because
// TestWithParam would bring in a second testing::Test base.
class SIFTMarginTest : public SIFTTest, public testing::WithParamInterface<MarginCase> {};

// On a 40 x 30 image: ix = (int)(x + 0.5) must lie within 9 .. 40 - 9, iy within 9 .. 30 - 9.
TEST_P(SIFTMarginTest, PointNeedsRoomForTheWindow) {
    const MarginCase& row = GetParam();
    CPixelImage image(40, 30, ImageType::Gray8);
    FillRandomly(&image, 42);
    CDynamicArray features(20);
    SIFT::CalculateSIFTDescriptors(&image, &features, row.x, row.y, 1.0f, true, true);
    // The random picture supplies a peak at the accepted positions, so an empty list there would
    // mean that the point was refused.
    if (row.accepted) {
        EXPECT_GE(features.GetSize(), 1);
    } else {
        EXPECT_EQ(features.GetSize(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, SIFTMarginTest,
                         testing::Values(MarginCase{"LeftTooClose", 8.4f, 15.0f, false},
                                         MarginCase{"LeftJustInside", 8.5f, 15.0f, true},
                                         MarginCase{"TopTooClose", 20.0f, 8.4f, false},
                                         MarginCase{"TopJustInside", 20.0f, 8.5f, true},
                                         MarginCase{"RightLargestAccepted", 31.0f, 15.0f, true},
                                         MarginCase{"RightRoundsOut", 31.5f, 15.0f, false},
                                         MarginCase{"BottomLargestAccepted", 20.0f, 21.0f, true},
                                         MarginCase{"BottomRoundsOut", 20.0f, 21.5f, false},
                                         MarginCase{"Negative", -3.0f, 15.0f, false},
                                         MarginCase{"Huge", 1e30f, 15.0f, false},
                                         MarginCase{"NotANumber", std::nanf(""), 15.0f, false}),
                         RowName());

TEST_F(SIFTTest, ImageTooSmallForAnyWindow) {
    CPixelImage image(17, 17, ImageType::Gray8);
    FillRandomly(&image, 42);
    CDynamicArray features(20);
    // A place needs ix of at least 9 and ix + 8 of at most 16, which no column of 17 meets. 18
    // pixels is the smallest side with one, at 9.
    for (int y = 0; y < 17; y++) {
        for (int x = 0; x < 17; x++) {
            SIFT::CalculateSIFTDescriptors(&image, &features, x, y, 1.0f, true, true);
        }
    }
    EXPECT_EQ(features.GetSize(), 0);
}

TEST_F(SIFTTest, ConstantWindowAddsNothing) {
    CPixelImage image(40, 40, ImageType::Gray8);
    // Equal pixels give magnitude 0 for all samples, so the histogram has no bin above its
    // neighbours, and without a peak there is no descriptor in either mode.
    std::memset(image.pixels, 90, 40 * 40);
    CDynamicArray features(20);
    SIFT::CalculateSIFTDescriptors(&image, &features, 20.0f, 20.0f, 1.0f, true, true);
    SIFT::CalculateSIFTDescriptors(&image, &features, 20.0f, 20.0f, 1.0f, true, false);
    EXPECT_EQ(features.GetSize(), 0);
}

// Two bright pixels just outside the window's top-left corner give the corner sample (0, 0)
// the gradient (-255, -255), direction -135 degrees (bin 4): the only orientation is 45
// degrees. Rotated by it, that corner sample falls outside the window, so the descriptor
// would have no length; such a descriptor is dropped instead of becoming NaNs. Moved a few
// samples inwards along the diagonal, the gradients stay inside and give a unit descriptor.
TEST_F(SIFTTest, DescriptorWhoseGradientsAllRotateOutIsDropped) {
    for (const int inset : {0, 3}) {
        CPixelImage image(40, 40, ImageType::Gray8);
        std::memset(image.pixels, 0, 40 * 40);
        const int ix = 20;
        const int iy = 20;
        // (px, py) is the sample whose left and upper neighbours are made bright. With inset 0 it
        // is (12, 12), and the bright pixels lie outside the window of 12 to 27, so no other
        // sample sees them. With inset 3 they lie inside at (14, 15) and (15, 14) and change
        // further samples.
        const int px = ix - 8 + inset;
        const int py = iy - 8 + inset;
        image.pixels[py * 40 + px - 1] = 255;
        image.pixels[(py - 1) * 40 + px] = 255;
        CDynamicArray features(20);
        SIFT::CalculateSIFTDescriptors(&image, &features, ix, iy, 1.0f, true, true);
        if (inset == 0) {
            EXPECT_EQ(features.GetSize(), 0);
            continue;
        }
        ASSERT_GE(features.GetSize(), 1);
        float sum = 0.0f;
        for (int i = 0; i < 128; i++) {
            ASSERT_FALSE(std::isnan(Entry(features, 0)->descriptor[i]));
            sum += Entry(features, 0)->descriptor[i] * Entry(features, 0)->descriptor[i];
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
    }
}

// ---- Normalisation of many descriptors at once -------------------------------------------------

// The normalisation of one descriptor from its definition: the squares summed in index order in
// single precision, norm and inverse rounded to float, values above 0.2 clamped while scaling,
// and once more scaled when anything was clamped. False (values untouched) without a length.
bool ReferenceNormalise(float* d) {
    // Each addition rounds, so another order of summing can change the last bit. Vector code has
    // to keep this order within a descriptor to match.
    float sum = 0.0f;
    for (int i = 0; i < 128; i++) sum += d[i] * d[i];
    const float norm = static_cast<float>(std::sqrt(static_cast<double>(sum)));
    // The norm is also 0 for tiny values whose squares underflow, such as multiples of denorm_min.
    // In the other direction, squares that overflow make the norm infinite and the inverse 0, so
    // the values become 0 and the descriptor still counts as kept.
    if (norm == 0.0f) return false;
    const float inverse = static_cast<float>(1.0 / static_cast<double>(norm));
    bool clamped = false;
    float sum2 = 0.0f;
    for (int i = 0; i < 128; i++) {
        d[i] *= inverse;
        if (d[i] > 0.2f) {
            d[i] = 0.2f;
            clamped = true;
        }
        sum2 += d[i] * d[i];
    }
    // In OneStrongValueEach the 50 among values of 0.5 scales to 0.994 and is limited to 0.2; this
    // second scaling lifts it to about 0.87. In AllEqual the values reach 0.088, and the step is
    // left out.
    if (clamped) {
        const float norm2 = static_cast<float>(std::sqrt(static_cast<double>(sum2)));
        const float inverse2 = static_cast<float>(1.0 / static_cast<double>(norm2));
        for (int i = 0; i < 128; i++) d[i] *= inverse2;
    }
    return true;
}

struct NormaliseCase {
    const char* name;
    int count;
    // Called descriptor by descriptor and value by value, so the random cases depend on that order
    // as well as on the seed.
    std::function<float(std::mt19937&, int descriptor, int value)> value;
};

// The counts lie at and around 8 and 16, so groups come out both full and partly filled.
// ZeroAmongOthers makes descriptors 0, 5, 10 and 15 zero, and SubnormalAndTiny alternates refused
// with kept ones, to show whether a descriptor without length disturbs its neighbours. In
// SquaresOverflow 1e20 squared exceeds the float range.
const NormaliseCase kNormaliseCases[] = {
    {"OneRandom", 1,
     [](std::mt19937& rng, int, int) { return std::uniform_real_distribution<float>(0, 5)(rng); }},
    {"SevenRandom", 7,
     [](std::mt19937& rng, int, int) { return std::uniform_real_distribution<float>(0, 5)(rng); }},
    {"SeventeenSparse", 17,
     [](std::mt19937& rng, int, int) {
         return rng() % 5 == 0 ? std::uniform_real_distribution<float>(0, 300)(rng) : 0.0f;
     }},
    {"OneStrongValueEach", 9, [](std::mt19937&, int d, int v) { return v == d ? 50.0f : 0.5f; }},
    {"AllEqual", 8, [](std::mt19937&, int, int) { return 3.0f; }},
    {"ZeroAmongOthers", 16,
     [](std::mt19937& rng, int d, int) {
         return d % 5 == 0 ? 0.0f : std::uniform_real_distribution<float>(0, 1)(rng);
     }},
    {"SubnormalAndTiny", 10,
     [](std::mt19937&, int d, int v) {
         return d % 2 == 0 ? std::numeric_limits<float>::denorm_min() * static_cast<float>(v + 1)
                           : 1e-20f * static_cast<float>(v + 1);
     }},
    {"SquaresOverflow", 3,
     [](std::mt19937&, int d, int v) { return v < 3 * d + 1 ? 1e20f : 1.0f; }},
};

class NormaliseDescriptorsTest : public testing::TestWithParam<NormaliseCase> {};

// Every vector path the processor runs gives the bits of the definition, descriptor by
// descriptor, also for groups filled up with spare descriptors.
TEST_P(NormaliseDescriptorsTest, EveryPathGivesTheDefinitionsBits) {
    const NormaliseCase& row = GetParam();
    std::mt19937 rng(7);
    std::vector<float> raw(static_cast<size_t>(row.count) * 128);
    for (int d = 0; d < row.count; d++) {
        for (int v = 0; v < 128; v++) raw[static_cast<size_t>(d) * 128 + v] = row.value(rng, d, v);
    }
    std::vector<float> expected = raw;
    std::vector<bool> expectedKept;
    for (int d = 0; d < row.count; d++) {
        expectedKept.push_back(ReferenceNormalise(expected.data() + static_cast<size_t>(d) * 128));
    }
    for (int path = 0; path < Execution::SimdPathCount(); path++) {
        // Instructions the processor lacks would stop the program, so such a path is skipped
        // instead of failing.
        if (!Execution::ProcessorRunsSimdPath(path)) continue;
        Execution::SetMaxSimdPath(path);
        // Normalisation works in place, so each path starts from a new copy of the raw values.
        std::vector<float> values = raw;
        // 2 is neither of the two results, so a flag that is left unwritten fails the comparison.
        std::vector<unsigned char> kept(static_cast<size_t>(row.count), 2);
        SIFT::NormaliseDescriptorValues(values.data(), row.count, kept.data());
        for (int d = 0; d < row.count; d++) {
            const std::string where =
                std::string(Execution::SimdPathName(path)) + ", descriptor " + std::to_string(d);
            ASSERT_EQ(kept[static_cast<size_t>(d)], expectedKept[static_cast<size_t>(d)] ? 1 : 0)
                << where;
            // For a descriptor without length the flag alone is compared; its values may differ
            // from the reference.
            if (!expectedKept[static_cast<size_t>(d)]) continue;
            for (int v = 0; v < 128; v++) {
                const size_t i = static_cast<size_t>(d) * 128 + v;
                ASSERT_EQ(Bits(values[i]), Bits(expected[i])) << where << ", value " << v;
            }
        }
    }
    // The limit outlasts this test, so it is lifted for the tests that follow.
    Execution::SetMaxSimdPath(Execution::kWidestSimdPath);
}

INSTANTIATE_TEST_SUITE_P(Cases, NormaliseDescriptorsTest, testing::ValuesIn(kNormaliseCases),
                         RowName());

TEST_F(SIFTTest, PositionInFullImageCoordinates) {
    CPixelImage image(64, 64, ImageType::Gray8);
    FillRandomly(&image, 42);
    CDynamicArray features(20);
    SIFT::CalculateSIFTDescriptors(&image, &features, 30.0f, 40.0f, 0.75f, true, true);
    ASSERT_GE(features.GetSize(), 1);
    for (int f = 0; f < features.GetSize(); f++) {
        // The point is given in the scaled picture and stored divided by the scale: 30 / 0.75 =
        // 40, and 40 / 0.75 as a float is 53.333332.
        EXPECT_EQ(Entry(features, f)->point.x, 40.0f);
        EXPECT_EQ(Entry(features, f)->point.y, 53.333332f);
        EXPECT_EQ(Entry(features, f)->scale, 0.75f);
        EXPECT_EQ(Entry(features, f)->point3d.x, 0.0f);
        EXPECT_TRUE(Entry(features, f)->deleteWithArray);
    }
}

// A dark-to-bright step from left to right: every gradient points along +x (direction 0,
// bin 18), so the one orientation is 185 degrees. A bright-to-dark step points along -x
// (direction +pi, bin 36 folded into bin 0): 5 degrees.
TEST_F(SIFTTest, StepEdgeOrientation) {
    for (const bool brightLeft : {false, true}) {
        CPixelImage image(40, 40, ImageType::Gray8);
        for (int y = 0; y < 40; y++) {
            for (int x = 0; x < 40; x++) {
                const bool left = x < 20;
                // The step lies between columns 19 and 20, and just these two have a gradient, 150
                // or -150. dy is an integer 0 without a sign, so atan2 gives +pi and not -pi for
                // the falling step.
                image.pixels[y * 40 + x] = (left == brightLeft) ? 200 : 50;
            }
        }
        CDynamicArray features(20);
        SIFT::CalculateSIFTDescriptors(&image, &features, 20.0f, 20.0f, 1.0f, true, true);
        ASSERT_EQ(features.GetSize(), 1);
        // The whole weight falls into one bin with empty neighbours, so there is no shift: 18 * 10
        // + 5 = 185, and 0 * 10 + 5 = 5.
        EXPECT_EQ(Entry(features, 0)->angle, brightLeft ? 5.0f : 185.0f);
        float sum = 0.0f;
        for (int i = 0; i < 128; i++)
            sum += Entry(features, 0)->descriptor[i] * Entry(features, 0)->descriptor[i];
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
    }
}

TEST_F(SIFTTest, TablesAreFilledOnce) {
    CPixelImage image(40, 40, ImageType::Gray8);
    FillRandomly(&image, 3);
    CDynamicArray before(20);
    SIFT::CalculateSIFTDescriptors(&image, &before, 20.0f, 20.0f, 1.0f, true, true);
    // The fixture has filled the tables already; a repeated call must leave the descriptors of the
    // same point unchanged to the bit.
    SIFT::InitSIFTTables();
    CDynamicArray after(20);
    SIFT::CalculateSIFTDescriptors(&image, &after, 20.0f, 20.0f, 1.0f, true, true);
    ASSERT_EQ(before.GetSize(), after.GetSize());
    for (int f = 0; f < before.GetSize(); f++) {
        for (int i = 0; i < 128; i++) {
            ASSERT_EQ(Bits(Entry(before, f)->descriptor[i]), Bits(Entry(after, f)->descriptor[i]));
        }
    }
}

}  // namespace
