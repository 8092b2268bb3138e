/*
 * Tests the drawing functions on small in-memory images in two ways. The first draws on a zeroed
 * Gray8 image, collects the changed pixels into a set and compares it with a set built by hand
 * from rows, columns and blocks. The second starts two images from one background, draws on one
 * with the function under test and on the other with a reference that spells the rule out through
 * SetPixel and BlendPixel, then compares the bytes. The references rest on those two functions, so
 * the pixel tests at the top come first in importance: a fault there could hide in both images. A
 * last group draws one gray shape in the three layouts and expects equal values.
 */
#include "image/Drawing.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Pixel = std::pair<int, int>;  // (x, y)
using PixelSet = std::set<Pixel>;

// Returns its argument so that a call can wrap the image inside a drawing call. The cast comes
// first so that the whole product is computed in size_t.
CPixelImage* Blank(CPixelImage* image) {
    std::memset(image->pixels, 0,
                static_cast<size_t>(image->width) * image->height * image->bytesPerPixel);
    return image;
}

// The pixels of a blank Gray8 image that a drawing changed.
PixelSet Changed(const CPixelImage& image) {
    // A pixel counts as changed when its byte is not zero, so the image must start blank and the
    // drawn colour must not come out as gray 0. The index takes one byte per pixel and no padding
    // between rows.
    PixelSet set;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.pixels[y * image.width + x] != 0) set.insert({x, y});
        }
    }
    return set;
}

// Both ends belong to the row; fromX greater than toX gives an empty set.
PixelSet Row(int y, int fromX, int toX) {
    PixelSet set;
    for (int x = fromX; x <= toX; ++x) set.insert({x, y});
    return set;
}

// Both ends belong to the column, as in Row.
PixelSet Column(int x, int fromY, int toY) {
    PixelSet set;
    for (int y = fromY; y <= toY; ++y) set.insert({x, y});
    return set;
}

// The first set is taken by value and serves as the result, so the caller's own set stays as it
// was.
PixelSet Union(PixelSet a, const PixelSet& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// Mind the argument order: both x limits come before both y limits, all of them inclusive.
PixelSet Block(int fromX, int toX, int fromY, int toY) {
    PixelSet set;
    for (int y = fromY; y <= toY; ++y) set = Union(set, Row(y, fromX, toX));
    return set;
}

// ---------------------------------------------------------------------------------------------
// Pixels.

TEST(SetPixel, WritesEachLayout) {
    // In a 4 wide image pixel (2, 1) has index 1 * 4 + 2 = 6. Interleaved it starts at byte 6 * 3
    // = 18; planar it is byte 6 of each plane of 4 * 3 = 12 bytes.
    CPixelImage gray(4, 3, ImageType::Gray8);
    CPixelImage interleaved(4, 3, ImageType::RGB24);
    CPixelImage planar(4, 3, ImageType::RGB24Planar);
    for (CPixelImage* image : {&gray, &interleaved, &planar}) {
        Drawing::SetPixel(Blank(image), 2, 1, 255, 0, 0);
    }
    // Pure red counts for a quarter: 255 / 4 = 63.75, cut to 63.
    EXPECT_EQ(gray.pixels[6], 63);
    EXPECT_EQ(interleaved.pixels[18], 255);
    EXPECT_EQ(interleaved.pixels[19], 0);
    Drawing::SetPixel(&interleaved, 2, 1, 10, 20, 30);
    EXPECT_EQ(interleaved.pixels[18], 10);
    EXPECT_EQ(interleaved.pixels[19], 20);
    EXPECT_EQ(interleaved.pixels[20], 30);
    // A channel value above 255 is not clamped: 300 leaves 300 - 256 = 44 in the third plane.
    Drawing::SetPixel(&planar, 2, 1, 10, 20, 300);
    EXPECT_EQ(planar.pixels[6], 10);
    EXPECT_EQ(planar.pixels[12 + 6], 20);
    EXPECT_EQ(planar.pixels[24 + 6], 300 & 0xFF);  // the low byte is stored
}

TEST(SetPixel, DiscardsPixelsOutsideTheImage) {
    for (const ImageType type : {ImageType::Gray8, ImageType::RGB24, ImageType::RGB24Planar}) {
        CPixelImage image(5, 4, type);
        Blank(&image);
        // One step past each of the four borders of the 5 by 4 image. Without a bounds check (5,
        // 0) would land on index 5 in Gray8, which is pixel (0, 1), so a wrapped write shows up in
        // the comparison.
        for (const Pixel& p : {Pixel{-1, 0}, Pixel{5, 0}, Pixel{0, -1}, Pixel{0, 4}}) {
            Drawing::SetPixel(&image, p.first, p.second, 255, 255, 255);
            Drawing::BlendPixel(&image, p.first, p.second, 255, 255, 255, 1.0f);
        }
        // The whole buffer is compared, all 5 * 4 = 20 pixels, rather than the neighbours of the
        // four points.
        const size_t bytes = static_cast<size_t>(20) * image.bytesPerPixel;
        EXPECT_EQ(std::vector<unsigned char>(image.pixels, image.pixels + bytes),
                  std::vector<unsigned char>(bytes, 0));
    }
}

TEST(BlendPixel, GrayAddsOneBeforeTheShift) {
    CPixelImage gray(1, 1, ImageType::Gray8);
    // Full alpha on black still differs from SetPixel: red gives (255 + 1) / 4 = 64 here, while
    // SetPixel stores 63 for the same colour. Code that swaps one call for the other changes gray
    // images.
    Drawing::BlendPixel(Blank(&gray), 0, 0, 255, 0, 0, 1.0f);
    EXPECT_EQ(gray.pixels[0], 64);
    gray.pixels[0] = 100;
    // 63.75 + 75 = 138.75, and the fraction is dropped, so 138 and not 139.
    Drawing::BlendPixel(&gray, 0, 0, 255, 255, 255, 0.25f);  // 255 * 0.25 + 0.75 * 100
    EXPECT_EQ(gray.pixels[0], 138);
}

TEST(BlendPixel, ColourBlendsEachChannel) {
    CPixelImage interleaved(2, 1, ImageType::RGB24);
    CPixelImage planar(2, 1, ImageType::RGB24Planar);
    // Pixel 1 of the 2 by 1 image takes bytes 3 to 5 when interleaved, and bytes 1, 3 and 5 when
    // planar, as a plane is 2 bytes long. Half of 200, 100 and 0 over black is 100, 50 and 0.
    Drawing::BlendPixel(Blank(&interleaved), 1, 0, 200, 100, 0, 0.5f);
    Drawing::BlendPixel(Blank(&planar), 1, 0, 200, 100, 0, 0.5f);
    EXPECT_EQ(interleaved.pixels[3], 100);
    EXPECT_EQ(interleaved.pixels[4], 50);
    EXPECT_EQ(interleaved.pixels[5], 0);
    EXPECT_EQ(planar.pixels[1], 100);
    EXPECT_EQ(planar.pixels[3], 50);
    EXPECT_EQ(planar.pixels[5], 0);
    // Every channel uses its own old value.
    interleaved.pixels[3] = 0;
    interleaved.pixels[4] = 200;
    interleaved.pixels[5] = 100;
    // Half new and half old: (100 + 0) / 2 = 50, (0 + 200) / 2 = 100, (50 + 100) / 2 = 75. Taking
    // the first channel's old value 0 for all three would give 50, 0 and 25.
    Drawing::BlendPixel(&interleaved, 1, 0, 100, 0, 50, 0.5f);
    EXPECT_EQ(interleaved.pixels[3], 50);
    EXPECT_EQ(interleaved.pixels[4], 100);
    EXPECT_EQ(interleaved.pixels[5], 75);
}

TEST(DrawPoint, RoundsToTheNearestPixel) {
    CPixelImage image(8, 8, ImageType::Gray8);
    // 2.49 goes down to 2 and the exact half 3.5 goes up to 4.
    Drawing::DrawPoint(Blank(&image), {2.49f, 3.5f}, 255, 255, 255);
    EXPECT_EQ(Changed(image), (PixelSet{{2, 4}}));
}

// ---------------------------------------------------------------------------------------------
// Crosses and lines: the exact pixels.

struct ShapeCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*draw)(CPixelImage*);
    // The complete result: a pixel too many fails the test just as a missing one does.
    PixelSet pixels;
};

