/*
 * Tests CBitmapCapture on BMP files whose pixels are known in advance. The usual path is
 * RandomPicture, WriteBmp, OpenCamera, then CaptureImage into a SentinelImage, whose bytes are
 * compared with the picture or, after a refusal, with the sentinel. Standard output is captured
 * around many of the calls, because the message for an incompatible image, and the silence in
 * other cases, belong to the tested behaviour. The fixture owns the folder and deletes the files
 * registered through File().
 */
#include "capture/BitmapCapture.h"
#include "image/PixelImage.h"
#include "tests/capture/TemporaryFolder.h"
#include "tests/image/BmpBuilder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Compared as a whole, line end included, so a second message or any other output fails the test.
const char kMessage[] = "error: images are not compatible in CBitmapCapture::CaptureImage\n";
// Random pictures can hold this byte too. It therefore shows that a whole buffer was left alone,
// not that a single pixel was.
constexpr unsigned char kSentinel = 0xA5;

// A picture as the test expects to receive it: rows top-down, interleaved R, G, B for colour.
struct Picture {
    int width;
    int height;
    int channels;  // 1 (gray) or 3 (colour)
    std::vector<unsigned char> pixels;
};

// The standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
// Tests with two pictures use different seeds to tell them apart.
Picture RandomPicture(int width, int height, int channels, unsigned seed) {
    std::mt19937 rng(seed);
    Picture picture{width, height, channels,
                    std::vector<unsigned char>(static_cast<size_t>(width) * height * channels)};
    for (unsigned char& v : picture.pixels) v = static_cast<unsigned char>(rng() & 0xFF);
    return picture;
}

// Writes an uncompressed bottom-up BMP of 8 (gray as palette index), 24 or 32 bits.
void WriteBmp(const std::string& fileName, const Picture& picture, int bits) {
    BmpBuilder::Layout layout;
    layout.width = picture.width;
    layout.height = picture.height;
    layout.bitCount = static_cast<uint16_t>(bits);
    const auto value = [&picture](int x, int y, int c) {
        const size_t pixel = static_cast<size_t>(y) * picture.width + x;
        // A gray picture has one byte per pixel, which is returned whatever channel is asked for.
        // In a colour picture 8 pixels wide, green of pixel (2, 1) is byte 3 * 10 + 1 = 31.
        return picture.pixels[pixel * picture.channels + (picture.channels == 1 ? 0 : c)];
    };
    // A fatal assertion leaves only this helper: the failure is recorded, but the calling test
    // goes on.
    ASSERT_TRUE(BmpBuilder::WriteFile(fileName, BmpBuilder::Build(layout, value)));
}

// Turns the picture into the bytes an image of this type must hold. Only the planar layout needs
// reordering; the other types are compared with the pixels as they are.
std::vector<unsigned char> Expected(const Picture& picture, ImageType type) {
    if (type != ImageType::RGB24Planar) return picture.pixels;
    const size_t count = static_cast<size_t>(picture.width) * picture.height;
    std::vector<unsigned char> planes(3 * count);
    for (size_t i = 0; i < count; ++i) {
        // For 8 x 4 pixels count is 32, so green of pixel 5 moves from byte 3 * 5 + 1 = 16 to byte
        // 32 + 5 = 37.
        for (int c = 0; c < 3; ++c) planes[c * count + i] = picture.pixels[3 * i + c];
    }
    return planes;
}

// The spare byte after the pixels of an owned buffer is looked at too, except under
// AddressSanitizer, which makes it unaddressable and itself reports any access to it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSpareByteAddressable = false;
#else
constexpr bool kSpareByteAddressable = true;
#endif

// The bytes of image a test fills and compares: its pixels and the spare byte.
size_t CheckedBytes(const CPixelImage& image) {
    // An 8 x 4 RGB24 image gives 8 * 4 * 3 = 96 bytes, and 97 with the spare byte.
    return static_cast<size_t>(image.width) * image.height * image.bytesPerPixel +
           (kSpareByteAddressable ? 1 : 0);
}

