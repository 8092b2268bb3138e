/*
 * Checks the Harris corner detector of ImageProcessor against a slow detector written out pixel by
 * pixel here. Detect runs the detector under test, ReferencePoints chains response, threshold,
 * quicksort and distance check, and ExpectSamePoints compares both lists in order, so ties must
 * fall the same way too. Further tests cover the response map alone, refused input, extreme
 * arguments and the replaceable accelerator entry. The accelerator tests share the global slot,
 * lastCall and reportedCount, so a test sets those it uses before it calls the detector.
 */
#include "accel/AcceleratorLibrary.h"
#include "features/Harris.h"
#include "image/PixelImage.h"
#include "numerics/FloatMatrix.h"
#include "numerics/Vector.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Test names from the table rows.
struct RowName {
    // Works for a row type that has a name member. GoogleTest needs the names to be unique within
    // one instantiation and made of letters and digits, so new table rows must keep to that.
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

// Writes width * height bytes, so the picture must have one byte per pixel; an RGB picture would
// be filled in part.
void Fill(CPixelImage* image, unsigned char value) {
    std::memset(image->pixels, value, static_cast<size_t>(image->width) * image->height);
}

// The standard fixes the output of mt19937 for a seed but not that of uniform_int_distribution, so
// another standard library may give another picture. Expected corners on such pictures should come
// from the reference code, not from recorded numbers.
void FillRandomly(CPixelImage* image, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(0, 255);
    for (int i = 0; i < image->width * image->height; i++) {
        image->pixels[i] = static_cast<unsigned char>(value(rng));
    }
}

// Rows follow each other without padding. There is no range check; the border test in
// ReferenceResponse keeps its reads inside the picture.
int Pixel(const CPixelImage& image, int x, int y) { return image.pixels[y * image.width + x]; }

// Response at (x, y) computed straight from the definition, pixel by pixel.
int32_t ReferenceResponse(const CPixelImage& image, int x, int y) {
    // The 3 x 3 sum takes differences one pixel further out, so it reaches two pixels from the
    // centre on both axes. Centres nearer to the border get 0: with width 37 the computed columns
    // are 2 to 34.
    if (x < 2 || y < 2 || x > image.width - 3 || y > image.height - 3) return 0;
    int32_t sxx = 0, syy = 0, sxy = 0;
    for (int v = y - 1; v <= y + 1; v++) {
        for (int u = x - 1; u <= x + 1; u++) {
            const int dx = Pixel(image, u + 1, v) - Pixel(image, u - 1, v);
            const int dy = Pixel(image, u, v + 1) - Pixel(image, u, v - 1);
            sxx += dx * dx;
            syy += dy * dy;
            sxy += dx * dy;
        }
    }
    // Dividing before multiplying keeps the products within 32 bits: the largest sum is 9 * 255 *
    // 255 = 585225, which becomes 36576, and 36576 squared is 1337803776, below 2^31. The
    // divisions cut off remainders, so moving them changes the result.
    const int32_t a = sxx / 16, b = syy / 16, c = std::abs(sxy) / 16, t = (a + b) / 4;
    // Where gradients run along one axis, b and c are 0 and the result is -(a / 4)^2. Straight
    // edges therefore go negative, and a positive response needs gradients on both axes.
    return a * b - t * t - c * c;
}

// The candidate quicksort written out plainly (recursion on the left part).
void ReferenceSort(std::vector<int>& indices, const std::vector<int32_t>& responses, int low,
                   int high) {
    for (;;) {
        // The pivot is kept as a value, since the swaps may move the candidate it came from. The
        // strict comparisons below stop at equal responses, so equal candidates are swapped as
        // well; this decides which of two equally strong close corners survives.
        const int32_t pivot = responses[indices[(low + high) / 2]];
        int i = low, j = high;
        while (i <= j) {
            while (responses[indices[i]] > pivot) i++;
            while (responses[indices[j]] < pivot) j--;
            if (i <= j) std::swap(indices[i++], indices[j--]);
        }
        // The left part is sorted by recursion, the right part by moving low and looping. Parts of
        // one element end here: low < j fails, or i >= high returns.
        if (low < j) ReferenceSort(indices, responses, low, j);
        if (i >= high) return;
        low = i;
    }
}

// Greedy selection: candidates are taken from the strongest down, and one is kept when no kept
// point lies within the radius on both axes, so the blocked zone is a square. Threshold and radius
// are cast straight to int, so quality and minDistance must give values that fit.
std::vector<Vec2f> ReferencePoints(const CPixelImage& image, int maxPoints, float quality,
                                   float minDistance) {
    const int w = image.width, h = image.height;
    std::vector<int32_t> responses(static_cast<size_t>(w) * h);
    int32_t maxResponse = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            responses[y * w + x] = ReferenceResponse(image, x, y);
            if (responses[y * w + x] > maxResponse) maxResponse = responses[y * w + x];
        }
    }
    // Rounds to the nearest integer for values from 0 up: 49548288 at quality 0.01 gives 495483.
    // maxResponse starts at 0, so a picture without positive responses gets threshold 0, and its
    // zero responses, border included, become candidates while negative ones stay out.
    const int threshold = static_cast<int>(maxResponse * static_cast<double>(quality) + 0.5);
    std::vector<int> candidates;
    for (int i = 0; i < w * h; i++) {
        if (responses[i] >= threshold) candidates.push_back(i);
    }
    // The sort reads indices[0] even for high = -1, so an empty list must not reach it. A quality
    // above 1 on a picture with corners gives such a list.
    if (!candidates.empty()) {
        ReferenceSort(candidates, responses, 0, static_cast<int>(candidates.size()) - 1);
    }
    // 5.0 gives radius 5: candidates 5 pixels apart are refused, 6 apart accepted. 0.0 gives
    // radius 0, which blocks nothing, as the candidates are distinct pixels.
    const int radius = static_cast<int>(minDistance + 0.5);
    std::vector<Vec2f> points;
    for (int index : candidates) {
        // Tested before a point is added, so a maxPoints of zero or less gives an empty list.
        if (static_cast<int>(points.size()) >= maxPoints) break;
        const int x = index % w, y = index / w;
        bool free = true;
        for (const Vec2f& p : points) {
            if (std::abs(static_cast<int>(p.x) - x) <= radius &&
                std::abs(static_cast<int>(p.y) - y) <= radius) {
                free = false;
            }
        }
        if (free) points.push_back(Vec2f{static_cast<float>(x), static_cast<float>(y)});
    }
    return points;
}

