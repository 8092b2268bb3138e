// The one BMP header parser, and the readers on a file opened by the caller: they read from the
// file's start wherever it stands, and give what the readers by name give.

#include "image/BmpFormat.h"
#include "image/ImageFileReaders.h"
#include "image/PixelImage.h"
#include "tests/image/BmpBuilder.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Steps of 40, 7 and 3 keep the samples of a 5 by 3 image distinct for c from 0 to 3, so exchanged
// rows, columns or channels change the data. For (1, 2, 1) it gives 40 + 14 + 3 = 57.
uint8_t Value(int x, int y, int c) { return static_cast<uint8_t>(x * 40 + y * 7 + c * 3); }

struct HeaderCase {
    const char* name;
    BmpBuilder::Layout layout;
};

class BmpHeaderParse : public testing::TestWithParam<HeaderCase> {};

// A round trip: the builder writes the header from the layout, the parser reads it back, and the
// fields must come out unchanged, signs included.
TEST_P(BmpHeaderParse, GivesEveryFieldAsTheFileHoldsIt) {
    const BmpBuilder::Layout& layout = GetParam().layout;
    const std::vector<uint8_t> bytes = BmpBuilder::Build(layout, Value);
    // ParseHeader gets a bare pointer without a length, so the size has to be established first,
    // and a short buffer must end the test here.
    ASSERT_GE(bytes.size(), static_cast<size_t>(BmpFormat::kHeaderBytes));
    BmpFormat::Header header;
    BmpFormat::ParseHeader(bytes.data(), &header);
    EXPECT_EQ(header.magic, BmpFormat::kMagic);
    EXPECT_EQ(header.reserved1, layout.reserved1);
    EXPECT_EQ(header.reserved2, layout.reserved2);
    EXPECT_EQ(header.width, layout.width);
    EXPECT_EQ(header.height, layout.height);
    EXPECT_EQ(header.bitCount, layout.bitCount);
    EXPECT_EQ(header.compression, layout.compression);
    EXPECT_EQ(header.infoHeaderBytes, layout.infoHeaderBytes);
    // An offset of 0 in the layout leaves the choice to the builder, which puts the pixels right
    // after the headers and the palette. BottomUp24 thus expects 14 + 40 = 54.
    if (layout.dataOffset != 0) {
        EXPECT_EQ(header.dataOffset, layout.dataOffset);
    } else {
        // A palette entry takes 4 bytes, and palettes count at 8 bits per pixel alone.
        const uint32_t palette = layout.bitCount == 8 ? layout.paletteEntries * 4 : 0;
        EXPECT_EQ(header.dataOffset,
                  BmpFormat::kFileHeaderBytes + header.infoHeaderBytes + palette);
    }
}

BmpBuilder::Layout Layout(int32_t width, int32_t height, uint16_t bits, uint32_t infoBytes,
                          uint32_t compression, uint16_t reserved1, uint32_t dataOffset) {
    BmpBuilder::Layout layout;
    layout.width = width;
    layout.height = height;
    layout.bitCount = bits;
    layout.infoHeaderBytes = infoBytes;
    layout.compression = compression;
    layout.reserved1 = reserved1;
    layout.dataOffset = dataOffset;
    // Headers only: the parser reads no further, and some sizes have no pixels to write.
    layout.writePixels = false;
    return layout;
}

// A negative height marks rows stored from the top and must keep its sign. INT32_MIN has no
// positive counterpart in 32 bits, so a parser that negated it would overflow. The last case gives
// its own data offset and so takes the other branch of the offset check.
INSTANTIATE_TEST_SUITE_P(
    Forms, BmpHeaderParse,
    testing::Values(HeaderCase{"BottomUp24", Layout(5, 3, 24, 40, 0, 0, 0)},
                    HeaderCase{"TopDown32", Layout(4, -6, 32, 40, 0, 0, 0)},
                    HeaderCase{"Palette8LongHeader", Layout(7, 2, 8, 124, 0, 0, 0)},
                    HeaderCase{"MostNegativeHeight", Layout(1, INT32_MIN, 24, 40, 0, 0, 0)},
                    HeaderCase{"RunLengthReserved", Layout(2, 2, 8, 40, 1, 7, 2000)}),
    [](const testing::TestParamInfo<HeaderCase>& param) { return param.param.name; });