// An image whose pixel bytes and spare byte all hold the sentinel.
std::unique_ptr<CPixelImage> SentinelImage(int width, int height, ImageType type) {
    auto image = std::make_unique<CPixelImage>(width, height, type);
    std::fill(image->pixels, image->pixels + CheckedBytes(*image), kSentinel);
    return image;
}

// Leaves out the spare byte, so that the result has the same length as the vector from Expected.
std::vector<unsigned char> Bytes(const CPixelImage& image) {
    return std::vector<unsigned char>(
        image.pixels,
        image.pixels + static_cast<size_t>(image.width) * image.height * image.bytesPerPixel);
}

// Covers the spare byte where it is addressable, so a refused capture may not even write just past
// the pixels.
bool AllSentinel(const CPixelImage& image) {
    const size_t n = CheckedBytes(image);
    for (size_t i = 0; i < n; ++i) {
        if (image.pixels[i] != kSentinel) return false;
    }
    return true;
}

// The spare byte, or the sentinel where it must not be read.
unsigned char SpareByte(const CPixelImage& image) {
    // Returning the sentinel lets the callers' comparison hold without touching the byte.
    if (!kSpareByteAddressable) return kSentinel;
    return image.pixels[static_cast<size_t>(image.width) * image.height * image.bytesPerPixel];
}

