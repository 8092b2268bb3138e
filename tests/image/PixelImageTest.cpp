/*
 * Tests how CPixelImage is built, freed, compared and, above all, loaded from BMP and PNM files.
 * Most tests build a file as a byte vector, from a layout or from header text plus filler, store
 * it with Write() and load it back. Pictures made from Value() are then checked by
 * ExpectPicture(), PNM pixels mostly by a byte comparison. Tables of cases feed the parameterised
 * suites, which derive from PixelImageFiles. Its folder exists from a suite's set-up to its
 * teardown, so Write() may be called only in between.
 */
#include "AllocationTracker.h"
#include "image/PixelImage.h"
#include "tests/image/BmpBuilder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Largest allocation a rejected file of a few hundred bytes may cause: the reader's own
// bookkeeping, never a buffer sized from the header.
constexpr size_t kSmallAllocation = 64 * 1024;

// Channel c of pixel (x, y) of the test pictures: varied, so swapped channels, rows or
// columns show up.
uint8_t Value(int x, int y, int c) { return static_cast<uint8_t>(x * 37 + y * 101 + c * 53 + 7); }

using BmpLayout = BmpBuilder::Layout;

// A BMP file of the picture Value().
Bytes MakeBmp(const BmpLayout& layout) { return BmpBuilder::Build(layout, Value); }

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Counts upwards from first and wraps at 256: Filled(12, 100) gives 100 to 111. Neighbouring bytes
// differ, so pixel data read one byte early or late fail a comparison.
Bytes Filled(size_t count, uint8_t first = 1) {
    Bytes b(count);
    for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// Every test writes its fixtures into one folder of the system's temporary directory. A death
// test's child, which runs this program again and dies before its teardown, writes into its
// parent's folder (named in the environment), which the parent removes.
constexpr const char* FolderVariable = "HARRISSIFT_PIXEL_IMAGE_TEST_FOLDER";

// Sets the variable to value, or removes it when value is empty.
void SetFolderVariable(const std::string& value) {
#ifdef _WIN32
    _putenv_s(FolderVariable, value.c_str());
#else
    // Setting an empty string would leave the variable defined, and getenv would then return a
    // non-null pointer, which SetUpTestSuite takes for a parent's folder.
    if (value.empty()) {
        unsetenv(FolderVariable);
    } else {
        setenv(FolderVariable, value.c_str(), 1);
    }
#endif
}

class PixelImageFiles : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // A set variable marks a death test's child. It adopts the parent's path, as its own
        // process id would lead to a different folder.
        if (const char* parents = std::getenv(FolderVariable)) {
            folder = new fs::path(parents);
        } else {
            folder = new fs::path(fs::temp_directory_path() /
                                  ("PixelImageTest-" + std::to_string(getpid())));
            SetFolderVariable(folder->string());
        }
        fs::create_directories(*folder);
    }
    // The path is still needed for the removal, so the pointer is deleted after it. Removing the
    // variable makes the next suite in this process take the parent's branch of the set-up again.
    static void TearDownTestSuite() {
        fs::remove_all(*folder);
        SetFolderVariable("");
        delete folder;
        folder = nullptr;
    }

    // Stores content in the folder and returns the full path. The stream closes when the function
    // returns, so the caller opens a complete file. Writing the same name again replaces the
    // content.
    static std::string Write(const std::string& name, const Bytes& content) {
        const fs::path path = *folder / name;
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
        return path.string();
    }

    // Null outside a running suite. The derived suites share this one pointer, which works because
    // suites run one after another and each sets it anew.
    static fs::path* folder;
};

fs::path* PixelImageFiles::folder = nullptr;

