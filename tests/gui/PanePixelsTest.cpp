// The pixel work of image panes without any window, in the layouts of both backends: the
// Win32 bitmap section (24 bits, rows bottom-up, padded to 4 bytes) and Qt's 32-bit words
// (blue, green, red, 0xff; rows top-down): strides, conversion and the selection outline.

#include "gui/PanePixels.h"
#include "image/PixelImage.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr unsigned char kSentinel = 0xA5;

// The Win32 section's stride: 3 bytes per pixel, rows aligned to 4 bytes.
size_t SectionStride(int width) { return PanePixels::AlignedStride(width, 3, 4); }

enum class Layout { Section, Words };

PanePixelLayout LayoutFor(Layout layout, int width) {
    return layout == Layout::Section ? PanePixelLayout{3, true, SectionStride(width)}
                                     : PanePixelLayout{4, false, 4 * static_cast<size_t>(width)};
}

struct StrideCase {
    int width;
    size_t stride;
};

class SectionStrideTest : public testing::TestWithParam<StrideCase> {};

TEST_P(SectionStrideTest, RowsArePaddedToFourBytes) {
    EXPECT_EQ(SectionStride(GetParam().width), GetParam().stride);
}

INSTANTIATE_TEST_SUITE_P(Widths, SectionStrideTest,
                         testing::Values(StrideCase{0, 0}, StrideCase{1, 4}, StrideCase{2, 8},
                                         StrideCase{4, 12}, StrideCase{5, 16}, StrideCase{6, 20}),
                         [](const testing::TestParamInfo<StrideCase>& row) {
                             return "Width" + std::to_string(row.param.width);
                         });

struct ConversionCase {
    const char* name;
    Layout layout;
    int width;
    int height;
    ImageType type;
    std::vector<unsigned char> pixels;
    std::vector<int> section;  // expected bytes, -1 where a padding byte stays as it was
};

class PaneConversionTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(PaneConversionTest, BufferBytesAreBlueGreenRedInTheLayoutsRowOrder) {
    const ConversionCase& c = GetParam();
    CPixelImage image(c.width, c.height, c.type);
    ASSERT_EQ(c.pixels.size(), static_cast<size_t>(c.width) * c.height * image.bytesPerPixel);
    std::memcpy(image.pixels, c.pixels.data(), c.pixels.size());
    const PanePixelLayout layout = LayoutFor(c.layout, c.width);
    const size_t size = layout.stride * c.height;
    ASSERT_EQ(c.section.size(), size);
    std::vector<unsigned char> section(size, kSentinel);

    PanePixels::ConvertImage(image, layout, section.data());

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

// The same 5 x 2 picture as 32-bit words: blue, green, red, 0xff, the top row first.
std::vector<int> Width5Words() {
    std::vector<int> words;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 5; ++c) words.insert(words.end(), {200 + r, 100 + c, 10 * r + c, 255});
    }
    return words;
}

// 6 x 1 gray ramp: 18 bytes and two padding bytes (stride 20).
std::vector<int> Width6Section() {
    std::vector<int> section;
    for (int c = 0; c < 6; ++c) section.insert(section.end(), {c * 40, c * 40, c * 40});
    section.insert(section.end(), {-1, -1});
    return section;
}

INSTANTIATE_TEST_SUITE_P(
    Images, PaneConversionTest,
    testing::Values(
        ConversionCase{
            "Gray1x1", Layout::Section, 1, 1, ImageType::Gray8, {200}, {200, 200, 200, -1}},
        // The top-left pixel red: blue, green, red at the start of the last buffer row.
        ConversionCase{"Rgb2x2RedTopLeft",
                       Layout::Section,
                       2,
                       2,
                       ImageType::RGB24,
                       {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30},
                       {255, 0, 0, 30, 20, 10, -1, -1, 0, 0, 255, 0, 255, 0, -1, -1}},
        ConversionCase{"Planar2x1",
                       Layout::Section,
                       2,
                       1,
                       ImageType::RGB24Planar,
                       {1, 2, 3, 4, 5, 6},
                       {5, 3, 1, 6, 4, 2, -1, -1}},
        ConversionCase{"Rgb5x2", Layout::Section, 5, 2, ImageType::RGB24, Width5Picture(),
                       Width5Section()},
        ConversionCase{"Gray6x1",
                       Layout::Section,
                       6,
                       1,
                       ImageType::Gray8,
                       {0, 40, 80, 120, 160, 200},
                       Width6Section()},
        ConversionCase{
            "WordsGray1x1", Layout::Words, 1, 1, ImageType::Gray8, {200}, {200, 200, 200, 255}},
        // The top-left pixel red: the first word.
        ConversionCase{"WordsRgb2x2RedTopLeft",
                       Layout::Words,
                       2,
                       2,
                       ImageType::RGB24,
                       {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30},
                       {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 30, 20, 10, 255}},
        ConversionCase{"WordsPlanar2x1",
                       Layout::Words,
                       2,
                       1,
                       ImageType::RGB24Planar,
                       {1, 2, 3, 4, 5, 6},
                       {5, 3, 1, 255, 6, 4, 2, 255}},
        ConversionCase{"WordsRgb5x2", Layout::Words, 5, 2, ImageType::RGB24, Width5Picture(),
                       Width5Words()}),
    [](const testing::TestParamInfo<ConversionCase>& row) { return row.param.name; });

