// The pixel layout of the Win32 image panes without any window: strides, conversion into the
// bottom-up blue-green-red section layout, and the selection outline.

#include "gui/win32/Win32Widgets.h"
#include "image/PixelImage.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr unsigned char kSentinel = 0xA5;

struct StrideCase {
    int width;
    size_t stride;
};

class Win32StrideTest : public testing::TestWithParam<StrideCase> {};

TEST_P(Win32StrideTest, RowsArePaddedToFourBytes) {
    EXPECT_EQ(Win32Pixels::Stride(GetParam().width), GetParam().stride);
}

INSTANTIATE_TEST_SUITE_P(Widths, Win32StrideTest,
                         testing::Values(StrideCase{0, 0}, StrideCase{1, 4}, StrideCase{2, 8},
                                         StrideCase{4, 12}, StrideCase{5, 16}, StrideCase{6, 20}),
                         [](const testing::TestParamInfo<StrideCase>& row) {
                             return "Width" + std::to_string(row.param.width);
                         });

struct ConversionCase {
    const char* name;
    int width;
    int height;
    ImageType type;
    std::vector<unsigned char> pixels;
    std::vector<int> section;  // expected bytes, -1 where a padding byte stays as it was
};

class Win32ConversionTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(Win32ConversionTest, SectionBytesAreBottomUpBlueGreenRed) {
    const ConversionCase& c = GetParam();
    CPixelImage image(c.width, c.height, c.type);
    ASSERT_EQ(c.pixels.size(), static_cast<size_t>(c.width) * c.height * image.bytesPerPixel);
    std::memcpy(image.pixels, c.pixels.data(), c.pixels.size());
    const size_t size = Win32Pixels::Stride(c.width) * c.height;
    ASSERT_EQ(c.section.size(), size);
    std::vector<unsigned char> section(size, kSentinel);

    Win32Pixels::ConvertToSection(image, section.data());

    for (size_t i = 0; i < size; ++i) {
        const int expected = c.section[i] < 0 ? kSentinel : c.section[i];
        EXPECT_EQ(section[i], expected) << "byte " << i;
    }
}

// 5 x 2 colour picture whose pixel (c, r) is (10 r + c, 100 + c, 200 + r): each row of 15
// bytes followed by one padding byte (stride 16), the bottom row first.
std::vector<unsigned char> Width5Picture() {
    std::vector<unsigned char> pixels;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 5; ++c) {
            pixels.insert(pixels.end(), {static_cast<unsigned char>(10 * r + c),
                                         static_cast<unsigned char>(100 + c),
                                         static_cast<unsigned char>(200 + r)});
        }
    }
    return pixels;
}

std::vector<int> Width5Section() {
    std::vector<int> section;
    for (int r = 1; r >= 0; --r) {
        for (int c = 0; c < 5; ++c) section.insert(section.end(), {200 + r, 100 + c, 10 * r + c});
        section.push_back(-1);
    }
    return section;
}

// 6 x 1 gray ramp: 18 bytes and two padding bytes (stride 20).
std::vector<int> Width6Section() {
    std::vector<int> section;
    for (int c = 0; c < 6; ++c) section.insert(section.end(), {c * 40, c * 40, c * 40});
    section.insert(section.end(), {-1, -1});
    return section;
}

INSTANTIATE_TEST_SUITE_P(
    Images, Win32ConversionTest,
    testing::Values(
        ConversionCase{"Gray1x1", 1, 1, ImageType::Gray8, {200}, {200, 200, 200, -1}},
        // The top-left pixel red: blue, green, red at the start of the last buffer row.
        ConversionCase{"Rgb2x2RedTopLeft",
                       2,
                       2,
                       ImageType::RGB24,
                       {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30},
                       {255, 0, 0, 30, 20, 10, -1, -1, 0, 0, 255, 0, 255, 0, -1, -1}},
        ConversionCase{"Planar2x1",
                       2,
                       1,
                       ImageType::RGB24Planar,
                       {1, 2, 3, 4, 5, 6},
                       {5, 3, 1, 6, 4, 2, -1, -1}},
        ConversionCase{"Rgb5x2", 5, 2, ImageType::RGB24, Width5Picture(), Width5Section()},
        ConversionCase{
            "Gray6x1", 6, 1, ImageType::Gray8, {0, 40, 80, 120, 160, 200}, Width6Section()}),
    [](const testing::TestParamInfo<ConversionCase>& row) { return row.param.name; });

struct OutlineCase {
    const char* name;
    int width;
    int height;
    int startX, startY, currentX, currentY;
    std::set<std::pair<int, int>> blue;  // (x, y) in picture coordinates
};

class Win32OutlineTest : public testing::TestWithParam<OutlineCase> {};

TEST_P(Win32OutlineTest, FramesTheBlockAndTouchesNothingElse) {
    const OutlineCase& c = GetParam();
    const size_t stride = Win32Pixels::Stride(c.width);
    // Guard rows before and after the buffer catch writes outside the image.
    std::vector<unsigned char> memory(stride * (c.height + 2), 0);
    unsigned char* buffer = memory.data() + stride;

    Win32Pixels::DrawSelectionOutline(buffer, c.width, c.height, c.startX, c.startY, c.currentX,
                                      c.currentY);

    std::set<std::pair<int, int>> blue;
    for (int y = 0; y < c.height; ++y) {
        const unsigned char* row = buffer + (c.height - 1 - y) * stride;
        for (int x = 0; x < c.width; ++x) {
            const unsigned char* pixel = row + 3 * x;
            if (pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0) blue.insert({x, y});
        }
    }
    EXPECT_EQ(blue, c.blue);
    size_t written = 0;
    for (unsigned char byte : memory) written += byte != 0 ? 1 : 0;
    EXPECT_EQ(written, c.blue.size()) << "bytes other than the outline's blue were written";
}

std::set<std::pair<int, int>> Frame(int x0, int y0, int x1, int y1) {
    std::set<std::pair<int, int>> pixels;
    for (int x = x0; x < x1; ++x) {
        pixels.insert({x, y0});
        pixels.insert({x, y1 - 1});
    }
    for (int y = y0 + 1; y <= y1 - 1; ++y) {
        pixels.insert({x0, y});
        pixels.insert({x1 - 1, y});
    }
    return pixels;
}

INSTANTIATE_TEST_SUITE_P(
    Selections, Win32OutlineTest,
    testing::Values(
        // Columns 2 to 5 and rows 3 to 7.
        OutlineCase{"From2_3To6_8", 10, 10, 2, 3, 6, 8, Frame(2, 3, 6, 8)},
        OutlineCase{"Backwards", 10, 10, 6, 8, 2, 3, Frame(2, 3, 6, 8)},
        // The larger corner is limited to the last column and row.
        OutlineCase{"ClippedAtTheEdges", 5, 6, 1, 1, 4, 5, Frame(1, 1, 4, 5)},
        OutlineCase{"Width6", 6, 4, 0, 0, 5, 3, Frame(0, 0, 5, 3)},
        // Equal y at 0: row 0 only, no row above the image.
        OutlineCase{"EqualYAtTop", 8, 4, 2, 0, 6, 0, {{2, 0}, {3, 0}, {4, 0}, {5, 0}}}),
    [](const testing::TestParamInfo<OutlineCase>& row) { return row.param.name; });

}  // namespace
