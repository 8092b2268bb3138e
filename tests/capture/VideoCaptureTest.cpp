// Video capture and writing through FFmpeg on clips made here: the generated test clip (made by
// harrissift-clipgen before this test runs; its path comes in HARRISSIFT_TEST_CLIP), clips
// written by CVideoWriter, and broken sources.

#include "capture/FFmpegCapture.h"
#include "capture/VideoWriter.h"
#include "image/PixelImage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::string TestClip() {
    const char* clip = std::getenv("HARRISSIFT_TEST_CLIP");
    return clip != nullptr ? clip : "";
}

// A folder of its own in the system's temporary directory, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "harrissift_video_XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) != nullptr) path = name.data();
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    std::string File(const char* name) const { return (fs::path(path) / name).string(); }
    fs::path path;
};

// Plays source to its end; returns the number of frames delivered, -1 when it cannot be opened.
int CountFrames(const std::string& source, ImageType type = ImageType::RGB24) {
    CFFmpegCapture capture(source, type);
    if (!capture.OpenCamera()) return -1;
    CPixelImage frame(capture.GetWidth(), capture.GetHeight(), type);
    CPixelImage* frames[1] = {&frame};
    int count = 0;
    while (capture.CaptureImage(frames)) count++;
    EXPECT_TRUE(capture.AtEnd()) << capture.ErrorText();
    return count;
}

// A picture whose colour changes with the frame number: the frames can be told apart.
void PaintFrame(CPixelImage* picture, int number) {
    for (int y = 0; y < picture->height; y++) {
        for (int x = 0; x < picture->width; x++) {
            unsigned char* p = picture->pixels + (static_cast<size_t>(y) * picture->width + x) * 3;
            p[0] = static_cast<unsigned char>(x < picture->width / 2 ? 200 : 30);
            p[1] = static_cast<unsigned char>(y < picture->height / 2 ? 60 : 180);
            p[2] = static_cast<unsigned char>(10 * number);
        }
    }
}

TEST(VideoCaptureTest, PlaysTheGeneratedClipToItsEnd) {
    ASSERT_FALSE(TestClip().empty());
    CFFmpegCapture capture(TestClip());
    EXPECT_EQ(capture.GetWidth(), -1);
    ASSERT_TRUE(capture.OpenCamera()) << capture.ErrorText();
    EXPECT_EQ(capture.GetWidth(), 640);
    EXPECT_EQ(capture.GetHeight(), 480);
    EXPECT_EQ(capture.GetType(), static_cast<int>(ImageType::RGB24));
    EXPECT_EQ(capture.GetCameraCount(), 1);
    EXPECT_NEAR(capture.FramesPerSecond(), 25.0, 1e-9);

    CPixelImage frame(640, 480, ImageType::RGB24);
    CPixelImage* frames[1] = {&frame};
    int count = 0;
    while (capture.CaptureImage(frames)) count++;
    EXPECT_EQ(count, 24);
    EXPECT_TRUE(capture.AtEnd());
    EXPECT_EQ(capture.FramesDelivered(), 24);
    // At the end every further capture fails too; a reopen starts again.
    EXPECT_FALSE(capture.CaptureImage(frames));
    ASSERT_TRUE(capture.OpenCamera());
    EXPECT_FALSE(capture.AtEnd());
    EXPECT_TRUE(capture.CaptureImage(frames));
    EXPECT_EQ(CountFrames(TestClip(), ImageType::Gray8), 24);
}

TEST(VideoCaptureTest, DeliversEveryLayoutOfTheSameFrame) {
    ASSERT_FALSE(TestClip().empty());
    CFFmpegCapture rgb(TestClip(), ImageType::RGB24);
    CFFmpegCapture planar(TestClip(), ImageType::RGB24Planar);
    CFFmpegCapture gray(TestClip(), ImageType::Gray8);
    ASSERT_TRUE(rgb.OpenCamera() && planar.OpenCamera() && gray.OpenCamera());
    CPixelImage a(640, 480, ImageType::RGB24), b(640, 480, ImageType::RGB24Planar),
        c(640, 480, ImageType::Gray8);
    CPixelImage* pa[1] = {&a};
    CPixelImage* pb[1] = {&b};
    CPixelImage* pc[1] = {&c};
    ASSERT_TRUE(rgb.CaptureImage(pa) && planar.CaptureImage(pb) && gray.CaptureImage(pc));

    // The planar frame holds the R, G and B planes of the interleaved frame in this order; the
    // gray frame follows the brightness.
    const size_t plane = 640 * 480;
    long long channelError[3] = {0, 0, 0};
    long long grayError = 0;
    for (size_t i = 0; i < plane; i++) {
        for (int k = 0; k < 3; k++) {
            channelError[k] += std::abs(int(a.pixels[3 * i + k]) - int(b.pixels[k * plane + i]));
        }
        const int luma =
            (77 * a.pixels[3 * i] + 150 * a.pixels[3 * i + 1] + 29 * a.pixels[3 * i + 2]) >> 8;
        grayError += std::abs(luma - int(c.pixels[i]));
    }
    for (int k = 0; k < 3; k++) EXPECT_EQ(channelError[k], 0) << "channel " << k;
    EXPECT_LT(grayError / double(plane), 2.0);
}

