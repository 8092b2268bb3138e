/*
 * Tests ImageProcessor::Resize, first with small results worked out by hand, then with refused
 * calls and calls that have nothing to do, and last against ReferenceResize(), which states the
 * formulas pixel by pixel. Results are compared exactly, so the rounding is part of what is
 * tested. The reference picks one of three paths: decimation when both axes shrink by whole
 * factors, otherwise nearest pixel or bilinear. Where a call must write nothing, the output is
 * filled with kUntouched beforehand and compared afterwards.
 */
#include "image/ImageProcessor.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <climits>
#include <gtest/gtest.h>

namespace {

constexpr unsigned char kUntouched = 0xA5;
const char kTypeMismatch[] =
    "error: input and output image do not match in ImageProcessor::Resize\n";
const char kRoiOutside[] =
    "error: provided ROI in ImageProcessor::Resize exceeds input image boundaries\n";

size_t ByteCount(const CPixelImage& image) {
    return static_cast<size_t>(image.width) * image.height * image.bytesPerPixel;
}

std::vector<unsigned char> Bytes(const CPixelImage& image) {
    return std::vector<unsigned char>(image.pixels, image.pixels + ByteCount(image));
}

void Fill(CPixelImage* image, unsigned char value) {
    std::memset(image->pixels, value, ByteCount(*image));
}

// The fixed seed repeats the picture from run to run. No test may depend on particular values,
// since the distribution can give others with another standard library.
void FillRandom(CPixelImage* image, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t i = 0; i < ByteCount(*image); ++i) {
        image->pixels[i] = static_cast<unsigned char>(byte(rng));
    }
}

// A Gray8 image from its rows.
void SetRows(CPixelImage* image, const std::vector<std::vector<int>>& rows) {
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            image->pixels[y * image->width + x] = static_cast<unsigned char>(rows[y][x]);
        }
    }
}

std::vector<std::vector<int>> Rows(const CPixelImage& image) {
    std::vector<std::vector<int>> rows(image.height, std::vector<int>(image.width));
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) rows[y][x] = image.pixels[y * image.width + x];
    }
    return rows;
}

// Puts the region last, with null as its default for the whole input, whereas
// ImageProcessor::Resize expects the region before the flag.
void Resize(const CPixelImage& input, CPixelImage* output, bool interpolate,
            const ImageRegion* region = nullptr) {
    ImageProcessor::Resize(&input, output, region, interpolate);
}

// ---------------------------------------------------------------------------------------------
// The listed cases.

TEST(Resize, BilinearTwoByTwoToFourByTwo) {
    CPixelImage input(2, 2, ImageType::Gray8);
    SetRows(&input, {{0, 255}, {0, 255}});
    CPixelImage output(4, 2, ImageType::Gray8);
    Resize(input, &output, true);
    // Output column 1 lies at 1 * 2 / 4 = 0.5, so its weight is 512 of 1024 and 127.5 is cut to
    // 127. Column 2 falls on the last input column, which has no right neighbour and is taken
    // whole, as for column 3.
    EXPECT_EQ(Rows(output),
              (std::vector<std::vector<int>>{{0, 127, 255, 255}, {0, 127, 255, 255}}));
}

TEST(Resize, BilinearFourByFourToThreeByThree) {
    CPixelImage input(4, 4, ImageType::Gray8);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            input.pixels[y * 4 + x] = static_cast<unsigned char>(10 * x + 40 * y);
    }
    CPixelImage output(3, 3, ImageType::Gray8);
    Resize(input, &output, true);
    // The step is 4 / 3: output 1 gets position 1 with weight 341 of 1024, output 2 position 2
    // with weight 682. The last corner is 106.64 + 26.66 = 133.30, cut once to 133. Cutting each
    // axis first would give 106 + 26 = 132.
    EXPECT_EQ(Rows(output),
              (std::vector<std::vector<int>>{{0, 13, 26}, {53, 66, 79}, {106, 119, 133}}));
}