struct OutlineCase {
    const char* name;
    Layout layout;
    int width;
    int height;
    int startX, startY, currentX, currentY;
    std::set<std::pair<int, int>> blue;  // (x, y) in picture coordinates
};

class PaneOutlineTest : public testing::TestWithParam<OutlineCase> {};

TEST_P(PaneOutlineTest, FramesTheBlockAndTouchesNothingElse) {
    const OutlineCase& c = GetParam();
    const PanePixelLayout layout = LayoutFor(c.layout, c.width);
    const size_t stride = layout.stride;
    const size_t bytesPerPixel = static_cast<size_t>(layout.bytesPerPixel);
    // Guard rows before and after the buffer catch writes outside the image.
    std::vector<unsigned char> memory(stride * (c.height + 2), 0);
    unsigned char* buffer = memory.data() + stride;

    PanePixels::DrawSelectionOutline(buffer, layout, c.width, c.height, c.startX, c.startY,
                                     c.currentX, c.currentY);

    std::set<std::pair<int, int>> blue;
    for (int y = 0; y < c.height; ++y) {
        const unsigned char* row = buffer + (layout.bottomUp ? c.height - 1 - y : y) * stride;
        for (int x = 0; x < c.width; ++x) {
            const unsigned char* pixel = row + bytesPerPixel * x;
            if (pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0 &&
                (bytesPerPixel == 3 || pixel[3] == 255)) {
                blue.insert({x, y});
            }
        }
    }
    EXPECT_EQ(blue, c.blue);
    size_t written = 0;
    for (unsigned char byte : memory) written += byte != 0 ? 1 : 0;
    EXPECT_EQ(written, c.blue.size() * (bytesPerPixel == 3 ? 1 : 2))
        << "bytes other than the outline's blue (and opaque) were written";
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
    Selections, PaneOutlineTest,
    testing::Values(
        // Columns 2 to 5 and rows 3 to 7.
        OutlineCase{"From2_3To6_8", Layout::Section, 10, 10, 2, 3, 6, 8, Frame(2, 3, 6, 8)},
        OutlineCase{"Backwards", Layout::Section, 10, 10, 6, 8, 2, 3, Frame(2, 3, 6, 8)},
        // The larger corner is limited to the last column and row.
        OutlineCase{"ClippedAtTheEdges", Layout::Section, 5, 6, 1, 1, 4, 5, Frame(1, 1, 4, 5)},
        OutlineCase{"Width6", Layout::Section, 6, 4, 0, 0, 5, 3, Frame(0, 0, 5, 3)},
        // Equal y at 0: row 0 only, no row above the image.
        OutlineCase{
            "EqualYAtTop", Layout::Section, 8, 4, 2, 0, 6, 0, {{2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        OutlineCase{"WordsFrom2_3To6_8", Layout::Words, 10, 10, 2, 3, 6, 8, Frame(2, 3, 6, 8)},
        OutlineCase{"WordsClippedAtTheEdges", Layout::Words, 5, 6, 1, 1, 4, 5, Frame(1, 1, 4, 5)},
        OutlineCase{
            "WordsEqualYAtTop", Layout::Words, 8, 4, 2, 0, 6, 0, {{2, 0}, {3, 0}, {4, 0}, {5, 0}}}),
    [](const testing::TestParamInfo<OutlineCase>& row) { return row.param.name; });

}  // namespace
