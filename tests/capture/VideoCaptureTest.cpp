// Video capture and writing through FFmpeg on clips made here: the generated test clip (made by
// harrissift-clipgen before this test runs; its path comes in HARRISSIFT_TEST_CLIP), clips
// written by CVideoWriter, and broken sources.

#include "capture/FFmpegCapture.h"
#include "capture/VideoWriter.h"
#include "image/PixelImage.h"
#include "tests/capture/TemporaryFolder.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;

std::string TestClip() {
    const char* clip = std::getenv("HARRISSIFT_TEST_CLIP");
    return clip != nullptr ? clip : "";
}

// A folder of its own in the system's temporary directory, removed with everything in it.
class TempFolder {
public:
    TempFolder() : path(TestFolders::MakeTemporaryFolder("harrissift_video_")) {}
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

// Writes a clip of `frames` frames of the given rate and size through CVideoWriter.
bool WriteClip(const std::string& file, int frames, double framesPerSecond = 25.0, int width = 64,
               int height = 48) {
    CVideoWriter writer;
    if (!writer.Open(file, width, height, framesPerSecond)) return false;
    CPixelImage picture(width, height, ImageType::RGB24);
    for (int i = 0; i < frames; i++) {
        PaintFrame(&picture, i);
        if (!writer.Write(&picture)) return false;
    }
    return writer.Close();
}

// The clips with a giant frame are made of Motion JPEG frames, which the Windows build cannot
// encode (its FFmpeg has the MPEG-4 part 2 encoder only); their tests run on Linux.
#ifndef _WIN32
// Encodes one uniform picture of width x height pixels as a JPEG into packet.
bool EncodeJpeg(int width, int height, int value, AVPacket* packet) {
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (encoder == nullptr) return false;
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    AVFrame* frame = av_frame_alloc();
    bool good = codec != nullptr && frame != nullptr;
    if (good) {
        codec->width = width;
        codec->height = height;
        codec->pix_fmt = AV_PIX_FMT_YUVJ420P;
        codec->time_base = AVRational{1, 25};
        frame->format = codec->pix_fmt;
        frame->width = width;
        frame->height = height;
        good = avcodec_open2(codec, encoder, nullptr) >= 0 && av_frame_get_buffer(frame, 0) >= 0;
    }
    for (int plane = 0; good && plane < 3; plane++) {
        const int rows = plane == 0 ? height : (height + 1) / 2;
        std::memset(frame->data[plane], plane == 0 ? value : 128,
                    static_cast<size_t>(frame->linesize[plane]) * rows);
    }
    good =
        good && avcodec_send_frame(codec, frame) >= 0 && avcodec_receive_packet(codec, packet) >= 0;
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    return good;
}

// The pixels of the giant frame: above the capture's bound of 8192 x 8192.
constexpr int kGiantSide = 9000;

// Writes an AVI of `frames` Motion JPEG frames that declares 64 x 48 pixels; the frame numbered
// `giant` is a real kGiantSide x kGiantSide picture (a uniform one, so its file stays small).
bool WriteClipWithGiantFrame(const std::string& file, int frames, int giant) {
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "avi", file.c_str()) < 0) return false;
    AVPacket* packet = av_packet_alloc();
    AVStream* stream = avformat_new_stream(format, nullptr);
    bool good = packet != nullptr && stream != nullptr;
    if (good) {
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = AV_CODEC_ID_MJPEG;
        stream->codecpar->width = 64;
        stream->codecpar->height = 48;
        stream->time_base = AVRational{1, 25};
        good = avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE) >= 0 &&
               avformat_write_header(format, nullptr) >= 0;
    }
    for (int i = 0; good && i < frames; i++) {
        const int side = i == giant ? kGiantSide : 0;
        good = EncodeJpeg(side > 0 ? side : 64, side > 0 ? side : 48, 20 + 30 * i, packet);
        if (good) {
            packet->pts = packet->dts = i;
            packet->duration = 1;
            av_packet_rescale_ts(packet, AVRational{1, 25}, stream->time_base);
            packet->stream_index = stream->index;
            good = av_interleaved_write_frame(format, packet) >= 0;
        }
    }
    if (good) good = av_write_trailer(format) >= 0;
    if (format->pb != nullptr) avio_closep(&format->pb);
    av_packet_free(&packet);
    avformat_free_context(format);
    return good;
}