TEST(Resize, DecimationTakesTheTopLeftOfEachBlock) {
    CPixelImage input(8, 8, ImageType::RGB24);
    FillRandom(&input, 42);
    // With whole factors on both axes the flag must make no difference: output (x, y) is input
    // (2x, 2y) in both modes.
    for (const bool interpolate : {false, true}) {
        CPixelImage output(4, 4, ImageType::RGB24);
        Resize(input, &output, interpolate);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(output.pixels[3 * (y * 4 + x) + c],
                              input.pixels[3 * (2 * y * 8 + 2 * x) + c])
                        << "x " << x << " y " << y;
                }
            }
        }
    }
}

struct NearestCase {
    const char* name;
    int inputSize;
    int outputSize;
    std::vector<int> sources;
};

class NearestPixel : public testing::TestWithParam<NearestCase> {};

// One row (columns) and one column (rows) of a ramp whose value names its source position.
TEST_P(NearestPixel, TakesTheListedSourcePositions) {
    const NearestCase& c = GetParam();
    CPixelImage row(c.inputSize, 1, ImageType::Gray8);
    CPixelImage column(1, c.inputSize, ImageType::Gray8);
    for (int i = 0; i < c.inputSize; ++i) {
        // The value has to fit a byte, which limits the ramp to 26 positions, as 10 * 25 + 5 =
        // 255.
        row.pixels[i] = static_cast<unsigned char>(10 * i + 5);
        column.pixels[i] = static_cast<unsigned char>(10 * i + 5);
    }
    CPixelImage rowOut(c.outputSize, 1, ImageType::Gray8);
    CPixelImage columnOut(1, c.outputSize, ImageType::Gray8);
    Resize(row, &rowOut, false);
    Resize(column, &columnOut, false);
    for (int i = 0; i < c.outputSize; ++i) {
        EXPECT_EQ(rowOut.pixels[i], 10 * c.sources[i] + 5) << "column " << i;
        EXPECT_EQ(columnOut.pixels[i], 10 * c.sources[i] + 5) << "row " << i;
    }
}