// Runs the detector under test. The buffer has one entry even when maxPoints is not positive, so
// data() points to an element that exists. A negative result is reported by EXPECT_GE and becomes
// an empty list; ASSERT_GE would not compile in a function that returns a value.
std::vector<Vec2f> Detect(const CPixelImage& image, int maxPoints, float quality,
                          float minDistance) {
    std::vector<Vec2f> points(maxPoints > 0 ? maxPoints : 1, Vec2f{-1.0f, -1.0f});
    const int found = ImageProcessor::CalculateHarrisInterestPoints(
        &image, points.data(), maxPoints, quality, minDistance);
    EXPECT_GE(found, 0);
    points.resize(found > 0 ? found : 0);
    return points;
}

void ExpectSamePoints(const std::vector<Vec2f>& actual, const std::vector<Vec2f>& expected) {
    // Leaves this helper, not the calling test, and keeps the loop from indexing past a shorter
    // list.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(actual[i].x, expected[i].x) << "point " << i;
        EXPECT_EQ(actual[i].y, expected[i].y) << "point " << i;
    }
}

// Compares the whole map, so the zero border is checked along with the interior. The matrix has
// float cells but the response is a 32-bit integer, hence the read through ReadHarrisResponse and
// the exact comparison.
TEST(HarrisMapTest, MatchesTheDefinitionOnRandomImage) {
    CPixelImage image(37, 23, ImageType::Gray8);
    FillRandomly(&image, 42);
    CFloatMatrix map(37, 23);
    ImageProcessor::CalculateHarrisMap(&image, &map);
    for (int y = 0; y < 23; y++) {
        for (int x = 0; x < 37; x++) {
            ASSERT_EQ(ImageProcessor::ReadHarrisResponse(&map.data[y * 37 + x]),
                      ReferenceResponse(image, x, y))
                << "at " << x << ", " << y;
        }
    }
}