class Shape : public testing::TestWithParam<ShapeCase> {};

// Runs once per row of the table below, each time on a fresh blank image.
TEST_P(Shape, SetsExactlyTheListedPixels) {
    // Wide enough for the shapes in the table, except where a row of it crosses a border on
    // purpose: x = 319 is the last column.
    CPixelImage image(320, 40, ImageType::Gray8);
    GetParam().draw(Blank(&image));
    EXPECT_EQ(Changed(image), GetParam().pixels);
}

// White stays 255 in gray, so a drawn pixel cannot be mistaken for the zero background.
const int kWhite = 255;

// The lambda at the end turns the name field into the test's name, so names must be unique and
// made of letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Drawing, Shape,
    testing::Values(
        ShapeCase{"CrossSize5",
                  [](CPixelImage* i) {
                      // The centre rounds to (10, 21) and the arms reach 5 / 2 = 2 pixels to each
                      // side: x from 8 to 12, y from 19 to 23.
                      Drawing::DrawCross(i, {10.4f, 20.6f}, 5, kWhite, kWhite, kWhite);
                  },
                  Union(Row(21, 8, 12), Column(10, 19, 23))},
        ShapeCase{"CrossSize4HasTheSameArms",
                  [](CPixelImage* i) {
                      // Integer division makes 4 / 2 the same arm length as 5 / 2, so an even size
                      // gives a cross one pixel wider than its number.
                      Drawing::DrawCross(i, {10.4f, 20.6f}, 4, kWhite, kWhite, kWhite);
                  },
                  Union(Row(21, 8, 12), Column(10, 19, 23))},
        ShapeCase{"CrossSize1",
                  [](CPixelImage* i) {
                      Drawing::DrawCross(i, {10.4f, 20.6f}, 1, kWhite, kWhite, kWhite);
                  },
                  PixelSet{{10, 21}}},
        ShapeCase{"CrossSizeMinusOneIsTheCentre",
                  [](CPixelImage* i) {
                      // -1 / 2 is 0 in C++, since division cuts toward zero, so the arms have
                      // length 0 and the centre remains.
                      Drawing::DrawCross(i, {10.4f, 20.6f}, -1, kWhite, kWhite, kWhite);
                  },
                  PixelSet{{10, 21}}},
        ShapeCase{"CrossNegativeSize",
                  [](CPixelImage* i) {
                      // -3 / 2 is -1: an arm running from centre + 1 to centre - 1 is empty, and
                      // not even the centre is set.
                      Drawing::DrawCross(i, {10.4f, 20.6f}, -3, kWhite, kWhite, kWhite);
                  },
                  PixelSet{}},
        ShapeCase{"CrossCutByTheBorder",
                  [](CPixelImage* i) {
                      // Arms of 3 around (0, 1) would span x from -3 to 3 and y from -2 to 4; the
                      // part at negative coordinates is dropped.
                      Drawing::DrawCross(i, {0.0f, 1.0f}, 7, kWhite, kWhite, kWhite);
                  },
                  Union(Row(1, 0, 3), Column(0, 0, 4))},
        ShapeCase{"LineShallow",
                  [](CPixelImage* i) {
                      // The slope is 0.5 and y starts half a pixel on: 0.5, 1.0, 1.5, 2.0, 2.5 cut
                      // to 0, 1, 1, 2, 2.
                      Drawing::DrawLine(i, {0, 0}, {4, 2}, kWhite, kWhite, kWhite, 1);
                  },
                  PixelSet{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        ShapeCase{"LineShallowBackwards",
                  [](CPixelImage* i) {
                      // Stepping down from 2.5 by 0.5 meets the same values, so this line covers
                      // the same pixels in either direction.
                      Drawing::DrawLine(i, {4, 2}, {0, 0}, kWhite, kWhite, kWhite, 1);
                  },
                  PixelSet{{4, 2}, {3, 2}, {2, 1}, {1, 1}, {0, 0}}},
        ShapeCase{"LineSteep",
                  [](CPixelImage* i) {
                      // Longer in y, so y is stepped and x follows by 0.25: 2.5, 2.75, 3.0, 3.25,
                      // 3.5 cut to 2, 2, 3, 3, 3.
                      Drawing::DrawLine(i, {2, 0}, {3, 4}, kWhite, kWhite, kWhite, 1);
                  },
                  PixelSet{{2, 0}, {2, 1}, {3, 2}, {3, 3}, {3, 4}}},
        ShapeCase{"LineSteepUpwards",
                  [](CPixelImage* i) {
                      Drawing::DrawLine(i, {3, 4}, {2, 0}, kWhite, kWhite, kWhite, 1);
                  },
                  PixelSet{{3, 4}, {3, 3}, {3, 2}, {2, 1}, {2, 0}}},
        ShapeCase{
            "LineOfOnePoint",
            [](CPixelImage* i) {
                // The ends differ by 0.005 in both directions, below the 0.01 under which a line
                // is a point: (3.2 + 0.5, 4.7 + 0.5) cuts to (3, 5).
                Drawing::DrawLine(i, {3.2f, 4.7f}, {3.205f, 4.705f}, kWhite, kWhite, kWhite, 1);
            },
            PixelSet{{3, 5}}},
        ShapeCase{"LineBeyondTheRightBorder",
                  [](CPixelImage* i) {
                      // A missing border check would carry the line on into the following rows of
                      // the buffer, which the exact set would reveal.
                      Drawing::DrawLine(i, {10, 10}, {650, 10}, kWhite, kWhite, kWhite, 1);
                  },
                  Row(10, 10, 319)},
        ShapeCase{"LineThreeThick",
                  [](CPixelImage* i) {
                      // Thickness 3 adds one pixel above and below the line, and also one before
                      // the first end and one after the last.
                      Drawing::DrawLine(i, {5, 5}, {9, 5}, kWhite, kWhite, kWhite, 3);
                  },
                  Block(4, 10, 4, 6)},
        ShapeCase{"PointOfThickness3IsADisc",
                  [](CPixelImage* i) {
                      // The disc has radius 1.5 and the corners lie sqrt(2) = 1.41 from the
                      // centre, so they belong to it and the disc fills the 3 by 3 block.
                      Drawing::DrawLine(i, {5, 5}, {5, 5}, kWhite, kWhite, kWhite, 3);
                  },
                  Block(4, 6, 4, 6)},
        ShapeCase{"CircleFilledRadius1",
                  [](CPixelImage* i) {
                      // With radius 1 the corners at distance 1.41 fall outside, which leaves a
                      // plus sign. Thickness -1 asks for a filled circle.
                      Drawing::DrawCircle(i, {5, 5}, 1.0f, kWhite, kWhite, kWhite, -1, false);
                  },
                  PixelSet{{5, 4}, {4, 5}, {5, 5}, {6, 5}, {5, 6}}},
        ShapeCase{"CircleOutlineRadius2",
                  [](CPixelImage* i) {
                      // Uses the overload with separate x and y. In row 4 the half chord is sqrt(4
                      // - 1) = 1.73, so the span 3.27 to 6.73 has its outermost whole pixels at 4
                      // and 6.
                      Drawing::DrawCircle(i, 5.0f, 5.0f, 2.0f, kWhite, kWhite, kWhite, 1, false);
                  },
                  PixelSet{{5, 3}, {4, 4}, {6, 4}, {3, 5}, {7, 5}, {4, 6}, {6, 6}, {5, 7}}}),
    [](const testing::TestParamInfo<ShapeCase>& row) { return std::string(row.param.name); });

TEST(DrawLine, FarEndPointsAreSteppedThroughTheImage) {
    CPixelImage image(16, 16, ImageType::Gray8);
    // Both differences are equal, and x is stepped only when its difference is strictly the
    // larger, so this diagonal runs along y.
    Drawing::DrawLine(Blank(&image), {-1000, -1000}, {1000, 1000}, kWhite, kWhite, kWhite, 1);
    // Stepped along y from trunc(-999.5) = -999 with x = y - 0.5, truncated toward zero: row 0
    // gets x = 0, every later row k gets x = k - 1.
    PixelSet diagonal{{0, 0}};
    // x is k - 0.5 in row k, which cuts to k - 1. Row 0 has x = -0.5, and cutting toward zero
    // brings that to 0 instead of -1, hence the extra pixel in the starting set.
    for (int k = 1; k < 16; ++k) diagonal.insert({k - 1, k});
    EXPECT_EQ(Changed(image), diagonal);
}

// Converting NaN or infinity to int is undefined in C++, so these values need handling before any
// pixel index is formed. The four calls share one image: a failure does not say which of them
// drew.
TEST(DrawLine, NonFiniteEndPointsDrawNothingInside) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    CPixelImage image(16, 16, ImageType::Gray8);
    Blank(&image);
    Drawing::DrawLine(&image, {nan, 3}, {5, 5}, kWhite, kWhite, kWhite, 1);
    Drawing::DrawLine(&image, {nan, nan}, {nan, nan}, kWhite, kWhite, kWhite, 3);
    Drawing::DrawCross(&image, {inf, -inf}, 5, kWhite, kWhite, kWhite);
    Drawing::DrawCircle(&image, nan, 4.0f, 3.0f, kWhite, kWhite, kWhite, -1, true);
    EXPECT_EQ(Changed(image), PixelSet{});
}