// Compares a loaded image with Value(). Size, type and buffer are checked first, since a failed
// ASSERT returns from here and so keeps the loop from reading past a smaller buffer. It does not
// end the calling test. The height is positive, also for top-down files.
void ExpectPicture(const CPixelImage& image, int width, int height, ImageType type) {
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    ASSERT_EQ(image.type, type);
    ASSERT_TRUE(image.ownsPixels);
    ASSERT_NE(image.pixels, nullptr);
    const int channels = type == ImageType::Gray8 ? 1 : 3;
    ASSERT_EQ(image.bytesPerPixel, channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // Rows lie without padding and channels side by side: in a 3 x 2 RGB24 picture,
                // channel 2 of pixel (1, 1) is byte (1 * 3 + 1) * 3 + 2 = 14.
                ASSERT_EQ(image.pixels[(y * width + x) * channels + c], Value(x, y, c))
                    << "x " << x << " y " << y << " channel " << c;
            }
        }
    }
}

TEST(PixelImage, ConstructorsAndFreePixels) {
    CPixelImage empty;
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.height, 0);
    EXPECT_EQ(empty.bytesPerPixel, 0);
    EXPECT_EQ(empty.pixels, nullptr);
    EXPECT_EQ(empty.type, ImageType::Gray8);
    EXPECT_FALSE(empty.ownsPixels);

    CPixelImage planar(4, 3, ImageType::RGB24Planar);
    EXPECT_EQ(planar.bytesPerPixel, 3);
    EXPECT_TRUE(planar.ownsPixels);
    ASSERT_NE(planar.pixels, nullptr);
    // Freeing drops the buffer and its ownership but keeps size and type, so a non-zero width does
    // not prove that pixels exist.
    planar.FreePixels();
    EXPECT_EQ(planar.pixels, nullptr);
    EXPECT_FALSE(planar.ownsPixels);
    EXPECT_EQ(planar.width, 4);
    EXPECT_EQ(planar.height, 3);
    EXPECT_EQ(planar.type, ImageType::RGB24Planar);

    CPixelImage header(4, 3, ImageType::Gray8, true);
    EXPECT_EQ(header.pixels, nullptr);
    EXPECT_FALSE(header.ownsPixels);
    EXPECT_EQ(header.bytesPerPixel, 1);
}

TEST(PixelImage, IsCompatibleComparesSizeAndType) {
    const CPixelImage a(640, 480, ImageType::RGB24, true);
    const CPixelImage b(640, 480, ImageType::RGB24, true);
    const CPixelImage planar(640, 480, ImageType::RGB24Planar, true);
    const CPixelImage narrower(639, 480, ImageType::RGB24, true);
    EXPECT_TRUE(a.IsCompatible(&b));
    EXPECT_FALSE(a.IsCompatible(&planar));
    EXPECT_FALSE(a.IsCompatible(&narrower));
}

// Three pixels of 24 bits take 9 bytes, which a BMP file pads to 12. In memory the second row
// starts at byte 9, so a reader that kept the padding would shift it by 3 bytes.
TEST_F(PixelImageFiles, Bmp24BitRowsArePaddedInTheFileOnly) {
    CPixelImage image;
    ASSERT_TRUE(image.LoadFromFile(Write("padded.bmp", MakeBmp({})).c_str()));
    ExpectPicture(image, 3, 2, ImageType::RGB24);
}

// A negative height in the header marks rows stored from the top. The image must have a positive
// height and the same row order either way.
TEST_F(PixelImageFiles, BmpTopDownAndBottomUpGiveTheSamePicture) {
    BmpLayout bottomUp;
    bottomUp.width = 5;
    bottomUp.height = 4;
    BmpLayout topDown = bottomUp;
    topDown.height = -4;
    CPixelImage a;
    CPixelImage b;
    ASSERT_TRUE(a.LoadBMP(Write("bottom_up.bmp", MakeBmp(bottomUp)).c_str()));
    ASSERT_TRUE(b.LoadBMP(Write("top_down.bmp", MakeBmp(topDown)).c_str()));
    ExpectPicture(a, 5, 4, ImageType::RGB24);
    ExpectPicture(b, 5, 4, ImageType::RGB24);
}

