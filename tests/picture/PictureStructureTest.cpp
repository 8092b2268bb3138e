// The structure checks made before the platform's decoder sees a PNG or JPEG file (the
// Windows build's): what they read from valid files, that every file cut short is refused
// where the Linux readers refuse it, the limit on JPEG scans, and that no corrupt byte makes
// them read outside what they own (run under the sanitizers in the Linux trees).

#include "picture/PictureStructure.h"
#include "tests/picture/PictureTestSupport.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using PictureStructure::JpegLayout;
using PictureStructure::PngLayout;

// The bytes as an open file, for the checks.
class CBytesFile {
public:
    explicit CBytesFile(const std::vector<unsigned char>& bytes) {
        path = PictureTestSupport::MakeTemporaryFolder() + "/bytes";
        EXPECT_TRUE(PictureTestSupport::WriteBytes(path, bytes));
        file = std::fopen(path.c_str(), "rb");
        EXPECT_NE(file, nullptr);
    }
    CBytesFile(const CBytesFile&) = delete;
    CBytesFile& operator=(const CBytesFile&) = delete;
    ~CBytesFile() {
        if (file != nullptr) std::fclose(file);
        std::remove(path.c_str());
    }
    std::FILE* Get() const { return file; }

private:
    std::string path;
    std::FILE* file = nullptr;
};

bool PngPasses(const std::vector<unsigned char>& bytes, PngLayout* layout, std::string* reason) {
    CBytesFile file(bytes);
    return file.Get() != nullptr && PictureStructure::CheckPng(file.Get(), layout, reason);
}

bool JpegPasses(const std::vector<unsigned char>& bytes, JpegLayout* layout, std::string* reason) {
    CBytesFile file(bytes);
    return file.Get() != nullptr && PictureStructure::CheckJpeg(file.Get(), layout, reason);
}

// A 7 x 5 RGBA PNG, written by hand (one IDAT chunk, then IEND).
std::vector<unsigned char> SmallPng() {
    std::vector<unsigned char> rgba(7 * 5 * 4);
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = static_cast<unsigned char>(i * 37);
    const std::string path = PictureTestSupport::MakeTemporaryFolder() + "/small.png";
    EXPECT_TRUE(PictureTestSupport::WriteRgbaPng(path, 7, 5, rgba.data()));
    return PictureTestSupport::ReadBytes(path);
}

std::vector<unsigned char> SmallJpeg() {
    CPixelImage picture(24, 16, ImageType::RGB24);
    PictureTestSupport::FillBlocks(&picture, 11);
    const std::string path = PictureTestSupport::MakeTemporaryFolder() + "/small.jpg";
    EXPECT_TRUE(PictureTestSupport::WriteJpeg(path, picture, 80));
    return PictureTestSupport::ReadBytes(path);
}

TEST(PictureStructure, ValidFilesGiveTheirHeaders) {
    PngLayout png;
    std::string reason;
    ASSERT_TRUE(PngPasses(SmallPng(), &png, &reason)) << reason;
    EXPECT_EQ(png.width, 7u);
    EXPECT_EQ(png.height, 5u);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.colourType, 6);
    EXPECT_FALSE(png.transparency);
    JpegLayout jpeg;
    ASSERT_TRUE(JpegPasses(SmallJpeg(), &jpeg, &reason)) << reason;
    EXPECT_EQ(jpeg.width, 24u);
    EXPECT_EQ(jpeg.height, 16u);
    EXPECT_EQ(jpeg.components, 3);
}

// A PNG is read up to the end of its image data (as libpng does): cut anywhere before, it is
// refused; cut after, it passes. A JPEG needs its end of image marker.
TEST(PictureStructure, EveryFileCutShortIsRefused) {
    const std::vector<unsigned char> png = SmallPng();
    // The end chunk: length (4), "IEND", CRC (4).
    const size_t imageDataEnd = png.size() - 12;
    for (size_t size = 0; size < png.size(); size++) {
        PngLayout layout;
        std::string reason;
        const std::vector<unsigned char> cut(png.begin(), png.begin() + size);
        const bool passes = PngPasses(cut, &layout, &reason);
        EXPECT_EQ(passes, size >= imageDataEnd) << size << " bytes: " << reason;
        if (!passes) {
            EXPECT_EQ(reason, "invalid PNG file: Read Error") << size << " bytes";
        }
    }
    const std::vector<unsigned char> jpeg = SmallJpeg();
    for (size_t size = 2; size < jpeg.size(); size++) {
        JpegLayout layout;
        std::string reason;
        const std::vector<unsigned char> cut(jpeg.begin(), jpeg.begin() + size);
        EXPECT_FALSE(JpegPasses(cut, &layout, &reason)) << size << " bytes";
        EXPECT_EQ(reason.rfind("invalid JPEG file: ", 0), 0u) << reason;
    }
}

// A gray 8 x 8 frame header, then count scan headers of one component, each followed by one
// byte of entropy-coded data and a stuffed 0xFF, then the end of image.
std::vector<unsigned char> JpegOfScans(int count) {
    std::vector<unsigned char> bytes = {0xFF, 0xD8, 0xFF, 0xC2, 0, 11,   8, 0,
                                        8,    0,    8,    1,    1, 0x11, 0};
    for (int scan = 0; scan < count; scan++) {
        bytes.insert(bytes.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0, 0, 0x42, 0xFF, 0x00});
    }
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    return bytes;
}

TEST(PictureStructure, AtMostFiveHundredJpegScans) {
    JpegLayout layout;
    std::string reason;
    EXPECT_TRUE(JpegPasses(JpegOfScans(PictureStructure::kMaxJpegScans), &layout, &reason))
        << reason;
    EXPECT_FALSE(JpegPasses(JpegOfScans(PictureStructure::kMaxJpegScans + 1), &layout, &reason));
    EXPECT_EQ(reason, "invalid JPEG file: more than 500 scans in a progressive file");
}

// Every byte of the files changed in turn: the checks pass or refuse, and read nothing they
// do not own (the sanitizers watch).
TEST(PictureStructure, CorruptBytesAreCheckedWithinBounds) {
    const std::vector<unsigned char> png = SmallPng();
    const std::vector<unsigned char> jpeg = SmallJpeg();
    for (unsigned char flip : {0x01, 0x80, 0xFF}) {
        for (size_t at = 0; at < png.size(); at++) {
            std::vector<unsigned char> bytes = png;
            bytes[at] ^= flip;
            PngLayout layout;
            std::string reason;
            if (!PngPasses(bytes, &layout, &reason)) {
                EXPECT_FALSE(reason.empty());
            }
        }
        for (size_t at = 0; at < jpeg.size(); at++) {
            std::vector<unsigned char> bytes = jpeg;
            bytes[at] ^= flip;
            JpegLayout layout;
            std::string reason;
            if (!JpegPasses(bytes, &layout, &reason)) {
                EXPECT_FALSE(reason.empty());
            }
        }
    }
}

}  // namespace