// ---------------------------------------------------------------------------------------------
// Circles.

TEST(DrawCircle, FilledAntialiasedBlendsTheSpanEnds) {
    CPixelImage image(12, 12, ImageType::Gray8);
    // Over black a blend stores 255 times alpha without its fraction: 0.25 gives 63.75, stored as
    // 63, and 0.75 gives 191.25, stored as 191.
    Drawing::DrawCircle(Blank(&image), {5.25f, 5.0f}, 1.5f, kWhite, kWhite, kWhite, -1, true);
    // Row 5 spans 3.75 .. 6.75; rows 4 and 6 span 5.25 -+ sqrt(1.25).
    const auto at = [&](int x, int y) { return static_cast<int>(image.pixels[y * 12 + x]); };
    EXPECT_EQ(at(4, 5), 63);   // alpha 0.25
    EXPECT_EQ(at(5, 5), 255);  // inside
    EXPECT_EQ(at(6, 5), 191);  // alpha 0.75
    // The centre's y is whole, so the rows above and below it have the same chord and must hold
    // the same values.
    for (const int y : {4, 6}) {
        EXPECT_EQ(at(5, y), 221);  // alpha 5 - 4.13196..
        EXPECT_EQ(at(6, y), 93);   // alpha 6.36803.. - 6
    }
    // Also shows that row 3, at distance 2 from the centre and so beyond the radius of 1.5, stays
    // blank.
    EXPECT_EQ(Changed(image), (PixelSet{{4, 5}, {5, 5}, {6, 5}, {5, 4}, {6, 4}, {5, 6}, {6, 6}}));
}