TEST_F(PixelImageFiles, Bmp32BitDropsTheFourthByte) {
    BmpLayout layout;
    layout.bitCount = 32;
    layout.width = 3;
    layout.height = -3;
    CPixelImage image;
    ASSERT_TRUE(image.LoadBMP(Write("rgbx.bmp", MakeBmp(layout)).c_str()));
    ExpectPicture(image, 3, 3, ImageType::RGB24);
}

// The palette is not applied: the byte in the file becomes the grey value, whatever colour its
// entry holds.
TEST_F(PixelImageFiles, Bmp8BitKeepsPaletteIndicesAsGray) {
    BmpLayout layout;
    layout.bitCount = 8;
    layout.width = 5;  // 3 padding bytes per file row
    layout.height = 3;
    CPixelImage image;
    ASSERT_TRUE(image.LoadBMP(Write("indexed.bmp", MakeBmp(layout)).c_str()));
    ExpectPicture(image, 5, 3, ImageType::Gray8);
}

// Pixel data that do not follow a 40-byte header directly are read from the data offset.
struct DataOffsetCase {
    // Serves as test name and as file name, so it must be unique in the table and consist of
    // letters, digits and underscores.
    const char* name;
    BmpLayout layout;
    ImageType type;
};

class BmpDataOffset : public PixelImageFiles, public testing::WithParamInterface<DataOffsetCase> {};

TEST_P(BmpDataOffset, PixelDataAreReadFromTheOffset) {
    const DataOffsetCase& c = GetParam();
    CPixelImage image;
    ASSERT_TRUE(image.LoadBMP(Write(std::string(c.name) + ".bmp", MakeBmp(c.layout)).c_str()));
    ExpectPicture(image, c.layout.width, std::abs(c.layout.height), c.type);
}

// The change is a plain function pointer, so the lambdas passed here cannot capture. A width of 5
// gives file rows of 16 bytes at 24 bits and of 8 bytes at 8 bits, both with padding.
BmpLayout OffsetLayout(void (*change)(BmpLayout*)) {
    BmpLayout layout;
    layout.width = 5;
    layout.height = 4;
    change(&layout);
    return layout;
}

// The 14-byte file header and a 40-byte information header end at byte 54, where the pixels of the
// first case start. With a 124-byte header they start at 14 + 124 = 138. A reader that assumed a
// fixed start would pass the first case and fail others.
INSTANTIATE_TEST_SUITE_P(
    PixelImage, BmpDataOffset,
    testing::Values(DataOffsetCase{"RightAfterA40ByteHeader", OffsetLayout([](BmpLayout*) {}),
                                   ImageType::RGB24},
                    DataOffsetCase{"After8BitPaletteOf256Colours",
                                   OffsetLayout([](BmpLayout* s) { s->bitCount = 8; }),
                                   ImageType::Gray8},
                    DataOffsetCase{"After124ByteHeaderAtByte138",
                                   OffsetLayout([](BmpLayout* s) { s->infoHeaderBytes = 124; }),
                                   ImageType::RGB24},
                    DataOffsetCase{"After124ByteHeaderAt32Bits", OffsetLayout([](BmpLayout* s) {
                                       s->infoHeaderBytes = 124;
                                       s->bitCount = 32;
                                       s->height = -4;
                                   }),
                                   ImageType::RGB24},
                    DataOffsetCase{"AfterAShortPaletteOf16Colours", OffsetLayout([](BmpLayout* s) {
                                       s->bitCount = 8;
                                       // A full palette of 256 entries takes 1024 bytes, this one
                                       // 16 * 4 = 64, so the pixels start at byte 118 instead of
                                       // 1078.
                                       s->paletteEntries = 16;
                                   }),
                                   ImageType::Gray8},
                    DataOffsetCase{"AfterAGap",
                                   OffsetLayout([](BmpLayout* s) { s->gapBytes = 946; }),
                                   ImageType::RGB24}),
    [](const testing::TestParamInfo<DataOffsetCase>& row) { return std::string(row.param.name); });