#endif

// What playing a source to its end gives.
struct Playback {
    bool opened = false;
    int frames = 0;
    long long damaged = 0;
    bool atEnd = false;
    bool endedEarly = false;
    std::string error;  // ErrorText() after the last call
};

Playback Play(const std::string& source) {
    Playback result;
    CFFmpegCapture capture(source);
    result.opened = capture.OpenCamera();
    if (result.opened) {
        CPixelImage frame(capture.GetWidth(), capture.GetHeight(), ImageType::RGB24);
        CPixelImage* frames[1] = {&frame};
        while (capture.CaptureImage(frames)) result.frames++;
        result.damaged = capture.DamagedFrames();
        result.atEnd = capture.AtEnd();
        result.endedEarly = capture.EndedEarly();
    }
    result.error = capture.ErrorText();
    return result;
}

// Sources that must not be played, or only within their bounds: files that name other files
// (an HLS playlist, a concat script), a FIFO, a file without frames and a file with one frame
// far above the pixel bound in the middle of small ones.
TEST(VideoCaptureTest, HostileSourcesStayInsideTheirBounds) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows build makes no MPEG-TS or Motion JPEG clips and has no FIFOs "
                    "(its FFmpeg has no playlist or concat demuxer either)";
#else
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    // The other files a playlist and a concat script name, beside them: both play.
    ASSERT_TRUE(WriteClip(folder.File("private.ts"), 12));
    ASSERT_TRUE(WriteClip(folder.File("private.mkv"), 12));
    ASSERT_EQ(Play(folder.File("private.ts")).frames, 12);

    const std::string playlist = folder.File("playlist.mp4");
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
                               "#EXTINF:10.0,\nprivate.ts\n#EXT-X-ENDLIST\n";
    const std::string concat = folder.File("concat.mp4");
    std::ofstream(concat) << "ffconcat version 1.0\nfile private.mkv\n";
    const std::string fifo = folder.File("fifo.mp4");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string noFrames = folder.File("no-frames.mkv");
    ASSERT_TRUE(WriteClip(noFrames, 0));
    const std::string noFramesAvi = folder.File("no-frames.avi");
    ASSERT_TRUE(WriteClip(noFramesAvi, 0));
    const std::string giant = folder.File("giant-frame.avi");
    ASSERT_TRUE(WriteClipWithGiantFrame(giant, 6, 3));

    // A reader that opened the FIFO blocking would wait for a writer for ever: one comes and
    // goes at once, again and again, until the capture has returned.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done) {
            const int descriptor = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (descriptor >= 0) close(descriptor);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    struct Case {
        const char* name;
        std::string source;
        bool opens;
        int frames;
        long long damaged;
        std::string error;
    };
    const Case cases[] = {
        {"playlist", playlist, false, 0, 0, "not a video: " + playlist},
        {"concat script", concat, false, 0, 0, "not a video: " + concat},
        {"FIFO", fifo, false, 0, 0, "not a video (not a regular file): " + fifo},
        {"no frames (MKV)", noFrames, false, 0, 0, "not a video (no frames): " + noFrames},
        {"no frames (AVI)", noFramesAvi, true, 0, 0, "not a video (no frames): " + noFramesAvi},
        {"giant frame", giant, true, 5, 1, "end of video: " + giant},
    };
    for (const Case& c : cases) {
        const Playback result = Play(c.source);
        EXPECT_EQ(result.opened, c.opens) << c.name;
        EXPECT_EQ(result.frames, c.frames) << c.name;
        EXPECT_EQ(result.damaged, c.damaged) << c.name;
        EXPECT_EQ(result.atEnd, c.opens && c.frames > 0) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_FALSE(result.endedEarly) << c.name;
    }
    done = true;
    writer.join();
#endif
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

