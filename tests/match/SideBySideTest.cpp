#include "app/match/SideBySide.h"
#include "tests/match/MatchTestSupport.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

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
    SideBySide::CanvasSize(&scene, &training, &width, &height);
    ASSERT_EQ(width, 9);
    ASSERT_EQ(height, 6);
    CPixelImage canvas(width, height, ImageType::RGB24);
    std::memset(canvas.pixels, 77, static_cast<size_t>(width) * height * 3);
    ASSERT_TRUE(SideBySide::Compose(&scene, &training, &canvas));
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const unsigned char black[3] = {0, 0, 0};
            const unsigned char* expected = black;
            if (x < 5 && y < 3) expected = Pixel(scene, x, y);
            if (x >= 5) expected = Pixel(training, x - 5, y);
            ASSERT_EQ(std::memcmp(Pixel(canvas, x, y), expected, 3), 0) << x << ", " << y;
        }
    }
}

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

}  // namespace