#ifndef _WIN32
// A FIFO named like a picture, with no writer: the readers refuse it at once instead of
// waiting for data. The load runs on another thread so that a reader that does block fails
// the test instead of hanging it.
TEST_F(PixelImageFiles, ReadersRefuseAFifoWithoutWaiting) {
    for (const char* name : {"fifo.bmp", "fifo.ppm"}) {
        const std::string path = (*folder / name).string();
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << name;
        // The launch policy forces a real thread. With the default policy the load could be
        // deferred until get(), and wait_for would then report neither ready nor a timeout.
        std::future<bool> load = std::async(std::launch::async, [path] {
            CPixelImage image;
            return image.LoadFromFile(path.c_str());
        });
        // A future from std::async waits for its thread when it is destroyed, so leaving the test
        // with a blocked reader would hang it after all.
        if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Unblock the reader so that the test can end.
            const int writer = open(path.c_str(), O_WRONLY);
            if (writer >= 0) close(writer);
            ADD_FAILURE() << name << ": the reader waits for a writer";
        }
        EXPECT_FALSE(load.get()) << name;
        std::remove(path.c_str());
    }
}
#endif

TEST_F(PixelImageFiles, PgmWithCommentLine) {
    const Bytes pixels = Filled(8);
    const std::string path =
        Write("comment.pgm", Concat(Text("P5\n# made by a test\n4 2\n255\n"), pixels));
    CPixelImage image;
    ASSERT_TRUE(image.LoadFromFile(path.c_str()));
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.type, ImageType::Gray8);
    EXPECT_EQ(image.bytesPerPixel, 1);
    EXPECT_TRUE(image.ownsPixels);
    EXPECT_EQ(0, std::memcmp(image.pixels, pixels.data(), pixels.size()));
}

// Two comment lines follow each other after the magic and one separates width from height, so
// skipping has to repeat and to work in mid-header.
TEST_F(PixelImageFiles, PgmWithCommentLinesInARowAndBetweenTokens) {
    const Bytes pixels = Filled(6);
    const std::string path =
        Write("comments.pgm", Concat(Text("P5\n# first\n# second\n3\n# between\n2 255\n"), pixels));
    CPixelImage image;
    ASSERT_TRUE(image.LoadPNM(path.c_str()));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(0, std::memcmp(image.pixels, pixels.data(), pixels.size()));
}

TEST_F(PixelImageFiles, PpmIsInterleavedRgb) {
    const Bytes pixels = Filled(12, 100);
    const std::string path = Write("colour.ppm", Concat(Text("P6\n2 2\n255\n"), pixels));
    CPixelImage image;
    ASSERT_TRUE(image.LoadFromFile(path.c_str()));
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.type, ImageType::RGB24);
    EXPECT_EQ(image.bytesPerPixel, 3);
    EXPECT_EQ(0, std::memcmp(image.pixels, pixels.data(), pixels.size()));
}

TEST_F(PixelImageFiles, PnmMagicDecidesTheTypeNotTheExtension) {
    CPixelImage image;
    ASSERT_TRUE(image.LoadFromFile(
        Write("colour_named_gray.pgm", Concat(Text("P6 1 1 255\n"), Filled(3))).c_str()));
    EXPECT_EQ(image.type, ImageType::RGB24);
}

TEST_F(PixelImageFiles, PnmConsumesExactlyOneCharacterAfterTheMaximum) {
    // The header line ends in CR LF: the LF is the first pixel byte.
    const std::string path = Write("crlf.pgm", Concat(Text("P5 2 1 255\r\n"), Bytes{9}));
    CPixelImage image;
    ASSERT_TRUE(image.LoadPNM(path.c_str()));
    // The CR ends the maximum. A reader that skipped all white space would lose the LF and also
    // the 9, which is a tab, and find no pixel data.
    EXPECT_EQ(image.pixels[0], '\n');
    EXPECT_EQ(image.pixels[1], 9);
}