// Checks the ring by distance instead of by exact pixels. The stroke nominally covers 7.5 to 10.5;
// the limits 6 and 12 leave room for rounding and blended edges.
TEST(DrawCircle, RingStaysAroundTheRadius) {
    for (const bool antialiased : {false, true}) {
        CPixelImage image(40, 40, ImageType::Gray8);
        const float radius = 9.0f;
        const int thickness = 3;
        Drawing::DrawCircle(Blank(&image), {20.0f, 20.0f}, radius, kWhite, kWhite, kWhite,
                            thickness, antialiased);
        const PixelSet ring = Changed(image);
        for (const Pixel& p : ring) {
            const float d = std::hypot(p.first - 20.0f, p.second - 20.0f);
            EXPECT_GE(d, radius - thickness) << p.first << "," << p.second;
            EXPECT_LE(d, radius + thickness) << p.first << "," << p.second;
        }
        // The four points at exactly the radius on the axes. They keep a blank image from passing,
        // since the distance loop has nothing to check when the set is empty.
        for (const Pixel& p : {Pixel{29, 20}, Pixel{11, 20}, Pixel{20, 29}, Pixel{20, 11}}) {
            EXPECT_EQ(ring.count(p), 1u) << p.first << "," << p.second;
        }
    }
}

TEST(DrawCircle, OutlinesStayOnTheRadius) {
    for (const bool antialiased : {false, true}) {
        CPixelImage image(40, 40, ImageType::Gray8);
        const float radius = 9.3f;
        Drawing::DrawCircle(Blank(&image), 20.4f, 19.8f, radius, kWhite, kWhite, kWhite, 1,
                            antialiased);
        const PixelSet outline = Changed(image);
        // The loop below passes on an empty set, so the count makes sure that an outline was drawn
        // at all.
        EXPECT_GE(outline.size(), 40u);
        for (const Pixel& p : outline) {
            const float d = std::hypot(p.first - 20.4f, p.second - 19.8f);
            // The slack of 1.5 covers the antialiased case, where a point on the circle is shared
            // between the pixels on both sides of it.
            EXPECT_GE(d, radius - 1.5f) << p.first << "," << p.second;
            EXPECT_LE(d, radius + 1.5f) << p.first << "," << p.second;
        }
    }
}

TEST(DrawCircle, CirclesCutByTheBorderStayInside) {
    // The three forms of a circle: -1 is filled, 1 is an outline, and a larger thickness is a
    // ring.
    for (const int thickness : {-1, 1, 4}) {
        for (const bool antialiased : {false, true}) {
            CPixelImage image(8, 8, ImageType::RGB24Planar);
            // The circle spans x from -5 to 7 and y from 0.5 to 12.5, so the left and bottom
            // borders of the 8 by 8 image cut it.
            Drawing::DrawCircle(Blank(&image), {1.0f, 6.5f}, 6.0f, 255, 128, 0, thickness,
                                antialiased);
            // The same drawing in Gray8, because Changed reads one byte per pixel.
            CPixelImage gray(8, 8, ImageType::Gray8);
            Drawing::DrawCircle(Blank(&gray), {1.0f, 6.5f}, 6.0f, 255, 128, 0, thickness,
                                antialiased);
            EXPECT_FALSE(Changed(gray).empty());
        }
    }
}

// The circle rules written out row by row and column by column on top of SetPixel and
// BlendPixel, to compare whole images byte for byte: positions, alphas, the order of the
// passes (later blends read earlier results) and the ring's disc centres.
struct CircleColour {
    int r, g, b;
};

