#include "tests/app/TestPictures.h"

#include "tests/capture/TemporaryFolder.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

namespace TestPictures {

namespace {

void PutLittleEndian(std::vector<unsigned char>* bytes, size_t offset, uint32_t value, int size) {
    for (int i = 0; i < size; i++) (*bytes)[offset + i] = (value >> (8 * i)) & 0xff;
}

}  // namespace

bool WriteBmp24(const std::string& path, const RgbPicture& picture) {
    const int rowSize = (picture.width * 3 + 3) / 4 * 4;
    const uint32_t dataSize = static_cast<uint32_t>(rowSize) * picture.height;
    std::vector<unsigned char> bytes(54 + dataSize, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLittleEndian(&bytes, 2, 54 + dataSize, 4);
    PutLittleEndian(&bytes, 10, 54, 4);
    PutLittleEndian(&bytes, 14, 40, 4);
    PutLittleEndian(&bytes, 18, picture.width, 4);
    PutLittleEndian(&bytes, 22, picture.height, 4);
    PutLittleEndian(&bytes, 26, 1, 2);
    PutLittleEndian(&bytes, 28, 24, 2);
    PutLittleEndian(&bytes, 34, dataSize, 4);
    for (int y = 0; y < picture.height; y++) {
        const unsigned char* source = &picture.rgb[3 * y * picture.width];
        unsigned char* row = &bytes[54 + (picture.height - 1 - y) * rowSize];
        for (int x = 0; x < picture.width; x++) {
            row[3 * x] = source[3 * x + 2];
            row[3 * x + 1] = source[3 * x + 1];
            row[3 * x + 2] = source[3 * x];
        }
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return static_cast<bool>(file);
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
    const int blockCount = width * height / 400;
    for (int n = 0; n < blockCount; n++) {
        const int w = 4 + static_cast<int>(rng() % 12);
        const int h = 4 + static_cast<int>(rng() % 12);
        const int left = static_cast<int>(rng() % width);
        const int top = static_cast<int>(rng() % height);
        const unsigned char value = static_cast<unsigned char>(rng() % 2 ? 230 : 25);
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