// Fifteen characters and the terminating zero fill 16 bytes, and the leading zeros leave the value
// at 2. RejectedFiles() holds the other side of the limit, a token of 16 characters.
TEST_F(PixelImageFiles, PnmTokenOfFifteenCharactersFitsItsBuffer) {
    const std::string path =
        Write("long_token.pgm", Concat(Text("P5 000000000000002 1 255\n"), Filled(2)));
    CPixelImage image;
    ASSERT_TRUE(image.LoadPNM(path.c_str()));
    EXPECT_EQ(image.width, 2);
}

TEST_F(PixelImageFiles, PnmSizesFollowPercentDSyntax) {
    // Leading sign and trailing characters of a token are accepted like "%d" would.
    const std::string path = Write("signed.pgm", Concat(Text("P5 +2 1x 255abc\n"), Filled(2)));
    CPixelImage image;
    ASSERT_TRUE(image.LoadPNM(path.c_str()));
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 1);
}

// The buffer shrinks from 7 * 7 * 3 = 147 bytes to one. In the call, {42} makes a vector with the
// single byte 42, not one of 42 bytes.
TEST_F(PixelImageFiles, LoadReplacesAnEarlierBuffer) {
    CPixelImage image(7, 7, ImageType::RGB24Planar);
    ASSERT_TRUE(
        image.LoadFromFile(Write("replace.pgm", Concat(Text("P5 1 1 255 "), {42})).c_str()));
    EXPECT_EQ(image.width, 1);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(image.type, ImageType::Gray8);
    EXPECT_EQ(image.pixels[0], 42);
}

struct NameCase {
    const char* name;
    const char* fileName;
    bool loads;
};

class FileNameChoice : public PixelImageFiles, public testing::WithParamInterface<NameCase> {};

TEST_P(FileNameChoice, ReaderFollowsTheExtension) {
    const NameCase& c = GetParam();
    const std::string path = Write(c.fileName, MakeBmp({}));
    CPixelImage image(2, 2, ImageType::Gray8);
    unsigned char* const before = image.pixels;
    EXPECT_EQ(image.LoadFromFile(path.c_str()), c.loads);
    if (c.loads) {
        ExpectPicture(image, 3, 2, ImageType::RGB24);
    } else {
        // An unrecognised name leaves the image as it was.
        EXPECT_EQ(image.pixels, before);
        EXPECT_EQ(image.width, 2);
        EXPECT_TRUE(image.ownsPixels);
    }
}

// The extension must be all lower or all upper case and end the name. The folder part counts as
// well: pictures.bmp.d/inner.bmp ends in .bmp and is still refused, so fixture folders should have
// no such extension.
INSTANTIATE_TEST_SUITE_P(
    PixelImage, FileNameChoice,
    testing::Values(NameCase{"LowerCase", "lower.bmp", true},
                    NameCase{"UpperCase", "UPPER.BMP", true},
                    NameCase{"MixedCaseIsNotRecognised", "mixed.Bmp", false},
                    NameCase{"ExtensionAlsoInFolderName", "pictures.bmp.d/inner.bmp", false},
                    NameCase{"NoExtension", "plain", false},
                    NameCase{"OtherExtension", "picture.png", false},
                    NameCase{"ExtensionNotAtTheEnd", "picture.bmp.old", false}),
    [](const testing::TestParamInfo<NameCase>& row) { return std::string(row.param.name); });

TEST_F(PixelImageFiles, MissingFileIsRejected) {
    CPixelImage image;
    EXPECT_FALSE(image.LoadFromFile((*folder / "missing.bmp").string().c_str()));
    EXPECT_FALSE(image.LoadFromFile((*folder / "missing.ppm").string().c_str()));
}