// Fills row by row: the half chord s = sqrt(radius² - (cy - y)²) gives the span cx - s to cx + s.
// For centre (5.25, 5) and radius 1.5, row 5 spans 3.75 to 6.75, so whole pixels 4 to 6;
// antialiased, 4 is blended with 0.25, 5 is set and 6 is blended with 0.75.
void ReferenceFilled(CPixelImage* image, float cx, float cy, float radius, CircleColour c,
                     bool antialiased) {
    const float radiusSquared = radius * radius;
    // The cast cuts toward zero, so the first row may lie just outside the circle, such as row 3
    // for a top edge at 3.5. The test for a negative q drops such rows before the square root
    // would give NaN.
    for (int y = static_cast<int>(cy - radius); y <= static_cast<int>(cy + radius); ++y) {
        const float q = radiusSquared - (cy - static_cast<float>(y)) * (cy - static_cast<float>(y));
        if (q < 0.0f) continue;
        const float s = std::sqrt(q);
        const float left = cx - s;
        const float right = cx + s;
        // The first and last whole pixels inside the span. A span that holds none, such as 5.2 to
        // 5.4, gives xs = 6 and xe = 5: nothing is set without antialiasing, but with it both
        // pixels are still blended.
        const float xs = std::ceil(left);
        const float xe = std::floor(right);
        if (!antialiased) {
            for (int x = static_cast<int>(xs); x <= static_cast<int>(xe); ++x)
                Drawing::SetPixel(image, x, y, c.r, c.g, c.b);
            continue;
        }
        // An edge on a whole coordinate gives alpha 0. When the span holds one whole pixel, this
        // blend and the one after the loop hit that same pixel, so their order affects the result.
        Drawing::BlendPixel(image, static_cast<int>(xs), y, c.r, c.g, c.b, xs - left);
        // Leaves out both ends, which belong to the two blends; setting them here would overwrite
        // the left one.
        for (int x = static_cast<int>(xs) + 1; x < static_cast<int>(xe); ++x)
            Drawing::SetPixel(image, x, y, c.r, c.g, c.b);
        Drawing::BlendPixel(image, static_cast<int>(xe), y, c.r, c.g, c.b, right - xe);
    }
}

// Marks the two chord ends in each row, then in each column. One pass would not do: near the top
// and bottom the chord grows by several pixels per row and rows alone leave gaps. Antialiased
// pixels reached by both passes are blended twice, so the passes cannot trade places.
void ReferenceOutline(CPixelImage* image, float cx, float cy, float radius, CircleColour c,
                      bool antialiased) {
    const float radiusSquared = radius * radius;
    for (int y = static_cast<int>(cy - radius); y <= static_cast<int>(cy + radius); ++y) {
        const float q = radiusSquared - (cy - static_cast<float>(y)) * (cy - static_cast<float>(y));
        if (q < 0.0f) continue;
        const float s = std::sqrt(q);
        const float xs = std::ceil(cx - s);
        const float xe = std::floor(cx + s);
        if (!antialiased) {
            Drawing::SetPixel(image, static_cast<int>(xs), y, c.r, c.g, c.b);
            Drawing::SetPixel(image, static_cast<int>(xe), y, c.r, c.g, c.b);
            continue;
        }
        // a is the distance from the exact edge to the whole pixel inside it, and it splits the
        // colour between the two neighbours. An edge at 3.75 has xs = 4 and a = 0.25: pixel 3 gets
        // 0.25 and the nearer pixel 4 gets 0.75.
        const float a = xs - (cx - s);
        const float e = (cx + s) - xe;
        Drawing::BlendPixel(image, static_cast<int>(xs) - 1, y, c.r, c.g, c.b, a);
        Drawing::BlendPixel(image, static_cast<int>(xs), y, c.r, c.g, c.b, 1.0f - a);
        Drawing::BlendPixel(image, static_cast<int>(xe), y, c.r, c.g, c.b, 1.0f - e);
        Drawing::BlendPixel(image, static_cast<int>(xe) + 1, y, c.r, c.g, c.b, e);
    }
    // The same rule with x and y exchanged, blending over what the row pass left.
    for (int x = static_cast<int>(cx - radius); x <= static_cast<int>(cx + radius); ++x) {
        const float q = radiusSquared - (cx - static_cast<float>(x)) * (cx - static_cast<float>(x));
        if (q < 0.0f) continue;
        const float s = std::sqrt(q);
        const float ys = std::ceil(cy - s);
        const float ye = std::floor(cy + s);
        if (!antialiased) {
            Drawing::SetPixel(image, x, static_cast<int>(ys), c.r, c.g, c.b);
            Drawing::SetPixel(image, x, static_cast<int>(ye), c.r, c.g, c.b);
            continue;
        }
        const float a = ys - (cy - s);
        const float e = (cy + s) - ye;
        Drawing::BlendPixel(image, x, static_cast<int>(ys) - 1, c.r, c.g, c.b, a);
        Drawing::BlendPixel(image, x, static_cast<int>(ys), c.r, c.g, c.b, 1.0f - a);
        Drawing::BlendPixel(image, x, static_cast<int>(ye), c.r, c.g, c.b, 1.0f - e);
        Drawing::BlendPixel(image, x, static_cast<int>(ye) + 1, c.r, c.g, c.b, e);
    }
}