TEST(VideoCaptureTest, RefusesImagesOfAnotherSizeOrType) {
    ASSERT_FALSE(TestClip().empty());
    CFFmpegCapture capture(TestClip());
    ASSERT_TRUE(capture.OpenCamera());
    CPixelImage small(320, 240, ImageType::RGB24), gray(640, 480, ImageType::Gray8),
        empty(640, 480, ImageType::RGB24, true);
    for (CPixelImage* image : {&small, &gray, &empty}) {
        CPixelImage* frames[1] = {image};
        EXPECT_FALSE(capture.CaptureImage(frames));
        EXPECT_FALSE(capture.AtEnd());
        EXPECT_NE(capture.ErrorText().find(TestClip()), std::string::npos);
    }
    EXPECT_FALSE(capture.CaptureImage(nullptr));
    CFFmpegCapture closed(TestClip());
    CPixelImage frame(640, 480, ImageType::RGB24);
    CPixelImage* frames[1] = {&frame};
    EXPECT_FALSE(closed.CaptureImage(frames));
}

TEST(VideoCaptureTest, BrokenSourcesFailWithTheirReason) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string text = folder.File("notes.txt");
    std::ofstream(text) << "This is a text file, not a video.\n";
    const std::string empty = folder.File("empty.mp4");
    std::ofstream(empty).close();
    const std::string truncated = folder.File("truncated.mp4");
    {
        std::ifstream in(TestClip(), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GT(bytes.size(), 1000u);
        std::ofstream(truncated, std::ios::binary).write(bytes.data(), bytes.size() / 2);
    }
    struct Case {
        std::string source;
        const char* reason;
    };
    const Case cases[] = {
        {folder.File("missing.mp4"), "no such file or device: "},
        {"/dev/video99", "no such file or device: "},
        {text, "not a video: "},
        {empty, "not a video: "},
        {folder.path.string(), "not a video: "},
        {truncated, "not a video: "},
    };
    for (const Case& c : cases) {
        CFFmpegCapture capture(c.source);
        EXPECT_FALSE(capture.OpenCamera()) << c.source;
        EXPECT_EQ(capture.ErrorText(), c.reason + c.source);
        EXPECT_EQ(capture.GetWidth(), -1);
    }
}

TEST(VideoWriterTest, WrittenFramesDecodeBackInOrder) {
    TempFolder folder;
    struct Case {
        const char* name;
        int width, height;  // odd sizes lose their last column or row
        int decodedWidth, decodedHeight;
    };
    const Case cases[] = {
        {"even.mp4", 64, 48, 64, 48},
        {"odd.mkv", 65, 49, 64, 48},
        {"other.avi", 32, 32, 32, 32},
    };
    for (const Case& c : cases) {
        const std::string file = folder.File(c.name);
        CVideoWriter writer;
        ASSERT_TRUE(writer.Open(file, c.width, c.height, 10.0)) << writer.ErrorText();
        CPixelImage picture(c.width, c.height, ImageType::RGB24);
        for (int i = 0; i < 7; i++) {
            PaintFrame(&picture, i);
            ASSERT_TRUE(writer.Write(&picture)) << writer.ErrorText();
        }
        ASSERT_TRUE(writer.Close()) << writer.ErrorText();

        CFFmpegCapture capture(file);
        ASSERT_TRUE(capture.OpenCamera()) << capture.ErrorText();
        EXPECT_EQ(capture.GetWidth(), c.decodedWidth) << c.name;
        EXPECT_EQ(capture.GetHeight(), c.decodedHeight) << c.name;
        CPixelImage frame(capture.GetWidth(), capture.GetHeight(), ImageType::RGB24);
        CPixelImage* frames[1] = {&frame};
        int count = 0;
        while (capture.CaptureImage(frames)) {
            // The blue channel carries the frame number.
            EXPECT_NEAR(frame.pixels[3 * (5 * frame.width + 5) + 2], 10 * count, 6) << c.name;
            count++;
        }
        EXPECT_EQ(count, 7) << c.name;
    }
}

TEST(VideoWriterTest, FailuresKeepWhatWasThere) {
    TempFolder folder;
    CVideoWriter writer;
    // An unknown container, a folder in the way, a missing folder.
    EXPECT_FALSE(writer.Open(folder.File("out.unknownext"), 64, 48, 25.0));
    fs::create_directory(folder.File("taken.mp4"));
    EXPECT_FALSE(writer.Open(folder.File("taken.mp4"), 64, 48, 25.0));
    EXPECT_TRUE(fs::is_directory(folder.File("taken.mp4")));
    EXPECT_FALSE(writer.Open(folder.File("no/such/folder.mp4"), 64, 48, 25.0));
    EXPECT_FALSE(writer.ErrorText().empty());

    // A picture of another size fails the write and the file this writer created goes away.
    const std::string file = folder.File("sizes.mp4");
    ASSERT_TRUE(writer.Open(file, 64, 48, 25.0));
    CPixelImage picture(64, 48, ImageType::RGB24), other(32, 48, ImageType::RGB24);
    PaintFrame(&picture, 1);
    PaintFrame(&other, 1);
    EXPECT_TRUE(writer.Write(&picture));
    EXPECT_FALSE(writer.Write(&other));
    EXPECT_FALSE(writer.Close());
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