// Gives each test an empty folder of its own and removes it afterwards, as GoogleTest builds a new
// fixture per test.
class OpenFileReaders : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        folder = fs::temp_directory_path() / ("ImageFileReadersTest-" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = (folder / name).string();
        // EXPECT and not ASSERT, because ASSERT returns without a value and works only in
        // functions returning void.
        EXPECT_TRUE(BmpBuilder::WriteFile(path, bytes));
        return path;
    }

    static bool Same(const CPixelImage& a, const CPixelImage& b) {
        // The order matters: equal sizes and types and non-null pixels are established before
        // memcmp reads both buffers with the size taken from a.
        return a.width == b.width && a.height == b.height && a.type == b.type &&
               a.pixels != nullptr && b.pixels != nullptr &&
               std::memcmp(a.pixels, b.pixels,
                           static_cast<size_t>(a.width) * a.height * a.bytesPerPixel) == 0;
    }

    fs::path folder;
};

TEST_F(OpenFileReaders, ReadFromTheStartWhereverTheFileStands) {
    BmpBuilder::Layout layout = Layout(5, -3, 32, 124, 0, 0, 0);
    // Layout switches the pixels off for the header tests; here they are read, so they must be
    // written.
    layout.writePixels = true;
    const std::string bmp = Write("p.bmp", BmpBuilder::Build(layout, Value));
    // A 2 by 2 gray image with maximum 255 and the bytes 1 to 4 as pixels; the comment line in its
    // header has to be skipped.
    const std::string pgm = Write("p.pgm", {'P', '5', '\n', '#', ' ', 'c', '\n', '2', ' ', '2',
                                            '\n', '2', '5', '5', '\n', 1, 2, 3, 4});
    for (const std::string& path : {bmp, pgm}) {
        const bool isBmp = path == bmp;
        CPixelImage byName;
        ASSERT_TRUE(isBmp ? byName.LoadBMP(path.c_str()) : byName.LoadPNM(path.c_str())) << path;
        ImageFileReaders::FileHandle file = ImageFileReaders::OpenRegularFile(path.c_str());
        ASSERT_TRUE(file) << path;
        // Somewhere in the middle, as a caller that looked at the first bytes leaves it.
        unsigned char start[3];
        // Moves the position to byte 3. A reader that went on from there would miss the two magic
        // bytes, so success shows that it goes back to the start.
        ASSERT_EQ(std::fread(start, 1, sizeof start, file.get()), sizeof start);
        CPixelImage open;
        ASSERT_TRUE(isBmp ? ImageFileReaders::ReadBMP(file.get(), &open)
                          : ImageFileReaders::ReadPNM(file.get(), &open))
            << path;
        EXPECT_TRUE(Same(byName, open)) << path;
    }
}

TEST_F(OpenFileReaders, PnmSizeIsKeptBeyondWhatTheReaderTakes) {
    const std::string path =
        Write("huge.ppm", {'P', '6', ' ',  '9', '9',  '9', '9', '9', '9', '9', '9', '9',
                           '9', '9', '\n', '#', '\n', '3', ' ', '2', '5', '5', '\n'});
    ImageFileReaders::FileHandle file = ImageFileReaders::OpenRegularFile(path.c_str());
    ASSERT_TRUE(file);
    // Preset to 0, a value the file does not hold, so the checks below prove that both were
    // written.
    long long width = 0;
    long long height = 0;
    ASSERT_TRUE(ImageFileReaders::ReadPnmSize(file.get(), &width, &height));
    EXPECT_EQ(width, 99999999999LL);
    EXPECT_EQ(height, 3);
    CPixelImage image;
    // Uses the handle that ReadPnmSize has already read from. The size alone is enough to refuse:
    // the width exceeds 32 bits, and the image must be left without a buffer.
    EXPECT_FALSE(ImageFileReaders::ReadPNM(file.get(), &image));
    EXPECT_EQ(image.pixels, nullptr);
}

TEST_F(OpenFileReaders, OnlyRegularFilesAreOpened) {
    bool notRegular = false;
    EXPECT_FALSE(ImageFileReaders::OpenRegularFile(folder.string().c_str(), &notRegular));
    EXPECT_TRUE(notRegular);
    const std::string missing = (folder / "missing.bmp").string();
    // The flag is still true from the folder, so the next check passes only if the call resets it;
    // a missing file is not reported as a file of the wrong kind.
    EXPECT_FALSE(ImageFileReaders::OpenRegularFile(missing.c_str(), &notRegular));
    EXPECT_FALSE(notRegular);
    // Tells a missing file from other failures. errno holds the last error set, so no call that
    // may change it should be put between the opening and this line.
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