// Builds the ring from filled discs stamped at the points of the circle. Columns come before rows
// here, the reverse of ReferenceOutline, and the larger coordinate comes before the smaller. Discs
// overlap, so with antialiasing any other order gives different bytes.
void ReferenceRing(CPixelImage* image, float cx, float cy, float radius, CircleColour c,
                   int thickness, bool antialiased) {
    // The disc radius: 1.5 for thickness 3, 2.0 for thickness 4.
    const float half = static_cast<float>(thickness) * 0.5f;
    const float radiusSquared = radius * radius;
    // Antialiased rings stamp their discs at whole-pixel centres.
    const auto centre = [&](float v) { return antialiased ? std::floor(v) : v; };
    // Column pass: x is whole already, and the computed y of 16.8, for example, becomes 16 when
    // antialiased and stays 16.8 otherwise.
    for (int x = static_cast<int>(cx - radius); x <= static_cast<int>(cx + radius); ++x) {
        const float q = radiusSquared - (cx - static_cast<float>(x)) * (cx - static_cast<float>(x));
        if (q < 0.0f) continue;
        const float s = std::sqrt(q);
        ReferenceFilled(image, static_cast<float>(x), centre(cy + s), half, c, antialiased);
        ReferenceFilled(image, static_cast<float>(x), centre(cy - s), half, c, antialiased);
    }
    // The row pass closes the gaps at the left and right sides, where neighbouring columns lie far
    // apart on the circle.
    for (int y = static_cast<int>(cy - radius); y <= static_cast<int>(cy + radius); ++y) {
        const float q = radiusSquared - (cy - static_cast<float>(y)) * (cy - static_cast<float>(y));
        if (q < 0.0f) continue;
        const float s = std::sqrt(q);
        ReferenceFilled(image, centre(cx + s), static_cast<float>(y), half, c, antialiased);
        ReferenceFilled(image, centre(cx - s), static_cast<float>(y), half, c, antialiased);
    }
}

struct CircleCase {
    const char* name;
    ImageType type;
    float cx, cy, radius;
    // Also selects the reference to compare with: -1 takes ReferenceFilled, 1 ReferenceOutline and
    // other values ReferenceRing.
    int thickness;
    bool antialiased;
};

// A varied background in both images (of one size and type), so that blends of blends and
// wrong old values show up.
void FillVariedBackground(CPixelImage* drawn, CPixelImage* expected) {
    for (int i = 0; i < drawn->width * drawn->height * drawn->bytesPerPixel; ++i) {
        // Runs 0, 29, 58, 87, 19 and so on, and repeats after 97 bytes because 97 is prime.
        // Neighbouring bytes therefore differ, and a blend that reads the wrong pixel or channel
        // gets another old value.
        drawn->pixels[i] = static_cast<unsigned char>((i * 29) % 97);
        expected->pixels[i] = drawn->pixels[i];
    }
}

class CircleAgainstRules : public testing::TestWithParam<CircleCase> {};

// Compares the complete buffers, so a stray pixel far from the circle fails as well as a wrong
// alpha on its edge.
TEST_P(CircleAgainstRules, MatchesByteForByte) {
    const CircleCase& c = GetParam();
    const int w = 26, h = 22;
    CPixelImage drawn(w, h, c.type);
    CPixelImage expected(w, h, c.type);
    FillVariedBackground(&drawn, &expected);
    // Three different channel values, so that exchanged channels are noticed in the colour
    // layouts.
    const CircleColour colour{230, 140, 60};
    Drawing::DrawCircle(&drawn, c.cx, c.cy, c.radius, colour.r, colour.g, colour.b, c.thickness,
                        c.antialiased);
    if (c.thickness == -1) {
        ReferenceFilled(&expected, c.cx, c.cy, c.radius, colour, c.antialiased);
    } else if (c.thickness == 1) {
        ReferenceOutline(&expected, c.cx, c.cy, c.radius, colour, c.antialiased);
    } else {
        ReferenceRing(&expected, c.cx, c.cy, c.radius, colour, c.thickness, c.antialiased);
    }
    const size_t bytes = static_cast<size_t>(w) * h * drawn.bytesPerPixel;
    EXPECT_EQ(std::vector<unsigned char>(drawn.pixels, drawn.pixels + bytes),
              std::vector<unsigned char>(expected.pixels, expected.pixels + bytes));
}

// The centres and radii are fractional so that the edges give uneven alphas. Thickness 4 has a
// whole disc radius, which puts edges on whole coordinates with alpha 0. The last circle reaches x
// = 31.5 and y = -5.4 and is cut at the right and the top.
INSTANTIATE_TEST_SUITE_P(
    Drawing, CircleAgainstRules,
    testing::Values(
        CircleCase{"GrayFilled", ImageType::Gray8, 12.3f, 10.6f, 6.7f, -1, false},
        CircleCase{"GrayFilledAntialiased", ImageType::Gray8, 12.3f, 10.6f, 6.7f, -1, true},
        CircleCase{"GrayOutline", ImageType::Gray8, 11.8f, 10.2f, 7.4f, 1, false},
        CircleCase{"GrayOutlineAntialiased", ImageType::Gray8, 11.8f, 10.2f, 7.4f, 1, true},
        CircleCase{"ColourOutlineAntialiased", ImageType::RGB24, 11.8f, 10.2f, 7.4f, 1, true},
        CircleCase{"GrayRing", ImageType::Gray8, 12.6f, 10.3f, 6.2f, 3, false},
        CircleCase{"GrayRingAntialiased", ImageType::Gray8, 12.6f, 10.3f, 6.2f, 3, true},
        CircleCase{"PlanarRingAntialiasedEvenThickness", ImageType::RGB24Planar, 12.6f, 10.3f, 6.2f,
                   4, true},
        CircleCase{"GrayRingAntialiasedCutByTheBorder", ImageType::Gray8, 23.4f, 2.7f, 8.1f, 3,
                   true}),
    [](const testing::TestParamInfo<CircleCase>& row) { return std::string(row.param.name); });