TEST(HarrisMapTest, ExtremeContrastFitsIn32Bits) {
    // A checkerboard of 0 and 255 gives the largest gradient products.
    CPixelImage image(9, 9, ImageType::Gray8);
    for (int y = 0; y < 9; y++) {
        // y / 2 makes bands two rows high. Inside the picture the left and right neighbours of a
        // pixel are equal, so dx is 0, while those above and below differ, so dy is 255 or -255.
        // Then syy = 585225, b = 36576, t = 9144 and the response is -83612736.
        for (int x = 0; x < 9; x++) image.pixels[y * 9 + x] = ((x + y / 2) % 2) ? 255 : 0;
    }
    CFloatMatrix map(9, 9);
    ImageProcessor::CalculateHarrisMap(&image, &map);
    for (int y = 0; y < 9; y++) {
        for (int x = 0; x < 9; x++) {
            ASSERT_EQ(ImageProcessor::ReadHarrisResponse(&map.data[y * 9 + x]),
                      ReferenceResponse(image, x, y));
        }
    }
}

// columns and rows give the size of the matrix; the picture is 8 x 6 pixels in all rows of the
// table.
struct MapMismatchCase {
    const char* name;
    ImageType type;
    int columns;
    int rows;
};

class HarrisMapMismatchTest : public testing::TestWithParam<MapMismatchCase> {};

// The map is filled with 1.5 beforehand, so a write made before the refusal would show.
TEST_P(HarrisMapMismatchTest, PrintsAndLeavesMapUnchanged) {
    const MapMismatchCase& row = GetParam();
    CPixelImage image(8, 6, row.type);
    std::memset(image.pixels, 100, static_cast<size_t>(8 * 6 * image.bytesPerPixel));
    CFloatMatrix map(row.columns, row.rows);
    for (int i = 0; i < row.columns * row.rows; i++) map.data[i] = 1.5f;
    testing::internal::CaptureStdout();
    ImageProcessor::CalculateHarrisMap(&image, &map);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: input image and output matrix do not match for "
              "ImageProcessor::CalculateHarrisMap\n");
    for (int i = 0; i < row.columns * row.rows; i++) ASSERT_EQ(map.data[i], 1.5f);
}

// ColourImage and PlanarImage have the right size and are refused for their type alone. Transposed
// has 48 cells like the picture, so comparing cell counts would let it through; width and height
// have to be compared separately.
INSTANTIATE_TEST_SUITE_P(Inputs, HarrisMapMismatchTest,
                         testing::Values(MapMismatchCase{"ColourImage", ImageType::RGB24, 8, 6},
                                         MapMismatchCase{"PlanarImage", ImageType::RGB24Planar, 8,
                                                         6},
                                         MapMismatchCase{"TooFewColumns", ImageType::Gray8, 7, 6},
                                         MapMismatchCase{"TooManyRows", ImageType::Gray8, 8, 7},
                                         MapMismatchCase{"Transposed", ImageType::Gray8, 6, 8}),
                         RowName());

// Computed columns run from 2 to width - 3, which is empty up to width 4 (2 to 1). The height of
// 12 would leave room for rows 2 to 9, so the width alone forces the zeros.
TEST(HarrisMapTest, ImagesOfFourPixelsOrLessGiveZeroMap) {
    for (const int size : {1, 2, 3, 4}) {
        CPixelImage image(size, 12, ImageType::Gray8);
        FillRandomly(&image, 3);
        CFloatMatrix map(size, 12);
        ImageProcessor::CalculateHarrisMap(&image, &map);
        for (int i = 0; i < size * 12; i++) {
            ASSERT_EQ(ImageProcessor::ReadHarrisResponse(&map.data[i]), 0) << size;
        }
    }
}