// The giant frame's test plays the clip in a child process and reads its peak memory (fork,
// wait4): Linux only.
#ifndef _WIN32
// Resident memory of this process now, in kilobytes.
long ResidentKilobytes() {
    long pages = 0;
    long resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The giant frame in the middle of a clip is refused by the decoder before it is decoded: a
// child process plays the clip, and its peak resident memory stays far below the frame's
// 9000 x 9000 x 1.5 bytes (121 MB) over what it started with.
TEST(VideoCaptureTest, AGiantFrameInTheStreamIsNeverDecoded) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string giant = folder.File("giant-frame.avi");
    ASSERT_TRUE(WriteClipWithGiantFrame(giant, 6, 3));
    constexpr long kAllowedGrowthKilobytes = 48 * 1024;
    const long startKilobytes = ResidentKilobytes();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const Playback result = Play(giant);
        _exit(result.frames == 5 && result.damaged == 1 ? 0 : 1);
    }
    int status = 0;
    struct rusage usage;
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(usage.ru_maxrss - startKilobytes, kAllowedGrowthKilobytes)
        << "peak " << usage.ru_maxrss << " kB, at the start " << startKilobytes << " kB";
}

#endif

// Rates far below a frame per second (every 100000th frame of a clip, a frame a day and less)
// and out of range still give a clip that plays every frame.
TEST(VideoWriterTest, AnyRateGivesAPlayableClip) {
    TempFolder folder;
    struct Case {
        const char* name;
        double framesPerSecond;
    };
    const Case cases[] = {
        {"every-100000th.mp4", 25.0 / 100000.0},
        {"below-thousandth.mkv", 0.0004},
        {"one-a-day.avi", 1.0 / 86400.0},
        {"one-a-year.mp4", 1.0 / (365.0 * 86400.0)},
        {"ntsc.mp4", 30000.0 / 1001.0},
        {"too-fast.mkv", 1e6},
        {"zero.mp4", 0.0},
    };
    for (const Case& c : cases) {
        const std::string file = folder.File(c.name);
        EXPECT_TRUE(WriteClip(file, 3, c.framesPerSecond)) << c.name;
        const Playback result = Play(file);
        EXPECT_EQ(result.frames, 3) << c.name;
        EXPECT_TRUE(result.atEnd) << c.name << ": " << result.error;
        EXPECT_FALSE(result.endedEarly) << c.name;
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
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
}

// The file that was there keeps its content until the new one is complete, and for good when
// the new one fails; no temporary file stays behind.
TEST(VideoWriterTest, AnExistingFileIsReplacedOnlyByACompleteOne) {
    TempFolder folder;
    const std::string file = folder.File("out.mp4");
    std::ofstream(file) << "old";
    const auto content = [&file] {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    CPixelImage picture(64, 48, ImageType::RGB24), other(32, 48, ImageType::RGB24);
    PaintFrame(&picture, 1);
    {
        CVideoWriter writer;
        ASSERT_TRUE(writer.Open(file, 64, 48, 25.0));
        EXPECT_TRUE(writer.Write(&picture));
        EXPECT_FALSE(writer.Write(&other));
        EXPECT_EQ(content(), "old");
        EXPECT_FALSE(writer.Close());
    }
    EXPECT_EQ(content(), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);

    CVideoWriter writer;
    ASSERT_TRUE(writer.Open(file, 64, 48, 25.0));
    for (int i = 0; i < 3; i++) EXPECT_TRUE(writer.Write(&picture));
    EXPECT_EQ(content(), "old");
    ASSERT_TRUE(writer.Close()) << writer.ErrorText();
    EXPECT_EQ(Play(file).frames, 3);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
}

// A full disk (a link to /dev/full, which is written in place) fails at the first write that
// does not reach the file, with the reason.
TEST(VideoWriterTest, AFullDiskGivesItsReason) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no device that is always full";
#else
    TempFolder folder;
    const std::string file = folder.File("full.mkv");
    fs::create_symlink("/dev/full", file);
    CVideoWriter writer;
    ASSERT_TRUE(writer.Open(file, 640, 480, 25.0)) << writer.ErrorText();
    CPixelImage picture(640, 480, ImageType::RGB24);
    std::mt19937 rng(42);
    bool failed = false;
    for (int i = 0; i < 50 && !failed; i++) {
        for (int k = 0; k < 640 * 480 * 3; k++)
            picture.pixels[k] = static_cast<unsigned char>(rng());
        failed = !writer.Write(&picture);
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(writer.ErrorText(), "cannot write video '" + file + "': No space left on device");
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(writer.ErrorText(), "cannot write video '" + file + "': No space left on device");
#endif
}

}  // namespace