// Thin lines against the rule stepped in full: from the rounded first end to the rounded
// second along the longer axis, the other coordinate starting half a pixel on and changing by
// the slope per step, every step through SetPixel (which discards the pixels outside).
void ReferenceThinLine(CPixelImage* image, Vec2f p1, Vec2f p2, CircleColour c) {
    const float dx = p1.x - p2.x;
    const float dy = p1.y - p2.y;
    // Must come before the division: two equal ends would give 0 / 0 as the slope.
    if (std::fabs(dx) < 0.01f && std::fabs(dy) < 0.01f) {
        Drawing::SetPixel(image, static_cast<int>(p1.x + 0.5f), static_cast<int>(p1.y + 0.5f), c.r,
                          c.g, c.b);
        return;
    }
    // The comparison is strict, so a line at exactly 45 degrees is stepped along y.
    const bool alongX = std::fabs(dy) < std::fabs(dx);
    // Both differences change sign when the ends are exchanged, so the slope is the same for
    // either direction.
    const float m = alongX ? dy / dx : dx / dy;
    const float from = alongX ? p1.x : p1.y;
    const float to = alongX ? p2.x : p2.y;
    const int start = static_cast<int>(from + 0.5f);
    const int end = static_cast<int>(to + 0.5f);
    // The half makes the later cut round to the nearest pixel. The value belongs to the exact
    // first end and is not corrected for the rounding of start.
    float v = (alongX ? p1.y : p1.x) + 0.5f;
    const int step = to > from ? 1 : -1;
    // Walking backwards subtracts the slope. The sum is built up step by step on purpose: its
    // float rounding adds up along the line, and start + n * m could land on another pixel.
    for (int k = start; step > 0 ? k <= end : k >= end; k += step, v += step > 0 ? m : -m) {
        // Cuts toward zero, so a value between -1 and 0 becomes row or column 0 and is painted,
        // not discarded.
        const int other = static_cast<int>(v);
        Drawing::SetPixel(image, alongX ? k : other, alongX ? other : k, c.r, c.g, c.b);
    }
}

struct LineCase {
    const char* name;
    ImageType type;
    float low, high;  // the end points' coordinates are drawn from [low, high]
};

// Each case pairs a layout with a coordinate range, and the range decides how much of the lines
// falls outside the image.
class ThinLineAgainstRule : public testing::TestWithParam<LineCase> {};

// Many lines in one image, one after the other (each over the previous ones), of a varied
// background: every byte as the rule sets it.
TEST_P(ThinLineAgainstRule, MatchesByteForByte) {
    const LineCase& c = GetParam();
    const int w = 41, h = 29;
    CPixelImage drawn(w, h, c.type);
    CPixelImage expected(w, h, c.type);
    FillVariedBackground(&drawn, &expected);
    const CircleColour colours[] = {{230, 140, 60}, {0, 255, 0}, {17, 3, 250}};
    // A fixed seed: each case repeats the same sequence on every run, so a failure can be
    // reproduced.
    uint32_t state = 12345;
    const auto coordinate = [&] {
        // The unsigned product wraps modulo 2^32, which is well defined. The upper 24 bits are
        // used: they fit a float exactly, and dividing by 16777216 = 2^24 makes a fraction below
        // 1.
        state = state * 1664525u + 1013904223u;
        return c.low + (c.high - c.low) * static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 300; ++i) {
        // Braces evaluate from left to right, so x takes the first number and y the second; with
        // parentheses the order would be open.
        const Vec2f p1{coordinate(), coordinate()};
        // Every tenth line a point, every seventh a horizontal or vertical one.
        Vec2f p2 = i % 10 == 0 ? Vec2f{p1.x + 0.004f, p1.y} : Vec2f{coordinate(), coordinate()};
        // The rules can meet: at i = 40, a multiple of 10 with 40 % 7 = 5, the point's second end
        // becomes equal to its first, the case with no direction at all.
        if (i % 7 == 3) p2.y = p1.y;
        if (i % 7 == 5) p2.x = p1.x;
        const CircleColour& colour = colours[i % 3];
        // Both images get the same three inputs; a line is drawn over the earlier ones, so the
        // colour changes show which line ended on top.
        Drawing::DrawLine(&drawn, p1, p2, colour.r, colour.g, colour.b, 1);
        ReferenceThinLine(&expected, p1, p2, colour);
    }
    const size_t bytes = static_cast<size_t>(w) * h * drawn.bytesPerPixel;
    ASSERT_EQ(std::vector<unsigned char>(drawn.pixels, drawn.pixels + bytes),
              std::vector<unsigned char>(expected.pixels, expected.pixels + bytes));
}

// The range holds for x and y alike, and the image is 41 by 29, so even the range 0 to 40 sends
// some lines past the bottom. With ±3000 a line may take thousands of steps outside before it
// enters, which tests that skipping them keeps the accumulated value.
INSTANTIATE_TEST_SUITE_P(
    Drawing, ThinLineAgainstRule,
    testing::Values(LineCase{"GrayInside", ImageType::Gray8, 0.0f, 40.0f},
                    LineCase{"ColourInside", ImageType::RGB24, 0.0f, 40.0f},
                    LineCase{"PlanarInside", ImageType::RGB24Planar, 0.0f, 40.0f},
                    LineCase{"GrayAcrossTheBorders", ImageType::Gray8, -30.0f, 70.0f},
                    LineCase{"ColourAcrossTheBorders", ImageType::RGB24, -30.0f, 70.0f},
                    LineCase{"PlanarAcrossTheBorders", ImageType::RGB24Planar, -30.0f, 70.0f},
                    LineCase{"ColourFarOutside", ImageType::RGB24, -3000.0f, 3000.0f},
                    LineCase{"GrayFarOutside", ImageType::Gray8, -3000.0f, 3000.0f}),
    [](const testing::TestParamInfo<LineCase>& row) { return std::string(row.param.name); });

