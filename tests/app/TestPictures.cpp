/*
 * Makes small pictures in memory and stores them as BMP files, so that tests need no image files
 * of their own. Uniform allocates and fills an RgbPicture, Blocks paints rectangles over such a
 * picture, and WriteBmp24 hands its pixels to BmpBuilder one channel value at a time. They share
 * the byte order of rgb: channel c of pixel (x, y) lies at 3 * (y * width + x) + c.
 */
#include "tests/app/TestPictures.h"

#include "tests/capture/TemporaryFolder.h"
#include "tests/image/BmpBuilder.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

namespace TestPictures {

bool WriteBmp24(const std::string& path, const RgbPicture& picture) {
    BmpBuilder::Layout layout;
    layout.width = picture.width;
    layout.height = picture.height;
    const auto value = [&picture](int x, int y, int c) {
        return picture.rgb[3 * (static_cast<size_t>(y) * picture.width + x) + c];
    };
    return BmpBuilder::WriteFile(path, BmpBuilder::Build(layout, value));
}

RgbPicture Uniform(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
    RgbPicture picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(3 * width * height);
    for (int i = 0; i < width * height; i++) {
        picture.rgb[3 * i] = r;
        picture.rgb[3 * i + 1] = g;
        picture.rgb[3 * i + 2] = b;
    }
    return picture;
}

RgbPicture Blocks(int width, int height, unsigned seed) {
    RgbPicture picture = Uniform(width, height, 128, 128, 128);
    std::mt19937 rng(seed);
    // One rectangle per 400 pixels: 640 x 480 gives 768, and a picture below 400 pixels stays
    // plain gray.
    const int blockCount = width * height / 400;
    for (int n = 0; n < blockCount; n++) {
        // The order of the draws is part of the pattern: another order changes the picture for
        // every seed. Sides are 4 to 15 pixels.
        const int w = 4 + static_cast<int>(rng() % 12);
        const int h = 4 + static_cast<int>(rng() % 12);
        const int left = static_cast<int>(rng() % width);
        const int top = static_cast<int>(rng() % height);
        const unsigned char value = static_cast<unsigned char>(rng() % 2 ? 230 : 25);
        // Rectangles may start near the right or bottom edge, so they are cut off there.
        for (int y = top; y < top + h && y < height; y++) {
            for (int x = left; x < left + w && x < width; x++) {
                for (int c = 0; c < 3; c++) picture.rgb[3 * (y * width + x) + c] = value;
            }
        }
    }
    return picture;
}

std::string MakeTemporaryFolder() {
    return TestFolders::MakeTemporaryFolder(testing::TempDir(), "harrissift-app-");
}

}  // namespace TestPictures