// Gives each test a new folder, so tests running at the same time do not overwrite each other's
// camera.bmp.
class BitmapCaptureTest : public testing::Test {
protected:
    void SetUp() override {
        folder = TestFolders::MakeTemporaryFolder("capture_test_");
        // A fatal failure here keeps the test body from running, so no test writes files without a
        // folder.
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override {
        // The files go first, because the folder can only be removed when empty, and the call
        // below throws otherwise. A file the test has already deleted does no harm: the result of
        // std::remove is ignored.
        for (const std::string& name : created) std::remove(name.c_str());
        std::filesystem::remove(folder);
    }
    // Only registers the path for removal; the file itself is made by WriteBmp. Every file a test
    // creates in the folder must get its name here.
    std::string File(const std::string& name) {
        created.push_back(folder + "/" + name);
        return created.back();
    }

    std::string folder;
    std::vector<std::string> created;
};

TEST_F(BitmapCaptureTest, BeforeOpenEverythingIsUnknownAndCaptureFailsSilently) {
    const std::string name = File("camera.bmp");
    // The file is valid, so the unknown values below come from the missing OpenCamera call alone.
    WriteBmp(name, RandomPicture(8, 4, 3, 42), 24);
    CBitmapCapture capture(name.c_str());
    EXPECT_EQ(capture.GetWidth(), -1);
    EXPECT_EQ(capture.GetHeight(), -1);
    EXPECT_EQ(capture.GetType(), -1);
    EXPECT_EQ(capture.GetCameraCount(), 1);
    auto image = SentinelImage(8, 4, ImageType::RGB24);
    CPixelImage* images[] = {image.get()};
    // GoogleTest allows one capture of standard output at a time, so each start needs its
    // GetCapturedStdout before the next.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(capture.CaptureImage(images));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(AllSentinel(*image));
}

// One row per kind of camera file and kind of image handed to CaptureImage.
struct DeliveryCase {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    int fileBits;
    ImageType requested;
    // False means that CaptureImage fails with kMessage and leaves the image untouched.
    bool delivered;
};

class BitmapCaptureDeliveryTest : public BitmapCaptureTest,
                                  public testing::WithParamInterface<DeliveryCase> {};

TEST_P(BitmapCaptureDeliveryTest, DeliversPictureOrPlanarCopyOrReportsIncompatibleImage) {
    const DeliveryCase& row = GetParam();
    constexpr int kWidth = 640;
    constexpr int kHeight = 480;
    const int channels = row.fileBits == 8 ? 1 : 3;
    const Picture picture = RandomPicture(kWidth, kHeight, channels, 42);
    const std::string name = File("camera.bmp");
    WriteBmp(name, picture, row.fileBits);

    CBitmapCapture capture(name.c_str());
    ASSERT_TRUE(capture.OpenCamera());
    EXPECT_EQ(capture.GetWidth(), kWidth);
    EXPECT_EQ(capture.GetHeight(), kHeight);
    // A 32-bit file is reported as RGB24 too: its fourth byte per pixel does not reach the caller.
    EXPECT_EQ(capture.GetType(),
              static_cast<int>(row.fileBits == 8 ? ImageType::Gray8 : ImageType::RGB24));

    auto image = SentinelImage(kWidth, kHeight, row.requested);
    CPixelImage* images[] = {image.get()};
    testing::internal::CaptureStdout();
    const bool captured = capture.CaptureImage(images);
    const std::string output = testing::internal::GetCapturedStdout();
    if (row.delivered) {
        EXPECT_TRUE(captured);
        EXPECT_EQ(output, "");
        EXPECT_EQ(Bytes(*image), Expected(picture, row.requested));
        // Bytes stops at the last pixel, so a write one byte too far shows up only here.
        EXPECT_EQ(SpareByte(*image), kSentinel);
        // The same picture comes on every request.
        std::fill(image->pixels, image->pixels + Bytes(*image).size(), 0);
        // The pixels were zeroed above, so the comparison below cannot pass on what the first
        // capture left behind.
        EXPECT_TRUE(capture.CaptureImage(images));
        EXPECT_EQ(Bytes(*image), Expected(picture, row.requested));
    } else {
        EXPECT_FALSE(captured);
        EXPECT_EQ(output, kMessage);
        EXPECT_TRUE(AllSentinel(*image));
    }
}

// Colour files serve both colour layouts and gray files serve gray only: there is no conversion
// between gray and colour in either direction.
INSTANTIATE_TEST_SUITE_P(
    Files, BitmapCaptureDeliveryTest,
    testing::Values(DeliveryCase{"Rgb24FileAsRgb24", 24, ImageType::RGB24, true},
                    DeliveryCase{"Rgb24FileAsPlanar", 24, ImageType::RGB24Planar, true},
                    DeliveryCase{"Rgb24FileAsGray", 24, ImageType::Gray8, false},
                    DeliveryCase{"Rgb32FileAsRgb24", 32, ImageType::RGB24, true},
                    DeliveryCase{"Rgb32FileAsPlanar", 32, ImageType::RGB24Planar, true},
                    DeliveryCase{"GrayFileAsGray", 8, ImageType::Gray8, true},
                    DeliveryCase{"GrayFileAsRgb24", 8, ImageType::RGB24, false},
                    DeliveryCase{"GrayFileAsPlanar", 8, ImageType::RGB24Planar, false}),
    [](const testing::TestParamInfo<DeliveryCase>& row) { return row.param.name; });

TEST_F(BitmapCaptureTest, ImageOfAnotherSizeGetsTheMessage) {
    const std::string name = File("camera.bmp");
    WriteBmp(name, RandomPicture(16, 8, 3, 42), 24);
    CBitmapCapture capture(name.c_str());
    ASSERT_TRUE(capture.OpenCamera());
    // Each size differs from the file's by one pixel in one direction, one image being larger and
    // the other smaller.
    for (auto size : {std::pair<int, int>{16, 9}, std::pair<int, int>{15, 8}}) {
        auto image = SentinelImage(size.first, size.second, ImageType::RGB24);
        CPixelImage* images[] = {image.get()};
        testing::internal::CaptureStdout();
        EXPECT_FALSE(capture.CaptureImage(images));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), kMessage);
        EXPECT_TRUE(AllSentinel(*image));
    }
}