// With a gray colour (r = g = b) every layout stores the same value per pixel, so a drawing
// must give identical images in all three layouts.
struct DrawingCase {
    const char* name;
    void (*draw)(CPixelImage*);
};

class SameInEveryLayout : public testing::TestWithParam<DrawingCase> {};

// Needs no expected picture: the three layouts check one another.
TEST_P(SameInEveryLayout, GrayColourGivesTheSameValues) {
    const int w = 30, h = 24;
    CPixelImage gray(w, h, ImageType::Gray8);
    CPixelImage interleaved(w, h, ImageType::RGB24);
    CPixelImage planar(w, h, ImageType::RGB24Planar);
    for (CPixelImage* image : {&gray, &interleaved, &planar}) {
        // For the colour images these bytes are a first fill that the next loop replaces; the gray
        // image keeps it, with 40 in every seventh pixel.
        for (int i = 0; i < w * h * image->bytesPerPixel; ++i) {
            image->pixels[i] = static_cast<unsigned char>(i % 7 == 0 ? 40 : 0);
        }
    }
    // Give the colour images the same background per pixel as the gray one.
    for (int p = 0; p < w * h; ++p) {
        for (int c = 0; c < 3; ++c) {
            // Pixel p lies at 3 * p + c interleaved and at p in plane c, planes being w * h bytes
            // apart.
            interleaved.pixels[3 * p + c] = gray.pixels[p];
            planar.pixels[c * w * h + p] = gray.pixels[p];
        }
    }
    for (CPixelImage* image : {&gray, &interleaved, &planar}) GetParam().draw(image);
    bool drew = false;
    for (int p = 0; p < w * h; ++p) {
        // Three untouched images would agree as well, so at least one pixel must have left its
        // background value.
        drew = drew || gray.pixels[p] != (p % 7 == 0 ? 40 : 0);
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(interleaved.pixels[3 * p + c], gray.pixels[p]) << "pixel " << p;
            ASSERT_EQ(planar.pixels[c * w * h + p], gray.pixels[p]) << "pixel " << p;
        }
    }
    EXPECT_TRUE(drew);
}

// Differs from both background values, 0 and 40, so a pixel set to it registers as drawn.
constexpr int kGrayLevel = 200;

INSTANTIATE_TEST_SUITE_P(
    Drawing, SameInEveryLayout,
    testing::Values(
        DrawingCase{"FilledCircle",
                    [](CPixelImage* i) {
                        Drawing::DrawCircle(i, {12.3f, 11.6f}, 7.2f, kGrayLevel, kGrayLevel,
                                            kGrayLevel, -1, false);
                    }},
        DrawingCase{"FilledCircleAntialiased",
                    [](CPixelImage* i) {
                        Drawing::DrawCircle(i, {12.3f, 11.6f}, 7.2f, kGrayLevel, kGrayLevel,
                                            kGrayLevel, -1, true);
                    }},
        DrawingCase{"OutlineAntialiased",
                    [](CPixelImage* i) {
                        Drawing::DrawCircle(i, {12.3f, 11.6f}, 7.2f, kGrayLevel, kGrayLevel,
                                            kGrayLevel, 1, true);
                    }},
        DrawingCase{"RingAntialiased",
                    [](CPixelImage* i) {
                        Drawing::DrawCircle(i, 14.0f, 11.0f, 8.5f, kGrayLevel, kGrayLevel,
                                            kGrayLevel, 3, true);
                    }},
        DrawingCase{"RingCutByTheBorder",
                    [](CPixelImage* i) {
                        // Reaches past the right border, 26 + 9 = 35 in a 30 wide image, and past
                        // the top, 2 - 9 = -7.
                        Drawing::DrawCircle(i, 26.0f, 2.0f, 9.0f, kGrayLevel, kGrayLevel,
                                            kGrayLevel, 2, false);
                    }},
        DrawingCase{"ThickLine",
                    [](CPixelImage* i) {
                        Drawing::DrawLine(i, {-3.0f, 2.5f}, {40.0f, 19.0f}, kGrayLevel, kGrayLevel,
                                          kGrayLevel, 4);
                    }},
        DrawingCase{"CrossAndLine",
                    [](CPixelImage* i) {
                        // Arms of 9 / 2 = 4 around (3, 20) reach x = -1 and y = 24, one pixel past
                        // the left and the bottom border.
                        Drawing::DrawCross(i, {3.0f, 20.0f}, 9, kGrayLevel, kGrayLevel, kGrayLevel);
                        Drawing::DrawLine(i, {29.0f, 0.0f}, {20.0f, 23.0f}, kGrayLevel, kGrayLevel,
                                          kGrayLevel, 1);
                    }},
        // Wholly inside (the arms just reaching each border in turn) and cut by a border.
        DrawingCase{"CrossesInsideAndAtTheBorders",
                    [](CPixelImage* i) {
                        // The arms are 2 long. Centre 27 reaches x = 29, the last column, while
                        // 27.6 rounds to 28 and loses one pixel at 30. 1.4 rounds to 1 and is cut
                        // at the top, but 1.6 rounds to 2 and just fits.
                        const Vec2f centres[] = {{12.2f, 9.7f}, {2.0f, 11.0f},  {27.0f, 5.0f},
                                                 {8.0f, 2.0f},  {16.0f, 21.0f}, {1.6f, 14.0f},
                                                 {27.6f, 5.0f}, {8.0f, 1.4f},   {16.0f, 21.6f}};
                        for (const Vec2f& centre : centres) {
                            Drawing::DrawCross(i, centre, 5, kGrayLevel, kGrayLevel, kGrayLevel);
                        }
                    }}),
    [](const testing::TestParamInfo<DrawingCase>& row) { return std::string(row.param.name); });

}  // namespace
