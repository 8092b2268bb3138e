/*
 * Tests how a scene and a training picture are put on one canvas and how an object's outline is
 * drawn over the scene. The canvas is as wide as both pictures together and as high as the taller
 * one; CanvasSize gives that size and Compose fills a canvas that has it. The tests mark the
 * canvas with a known value beforehand, so that pixels left unwritten, or written where they
 * should not be, show up.
 */
#include "app/match/SideBySide.h"
#include "tests/match/MatchTestSupport.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// Rows follow each other without padding, three bytes a pixel. The cast makes the offset a size_t
// product instead of an int one.
const unsigned char* Pixel(const CPixelImage& image, int x, int y) {
    return image.pixels + 3 * (static_cast<size_t>(y) * image.width + x);
}

TEST(SideBySide, SceneLeftTrainingRightEachAtItsOwnSize) {
    CPixelImage scene(5, 3, ImageType::RGB24);
    CPixelImage training(4, 6, ImageType::RGB24);
    MatchTestSupport::FillBlocks(&scene, 1);
    MatchTestSupport::FillBlocks(&training, 2);
    int width = 0;
    int height = 0;
    // The width is 5 + 4 = 9 and the height the larger of 3 and 6.
    SideBySide::CanvasSize(&scene, &training, &width, &height);
    ASSERT_EQ(width, 9);
    ASSERT_EQ(height, 6);
    CPixelImage canvas(width, height, ImageType::RGB24);
    std::memset(canvas.pixels, 77, static_cast<size_t>(width) * height * 3);
    ASSERT_TRUE(SideBySide::Compose(&scene, &training, &canvas));
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const unsigned char black[3] = {0, 0, 0};
            // Black is what remains below the shorter scene, at x < 5 and y >= 3. To the right,
            // canvas pixel (6, 4) must be training pixel (1, 4).
            const unsigned char* expected = black;
            if (x < 5 && y < 3) expected = Pixel(scene, x, y);
            if (x >= 5) expected = Pixel(training, x - 5, y);
            ASSERT_EQ(std::memcmp(Pixel(canvas, x, y), expected, 3), 0) << x << ", " << y;
        }
    }
}

// Three refusals: a canvas 9 pixels wide where 5 + 5 = 10 are needed, a gray scene, and a planar
// canvas. For the first two the canvas must also still hold its fill value; for the planar one
// only the return value is checked.
TEST(SideBySide, WrongCanvasOrDisplayLeavesCanvasUnchanged) {
    CPixelImage scene(5, 3, ImageType::RGB24);
    CPixelImage training(5, 3, ImageType::RGB24);
    CPixelImage gray(5, 3, ImageType::Gray8);
    CPixelImage narrow(9, 3, ImageType::RGB24);
    std::memset(narrow.pixels, 77, 9 * 3 * 3);
    EXPECT_FALSE(SideBySide::Compose(&scene, &training, &narrow));
    CPixelImage canvas(10, 3, ImageType::RGB24);
    std::memset(canvas.pixels, 77, 10 * 3 * 3);
    EXPECT_FALSE(SideBySide::Compose(&gray, &training, &canvas));
    CPixelImage planar(10, 3, ImageType::RGB24Planar);
    EXPECT_FALSE(SideBySide::Compose(&scene, &training, &planar));
    for (int i = 0; i < 10 * 3 * 3; i++) ASSERT_EQ(canvas.pixels[i], 77);
    for (int i = 0; i < 9 * 3 * 3; i++) ASSERT_EQ(narrow.pixels[i], 77);
}

// The outline stays inside the scene part of the canvas, whatever its corners: inside, partly
// outside (across the training part's edge), far away, or not finite.
TEST(SideBySide, TheOutlineIsDrawnInsideTheScenePartOnly) {
    constexpr int kSceneWidth = 40;
    constexpr int kSceneHeight = 30;
    constexpr int kCanvasWidth = 70;
    const float far = 1e30f;
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        SideBySide::ObjectOutline outline;
        bool drawn;  // some pixel has the outline's colour
    };
    const Case cases[] = {
        {"inside", {{{5, 5}, {30, 5}, {30, 20}, {5, 20}}}, true},
        {"across the edge", {{{20, 5}, {60, 5}, {60, 25}, {20, 25}}}, true},
        {"far away", {{{-far, -far}, {far, -far}, {far, far}, {-far, far}}}, false},
        {"a corner not finite", {{{5, 5}, {nan, 5}, {30, 20}, {5, 20}}}, false},
    };
    for (const Case& c : cases) {
        CPixelImage canvas(kCanvasWidth, kSceneHeight, ImageType::RGB24);
        std::memset(canvas.pixels, 0, kCanvasWidth * kSceneHeight * 3);
        // Columns 0 to 39 are the scene, 40 to 69 the training part. In "across the edge" the
        // right side at x = 60 falls in the training part and must not appear, while the left side
        // at x = 20 is still drawn.
        SideBySide::DrawOutline(c.outline, kSceneWidth, kSceneHeight, &canvas);
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < kSceneHeight; y++) {
            for (int x = 0; x < kCanvasWidth; x++) {
                const unsigned char* p = canvas.pixels + 3 * (y * kCanvasWidth + x);
                // The canvas began all black, so a pixel with a byte other than zero was drawn and
                // must have exactly the outline's colour.
                if ((p[0] | p[1] | p[2]) == 0) continue;
                EXPECT_EQ(p[0], SideBySide::kOutlineRed) << c.name;
                EXPECT_EQ(p[1], SideBySide::kOutlineGreen) << c.name;
                EXPECT_EQ(p[2], SideBySide::kOutlineBlue) << c.name;
                (x < kSceneWidth ? inside : outside)++;
            }
        }
        EXPECT_EQ(outside, 0) << c.name;
        EXPECT_EQ(inside > 0, c.drawn) << c.name;
    }
}

}  // namespace