TEST_F(BitmapCaptureTest, MissingImageOrImageWithoutBufferGetsTheMessage) {
    const std::string name = File("camera.bmp");
    WriteBmp(name, RandomPicture(16, 8, 3, 42), 24);
    CBitmapCapture capture(name.c_str());
    ASSERT_TRUE(capture.OpenCamera());
    // The last argument makes an image that has its size and type but no pixel buffer.
    CPixelImage headerOnly(16, 8, ImageType::RGB24, true);
    CPixelImage* withoutBuffer[] = {&headerOnly};
    CPixelImage* nullImage[] = {nullptr};
    // Three levels of absence: an image without pixels, an array holding a null image, and no
    // array at all. The cast gives the list a single element type.
    for (CPixelImage** images : {withoutBuffer, nullImage, static_cast<CPixelImage**>(nullptr)}) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(capture.CaptureImage(images));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), kMessage);
    }
    // A refused capture must not allocate the buffer on the caller's behalf.
    EXPECT_EQ(headerOnly.pixels, nullptr);
}

TEST_F(BitmapCaptureTest, FileThatCannotBeLoadedLeavesTheCaptureClosedWithoutMessage) {
    // Not registered through File(), since no file of this name is ever created.
    const std::string missing = folder + "/missing.bmp";
    const std::string wrongExtension = File("camera.png");
    // The content is a valid BMP, so only the extension can be the reason for the refusal.
    WriteBmp(wrongExtension, RandomPicture(8, 4, 3, 42), 24);
    for (const char* name :
         {missing.c_str(), wrongExtension.c_str(), static_cast<const char*>(nullptr)}) {
        CBitmapCapture capture(name);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(capture.OpenCamera());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(capture.GetWidth(), -1);
        EXPECT_EQ(capture.GetType(), -1);
    }
}

TEST_F(BitmapCaptureTest, FailedReopenClosesTheCapture) {
    const std::string name = File("camera.bmp");
    WriteBmp(name, RandomPicture(8, 4, 3, 42), 24);
    CBitmapCapture capture(name.c_str());
    ASSERT_TRUE(capture.OpenCamera());
    // The first open succeeded, so a capture that kept its old picture after the failed reopen
    // would still report 8 x 4 and deliver it.
    ASSERT_EQ(std::remove(name.c_str()), 0);
    EXPECT_FALSE(capture.OpenCamera());
    EXPECT_EQ(capture.GetWidth(), -1);
    EXPECT_EQ(capture.GetHeight(), -1);
    EXPECT_EQ(capture.GetType(), -1);
    auto image = SentinelImage(8, 4, ImageType::RGB24);
    CPixelImage* images[] = {image.get()};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(capture.CaptureImage(images));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(AllSentinel(*image));
}

TEST_F(BitmapCaptureTest, ReopenReloadsTheFileAndDropsAnOutdatedPlanarCopy) {
    const std::string name = File("camera.bmp");
    WriteBmp(name, RandomPicture(8, 4, 3, 42), 24);
    CBitmapCapture capture(name.c_str());
    ASSERT_TRUE(capture.OpenCamera());

    const Picture gray = RandomPicture(8, 4, 1, 7);
    // Same path and same size, so only the type and the pixels tell the new file from the old one.
    WriteBmp(name, gray, 8);
    ASSERT_TRUE(capture.OpenCamera());
    EXPECT_EQ(capture.GetType(), static_cast<int>(ImageType::Gray8));
    auto grayImage = SentinelImage(8, 4, ImageType::Gray8);
    auto planarImage = SentinelImage(8, 4, ImageType::RGB24Planar);
    CPixelImage* grayImages[] = {grayImage.get()};
    CPixelImage* planarImages[] = {planarImage.get()};
    EXPECT_TRUE(capture.CaptureImage(grayImages));
    EXPECT_EQ(Bytes(*grayImage), gray.pixels);
    testing::internal::CaptureStdout();
    // A gray file has no planar form. Success here would mean that planes of the earlier colour
    // file were still in use.
    EXPECT_FALSE(capture.CaptureImage(planarImages));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kMessage);
    EXPECT_TRUE(AllSentinel(*planarImage));
}