// A bright pixel on black: its own response is the strongest, three times the next one.
void PutBrightPixel(CPixelImage* image, int x, int y) { image->pixels[y * image->width + x] = 255; }

// dx and dy lead from the first bright pixel at (15, 15) to the second; expected lists the points
// in result order.
struct TwoCornersCase {
    const char* name;
    int dx;
    int dy;
    std::vector<Vec2f> expected;
};

class HarrisTwoCornersTest : public testing::TestWithParam<TwoCornersCase> {};

// Equal corners: the second in scan order comes first after the sort (two equal candidates are
// swapped), so it wins when both are too close.
TEST_P(HarrisTwoCornersTest, MinimumDistanceWindow) {
    const TwoCornersCase& row = GetParam();
    CPixelImage image(40, 40, ImageType::Gray8);
    Fill(&image, 0);
    PutBrightPixel(&image, 15, 15);
    PutBrightPixel(&image, 15 + row.dx, 15 + row.dy);
    // A lone bright pixel has a = b = 8128 and response 49548288; the pixels beside it reach
    // 23741888, which is under the 0.9 threshold. So the two bright pixels are the sole
    // candidates, and the distance check alone decides.
    ExpectSamePoints(Detect(image, 10, 0.9f, 5.0f), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Distances, HarrisTwoCornersTest,
                         testing::Values(TwoCornersCase{"FourApartInX", 4, 0, {{19, 15}}},
                                         TwoCornersCase{"SixApartInX", 6, 0, {{21, 15}, {15, 15}}},
                                         TwoCornersCase{"FourApartInY", 0, 4, {{15, 19}}},
                                         TwoCornersCase{"SixApartInY", 0, 6, {{15, 21}, {15, 15}}},
                                         TwoCornersCase{"RadiusApartDiagonally", 5, 5, {{20, 20}}},
                                         TwoCornersCase{
                                             "SixApartInXFiveInY", 6, 5, {{21, 20}, {15, 15}}}),
                         RowName());

TEST(HarrisInterestPointsTest, WhiteSquareGivesItsFourCorners) {
    CPixelImage image(60, 60, ImageType::Gray8);
    Fill(&image, 0);
    for (int y = 20; y < 40; y++) {
        for (int x = 20; x < 40; x++) image.pixels[y * 60 + x] = 255;
    }
    const std::vector<Vec2f> points = Detect(image, 100, 0.01f, 5.0f);
    ASSERT_EQ(points.size(), 4u);
    // White covers pixels 20 to 39, so the corners lie between pixels. The tolerance of 1.5
    // accepts pixels 18 to 21 around 19.5. One point near each corner and four in total leave no
    // room for a stray point on the sides.
    const Vec2f corners[4] = {{19.5f, 19.5f}, {39.5f, 19.5f}, {19.5f, 39.5f}, {39.5f, 39.5f}};
    for (const Vec2f& corner : corners) {
        int near = 0;
        for (const Vec2f& p : points) {
            if (std::abs(p.x - corner.x) <= 1.5f && std::abs(p.y - corner.y) <= 1.5f) near++;
        }
        EXPECT_EQ(near, 1) << corner.x << ", " << corner.y;
    }
    ExpectSamePoints(points, ReferencePoints(image, 100, 0.01f, 5.0f));
}

TEST(HarrisInterestPointsTest, UniformSmallImagePicksInQuicksortOrder) {
    // All 16 responses are 0, so all pixels are candidates and the quicksort alone orders
    // them; the first after sorting is index 10, pixel (2, 2).
    CPixelImage image(4, 4, ImageType::Gray8);
    // With equal responses a pass reverses its range: 0..15 becomes 15..0, the left half 15..8
    // becomes 8..15, then 8..11 becomes 11..8, and 11, 10 becomes 10, 11. Radius 5 spans the whole
    // picture, so one point is left; radius 0 returns all 16.
    Fill(&image, 77);
    ExpectSamePoints(Detect(image, 10, 0.01f, 5.0f), {{2, 2}});
    const std::vector<Vec2f> all = Detect(image, 16, 0.01f, 0.0f);
    ExpectSamePoints(all, ReferencePoints(image, 16, 0.01f, 0.0f));
    EXPECT_EQ(all[0].x, 2.0f);
    EXPECT_EQ(all[0].y, 2.0f);
}

TEST(HarrisInterestPointsTest, UniformImagePointsAreSpreadBeyondRadius) {
    CPixelImage image(50, 31, ImageType::Gray8);
    Fill(&image, 128);
    const std::vector<Vec2f> points = Detect(image, 500, 0.01f, 5.0f);
    // Keeps the pair loop below from passing on an almost empty list.
    ASSERT_GT(points.size(), 10u);
    for (size_t i = 0; i < points.size(); i++) {
        for (size_t k = i + 1; k < points.size(); k++) {
            const float apartX = std::abs(points[i].x - points[k].x);
            const float apartY = std::abs(points[i].y - points[k].y);
            ASSERT_TRUE(apartX >= 6.0f || apartY >= 6.0f) << i << " and " << k;
        }
    }
    ExpectSamePoints(points, ReferencePoints(image, 500, 0.01f, 5.0f));
}

struct ReferenceCase {
    const char* name;
    int width;
    int height;
    int maxPoints;
    float quality;
    float minDistance;
};

class HarrisReferenceTest : public testing::TestWithParam<ReferenceCase> {};

// Random pictures against the literal algorithm, including quality 0 where the zero responses
// of the border follow the positive ones in quicksort order.
TEST_P(HarrisReferenceTest, MatchesLiteralAlgorithm) {
    const ReferenceCase& row = GetParam();
    CPixelImage image(row.width, row.height, ImageType::Gray8);
    FillRandomly(&image, 42);
    ExpectSamePoints(Detect(image, row.maxPoints, row.quality, row.minDistance),
                     ReferencePoints(image, row.maxPoints, row.quality, row.minDistance));
}

// QualityZero and NoDistance allow more points than the picture has pixels (1200 and 400), so the
// limit cannot cut the list; FewPoints has to stop at 7. Thin has no computed column, so its 120
// zero responses are the candidates and the sort alone orders them.
INSTANTIATE_TEST_SUITE_P(Images, HarrisReferenceTest,
                         testing::Values(ReferenceCase{"Default", 64, 48, 500, 0.01f, 5.0f},
                                         ReferenceCase{"QualityZero", 40, 30, 2000, 0.0f, 1.0f},
                                         ReferenceCase{"FewPoints", 64, 48, 7, 0.01f, 5.0f},
                                         ReferenceCase{"HighQuality", 64, 48, 500, 0.5f, 3.0f},
                                         ReferenceCase{"NoDistance", 20, 20, 1000, 0.0f, 0.0f},
                                         ReferenceCase{"Thin", 3, 40, 100, 0.01f, 2.0f}),
                         RowName());

TEST(HarrisInterestPointsTest, PointsComeStrongestFirst) {
    CPixelImage image(80, 60, ImageType::Gray8);
    FillRandomly(&image, 42);
    const std::vector<Vec2f> points = Detect(image, 300, 0.0f, 3.0f);
    ASSERT_FALSE(points.empty());
    for (size_t i = 1; i < points.size(); i++) {
        // Equal strength is allowed, hence GE. The coordinates are whole numbers held as floats,
        // so turning them into int loses nothing.
        ASSERT_GE(ReferenceResponse(image, points[i - 1].x, points[i - 1].y),
                  ReferenceResponse(image, points[i].x, points[i].y));
    }
}

TEST(HarrisInterestPointsTest, MaxPointsZeroOrNegativeFindsNothing) {
    CPixelImage image(30, 30, ImageType::Gray8);
    FillRandomly(&image, 1);
    Vec2f untouched{-1.0f, -1.0f};
    EXPECT_EQ(ImageProcessor::CalculateHarrisInterestPoints(&image, &untouched, 0, 0.01f, 5.0f), 0);
    EXPECT_EQ(ImageProcessor::CalculateHarrisInterestPoints(&image, &untouched, -3, 0.01f, 5.0f),
              0);
    EXPECT_EQ(untouched.x, -1.0f);
}

TEST(HarrisInterestPointsTest, ExtremeArgumentsStayDefined) {
    CPixelImage image(30, 30, ImageType::Gray8);
    FillRandomly(&image, 5);
    // C++ leaves the conversion of 1e30 or NaN to int undefined, and ReferencePoints converts
    // directly, so the expected results are written out here. A huge distance leaves one point; a
    // hugely negative quality with a negative distance keeps all 30 * 30 = 900 pixels, negative
    // responses included.
    EXPECT_TRUE(Detect(image, 100, 1e30f, 5.0f).empty());
    EXPECT_TRUE(Detect(image, 100, std::nanf(""), 5.0f).empty());
    EXPECT_EQ(Detect(image, 100, 0.01f, 1e30f).size(), 1u);
    EXPECT_EQ(Detect(image, 2000, -1e30f, -10.0f).size(), 900u);
}

TEST(HarrisInterestPointsTest, EmptyImageFindsNothing) {
    CPixelImage image(0, 0, ImageType::Gray8);
    Vec2f point{};
    EXPECT_EQ(ImageProcessor::CalculateHarrisInterestPoints(&image, &point, 1, 0.01f, 5.0f), 0);
}

TEST(HarrisInterestPointsTest, ColourImageIsRefused) {
    CPixelImage image(10, 10, ImageType::RGB24);
    std::memset(image.pixels, 0, 300);
    Vec2f untouched{-1.0f, -1.0f};
    testing::internal::CaptureStdout();
    // -1 tells a refused picture apart from one without corners, which gives 0.
    EXPECT_EQ(ImageProcessor::CalculateHarrisInterestPoints(&image, &untouched, 1, 0.01f, 5.0f),
              -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: input image should be grayscale "
              "ImageProcessor::CalculateHarrisInterestPoints\n");
    EXPECT_EQ(untouched.x, -1.0f);
}

// Binds the accelerator slot for the lifetime of the guard.
class CHarrisSlotGuard {
public:
    explicit CHarrisSlotGuard(CalculateHarrisInterestPointsEntry entry) {
        Accelerator::CalculateHarrisInterestPoints = entry;
    }
    // Runs also when an ASSERT leaves the test early, so later tests find the slot empty. It sets
    // null instead of putting an earlier entry back, so two guards must not overlap.
    ~CHarrisSlotGuard() { Accelerator::CalculateHarrisInterestPoints = nullptr; }
    // The end of a copy would clear the slot while the first guard is still in use.
    CHarrisSlotGuard(const CHarrisSlotGuard&) = delete;
    CHarrisSlotGuard& operator=(const CHarrisSlotGuard&) = delete;
};

// The entry has no context argument, so the test entries leave their record in a global of this
// type, which a test resets before it counts calls.
struct AcceleratorCall {
    int calls = 0;
    const CPixelImage* image = nullptr;
    int maxPoints = 0;
    float quality = 0.0f;
    float minDistance = 0.0f;
};
AcceleratorCall lastCall;

int AcceleratedDetection(const CPixelImage* image, Vec2f* points, int maxPoints, float quality,
                         float minDistance, int* pointCount) {
    lastCall.calls++;
    lastCall.image = image;
    lastCall.maxPoints = maxPoints;
    lastCall.quality = quality;
    lastCall.minDistance = minDistance;
    // The point lies outside the 10 x 10 picture of the test, so the built-in code cannot have
    // found it. The return value 1 tells the caller to take this result.
    points[0] = Vec2f{123.0f, 456.0f};
    *pointCount = 1;
    return 1;
}

// Declines with 0 but still writes a count of 77, so a caller that took the count without looking
// at the return value would be noticed.
int DecliningDetection(const CPixelImage*, Vec2f*, int, float, float, int* pointCount) {
    lastCall.calls++;
    *pointCount = 77;
    return 0;
}

// The entry is asked before the picture type is checked, so a colour picture gives its point and
// no message.
TEST(HarrisAcceleratorTest, SucceedingEntryIsUsedEvenForColourImages) {
    lastCall = AcceleratorCall();
    CHarrisSlotGuard guard(&AcceleratedDetection);
    CPixelImage image(10, 10, ImageType::RGB24);
    Vec2f points[3] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(ImageProcessor::CalculateHarrisInterestPoints(&image, points, 3, 0.25f, 7.0f), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(lastCall.calls, 1);
    EXPECT_EQ(lastCall.image, &image);
    EXPECT_EQ(lastCall.maxPoints, 3);
    EXPECT_EQ(lastCall.quality, 0.25f);
    EXPECT_EQ(lastCall.minDistance, 7.0f);
    EXPECT_EQ(points[0].x, 123.0f);
}

TEST(HarrisAcceleratorTest, DecliningEntryFallsBackToBuiltInCode) {
    CPixelImage image(40, 30, ImageType::Gray8);
    FillRandomly(&image, 8);
    // Has to run before the guard exists, while the slot is empty; otherwise both lists would come
    // from the same fallback.
    const std::vector<Vec2f> builtIn = Detect(image, 50, 0.01f, 5.0f);
    lastCall = AcceleratorCall();
    CHarrisSlotGuard guard(&DecliningDetection);
    ExpectSamePoints(Detect(image, 50, 0.01f, 5.0f), builtIn);
    EXPECT_EQ(lastCall.calls, 1);

    CPixelImage colour(10, 10, ImageType::RGB24);
    Vec2f point{};
    testing::internal::CaptureStdout();
    // Once the entry has declined, the grayscale rule of the built-in code applies again.
    EXPECT_EQ(ImageProcessor::CalculateHarrisInterestPoints(&colour, &point, 1, 0.01f, 5.0f), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: input image should be grayscale "
              "ImageProcessor::CalculateHarrisInterestPoints\n");
}

// An entry that fills the room it is given and then claims a count of its own.
int reportedCount = 0;
int OverreportingDetection(const CPixelImage*, Vec2f* points, int maxPoints, float, float,
                           int* pointCount) {
    // Stays within the room given whatever count is claimed afterwards, so the test's own array is
    // not overrun.
    for (int i = 0; i < maxPoints; i++) points[i] = Vec2f{static_cast<float>(i), 1.0f};
    *pointCount = reportedCount;
    return 1;
}

struct ReportedCountCase {
    const char* name;
    int reported;
    int returned;  // with room for 4 points
};

class HarrisAcceleratorCount : public testing::TestWithParam<ReportedCountCase> {};

// The result must be the smaller of the claimed count and 4: 2 stays 2, while 5 and INT32_MAX
// become 4. Callers read that many points from their buffer.
TEST_P(HarrisAcceleratorCount, NeverExceedsTheRoomGiven) {
    reportedCount = GetParam().reported;
    CHarrisSlotGuard guard(&OverreportingDetection);
    CPixelImage image(10, 10, ImageType::Gray8);
    Vec2f points[4] = {};
    EXPECT_EQ(ImageProcessor::CalculateHarrisInterestPoints(&image, points, 4, 0.01f, 5.0f),
              GetParam().returned);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, HarrisAcceleratorCount,
    testing::Values(ReportedCountCase{"Fewer", 2, 2}, ReportedCountCase{"Exactly", 4, 4},
                    ReportedCountCase{"OneMore", 5, 4}, ReportedCountCase{"Largest", INT32_MAX, 4}),
    [](const testing::TestParamInfo<ReportedCountCase>& param) { return param.param.name; });

}  // namespace