// A file that must not load. Its name needs a recognised extension: with any other, LoadFromFile
// would keep the old pixels, and the test's check for a null buffer would fail.
struct RejectCase {
    const char* name;
    const char* fileName;
    Bytes content;
};

BmpLayout Layout(void (*change)(BmpLayout*)) {
    BmpLayout layout;
    change(&layout);
    return layout;
}

// The count must not exceed the size, since the subtraction is unsigned and would wrap.
Bytes CutLast(Bytes b, size_t count) {
    b.resize(b.size() - count);
    return b;
}

Bytes WithByte(Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

// Runs while the parameterised tests are registered, before a suite's set-up, so it only returns
// contents and leaves the writing to the test. Cases keep the rest of the file plausible: the
// sizes -2 x -2 come with the 4 bytes that their positive product asks for.
std::vector<RejectCase> RejectedFiles() {
    // 54 header bytes and two rows of 12 make 78 bytes. Hence 53 bytes are one too few for the
    // headers, and a data offset of 55 leaves 23 bytes where 24 are needed. Byte 28 is the low
    // byte of the bit count.
    const Bytes valid = MakeBmp({});
    return {
        {"BmpShorterThanItsHeader", "short_header.bmp", Bytes(valid.begin(), valid.begin() + 53)},
        {"BmpWrongMagic", "wrong_magic.bmp", WithByte(valid, 1, 'N')},
        {"BmpReservedField1Set", "reserved1.bmp",
         MakeBmp(Layout([](BmpLayout* s) { s->reserved1 = 1; }))},
        {"BmpReservedField2Set", "reserved2.bmp",
         MakeBmp(Layout([](BmpLayout* s) { s->reserved2 = 0x100; }))},
        {"Bmp1Bit", "one_bit.bmp", WithByte(valid, 28, 1)},
        {"Bmp4Bit", "four_bit.bmp", WithByte(valid, 28, 4)},
        {"Bmp16Bit", "sixteen_bit.bmp", WithByte(valid, 28, 16)},
        {"BmpRunLengthCompressed", "rle.bmp",
         MakeBmp(Layout([](BmpLayout* s) { s->compression = 1; }))},
        {"BmpZeroWidth", "zero_width.bmp", MakeBmp(Layout([](BmpLayout* s) { s->width = 0; }))},
        {"BmpZeroHeight", "zero_height.bmp", MakeBmp(Layout([](BmpLayout* s) { s->height = 0; }))},
        {"BmpInformationHeaderUnder40Bytes", "core_header.bmp",
         MakeBmp(Layout([](BmpLayout* s) { s->infoHeaderBytes = 12; }))},
        {"BmpDataOffsetInsideTheHeaders", "offset_in_header.bmp",
         MakeBmp(Layout([](BmpLayout* s) { s->dataOffset = 50; }))},
        {"BmpDataOffsetInsideA124ByteHeader", "offset_in_v5_header.bmp",
         MakeBmp(Layout([](BmpLayout* s) {
             // The headers now end at byte 138, so the offset 54, which suits a 40-byte header,
             // points into them.
             s->infoHeaderBytes = 124;
             s->dataOffset = 54;
         }))},
        {"BmpDataOffsetBeyondTheFile", "offset_beyond.bmp",
         MakeBmp(Layout([](BmpLayout* s) { s->dataOffset = 1u << 30; }))},
        {"BmpDataOffsetLeavesTooFewBytes", "offset_short.bmp",
         MakeBmp(Layout([](BmpLayout* s) { s->dataOffset = 55; }))},
        {"BmpNegativeWidth", "negative_width.bmp",
         Concat(MakeBmp(Layout([](BmpLayout* s) {
                    // The 64 filler bytes exceed the 24 that a 3 x 2 picture needs, so the sign
                    // has to cause the refusal, not the length.
                    s->width = -3;
                    s->writePixels = false;
                })),
                Filled(64))},
        {"BmpPixelDataOneByteShort", "short_pixels.bmp", CutLast(valid, 1)},
        {"Bmp8BitWithoutPalette", "no_palette.bmp",
         WithByte(Bytes(valid.begin(), valid.begin() + 54), 28, 8)},
        {"BmpSizeAboveTheBound", "huge.bmp", MakeBmp(Layout([](BmpLayout* s) {
             // 20000 * 20000 * 3 is 1,200,000,000, which still fits a 32-bit int. An overflow
             // check alone would let it through, so an explicit bound is needed.
             s->width = 20000;
             s->height = 20000;
             s->writePixels = false;
         }))},
        {"BmpSizeProductOverflows", "overflow.bmp", MakeBmp(Layout([](BmpLayout* s) {
             // This height has no positive counterpart in 32 bits, and the full size, about 1.38 *
             // 10^19 bytes, exceeds even a signed 64-bit integer.
             s->width = 0x7FFFFFFF;
             s->height = INT32_MIN;
             s->writePixels = false;
         }))},
        {"BmpSizeWithinTheBoundButFileTiny", "tiny.bmp", MakeBmp(Layout([](BmpLayout* s) {
             // The headers claim 48,000,000 bytes that the file does not hold. The size itself is
             // acceptable, so the reader has to compare it with the file's length before it
             // allocates.
             s->width = 4000;
             s->height = -4000;
             s->writePixels = false;
         }))},
        {"PgmAsciiVariant", "ascii.pgm", Text("P2 1 1 255\n7\n")},
        {"PpmAsciiVariant", "ascii.ppm", Text("P3 1 1 255\n1 2 3\n")},
        {"PnmBitmapVariant", "bitmap.pgm", Text("P4 8 1\n\x01")},
        {"PnmNoMagic", "no_magic.pgm", Text("Q5 1 1 255\n\x01")},
        {"PnmEmptyFile", "empty.pgm", Bytes{}},
        {"PgmMaximum65535", "deep.pgm", Concat(Text("P5 1 1 65535\n"), Filled(2))},
        {"PgmMaximum15", "shallow.pgm", Concat(Text("P5 1 1 15\n"), Filled(1))},
        {"PgmEndsAfterMagic", "ends_after_magic.pgm", Text("P5")},
        {"PgmEndsAfterWidth", "ends_after_width.pgm", Text("P5 4 ")},
        {"PgmEndsInsideComment", "ends_in_comment.pgm", Text("P5\n# no line feed")},
        {"PgmEndsAfterComment", "ends_after_comment.pgm", Text("P5 4 2\n# comment\n")},
        {"PgmEndsRightAfterMaximum", "ends_after_maximum.pgm", Text("P5 1 1 255")},
        {"PgmEmptyTokenAfterComment", "empty_token.pgm",
         Concat(Text("P5\n# comment\n 4 2 255\n"), Filled(8))},
        {"PgmTokenOf16Characters", "token16.pgm",
         Concat(Text("P5 0000000000000002 1 255\n"), Filled(2))},
        {"PgmTokenFarTooLong", "token_long.pgm",
         Concat(Text("P5 " + std::string(5000, '7') + " 1 255\n"), Filled(2))},
        {"PgmTokenWithoutDigits", "not_a_number.pgm", Concat(Text("P5 abc 1 255\n"), Filled(2))},
        {"PgmWidthBeyondInt", "width_beyond_int.pgm",
         Concat(Text("P5 99999999999 1 255\n"), Filled(2))},
        {"PgmZeroWidth", "zero_width.pgm", Text("P5 0 1 255\n")},
        {"PgmZeroHeight", "zero_height.pgm", Text("P5 1 0 255\n")},
        {"PgmNegativeHeight", "negative_height.pgm", Concat(Text("P5 2 -1 255\n"), Filled(2))},
        {"PgmNegativeSizes", "negative_sizes.pgm", Concat(Text("P5 -2 -2 255\n"), Filled(4))},
        {"PgmPixelDataOneByteShort", "short_pixels.pgm", Concat(Text("P5 4 2 255\n"), Filled(7))},
        {"PpmPixelDataOneByteShort", "short_pixels.ppm", Concat(Text("P6 2 2 255\n"), Filled(11))},
        {"PpmSizeAboveTheBound", "huge.ppm", Text("P6 20000 20000 255\n")},
        {"PpmSizeProductOverflows", "overflow.ppm", Text("P6 2147483647 2147483647 255\n")},
        {"PpmSizeWithinTheBoundButFileTiny", "tiny.ppm",
         Concat(Text("P6 4000 4000 255\n"), Filled(100))},
    };
}

class RejectedFile : public PixelImageFiles, public testing::WithParamInterface<RejectCase> {};

// The image starts with 16 * 16 * 3 = 768 bytes of its own, so a null pointer afterwards shows
// that a failed load releases the earlier pixels too, unlike an unrecognised name, which keeps
// them.
TEST_P(RejectedFile, FailsWithoutBufferOrLargeAllocation) {
    const RejectCase& c = GetParam();
    const std::string path = Write(c.fileName, c.content);
    CPixelImage image(16, 16, ImageType::RGB24);
    bool loaded = true;
    {
        // Opened after the file is written, so that the fixture's own buffers stay out of the
        // count. The largest request is read before the scope ends.
        CAllocationScope scope;
        loaded = image.LoadFromFile(path.c_str());
        EXPECT_LE(CAllocationScope::LargestRequest(), kSmallAllocation);
    }
    EXPECT_FALSE(loaded);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_FALSE(image.ownsPixels);
}

INSTANTIATE_TEST_SUITE_P(PixelImage, RejectedFile, testing::ValuesIn(RejectedFiles()),
                         [](const testing::TestParamInfo<RejectCase>& row) {
                             return std::string(row.param.name);
                         });

// The valid counterparts of the size cases: the same header with all its pixel data loads, so
// the rejections above come from the file's length and the bound, not from the header.
TEST_F(PixelImageFiles, LargeValidFileWithinTheBoundLoads) {
    // 700 rows of 3000 bytes make 2,100,000 bytes, far above kSmallAllocation, which limits
    // rejected files alone.
    BmpLayout layout;
    layout.width = 1000;
    layout.height = -700;
    CPixelImage image;
    ASSERT_TRUE(image.LoadBMP(Write("large.bmp", MakeBmp(layout)).c_str()));
    ExpectPicture(image, 1000, 700, ImageType::RGB24);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The spare byte after the pixels of every owned buffer is unaddressable under
// AddressSanitizer, so a one-byte overrun of an image operation does not go unnoticed.
TEST_F(PixelImageFiles, AddressSanitizerReportsTheByteAfterThePixels) {
    // In this style the child starts the program again and runs this test from its beginning,
    // including the suite's set-up and the Write() below.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    CPixelImage made(5, 3, ImageType::RGB24);
    CPixelImage read;
    ASSERT_TRUE(read.LoadBMP(Write("overrun.bmp", MakeBmp({})).c_str()));
    for (CPixelImage* image : {&made, &read}) {
        // One past the last pixel byte: 5 * 3 * 3 = 45 for the first image, 3 * 2 * 3 = 18 for the
        // second. The volatile keeps the compiler from dropping writes whose results are not used.
        volatile unsigned char* end =
            image->pixels + static_cast<size_t>(image->width) * image->height * 3;
        // The last pixel byte must stay writable. Without this line, a buffer that became
        // unaddressable too early would pass as well.
        end[-1] = 0;
        EXPECT_DEATH(end[0] = 0, "AddressSanitizer");
    }
}
#endif