TEST_F(BitmapCaptureTest, CloseCameraKeepsTheCaptureOpen) {
    const std::string name = File("camera.bmp");
    const Picture picture = RandomPicture(8, 4, 3, 42);
    WriteBmp(name, picture, 24);
    CBitmapCapture capture(name.c_str());
    ASSERT_TRUE(capture.OpenCamera());
    // Closing does not discard the loaded picture: size and pixels stay available without another
    // OpenCamera.
    capture.CloseCamera();
    EXPECT_EQ(capture.GetWidth(), 8);
    auto image = SentinelImage(8, 4, ImageType::RGB24);
    CPixelImage* images[] = {image.get()};
    EXPECT_TRUE(capture.CaptureImage(images));
    EXPECT_EQ(Bytes(*image), picture.pixels);
}

TEST_F(BitmapCaptureTest, StereoDeliversBothPicturesWhateverTheirTypes) {
    const std::string left = File("left.bmp");
    const std::string right = File("right.bmp");
    const Picture colour = RandomPicture(12, 6, 3, 42);
    const Picture gray = RandomPicture(12, 6, 1, 43);
    WriteBmp(left, colour, 24);
    WriteBmp(right, gray, 8);
    CBitmapCapture capture(left.c_str(), right.c_str());
    EXPECT_EQ(capture.GetCameraCount(), 2);
    ASSERT_TRUE(capture.OpenCamera());
    // With two files of different types, GetType reports that of the first.
    EXPECT_EQ(capture.GetType(), static_cast<int>(ImageType::RGB24));
    auto first = SentinelImage(12, 6, ImageType::RGB24Planar);
    auto second = SentinelImage(12, 6, ImageType::Gray8);
    // Images are matched to files by position, and each is checked against the type of its own
    // file: planar from the colour file, gray from the gray one.
    CPixelImage* images[] = {first.get(), second.get()};
    EXPECT_TRUE(capture.CaptureImage(images));
    EXPECT_EQ(Bytes(*first), Expected(colour, ImageType::RGB24Planar));
    EXPECT_EQ(Bytes(*second), gray.pixels);
}

TEST_F(BitmapCaptureTest, StereoSecondImageIncompatibleAfterTheFirstWasFilled) {
    const std::string left = File("left.bmp");
    const std::string right = File("right.bmp");
    const Picture colour = RandomPicture(12, 6, 3, 42);
    WriteBmp(left, colour, 24);
    WriteBmp(right, RandomPicture(12, 6, 1, 43), 8);
    CBitmapCapture capture(left.c_str(), right.c_str());
    ASSERT_TRUE(capture.OpenCamera());
    auto first = SentinelImage(12, 6, ImageType::RGB24);
    auto second = SentinelImage(12, 6, ImageType::RGB24Planar);  // gray file: no planar copy
    CPixelImage* images[] = {first.get(), second.get()};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(capture.CaptureImage(images));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kMessage);
    // The images are filled in order and nothing is rolled back: after a failure the first one
    // already holds the new picture, so callers must go by the return value.
    EXPECT_EQ(Bytes(*first), colour.pixels);
    EXPECT_TRUE(AllSentinel(*second));
}

TEST_F(BitmapCaptureTest, StereoFilesOfDifferentSizeOrAMissingSecondFileDoNotOpen) {
    const std::string left = File("left.bmp");
    const std::string right = File("right.bmp");
    WriteBmp(left, RandomPicture(640, 480, 3, 42), 24);
    WriteBmp(right, RandomPicture(320, 240, 3, 43), 24);
    const std::string missing = folder + "/missing.bmp";
    // Both files must load and have the same size. The first file is good in both rounds, so the
    // second alone decides the failure.
    for (const std::string& second : {right, missing}) {
        CBitmapCapture capture(left.c_str(), second.c_str());
        testing::internal::CaptureStdout();
        EXPECT_FALSE(capture.OpenCamera());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(capture.GetWidth(), -1);
        // The count follows from the two names given to the constructor, so it stays 2 although
        // nothing is open.
        EXPECT_EQ(capture.GetCameraCount(), 2);
        auto first = SentinelImage(640, 480, ImageType::RGB24);
        auto other = SentinelImage(320, 240, ImageType::RGB24);
        CPixelImage* images[] = {first.get(), other.get()};
        EXPECT_FALSE(capture.CaptureImage(images));
        EXPECT_TRUE(AllSentinel(*first));
    }
}

}  // namespace
