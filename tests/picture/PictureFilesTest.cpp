/*
 * Checks loading and saving of pictures by writing files into temporary folders and comparing
 * pixels, types and failure reasons. Pictures that must load are either saved first by the code
 * under test, made by the fixture encoders, or assembled byte by byte from a BmpSpec whose
 * formulas also give the expected values. Files that must fail are mostly whole ones patched at
 * fixed header offsets or cut short. Most tests are parameterised: a case struct carries a
 * printable name, the input or a function that builds it, and the expected outcome.
 */
#include "picture/PictureFiles.h"
#include "tests/image/BmpBuilder.h"
#include "tests/picture/PictureTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using PictureTestSupport::MakeTemporaryFolder;
using PictureTestSupport::ReadBytes;
using PictureTestSupport::WriteBytes;

size_t ByteCount(const CPixelImage& image) {
    // The cast on the first factor makes the whole product size_t, so it is not computed in int.
    return static_cast<size_t>(image.width) * image.height * image.bytesPerPixel;
}

bool SamePixels(const CPixelImage& a, const CPixelImage& b) {
    // Size and type are compared first, and && stops at a difference, so memcmp runs only when
    // both buffers hold the same number of bytes.
    return a.width == b.width && a.height == b.height && a.type == b.type &&
           std::memcmp(a.pixels, b.pixels, ByteCount(a)) == 0;
}

struct RoundTripCase {
    const char* name;
    // Passed on with its letter case as given; ".BMP" and ".Ppm" check that saving ignores case.
    const char* extension;
    ImageType written;
    ImageType read;  // BMP and PPM hold colour only, so gray comes back as RGB24
};

class PictureRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Saves a picture, loads it again and compares. With equal types the buffers must match byte for
// byte; a gray picture read back as colour must repeat its level in all three channels.
TEST_P(PictureRoundTrip, WrittenPictureReadsBackUnchanged) {
    const RoundTripCase& c = GetParam();
    // 37 pixels wide: BMP rows need padding.
    CPixelImage written(37, 23, c.written);
    PictureTestSupport::FillBlocks(&written, 42);
    std::string path = MakeTemporaryFolder() + "/picture" + c.extension;
    std::string reason;
    ASSERT_TRUE(PictureFiles::SavePicture(path.c_str(), &written, &reason)) << reason;

    CPixelImage read;
    ASSERT_TRUE(PictureFiles::LoadPicture(path.c_str(), &read, &reason)) << reason;
    ASSERT_EQ(read.type, c.read);
    // A colour row is 37 * 3 = 111 bytes, which BMP stores as 112. A reader that took the padding
    // byte for a pixel would shift the following rows.
    ASSERT_EQ(read.width, 37);
    ASSERT_EQ(read.height, 23);
    if (c.read == c.written) {
        EXPECT_TRUE(SamePixels(written, read));
    } else {
        // Gray byte i is expected at 3 * i, 3 * i + 1 and 3 * i + 2, so pixel 10 must fill bytes
        // 30 to 32.
        for (int i = 0; i < written.width * written.height; i++) {
            for (int channel = 0; channel < 3; channel++) {
                ASSERT_EQ(read.pixels[3 * i + channel], written.pixels[i]) << "pixel " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PictureRoundTrip,
    testing::Values(RoundTripCase{"PngGray", ".png", ImageType::Gray8, ImageType::Gray8},
                    RoundTripCase{"PngColour", ".png", ImageType::RGB24, ImageType::RGB24},
                    RoundTripCase{"BmpColour", ".bmp", ImageType::RGB24, ImageType::RGB24},
                    RoundTripCase{"BmpFromGray", ".BMP", ImageType::Gray8, ImageType::RGB24},
                    RoundTripCase{"PpmColour", ".ppm", ImageType::RGB24, ImageType::RGB24},
                    RoundTripCase{"PpmFromGray", ".Ppm", ImageType::Gray8, ImageType::RGB24}),
    [](const testing::TestParamInfo<RoundTripCase>& param) { return param.param.name; });

// Saves a PNG, renames it to .bmp and loads it under the new name. A loader that trusted the
// extension would try to read it as BMP and fail.
TEST(PictureFiles, FormatIsRecognisedFromContentNotName) {
    CPixelImage written(16, 8, ImageType::RGB24);
    PictureTestSupport::FillBlocks(&written, 7);
    std::string folder = MakeTemporaryFolder();
    std::string reason;
    ASSERT_TRUE(PictureFiles::SavePicture((folder + "/a.png").c_str(), &written, &reason));
    ASSERT_EQ(std::rename((folder + "/a.png").c_str(), (folder + "/a.bmp").c_str()), 0);
    CPixelImage read;
    ASSERT_TRUE(PictureFiles::LoadPicture((folder + "/a.bmp").c_str(), &read, &reason)) << reason;
    EXPECT_TRUE(SamePixels(written, read));
}

class JpegRead : public testing::TestWithParam<ImageType> {};

// The mean difference per value a JPEG of quality 100 without chroma subsampling may show.
// In a Windows build without libjpeg the fixture comes from the Windows Imaging Component's
// encoder, which under Wine keeps neither the quality nor the full-resolution chroma asked for
// (measured: 3.52 for gray, 14.96 for colour); what the decoder gives there is compared with
// libjpeg's by picture_windows_equals_linux.
#ifdef HARRISSIFT_TEST_JPEG_THROUGH_WIC
constexpr double kJpegMeanDifference = 16.0;
#else
constexpr double kJpegMeanDifference = 3.0;
#endif

// JPEG is lossy, so type and size must match exactly while the pixels only have to stay close on
// average.
TEST_P(JpegRead, DecodesCloseToTheOriginal) {
    CPixelImage written(64, 48, GetParam());
    PictureTestSupport::FillBlocks(&written, 3);
    std::string path = MakeTemporaryFolder() + "/picture.jpg";
    ASSERT_TRUE(PictureTestSupport::WriteJpeg(path, written, 100));
    CPixelImage read;
    std::string reason;
    ASSERT_TRUE(PictureFiles::LoadPicture(path.c_str(), &read, &reason)) << reason;
    ASSERT_EQ(read.type, GetParam());
    ASSERT_EQ(read.width, 64);
    ASSERT_EQ(read.height, 48);
    double difference = 0.0;
    for (size_t i = 0; i < ByteCount(read); i++) {
        // Absolute differences are summed, so errors in opposite directions cannot cancel out.
        difference += std::abs(static_cast<int>(read.pixels[i]) - written.pixels[i]);
    }
    // The mean is taken over bytes, not pixels: a colour picture divides by 64 * 48 * 3 = 9216, a
    // gray one by 3072.
    EXPECT_LT(difference / ByteCount(read), kJpegMeanDifference);
}

INSTANTIATE_TEST_SUITE_P(Types, JpegRead, testing::Values(ImageType::Gray8, ImageType::RGB24),
                         [](const testing::TestParamInfo<ImageType>& param) {
                             return param.param == ImageType::Gray8 ? "Gray" : "Colour";
                         });

// Over black, a channel keeps the share of its value that alpha gives: at alpha 0 the 200, 100, 50
// must vanish to zeros, at 255 the 10, 20, 30 must come through unchanged. The loaded picture has
// no alpha channel left.
TEST(PictureFiles, PngAlphaIsCompositedOntoBlack) {
    // Two RGBA pixels: fully transparent and fully opaque.
    const unsigned char rgba[8] = {200, 100, 50, 0, 10, 20, 30, 255};
    std::string path = MakeTemporaryFolder() + "/alpha.png";
    ASSERT_TRUE(PictureTestSupport::WriteRgbaPng(path, 2, 1, rgba));
    CPixelImage read;
    std::string reason;
    ASSERT_TRUE(PictureFiles::LoadPicture(path.c_str(), &read, &reason)) << reason;
    ASSERT_EQ(read.type, ImageType::RGB24);
    const unsigned char expected[6] = {0, 0, 0, 10, 20, 30};
    EXPECT_EQ(std::memcmp(read.pixels, expected, sizeof(expected)), 0);
}

// A valid PNG of 8 x 8 pixels whose header then claims width x height (CRC recomputed).
std::vector<unsigned char> PngClaiming(uint32_t width, uint32_t height) {
    // Only the header is rewritten, so the image data still describes 8 x 8 pixels. Called with 8
    // x 8, the function gives back a valid file, which the cases below use as the base for other
    // damage.
    CPixelImage small(8, 8, ImageType::Gray8);
    PictureTestSupport::FillBlocks(&small, 1);
    std::string path = MakeTemporaryFolder() + "/small.png";
    std::string reason;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns one.
    EXPECT_TRUE(PictureFiles::SavePicture(path.c_str(), &small, &reason));
    std::vector<unsigned char> bytes = ReadBytes(path);
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, 5 more bytes, CRC.
    constexpr size_t kIhdrType = 12;
    // The data starts after the signature, the length and the type: 8 + 4 + 4 = 16.
    constexpr size_t kIhdrData = 16;
    constexpr size_t kIhdrDataBytes = 13;
    // PNG numbers are big-endian. A width of 100000 is 0x000186A0 and is written as 00 01 86 A0.
    for (int i = 0; i < 4; i++) {
        bytes[kIhdrData + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
        bytes[kIhdrData + 4 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    // A chunk's CRC covers its type and data but not its length, here 4 + 13 = 17 bytes from
    // offset 12. It has to be computed after the new size is in place; otherwise the reader would
    // stop at the CRC and never judge the size.
    const uint32_t crc = PictureTestSupport::PngCrc(bytes.data() + kIhdrType, 4 + kIhdrDataBytes);
    for (int i = 0; i < 4; i++) {
        // The CRC follows the data, at offsets 29 to 32.
        bytes[kIhdrData + kIhdrDataBytes + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    }
    return bytes;
}

// Bytes of a complete 64 x 64 JPEG of quality 90, as raw material for the damaged files.
std::vector<unsigned char> JpegBytes(ImageType type) {
    CPixelImage picture(64, 64, type);
    PictureTestSupport::FillBlocks(&picture, 9);
    std::string path = MakeTemporaryFolder() + "/whole.jpg";
    EXPECT_TRUE(PictureTestSupport::WriteJpeg(path, picture, 90));
    return ReadBytes(path);
}

// A JPEG whose frame header (SOF0) then says height x width, or that has it twice.
std::vector<unsigned char> JpegWithFrame(uint16_t height, uint16_t width, bool twice = false) {
    std::vector<unsigned char> bytes = JpegBytes(ImageType::RGB24);
    constexpr unsigned char kFrame[2] = {0xFF, 0xC0};
    // FF C0 is the marker of a baseline frame header; the first such pair is taken.
    const auto frame = std::search(bytes.begin(), bytes.end(), kFrame, kFrame + 2);
    EXPECT_NE(frame, bytes.end());
    // EXPECT_NE records the failure but goes on, so this return keeps the patching below from
    // writing past the end.
    if (frame == bytes.end()) return bytes;
    // Kept as an index, since the insertion below can reallocate the vector and leave iterators
    // dangling.
    const size_t at = static_cast<size_t>(frame - bytes.begin());
    // Marker (2), length (2), precision (1), height (2), width (2).
    bytes[at + 5] = static_cast<unsigned char>(height >> 8);
    bytes[at + 6] = static_cast<unsigned char>(height);
    bytes[at + 7] = static_cast<unsigned char>(width >> 8);
    bytes[at + 8] = static_cast<unsigned char>(width);
    if (twice) {
        // The length field counts itself but not the marker, hence the 2 added. For three
        // components it holds 17, so the segment spans 19 bytes.
        const size_t length = 2 + (size_t{bytes[at + 2]} << 8 | bytes[at + 3]);
        // Copied out first, because a vector may not be given a range of its own elements to
        // insert.
        const std::vector<unsigned char> segment(bytes.begin() + at, bytes.begin() + at + length);
        bytes.insert(bytes.begin() + at, segment.begin(), segment.end());
    }
    return bytes;
}

std::vector<unsigned char> Text(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

// The headers of a BMP file without its pixels, then 16 zero bytes.
std::vector<unsigned char> BmpHeader(int32_t width, int32_t height, uint16_t bits) {
    BmpBuilder::Layout layout;
    layout.width = width;
    layout.height = height;
    layout.bitCount = bits;
    layout.writePixels = false;
    std::vector<unsigned char> bytes = BmpBuilder::Build(layout, nullptr);
    // A 24-bit header takes 54 bytes, so such a file ends up 70 bytes long, the number that the
    // reason for BmpWithoutPixels quotes.
    bytes.insert(bytes.end(), 16, 0);
    return bytes;
}

// A 5 x 3 BMP as common tools write them, with every header field a case may vary.
struct BmpSpec {
    // BmpBytes writes pixels for 8 and 24 bits and treats other values as four bytes per pixel.
    uint16_t bits = 24;
    // 0 is uncompressed, 3 is bit fields and 6 is bit fields with alpha. Only with 3 or 6 are the
    // masks written to the file.
    uint32_t compression = 0;
    uint32_t infoHeaderBytes = 40;
    // Bit-field masks (red, green, blue, alpha), written inside a header of 56 bytes or more,
    // or after a 40-byte one.
    uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    // Palette entries as blue, green, red, unused; written at 8 bits.
    std::vector<unsigned char> palette;
    int32_t height = 3;  // negative: top-down
};

// An odd width, so rows need padding: 15 bytes grow to 16 at 24 bits, and 5 grow to 8 at 8 bits.
constexpr int kSpecWidth = 5;
constexpr int kSpecHeight = 3;

// Colour channel c of pixel (x, y) of the expected picture.
unsigned char SpecValue(int x, int y, int c) {
    // The steps of 47, 91 and 71 differ, so swapped channels, flipped rows or shifted columns show
    // up as wrong values. The cast wraps modulo 256: x = 4, y = 2, c = 1 gives 444, stored as 188.
    return static_cast<unsigned char>(x * 47 + y * 91 + c * 71 + 3);
}

// Palette index of pixel (x, y) at 8 bits.
unsigned char SpecIndex(int x, int y, size_t entries) {
    // Counts pixels row by row from the top, so the 15 pixels use indices 0 to 14 and the modulo
    // changes nothing for palettes of 16 or 256 entries. The palette must not be empty, as that
    // would divide by zero.
    return static_cast<unsigned char>((x + kSpecWidth * y) % entries);
}

// Puts an 8-bit value into the field of mask in *pixel: at the top of a wider field, the
// field's width stretched from 8 bits.
void BitFieldPut(uint32_t mask, unsigned char value, uint32_t* pixel) {
    // Without this return the search for the lowest set bit would never find one and would shift
    // too far. The case with an empty green mask relies on it.
    if (mask == 0) return;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) shift++;
    // Counts the unbroken run of ones above the lowest set bit. The bound stops a mask that
    // reaches bit 31 from being shifted by 32, which is undefined. For 0x000FFC00 the shift is 10
    // and the width 10.
    int bits = 0;
    while (bits < 32 - shift && ((mask >> (shift + bits)) & 1u) != 0) bits++;
    // In a 10-bit field the value 200 is stored as 200 << 2 = 800; in a 4-bit field only its top
    // bits fit, 200 >> 4 = 12.
    const uint32_t field =
        bits >= 8 ? uint32_t{value} << (bits - 8) : uint32_t{value} >> (8 - bits);
    *pixel |= (field << shift) & mask;
}

// Assembles the file in stored order: headers, masks if used, palette, pixel rows. The vector
// grows along the way, so its size at each stage gives the offset of the next part.
std::vector<unsigned char> BmpBytes(const BmpSpec& spec) {
    // The 14 bytes are the file header. At least 40 more are reserved, so the fixed offsets
    // written below, up to byte 53, exist.
    std::vector<unsigned char> bytes(14 + std::max<uint32_t>(spec.infoHeaderBytes, 40), 0);
    // Writes four bytes, least significant first, as BMP stores its numbers. The bytes must
    // already exist, since nothing is appended here.
    auto put = [&](size_t offset, uint32_t value) {
        for (int i = 0; i < 4; i++)
            bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(14, spec.infoHeaderBytes);
    put(18, kSpecWidth);
    // The cast keeps the two's complement pattern, so a top-down height of -3 is stored as FD FF
    // FF FF.
    put(22, static_cast<uint32_t>(spec.height));
    // The plane count, which the format fixes at 1. This and the bit count are two-byte fields
    // whose high bytes stay zero.
    bytes[26] = 1;
    bytes[28] = static_cast<unsigned char>(spec.bits);
    put(30, spec.compression);
    // The number of palette entries in use, at four bytes per entry.
    if (spec.bits == 8) put(46, static_cast<uint32_t>(spec.palette.size() / 4));
    if (spec.compression == 3 || spec.compression == 6) {
        // After a 40-byte header the masks need 16 bytes of their own, from offset 54 to 69. With
        // 56 or more header bytes the same offsets already lie inside the header, so nothing is
        // added.
        if (spec.infoHeaderBytes == 40) bytes.resize(bytes.size() + 16);
        for (int c = 0; c < 4; c++) put(54 + 4 * c, spec.masks[c]);
    }
    bytes.insert(bytes.end(), spec.palette.begin(), spec.palette.end());
    // Filled in last because only now is the start of the pixels known: 54 for a plain file, 54 +
    // 16 * 4 = 118 with a palette of 16 entries.
    put(10, static_cast<uint32_t>(bytes.size()));
    const int rows = std::abs(spec.height);
    const size_t entries = spec.palette.size() / 4;
    for (int i = 0; i < rows; i++) {
        // A positive height stores the bottom row first, so i = 0 writes y = 2; with a negative
        // height, i = 0 writes y = 0.
        const int y = spec.height < 0 ? i : rows - 1 - i;
        // Padding is counted from the row's own start, because the headers need not end on a
        // multiple of four (54 does not). The filler 0xEE is not zero, so a reader that took it
        // for pixel data would give visibly wrong values.
        size_t rowStart = bytes.size();
        for (int x = 0; x < kSpecWidth; x++) {
            if (spec.bits == 8) {
                bytes.push_back(SpecIndex(x, y, entries));
            } else if (spec.bits == 24) {
                // Stored as blue, green, red, the reverse of the channel order in the expected
                // picture.
                bytes.insert(bytes.end(),
                             {SpecValue(x, y, 2), SpecValue(x, y, 1), SpecValue(x, y, 0)});
            } else {
                // Each channel's 8 bits at the top of its mask.
                uint32_t pixel = 0;
                for (int c = 0; c < 3; c++) {
                    BitFieldPut(spec.masks[c], SpecValue(x, y, c), &pixel);
                }
                // Puts a pattern into the alpha bits, 0x5A000000 with the default mask. The
                // expected colours take no account of it, so a reader that applied alpha or let it
                // spill into a channel would fail.
                pixel |= spec.masks[3] & 0x5A5A5A5Au;
                for (int b = 0; b < 4; b++)
                    bytes.push_back(static_cast<unsigned char>(pixel >> (8 * b)));
            }
        }
        while ((bytes.size() - rowStart) % 4 != 0) bytes.push_back(0xEE);
    }
    return bytes;
}

struct BmpReadCase {
    const char* name;
    // A plain function pointer: the lambdas in the case list convert to it because they capture
    // nothing.
    BmpSpec (*spec)();
    ImageType type;
    // Expected channel c of pixel (x, y), given the spec.
    unsigned char (*expected)(const BmpSpec& spec, int x, int y, int c);
};

// The stored channels are expected back as they are, whatever the header size, mask order or row
// order.
unsigned char Direct(const BmpSpec&, int x, int y, int c) { return SpecValue(x, y, c); }

unsigned char FromPalette(const BmpSpec& spec, int x, int y, int c) {
    const size_t entries = spec.palette.size() / 4;
    // Palette entries start with blue, so red (c = 0) is byte 2 and blue is byte 0. Index 4 of
    // ColourPalette holds 12, 196, 29, which gives red 29, green 196, blue 12. A gray result asks
    // only for c = 0.
    return spec.palette[4 * SpecIndex(x, y, entries) + (c == 0 ? 2 : c == 1 ? 1 : 0)];
}

// Values of a 10-bit field: the top 8 of the 10 bits come back.
unsigned char Through10Bits(const BmpSpec&, int x, int y, int c) { return SpecValue(x, y, c); }

std::vector<unsigned char> ColourPalette(int entries) {
    std::vector<unsigned char> palette;
    for (int i = 0; i < entries; i++) {
        // The three channels follow different formulas, so a mix-up shows. The casts wrap: entry
        // 100 has blue 300 - 256 = 44.
        palette.insert(palette.end(),
                       {static_cast<unsigned char>(i * 3), static_cast<unsigned char>(200 - i),
                        static_cast<unsigned char>(i * 7 + 1), 0});
    }
    return palette;
}

std::vector<unsigned char> GrayPalette(int entries) {
    std::vector<unsigned char> palette;
    for (int i = 0; i < entries; i++) {
        // Levels fall as the index rises, so a reader that returned indices instead of looking
        // them up would fail: index 3 means level 249. Beyond entry 127 the values wrap round.
        const unsigned char level = static_cast<unsigned char>(255 - 2 * i);
        palette.insert(palette.end(), {level, level, level, 0});
    }
    return palette;
}

class BmpRead : public testing::TestWithParam<BmpReadCase> {};

// Builds the file from the case's spec and asks the same spec for each expected channel value, so
// input and expectation cannot drift apart.
TEST_P(BmpRead, GivesThePictureTheFileHolds) {
    const BmpReadCase& c = GetParam();
    const BmpSpec spec = c.spec();
    std::string path = MakeTemporaryFolder() + "/picture.bmp";
    ASSERT_TRUE(WriteBytes(path, BmpBytes(spec)));
    CPixelImage read;
    std::string reason;
    ASSERT_TRUE(PictureFiles::LoadPicture(path.c_str(), &read, &reason)) << reason;
    ASSERT_EQ(read.width, kSpecWidth);
    ASSERT_EQ(read.height, kSpecHeight);
    ASSERT_EQ(read.type, c.type);
    // 1 for a gray result and 3 for colour. Loaded rows are indexed without padding.
    const int channels = read.bytesPerPixel;
    for (int y = 0; y < kSpecHeight; y++) {
        for (int x = 0; x < kSpecWidth; x++) {
            for (int ch = 0; ch < channels; ch++) {
                ASSERT_EQ(read.pixels[(y * kSpecWidth + x) * channels + ch],
                          c.expected(spec, x, y, ch))
                    << "x " << x << " y " << y << " channel " << ch;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BmpRead,
    testing::Values(BmpReadCase{"Plain24Bit", [] { return BmpSpec{}; }, ImageType::RGB24, Direct},
                    BmpReadCase{"Header124Bytes24Bit",
                                [] {
                                    BmpSpec spec;
                                    // The pixels now start at 14 + 124 = 138, so a reader that
                                    // assumed offset 54 would take header bytes for pixels.
                                    spec.infoHeaderBytes = 124;
                                    return spec;
                                },
                                ImageType::RGB24, Direct},
                    BmpReadCase{"BitFieldsIn124ByteHeader",
                                [] {
                                    BmpSpec spec;
                                    spec.bits = 32;
                                    spec.compression = 3;
                                    // The masks lie inside this header, so no 16 extra bytes
                                    // follow it.
                                    spec.infoHeaderBytes = 124;
                                    return spec;
                                },
                                ImageType::RGB24, Direct},
                    BmpReadCase{"BitFieldsAfter40ByteHeaderTopDown",
                                [] {
                                    BmpSpec spec;
                                    spec.bits = 32;
                                    spec.compression = 3;
                                    spec.height = -3;
                                    // Red in the lowest byte, as some writers order it.
                                    spec.masks[0] = 0x000000FF;
                                    // With red and blue swapped, each pixel is stored as red,
                                    // green, blue, zero. Ignoring the masks and assuming the usual
                                    // order would exchange the two colours.
                                    spec.masks[2] = 0x00FF0000;
                                    spec.masks[3] = 0;
                                    return spec;
                                },
                                ImageType::RGB24, Direct},
                    BmpReadCase{"AlphaBitFieldsOfTenBits",
                                [] {
                                    BmpSpec spec;
                                    spec.bits = 32;
                                    spec.compression = 6;
                                    // Three fields of ten bits with two alpha bits on top. Each
                                    // 8-bit value sits in the upper part of its field, so 200 is
                                    // stored as 800 and must come back as 200.
                                    spec.masks[0] = 0x3FF00000;
                                    spec.masks[1] = 0x000FFC00;
                                    spec.masks[2] = 0x000003FF;
                                    spec.masks[3] = 0xC0000000;
                                    return spec;
                                },
                                ImageType::RGB24, Through10Bits},
                    BmpReadCase{"ColourPaletteOf256",
                                [] {
                                    BmpSpec spec;
                                    spec.bits = 8;
                                    spec.palette = ColourPalette(256);
                                    return spec;
                                },
                                ImageType::RGB24, FromPalette},
                    BmpReadCase{"ShortColourPaletteOf16",
                                [] {
                                    BmpSpec spec;
                                    spec.bits = 8;
                                    // The pixels start at 118 and not at 54 + 1024 = 1078, so the
                                    // reader has to honour the palette's real length.
                                    spec.palette = ColourPalette(16);
                                    return spec;
                                },
                                ImageType::RGB24, FromPalette},
                    BmpReadCase{"GrayPaletteNotTheIdentity",
                                [] {
                                    BmpSpec spec;
                                    spec.bits = 8;
                                    // Since all entries have equal blue, green and red, the
                                    // picture is expected as Gray8 and not as RGB24.
                                    spec.palette = GrayPalette(256);
                                    return spec;
                                },
                                ImageType::Gray8, FromPalette}),
    [](const testing::TestParamInfo<BmpReadCase>& param) { return param.param.name; });

struct BadFileCase {
    const char* name;
    std::vector<unsigned char> (*bytes)();
    // Only the beginning of the reason is compared, so a case can leave out details that follow.
    const char* reasonStart;
};

class BadPicture : public testing::TestWithParam<BadFileCase> {};

// The file is named .png whatever it contains. Loading must fail, drop the pixels the image held
// before and give a one-line reason that begins as the case says.
TEST_P(BadPicture, FailsWithReasonAndNoPixels) {
    const BadFileCase& c = GetParam();
    std::string path = MakeTemporaryFolder() + "/bad.png";
    ASSERT_TRUE(WriteBytes(path, c.bytes()));
    // Starts with pixels of its own, so the null check below shows that a failed load leaves no
    // old picture behind.
    CPixelImage image(4, 4, ImageType::RGB24);
    std::string reason;
    EXPECT_FALSE(PictureFiles::LoadPicture(path.c_str(), &image, &reason));
    EXPECT_EQ(image.pixels, nullptr);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(reason.rfind(c.reasonStart, 0), 0u) << reason;
    // The case whose PNG chunk type contains a line feed checks that such a byte from the file
    // does not reach the message.
    EXPECT_EQ(reason.find('\n'), std::string::npos);
}

// The counts in the truncation reasons are the bytes present and the bytes the header calls for.
// ShortPpm has 11 header bytes and 3 of pixels, 14 in all, while 4 * 4 * 3 = 48 pixel bytes make
// 59. PgmHeaderWithoutPixels has 23 and needs 16 more, 39.
INSTANTIATE_TEST_SUITE_P(
    Files, BadPicture,
    testing::Values(
        BadFileCase{"Empty", [] { return std::vector<unsigned char>(); }, "the file is empty"},
        BadFileCase{"Text", [] { return Text("hello, world\n"); }, "unsupported picture"},
        BadFileCase{"AsciiPgm", [] { return Text("P2\n2 2\n255\n0 0 0 0\n"); },
                    "unsupported picture"},
        BadFileCase{"TruncatedPng",
                    [] {
                        std::vector<unsigned char> bytes = PngClaiming(8, 8);
                        bytes.resize(bytes.size() / 2);
                        return bytes;
                    },
                    "invalid PNG file"},
        BadFileCase{"PngSignatureOnly",
                    [] {
                        std::vector<unsigned char> bytes = PngClaiming(8, 8);
                        // Exactly the signature remains, so the file is recognised as PNG but has
                        // no chunk to read.
                        bytes.resize(8);
                        return bytes;
                    },
                    "invalid PNG file"},
        BadFileCase{"HugePng", [] { return PngClaiming(100000, 100000); }, "picture size"},
        BadFileCase{"TruncatedJpeg",
                    [] {
                        std::vector<unsigned char> bytes = JpegBytes(ImageType::RGB24);
                        bytes.resize(bytes.size() * 2 / 3);
                        return bytes;
                    },
                    "invalid JPEG file"},
        BadFileCase{"JpegMarkerOnly",
                    [] {
                        return std::vector<unsigned char>{0xFF, 0xD8, 0xFF};
                    },
                    "invalid JPEG file"},
        BadFileCase{"JpegWithGarbageAfterStart",
                    [] {
                        std::vector<unsigned char> bytes = JpegBytes(ImageType::Gray8);
                        // The first four bytes stay, so the file still starts as a JPEG does, and
                        // the following 60 are overwritten with a value that starts no marker.
                        for (size_t i = 4; i < 64 && i < bytes.size(); i++) bytes[i] = 0x5A;
                        return bytes;
                    },
                    "invalid JPEG file"},
        BadFileCase{"HugeJpeg", [] { return JpegWithFrame(60000, 60000); }, "picture size"},
        BadFileCase{"JpegOfHeightZero", [] { return JpegWithFrame(0, 64); },
                    "invalid JPEG file: Empty JPEG image (DNL not supported)"},
        BadFileCase{"JpegWithTwoFrameHeaders", [] { return JpegWithFrame(64, 64, true); },
                    "invalid JPEG file: Invalid JPEG file structure: two SOF markers"},
        BadFileCase{"PngHeaderOfBrokenCrc",
                    [] {
                        // The CRC takes bytes 29 to 32. Flipping a bit is sure to change it, where
                        // a fixed value could happen to match.
                        std::vector<unsigned char> bytes = PngClaiming(8, 8);
                        // The last byte of the header chunk's CRC.
                        bytes[32] ^= 0x01;
                        return bytes;
                    },
                    "invalid PNG file: IHDR: CRC error"},
        BadFileCase{"PngChunkTypeWithALineFeed",
                    [] {
                        // The second chunk starts at 33 with its four length bytes, so its type is
                        // at 37 to 40 and this replaces the second letter.
                        std::vector<unsigned char> bytes = PngClaiming(8, 8);
                        // The type of the chunk after the header.
                        bytes[38] = '\n';
                        return bytes;
                    },
                    "invalid PNG file: "},
        BadFileCase{"PngChunkLongerThanPngAllows",
                    [] {
                        // Byte 33 is the most significant of the length. Setting it to 0x80 makes
                        // the length at least 2^31, one more than the largest PNG permits.
                        std::vector<unsigned char> bytes = PngClaiming(8, 8);
                        // The length of the chunk after the header.
                        bytes[33] = 0x80;
                        return bytes;
                    },
                    "invalid PNG file: PNG unsigned integer out of range"},
        BadFileCase{"HugeBmp", [] { return BmpHeader(200000, -200000, 24); }, "picture size"},
        // Within what the system reader would take, beyond the matcher's bounds: refused from
        // the header, before any pixel is read.
        BadFileCase{"BmpBeyondTheBoundsWithoutPixels", [] { return BmpHeader(9000, 9000, 8); },
                    "picture size"},
        BadFileCase{"BmpOfHeightZero", [] { return BmpHeader(16, 0, 24); }, "picture size"},
        BadFileCase{"BmpSixteenBits", [] { return BmpHeader(2, 2, 16); }, "BMP with 16 bits"},
        BadFileCase{"BmpRunLength",
                    [] {
                        std::vector<unsigned char> bytes = BmpHeader(2, 2, 8);
                        // The low byte of the compression field; 1 stands for run-length coding at
                        // 8 bits.
                        bytes[30] = 1;
                        return bytes;
                    },
                    "compressed BMP"},
        BadFileCase{"BmpIndexBeyondPalette",
                    [] {
                        BmpSpec spec;
                        spec.bits = 8;
                        spec.palette = ColourPalette(16);
                        // Only the first 4 entries declared as used.
                        std::vector<unsigned char> bytes = BmpBytes(spec);
                        // Lowers the declared count from 16 to 4 while the pixels still use
                        // indices 0 to 14. The reason must name value 4, the first bad one in the
                        // top row, although the bottom row with 10 to 14 comes first in the file.
                        bytes[46] = 4;
                        return bytes;
                    },
                    "BMP pixel value 4 lies beyond its palette of 4 colours"},
        BadFileCase{"BmpBitFieldMaskEmpty",
                    [] {
                        BmpSpec spec;
                        spec.bits = 32;
                        spec.compression = 3;
                        spec.masks[1] = 0;
                        return BmpBytes(spec);
                    },
                    "BMP bit-field mask for green"},
        BadFileCase{"BmpBitFieldMaskSplit",
                    [] {
                        BmpSpec spec;
                        spec.bits = 32;
                        spec.compression = 3;
                        // Two separate runs of ones, bits 12 to 15 and 20 to 23, which cannot be
                        // read as a single field.
                        spec.masks[0] = 0x00F0F000;
                        return BmpBytes(spec);
                    },
                    "BMP bit-field mask for red"},
        BadFileCase{"BmpBitFieldPixelsShort",
                    [] {
                        BmpSpec spec;
                        spec.bits = 32;
                        spec.compression = 3;
                        std::vector<unsigned char> bytes = BmpBytes(spec);
                        // One byte short is enough: the whole file has 54 + 16 + 3 * 5 * 4 = 130
                        // bytes, this one 129.
                        bytes.pop_back();
                        return bytes;
                    },
                    "BMP pixel data shorter"},
        BadFileCase{"BmpWithoutPixels", [] { return BmpHeader(16, 16, 24); },
                    "truncated BMP file (70 of 822 bytes)"},
        BadFileCase{"Bmp24BitsCutTo5000Bytes",
                    [] {
                        std::vector<unsigned char> bytes = BmpHeader(640, 480, 24);
                        // Extends the 70 bytes of the header to 5000 with filler. The whole file
                        // would need 54 + 640 * 3 * 480 = 921654.
                        bytes.resize(5000, 0x80);
                        return bytes;
                    },
                    "truncated BMP file (5000 of 921654 bytes)"},
        BadFileCase{"BmpFourBits", [] { return BmpHeader(2, 2, 4); }, "BMP with 4 bits"},
        BadFileCase{"HugePgm", [] { return Text("P5\n# big\n90000 90000\n255\n"); },
                    "picture size"},
        BadFileCase{"PpmBeyondTheBoundsWithoutPixels", [] { return Text("P6 9000 9000 255\n"); },
                    "picture size"},
        BadFileCase{"ShortPpm", [] { return Text("P6\n4 4\n255\nabc"); },
                    "truncated PGM/PPM file (14 of 59 bytes)"},
        BadFileCase{"PgmHeaderWithoutPixels", [] { return Text("P5\n# no pixels\n4 4\n255\n"); },
                    "truncated PGM/PPM file (23 of 39 bytes)"},
        BadFileCase{"PgmWithAnotherMaximum", [] { return Text("P5\n1 1\n65535\nab"); },
                    "not a PGM/PPM file the reader supports"}),
    [](const testing::TestParamInfo<BadFileCase>& param) { return param.param.name; });

// The reasons are compared whole, and the same string serves both calls, so a load has to replace
// an earlier reason and not append to it.
TEST(PictureFiles, MissingFileAndFolderAreNamedInTheReason) {
    std::string folder = MakeTemporaryFolder();
    CPixelImage image;
    std::string reason;
    EXPECT_FALSE(PictureFiles::LoadPicture((folder + "/missing.png").c_str(), &image, &reason));
    EXPECT_EQ(reason, "No such file or directory");
    EXPECT_FALSE(PictureFiles::LoadPicture(folder.c_str(), &image, &reason));
    EXPECT_EQ(reason, "not a regular file");
}

TEST(PictureFiles, SaveRejectsUnknownExtensionAndUnwritablePlaces) {
    CPixelImage image(4, 4, ImageType::RGB24);
    PictureTestSupport::FillBlocks(&image, 5);
    std::string folder = MakeTemporaryFolder();
    std::string reason;
    EXPECT_FALSE(PictureFiles::SavePicture((folder + "/out.gif").c_str(), &image, &reason));
    EXPECT_EQ(reason, "unsupported output format (use .png, .bmp or .ppm)");
    // These names are appended to the temporary folder, so the parent folders /no/such are looked
    // for inside it and do not exist.
    for (const char* name : {"/no/such/out.png", "/no/such/out.bmp", "/no/such/out.ppm"}) {
        // Emptied on each pass, so the check below cannot be met by the text of an earlier
        // failure.
        reason.clear();
        EXPECT_FALSE(PictureFiles::SavePicture((folder + name).c_str(), &image, &reason)) << name;
        EXPECT_FALSE(reason.empty());
    }
    CPixelImage planar(4, 4, ImageType::RGB24Planar);
    EXPECT_FALSE(PictureFiles::SavePicture((folder + "/planar.png").c_str(), &planar, &reason));
    // The refusal must also leave nothing on disk: the planar picture is rejected although its
    // extension is a supported one.
    EXPECT_NE(access((folder + "/planar.png").c_str(), F_OK), 0);
}

// Something that stands where an output picture should go and must survive a failed write.
struct ObstacleCase {
    const char* name;
    // A file name without folder; its extension selects the format whose writer meets the
    // obstacle.
    const char* output;
    // Puts the obstacle at path (inside folder); false when this case cannot be set up here.
    bool (*place)(const std::string& folder, const std::string& path);
};

class SaveOverObstacle : public testing::TestWithParam<ObstacleCase> {};

// What stands at path, links not followed. (Windows has no links of this kind and no file
// numbers in stat: the kind of entry is what can be compared there.)
int StatStanding(const std::string& path, struct stat* info) {
#ifdef _WIN32
    return stat(path.c_str(), info);
#else
    return lstat(path.c_str(), info);
#endif
}

// Places the obstacle, records what stands there, lets saving fail and compares the entry
// afterwards. A case that cannot be set up is skipped, not failed.
TEST_P(SaveOverObstacle, FailsAndLeavesWhatWasThere) {
    const ObstacleCase& c = GetParam();
    std::string folder = MakeTemporaryFolder();
    std::string path = folder + "/" + c.output;
    if (!c.place(folder, path)) GTEST_SKIP() << "cannot make this obstacle here";
    struct stat before;
    ASSERT_EQ(StatStanding(path, &before), 0);
    CPixelImage image(4, 4, ImageType::RGB24);
    PictureTestSupport::FillBlocks(&image, 5);
    std::string reason;
    EXPECT_FALSE(PictureFiles::SavePicture(path.c_str(), &image, &reason));
    EXPECT_FALSE(reason.empty());
    struct stat after;
    ASSERT_EQ(StatStanding(path, &after), 0) << "the obstacle was removed";
    // An equal file number shows that the entry was not deleted and made anew, which its mere
    // presence would not reveal.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

bool PlaceFolder(const std::string&, const std::string& path) {
    std::error_code error;
    // The overload with an error code does not throw; it returns true only when the folder was
    // newly created.
    return std::filesystem::create_directory(path, error);
}

bool PlaceLinkIntoMissingFolder(const std::string& folder, const std::string& path) {
    std::error_code error;
    // Creating a link does not need its target to exist. The link itself can be examined, but
    // writing through it fails because the folder "missing" is not there.
    std::filesystem::create_symlink(folder + "/missing/target", path, error);
    return !error;
}

// Only someone bound by file permissions is refused a read-only file.
bool PlaceReadOnlyFile(const std::string&, const std::string& path) {
#ifdef _WIN32
    // No user id tells the superuser here, and Wine run by one writes read-only files.
    (void)path;
    return false;
#else
    // The order matters: the content has to be written before chmod takes the write permission
    // away, and the superuser stops at the first test, which leads to a skip.
    return geteuid() != 0 && WriteBytes(path, {1, 2, 3}) && chmod(path.c_str(), 0400) == 0;
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SaveOverObstacle,
    testing::Values(ObstacleCase{"PngFolder", "out.png", PlaceFolder},
                    ObstacleCase{"BmpFolder", "out.bmp", PlaceFolder},
                    ObstacleCase{"PpmFolder", "out.ppm", PlaceFolder},
                    ObstacleCase{"PngLinkIntoMissingFolder", "out.png", PlaceLinkIntoMissingFolder},
                    ObstacleCase{"BmpLinkIntoMissingFolder", "out.bmp", PlaceLinkIntoMissingFolder},
                    ObstacleCase{"PngReadOnlyFile", "out.png", PlaceReadOnlyFile},
                    ObstacleCase{"PpmReadOnlyFile", "out.ppm", PlaceReadOnlyFile}),
    [](const testing::TestParamInfo<ObstacleCase>& param) { return param.param.name; });

// A picture replaces the file at its name only whole: the old content stays until then, a
// link is replaced at the file it names, no temporary file stays behind, and a full disk (a
// link to /dev/full, written in place) fails with its reason.
TEST(PictureOutputs, ReplaceTheFileThereOnlyWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no device that is always full, and Wine makes no links";
#else
    const std::string folder = MakeTemporaryFolder();
    CPixelImage image(8, 6, ImageType::RGB24);
    PictureTestSupport::FillBlocks(&image, 3);
    const std::string real = folder + "/real.png";
    const std::string link = folder + "/link.png";
    // Three bytes that are no picture, so the load further down can succeed only if the content
    // was replaced.
    ASSERT_TRUE(WriteBytes(real, {1, 2, 3}));
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    std::string reason;
    ASSERT_TRUE(PictureFiles::SavePicture(link.c_str(), &image, &reason)) << reason;
    CPixelImage loaded;
    // Loaded by the real name and not through the link, which proves that the picture arrived at
    // the link's target.
    ASSERT_TRUE(PictureFiles::LoadPicture(real.c_str(), &loaded, &reason)) << reason;
    EXPECT_EQ(loaded.width, 8);
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    // The link must still be a link; a save that renamed its new file over the link would have
    // turned it into a regular file.
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    for (const char* name : {"/full.png", "/full.bmp", "/full.ppm"}) {
        const std::string full = folder + name;
        // Writes to /dev/full fail with the error for a full disk, so each format's writer has to
        // notice the failure and pass on the system's text.
        ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
        CPixelImage large(512, 512, ImageType::RGB24);
        PictureTestSupport::FillBlocks(&large, 4);
        EXPECT_FALSE(PictureFiles::SavePicture(full.c_str(), &large, &reason)) << name;
        EXPECT_NE(reason.find("No space left on device"), std::string::npos) << reason;
    }
    // The folder's whole content is listed, so a leftover temporary file would appear as an extra
    // name, and a link removed by a failed save as a missing one.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted because the directory iterator gives entries in no specified order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"full.bmp", "full.png", "full.ppm", "link.png",
                                               "real.png"}));
#endif
}

struct ExtensionCase {
    const char* name;
    PictureFiles::OutputFormat format;
};

class OutputExtension : public testing::TestWithParam<ExtensionCase> {};

TEST_P(OutputExtension, ChoosesFormat) {
    EXPECT_EQ(PictureFiles::OutputFormatFromName(GetParam().name), GetParam().format);
}

// Only the last extension of the last path component counts: "x.bmp.ppm" is PPM, while
// "dir.png/file" and a bare "png" have none. JPEG can be loaded but is not an output format, so
// .jpg is Unknown.
INSTANTIATE_TEST_SUITE_P(
    Names, OutputExtension,
    testing::Values(ExtensionCase{"a.png", PictureFiles::OutputFormat::PNG},
                    ExtensionCase{"dir/A.PNG", PictureFiles::OutputFormat::PNG},
                    ExtensionCase{"x.Bmp", PictureFiles::OutputFormat::BMP},
                    ExtensionCase{"x.bmp.ppm", PictureFiles::OutputFormat::PPM},
                    ExtensionCase{"x.jpg", PictureFiles::OutputFormat::Unknown},
                    ExtensionCase{"dir.png/file", PictureFiles::OutputFormat::Unknown},
                    ExtensionCase{"png", PictureFiles::OutputFormat::Unknown},
                    ExtensionCase{"", PictureFiles::OutputFormat::Unknown}),
    [](const testing::TestParamInfo<ExtensionCase>& param) {
        // Built from the index because googletest allows only letters, digits and underscores in
        // these names, which "dir/A.PNG" or an empty string would break.
        return "Case" + std::to_string(param.index);
    });

}  // namespace
