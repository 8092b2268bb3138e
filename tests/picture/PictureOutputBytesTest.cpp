// Outputs hold exactly the bytes of their format, on every platform: pictures whose encoding
// is full of the bytes 10 and 13 (line feed and carriage return) are written as BMP and PPM,
// and each file must have the exact size of its encoding and read back unchanged. A file
// written in text mode (Windows without O_BINARY) would gain a byte 13 before every byte 10.

#include "image/PixelImage.h"
#include "picture/PictureFiles.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace {

// 10 x 13 pixels (the BMP header holds both numbers), every channel 10 or 13.
constexpr int kWidth = 10;
constexpr int kHeight = 13;

struct OutputCase {
    const char* name;
    const char* extension;
    uintmax_t fileBytes;
};

// A new empty folder in the system's temporary folder, or an empty path.
std::filesystem::path NewFolder() {
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::temp_directory_path(error);
    std::random_device seed;
    for (int attempt = 0; !error && attempt < 100; ++attempt) {
        const std::filesystem::path folder =
            parent / ("picture-bytes-" + std::to_string(static_cast<unsigned>(seed())));
        if (std::filesystem::create_directory(folder, error)) return folder;
    }
    return std::filesystem::path();
}

class PictureOutputBytes : public testing::TestWithParam<OutputCase> {
protected:
    void SetUp() override { folder = NewFolder(); }
    void TearDown() override {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
};

TEST_P(PictureOutputBytes, FileHasTheEncodingsSizeAndReadsBackUnchanged) {
    const OutputCase& c = GetParam();
    ASSERT_FALSE(folder.empty());
    CPixelImage picture(kWidth, kHeight, ImageType::RGB24);
    const size_t size = static_cast<size_t>(kWidth) * kHeight * picture.bytesPerPixel;
    for (size_t i = 0; i < size; ++i) {
        picture.pixels[i] = static_cast<unsigned char>(i % 3 == 0 ? 13 : 10);
    }
    const std::string path = (folder / (std::string("out.") + c.extension)).string();
    std::string reason;
    ASSERT_TRUE(PictureFiles::SavePicture(path.c_str(), &picture, &reason)) << reason;
    EXPECT_EQ(std::filesystem::file_size(path), c.fileBytes);
    CPixelImage loaded;
    ASSERT_TRUE(PictureFiles::LoadPicture(path.c_str(), &loaded, &reason)) << reason;
    ASSERT_EQ(loaded.width, kWidth);
    ASSERT_EQ(loaded.height, kHeight);
    ASSERT_EQ(loaded.type, ImageType::RGB24);
    EXPECT_EQ(std::memcmp(loaded.pixels, picture.pixels, size), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureOutputBytes,
                         testing::Values(
                             // 54 header bytes, rows of 30 bytes padded to 32.
                             OutputCase{"Bmp", "bmp", 54 + 32 * kHeight},
                             // "P6\n10 13\n255\n" and the pixels.
                             OutputCase{"Ppm", "ppm", 13 + 3 * kWidth* kHeight}),
                         [](const testing::TestParamInfo<OutputCase>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
