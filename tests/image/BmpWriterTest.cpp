// The image library's BMP writer: every form it writes reads back through LoadBMP as the same
// picture (and a saved file holds the encoded bytes), one small file is checked byte for byte, and
// what it cannot write is refused.

#include "image/BmpWriter.h"
#include "image/PixelImage.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

uint8_t Value(size_t i) { return static_cast<uint8_t>(i * 37 + 11); }

void Fill(CPixelImage* image) {
    const size_t bytes = static_cast<size_t>(image->width) * image->height * image->bytesPerPixel;
    for (size_t i = 0; i < bytes; ++i) image->pixels[i] = Value(i);
}

std::string TemporaryFile(const std::string& name) {
    return (fs::temp_directory_path() / ("BmpWriterTest-" + std::to_string(getpid()) + "-" + name))
        .string();
}

struct RoundTripCase {
    const char* name;
    int width;  // 1 to 5 covers every padding of 24-bit rows
    ImageType type;
    int bits;
    bool topDown;
};

class BmpWriterRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(BmpWriterRoundTrip, ReadsBackAsTheSamePicture) {
    const RoundTripCase& c = GetParam();
    CPixelImage image(c.width, 3, c.type);
    Fill(&image);
    BmpWriter::Format format;
    format.bitsPerPixel = c.bits;
    format.topDown = c.topDown;
    const std::string path = TemporaryFile(std::string(c.name) + ".bmp");
    ASSERT_TRUE(BmpWriter::Save(path.c_str(), &image, format));
    // The file, written a row at a time, holds exactly Encode's bytes.
    std::vector<unsigned char> encoded;
    ASSERT_TRUE(BmpWriter::Encode(&image, format, &encoded));
    std::vector<unsigned char> saved(encoded.size() + 1);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    saved.resize(std::fread(saved.data(), 1, saved.size(), file));
    std::fclose(file);
    EXPECT_EQ(saved, encoded);

    CPixelImage loaded;
    const bool read = loaded.LoadBMP(path.c_str());
    std::remove(path.c_str());
    ASSERT_TRUE(read);
    // 8-bit files come back as Gray8, the others as RGB24 (a Gray8 image with its gray in
    // every channel).
    ASSERT_EQ(loaded.type, c.bits == 8 ? ImageType::Gray8 : ImageType::RGB24);
    ASSERT_EQ(loaded.width, c.width);
    ASSERT_EQ(loaded.height, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < c.width; ++x) {
            for (int ch = 0; ch < loaded.bytesPerPixel; ++ch) {
                const size_t pixel = static_cast<size_t>(y) * c.width + x;
                const uint8_t want = c.type == ImageType::Gray8 ? image.pixels[pixel]
                                     : c.type == ImageType::RGB24
                                         ? image.pixels[3 * pixel + ch]
                                         : image.pixels[ch * 3 * c.width + pixel];
                ASSERT_EQ(loaded.pixels[pixel * loaded.bytesPerPixel + ch], want)
                    << "x " << x << " y " << y << " channel " << ch;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, BmpWriterRoundTrip,
    testing::Values(RoundTripCase{"Rgb24Width1", 1, ImageType::RGB24, 24, false},
                    RoundTripCase{"Rgb24Width2TopDown", 2, ImageType::RGB24, 24, true},
                    RoundTripCase{"Rgb24Width3", 3, ImageType::RGB24, 24, false},
                    RoundTripCase{"Rgb24Width4", 4, ImageType::RGB24, 24, false},
                    RoundTripCase{"Rgb24Width5", 5, ImageType::RGB24, 24, false},
                    RoundTripCase{"Rgb32", 3, ImageType::RGB24, 32, false},
                    RoundTripCase{"Rgb32TopDown", 5, ImageType::RGB24, 32, true},
                    RoundTripCase{"Gray8Width5", 5, ImageType::Gray8, 8, false},
                    RoundTripCase{"Gray8TopDown", 2, ImageType::Gray8, 8, true},
                    RoundTripCase{"GrayAs24Bits", 3, ImageType::Gray8, 24, false},
                    RoundTripCase{"PlanarAs24Bits", 3, ImageType::RGB24Planar, 24, false}),
    [](const testing::TestParamInfo<RoundTripCase>& param) { return param.param.name; });

TEST(BmpWriter, OneColourPixelByteForByte) {
    CPixelImage image(1, 1, ImageType::RGB24);
    image.pixels[0] = 1;
    image.pixels[1] = 2;
    image.pixels[2] = 3;
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(BmpWriter::Encode(&image, BmpWriter::Format(), &bytes));
    const std::vector<unsigned char> expected = {
        'B',  'M',  58, 0, 0,    0,    0, 0, 0, 0, 54, 0, 0, 0,  // file header: size, data offset
        40,   0,    0,  0, 1,    0,    0, 0, 1, 0, 0,  0,        // header size, width, height
        1,    0,    24, 0, 0,    0,    0, 0, 4, 0, 0,  0,  // planes, bits, compression, data size
        0x13, 0x0B, 0,  0, 0x13, 0x0B, 0, 0,               // 2835 pixels per metre, twice
        0,    0,    0,  0, 0,    0,    0, 0,               // colours used, important colours
        3,    2,    1,  0};                                // blue, green, red, padding
    EXPECT_EQ(bytes, expected);
}

TEST(BmpWriter, RefusesWhatItCannotWrite) {
    CPixelImage colour(2, 2, ImageType::RGB24);
    Fill(&colour);
    CPixelImage header(2, 2, ImageType::Gray8, true);
    CPixelImage empty(0, 2, ImageType::Gray8);
    BmpWriter::Format eightBits;
    eightBits.bitsPerPixel = 8;
    BmpWriter::Format sixteenBits;
    sixteenBits.bitsPerPixel = 16;
    std::vector<unsigned char> bytes = {1, 2, 3};
    EXPECT_FALSE(BmpWriter::Encode(&colour, eightBits, &bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(BmpWriter::Encode(&colour, sixteenBits, &bytes));
    EXPECT_FALSE(BmpWriter::Encode(&header, BmpWriter::Format(), &bytes));
    EXPECT_FALSE(BmpWriter::Encode(&empty, BmpWriter::Format(), &bytes));
    EXPECT_FALSE(BmpWriter::Save((TemporaryFile("missing") + "/folder/out.bmp").c_str(), &colour));
}

}  // namespace