// The positions follow (min(in, out) - 1 + 2 * i * in) / (2 * out) in whole numbers, as in
// ReferenceResize(). Four to three gives 2 / 6, 10 / 6 and 18 / 6, so 0, 1 and 3. Five to two
// gives 11 / 4 = 2 for the second pixel, whose exact position 2.5 is a tie.
INSTANTIATE_TEST_SUITE_P(Resize, NearestPixel,
                         testing::Values(NearestCase{"FourToThree", 4, 3, {0, 1, 3}},
                                         NearestCase{"TwoToFour", 2, 4, {0, 0, 1, 1}},
                                         NearestCase{"TwoToThree", 2, 3, {0, 0, 1}},
                                         NearestCase{"OneToThree", 1, 3, {0, 0, 0}},
                                         NearestCase{"FiveToTwoTiesGoLow", 5, 2, {0, 2}}),
                         [](const testing::TestParamInfo<NearestCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(Resize, EqualSizeCopiesAndIgnoresTheRegion) {
    CPixelImage input(9, 6, ImageType::RGB24);
    FillRandom(&input, 42);
    CPixelImage output(9, 6, ImageType::RGB24);
    // A 3 x 3 region, as both edges count. If it were used, it would be enlarged to 9 x 6 and the
    // output would not equal the input.
    const ImageRegion region{2, 2, 4, 4};
    Resize(input, &output, true, &region);
    EXPECT_EQ(Bytes(output), Bytes(input));
}

struct ErrorCase {
    const char* name;
    ImageType inType;
    ImageType outType;
    // Needed because an empty initialiser is a region too: all zeros mean the single pixel (0, 0),
    // not the whole input.
    bool hasRegion;
    ImageRegion region;
    const char* message;
};

class ResizeError : public testing::TestWithParam<ErrorCase> {};

TEST_P(ResizeError, PrintsAndLeavesTheOutput) {
    const ErrorCase& c = GetParam();
    CPixelImage input(8, 6, c.inType);
    FillRandom(&input, 42);
    CPixelImage output(5, 3, c.outType);
    Fill(&output, kUntouched);
    const std::vector<unsigned char> before = Bytes(output);
    testing::internal::CaptureStdout();
    Resize(input, &output, true, c.hasRegion ? &c.region : nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    EXPECT_EQ(Bytes(output), before);
}

// Edges are inclusive: for the 8 x 6 input the last valid right edge is 7 and the last valid
// bottom edge 5, so 8 and 6 are one too many. The planar case has equal types and is still refused
// with the mismatch message.
INSTANTIATE_TEST_SUITE_P(
    Resize, ResizeError,
    testing::Values(
        ErrorCase{"GrayToColour", ImageType::Gray8, ImageType::RGB24, false, {}, kTypeMismatch},
        ErrorCase{"PlanarInput",
                  ImageType::RGB24Planar,
                  ImageType::RGB24Planar,
                  false,
                  {},
                  kTypeMismatch},
        ErrorCase{"RightEqualsWidth",
                  ImageType::Gray8,
                  ImageType::Gray8,
                  true,
                  {0, 0, 8, 5},
                  kRoiOutside},
        ErrorCase{"BottomEqualsHeight",
                  ImageType::RGB24,
                  ImageType::RGB24,
                  true,
                  {0, 0, 7, 6},
                  kRoiOutside},
        ErrorCase{
            "NegativeLeft", ImageType::Gray8, ImageType::Gray8, true, {-1, 0, 7, 5}, kRoiOutside},
        ErrorCase{
            "NegativeTop", ImageType::Gray8, ImageType::Gray8, true, {0, -1, 7, 5}, kRoiOutside}),
    [](const testing::TestParamInfo<ErrorCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// Cases left open: nothing is read or written outside a buffer, nothing written at all.

TEST(Resize, ReversedRegionWritesNothing) {
    // The first region has a width of 2 - 5 + 1 = -2, the second a height of 1 - 6 + 1 = -4.
    // Unlike the cases of ResizeError, these must return without a message.
    CPixelImage input(8, 8, ImageType::Gray8);
    FillRandom(&input, 42);
    CPixelImage output(3, 3, ImageType::Gray8);
    Fill(&output, kUntouched);
    // The last two lie so far reversed that their width or height does not fit an int.
    for (const ImageRegion& region :
         {ImageRegion{5, 0, 2, 7}, ImageRegion{0, 6, 7, 1}, ImageRegion{5, 0, INT_MIN, 7},
          ImageRegion{0, 6, 7, INT_MIN}}) {
        for (const bool interpolate : {false, true}) {
            testing::internal::CaptureStdout();
            Resize(input, &output, interpolate, &region);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(Bytes(output), std::vector<unsigned char>(9, kUntouched));
        }
    }
}

TEST(Resize, BilinearOnAnInputUnderTwoPixelsWritesNothing) {
    // Bilinear sampling reads a pixel and its right and lower neighbours, and falls back to
    // position limit - 2 at the end, which would be -1 on an axis of one pixel.
    for (const auto& size : {std::pair<int, int>{1, 5}, std::pair<int, int>{5, 1}}) {
        CPixelImage input(size.first, size.second, ImageType::Gray8);
        FillRandom(&input, 42);
        CPixelImage output(3, 3, ImageType::Gray8);
        Fill(&output, kUntouched);
        Resize(input, &output, true);
        EXPECT_EQ(Bytes(output), std::vector<unsigned char>(9, kUntouched));
    }
}

TEST(Resize, OutputWithoutPixelsIsLeftAlone) {
    CPixelImage input(8, 8, ImageType::Gray8);
    FillRandom(&input, 42);
    // The outputs are headers over one foreign buffer, so a write shows in every build.
    std::vector<unsigned char> buffer(64, kUntouched);
    for (const bool interpolate : {false, true}) {
        for (const auto& size : {std::pair<int, int>{0, 4}, std::pair<int, int>{4, 0}}) {
            CPixelImage output(size.first, size.second, ImageType::Gray8, true);
            // The header has no buffer of its own, so the vector keeps ownership and has to
            // outlive the image.
            output.pixels = buffer.data();
            testing::internal::CaptureStdout();
            Resize(input, &output, interpolate);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(output.width, size.first);
            EXPECT_EQ(output.height, size.second);
            EXPECT_EQ(output.pixels, buffer.data());
            EXPECT_EQ(buffer, std::vector<unsigned char>(64, kUntouched))
                << size.first << " x " << size.second << (interpolate ? " bilinear" : "");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The general path against the formulas written out pixel by pixel.

int Channel(const CPixelImage& image, int x, int y, int c) {
    return image.pixels[(static_cast<size_t>(y) * image.width + x) * image.bytesPerPixel + c];
}

// Left source position and weight of output position i on one axis.
void BilinearSource(int i, int origin, int source, int output, int limit, int* position,
                    int* weight) {
    // The limit is the size of the whole input, not of the region, and must be at least 2. A
    // position on the region's last column may thus blend with the input pixel beyond it. Only at
    // the input's own edge is the last pixel taken whole, as limit - 2 with weight 1024.
    const float scale = static_cast<float>(source) / static_cast<float>(output);
    // Computed in integers wide enough for i * source, while the weight below uses the float
    // scale. A change to either rounding could move a weight by one and end the bit-for-bit match.
    const int k = static_cast<int>(static_cast<long long>(i) * source / output);
    if (origin + k < limit - 1) {
        *position = origin + k;
        *weight =
            static_cast<int>((static_cast<float>(i) * scale - static_cast<float>(k)) * 1024.0f);
    } else {
        *position = limit - 2;
        *weight = 1024;
    }
}

void ReferenceResize(const CPixelImage& input, CPixelImage* output, const ImageRegion& source,
                     bool interpolate) {
    // Both edges belong to the region, hence the + 1. The region must be in order and inside the
    // input, as nothing is checked here.
    const int sw = source.right - source.left + 1;
    const int sh = source.bottom - source.top + 1;
    const int ow = output->width, oh = output->height, n = input.bytesPerPixel;
    for (int j = 0; j < oh; ++j) {
        for (int i = 0; i < ow; ++i) {
            for (int c = 0; c < n; ++c) {
                int value;
                // Tested before the flag, as decimation wins over both modes. The region {5, 2,
                // 24, 25} is 20 x 24, so a 5 x 4 output steps by 4 and 6. Going from 40 x 30 to 20
                // x 17 does not qualify, since 30 is no multiple of 17.
                if (sw > ow && sw % ow == 0 && sh > oh && sh % oh == 0) {
                    value =
                        Channel(input, source.left + i * (sw / ow), source.top + j * (sh / oh), c);
                } else if (!interpolate) {
                    // The division rounds down, which sends ties to the lower position and keeps
                    // the result inside the region. For 8 columns starting at 12 and an output
                    // width of 25, the last offset is (7 + 384) / 50 = 7, so column 19.
                    const int x = source.left + (std::min(sw, ow) - 1 + 2 * i * sw) / (2 * ow);
                    const int y = source.top + (std::min(sh, oh) - 1 + 2 * j * sh) / (2 * oh);
                    value = Channel(input, x, y, c);
                } else {
                    int x, y, wx, wy;
                    // The two weights of an axis add up to 1024, so the four products of weights
                    // add up to 2^20, which the shift by 20 removes. The largest sum, 255 * 2^20,
                    // fits an int. Fractions are cut only once, at the end.
                    BilinearSource(i, source.left, sw, ow, input.width, &x, &wx);
                    BilinearSource(j, source.top, sh, oh, input.height, &y, &wy);
                    value = (((1024 - wy) * Channel(input, x, y, c) +
                              wy * Channel(input, x, y + 1, c)) *
                                 (1024 - wx) +
                             ((1024 - wy) * Channel(input, x + 1, y, c) +
                              wy * Channel(input, x + 1, y + 1, c)) *
                                 wx) >>
                            20;
                }
                output->pixels[(static_cast<size_t>(j) * ow + i) * n + c] =
                    static_cast<unsigned char>(value);
            }
        }
    }
}

struct GeneralCase {
    const char* name;
    ImageType type;
    int inWidth, inHeight, outWidth, outHeight;
    bool hasRegion;
    ImageRegion region;
};

class ResizeAgainstFormula : public testing::TestWithParam<GeneralCase> {};

TEST_P(ResizeAgainstFormula, BothPathsMatchBitForBit) {
    const GeneralCase& c = GetParam();
    CPixelImage input(c.inWidth, c.inHeight, c.type);
    FillRandom(&input, 42);
    // The reference has no null region, so the whole input is spelled out with inclusive edges.
    const ImageRegion whole{0, 0, c.inWidth - 1, c.inHeight - 1};
    for (const bool interpolate : {false, true}) {
        CPixelImage output(c.outWidth, c.outHeight, c.type);
        CPixelImage expected(c.outWidth, c.outHeight, c.type);
        Resize(input, &output, interpolate, c.hasRegion ? &c.region : nullptr);
        ReferenceResize(input, &expected, c.hasRegion ? c.region : whole, interpolate);
        ASSERT_EQ(Bytes(output), Bytes(expected)) << (interpolate ? "bilinear" : "nearest");
    }
}

// The colour region ends at the input's last column and row, 19 and 15, and so reaches the
// fallback for a pixel without a neighbour. The last case decimates inside a region in both modes.
INSTANTIATE_TEST_SUITE_P(
    Resize, ResizeAgainstFormula,
    testing::Values(
        GeneralCase{"GrayVgaToThreeQuarters", ImageType::Gray8, 640, 480, 480, 360, false, {}},
        GeneralCase{"GrayVgaToNineSixteenths", ImageType::Gray8, 640, 480, 360, 270, false, {}},
        GeneralCase{"ColourVgaToThreeQuarters", ImageType::RGB24, 640, 480, 480, 360, false, {}},
        GeneralCase{"ColourEnlargeOddSizes", ImageType::RGB24, 13, 7, 31, 19, false, {}},
        GeneralCase{"GrayWidthMultipleOnlyIsGeneral", ImageType::Gray8, 40, 30, 20, 17, false, {}},
        GeneralCase{"GrayRegionShrinks", ImageType::Gray8, 50, 40, 11, 9, true, {7, 5, 36, 31}},
        GeneralCase{"ColourRegionAtTheEdgeEnlarges",
                    ImageType::RGB24,
                    20,
                    16,
                    25,
                    21,
                    true,
                    {12, 9, 19, 15}},
        GeneralCase{"GrayRegionDecimates", ImageType::Gray8, 30, 30, 5, 4, true, {5, 2, 24, 25}}),
    [](const testing::TestParamInfo<GeneralCase>& row) { return std::string(row.param.name); });

// An RGB24 resize treats every channel as a Gray8 image of its own.
TEST(Resize, ColourChannelsAreResizedIndependently) {
    // The width shrinks from 37 to 17 while the height grows from 23 to 29, so one call covers
    // both directions.
    CPixelImage colour(37, 23, ImageType::RGB24);
    FillRandom(&colour, 42);
    CPixelImage colourOut(17, 29, ImageType::RGB24);
    Resize(colour, &colourOut, true);
    for (int c = 0; c < 3; ++c) {
        CPixelImage plane(37, 23, ImageType::Gray8);
        for (int p = 0; p < 37 * 23; ++p) plane.pixels[p] = colour.pixels[3 * p + c];
        CPixelImage planeOut(17, 29, ImageType::Gray8);
        Resize(plane, &planeOut, true);
        for (int p = 0; p < 17 * 29; ++p) {
            ASSERT_EQ(colourOut.pixels[3 * p + c], planeOut.pixels[p]) << "channel " << c;
        }
    }
}

}  // namespace
