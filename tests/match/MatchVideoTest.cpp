// harrissift-match --video, run as a child process on the generated test clip (made by
// harrissift-clipgen before this test runs, with the pose of every frame beside it).

#include "capture/FFmpegCapture.h"
#include "capture/VideoWriter.h"
#include "image/PixelImage.h"
#include "tests/match/MatchTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace {

using MatchTestSupport::ProgramRun;

const std::string kProgram = HARRISSIFT_MATCH_PROGRAM;
const std::string kTraining = std::string(HARRISSIFT_DATA_DIR) + "/training_image.bmp";
const std::string kClip = HARRISSIFT_TEST_CLIP;
const std::string kPoses = HARRISSIFT_TEST_CLIP_POSES;

struct Affine {
    double a11, a12, a13, a21, a22, a23;
};

std::vector<Affine> ReadPoses() {
    std::vector<Affine> poses;
    std::ifstream in(kPoses);
    Affine a;
    while (in >> a.a11 >> a.a12 >> a.a13 >> a.a21 >> a.a22 >> a.a23) poses.push_back(a);
    return poses;
}

// Largest distance between the images of the poster's corners under the two poses.
double CornerDistance(const Affine& p, const Affine& q) {
    const double corners[4][2] = {{50, 40}, {589, 40}, {50, 439}, {589, 439}};
    double largest = 0.0;
    for (const auto& c : corners) {
        const double dx =
            (p.a11 * c[0] + p.a12 * c[1] + p.a13) - (q.a11 * c[0] + q.a12 * c[1] + q.a13);
        const double dy =
            (p.a21 * c[0] + p.a22 * c[1] + p.a23) - (q.a21 * c[0] + q.a22 * c[1] + q.a23);
        largest = std::max(largest, std::sqrt(dx * dx + dy * dy));
    }
    return largest;
}

// Writes a clip of `frames` small frames that change from frame to frame.
bool WriteClip(const std::string& file, int frames) {
    CVideoWriter writer;
    if (!writer.Open(file, 64, 48, 25.0)) return false;
    CPixelImage picture(64, 48, ImageType::RGB24);
    for (int i = 0; i < frames; i++) {
        MatchTestSupport::FillBlocks(&picture, static_cast<unsigned>(i));
        if (!writer.Write(&picture)) return false;
    }
    return writer.Close();
}

std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

ProgramRun RunMatcher(const std::vector<std::string>& arguments) {
    return MatchTestSupport::Run(kProgram, arguments, MatchTestSupport::MakeTemporaryFolder());
}

TEST(MatchVideo, EveryFramesPoseIsTheGeneratorsWithinAFewPixels) {
    const std::vector<Affine> poses = ReadPoses();
    ASSERT_EQ(poses.size(), 24u);
    const ProgramRun run = RunMatcher({"--video", kClip, "--json", kTraining});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 26u);  // the header, 24 frames, the summary
    EXPECT_EQ(lines[0]["video"]["width"], 640);
    EXPECT_EQ(lines[0]["video"]["height"], 480);
    EXPECT_EQ(lines[0]["video"]["frames_per_second"], 25.0);
    EXPECT_EQ(lines[0]["training"]["features"], 2499);
    for (int i = 0; i < 24; i++) {
        const nlohmann::json& frame = lines[1 + i];
        ASSERT_EQ(frame["frame"], i + 1);
        ASSERT_TRUE(frame["affine_training_to_scene"].is_object()) << "frame " << i + 1;
        const nlohmann::json& m = frame["affine_training_to_scene"];
        const Affine found = {m["a11"], m["a12"], m["a13"], m["a21"], m["a22"], m["a23"]};
        EXPECT_LT(CornerDistance(found, poses[i]), 3.0) << "frame " << i + 1;
        EXPECT_GT(frame["matches_kept"].get<int>(), 50) << "frame " << i + 1;
    }
    const nlohmann::json& summary = lines.back()["summary"];
    EXPECT_EQ(summary["frames_read"], 24);
    EXPECT_EQ(summary["frames_processed"], 24);
    EXPECT_TRUE(summary["error"].is_null());
    EXPECT_GT(summary["mean_times_ms"]["features"].get<double>(), 0.0);
}

TEST(MatchVideo, EveryAndFramesChooseTheFramesInTheTextReport) {
    const ProgramRun run =
        RunMatcher({"--video", kClip, "--every", "5", "--frames", "3", kTraining});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> headings;
    std::istringstream in(run.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("frame ", 0) == 0) headings.push_back(line);
    }
    const std::vector<std::string> expected = {"frame 1 " + kClip + ": 640 x 480",
                                               "frame 6 " + kClip + ": 640 x 480",
                                               "frame 11 " + kClip + ": 640 x 480"};
    EXPECT_EQ(headings, expected);
    EXPECT_EQ(run.out.rfind("training ", 0), 0u);
    EXPECT_NE(run.out.find("\nvideo " + kClip + ": 640 x 480, 25.000 frames per second\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("\nvideo " + kClip + ": 11 frames read, 3 processed in "),
              std::string::npos);
    EXPECT_NE(run.out.find("  mean times (ms):          read "), std::string::npos);
}

TEST(MatchVideo, TheAnnotatedVideoDecodesBackFramePerFrame) {
    const std::string folder = MatchTestSupport::MakeTemporaryFolder();
    const std::string output = folder + "/annotated.mp4";
    const ProgramRun run = MatchTestSupport::Run(
        kProgram, {"--video", kClip, "--every", "6", "--output", output, kTraining}, folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    CFFmpegCapture annotated(output);
    ASSERT_TRUE(annotated.OpenCamera()) << annotated.ErrorText();
    EXPECT_EQ(annotated.GetWidth(), 1280);
    EXPECT_EQ(annotated.GetHeight(), 480);
    CPixelImage frame(1280, 480, ImageType::RGB24);
    CPixelImage* frames[1] = {&frame};
    int count = 0;
    long long green = 0;
    while (annotated.CaptureImage(frames)) {
        count++;
        // Match lines survive the encoding as strongly green pixels.
        for (size_t i = 0; i < size_t(1280) * 480; i++) {
            const unsigned char* p = frame.pixels + 3 * i;
            if (p[1] > 200 && p[0] < 80 && p[2] < 80) green++;
        }
    }
    EXPECT_EQ(count, 4);  // frames 1, 7, 13 and 19
    EXPECT_GT(green, 4000);

    // Pictures named by the frame number instead of a video.
    const ProgramRun pictures = MatchTestSupport::Run(
        kProgram, {"--video", kClip, "--every", "12", "--output", folder + "/f%02d.png", kTraining},
        folder);
    ASSERT_EQ(pictures.exitCode, 0) << pictures.err;
    EXPECT_TRUE(std::ifstream(folder + "/f01.png").good());
    EXPECT_TRUE(std::ifstream(folder + "/f13.png").good());
}

TEST(MatchVideo, SourcesThatCannotBePlayedGiveOneLineAndExitOne) {
    const std::string folder = MatchTestSupport::MakeTemporaryFolder();
    const std::string text = folder + "/notes.txt";
    std::ofstream(text) << "not a video\n";
    const std::string truncated = folder + "/truncated.mp4";
    {
        std::ifstream in(kClip, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(truncated, std::ios::binary).write(bytes.data(), bytes.size() / 2);
    }
    struct Case {
        std::string source;
        std::string reason;
    };
    // A clip a playlist names, the playlist, a FIFO and a clip without frames.
    ASSERT_TRUE(WriteClip(folder + "/private.ts", 5));
    const std::string playlist = folder + "/playlist.mp4";
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\n"
                               "private.ts\n#EXT-X-ENDLIST\n";
    const std::string fifo = folder + "/fifo.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string noFrames = folder + "/no-frames.avi";
    ASSERT_TRUE(WriteClip(noFrames, 0));
    const Case cases[] = {
        {folder + "/missing.mp4", "no such file or device"},
        {"/dev/video99", "no such file or device"},
        {text, "not a video"},
        {truncated, "not a video"},
        {playlist, "not a video"},
        {fifo, "not a video (not a regular file)"},
        {noFrames, "not a video (no frames)"},
    };
    for (const Case& c : cases) {
        for (bool json : {false, true}) {
            std::vector<std::string> arguments = {"--video", c.source, kTraining};
            if (json) arguments.insert(arguments.begin(), "--json");
            const ProgramRun run = MatchTestSupport::Run(kProgram, arguments, folder);
            EXPECT_EQ(run.exitCode, 1) << c.source;
            EXPECT_EQ(run.err,
                      "harrissift-match: cannot open video: " + c.reason + ": " + c.source + "\n");
            if (json) {
                const std::vector<nlohmann::json> lines = JsonLines(run.out);
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_EQ(lines[0]["video"]["error"], c.reason + ": " + c.source);
            } else {
                EXPECT_EQ(run.out, "");
            }
        }
    }
}

// The source is checked before the training picture is read: with both missing, the source is
// what the one line names.
TEST(MatchVideo, TheSourceIsCheckedBeforeTraining) {
    const std::string folder = MatchTestSupport::MakeTemporaryFolder();
    const std::string source = folder + "/missing.mp4";
    const ProgramRun run =
        MatchTestSupport::Run(kProgram, {"--video", source, folder + "/missing.png"}, folder);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "harrissift-match: cannot open video: no such file or device: " + source + "\n");
}

// A file cut in half or damaged in its middle: the frames that can be decoded are processed,
// and the run ends with exit status 0 and a warning as its last line.
TEST(MatchVideo, AFileThatEndsEarlyGivesItsFramesAndAWarning) {
    const std::string folder = MatchTestSupport::MakeTemporaryFolder();
    const std::string clip = folder + "/clip.mkv";
    ASSERT_TRUE(WriteClip(clip, 24));
    const std::vector<unsigned char> bytes = MatchTestSupport::ReadBytes(clip);
    struct Case {
        const char* name;
        size_t keptBytes;             // the file is cut after these
        size_t damageFrom, damageTo;  // and these are overwritten
    };
    const Case cases[] = {
        {"cut.mkv", bytes.size() / 2, 0, 0},
        {"damaged.mkv", bytes.size(), bytes.size() * 2 / 5, bytes.size() * 3 / 5},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> damaged(bytes.begin(), bytes.begin() + c.keptBytes);
        for (size_t i = c.damageFrom; i < c.damageTo; i++) damaged[i] = 0xA5;
        const std::string file = folder + "/" + c.name;
        ASSERT_TRUE(MatchTestSupport::WriteBytes(file, damaged));
        const ProgramRun run =
            MatchTestSupport::Run(kProgram, {"--json", "--video", file, kTraining}, folder);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::vector<nlohmann::json> lines = JsonLines(run.out);
        ASSERT_GE(lines.size(), 3u) << c.name;
        const int processed = lines.back()["summary"]["frames_processed"].get<int>();
        EXPECT_GT(processed, 0) << c.name;
        EXPECT_LT(processed, 24) << c.name;
        const size_t lastLine = run.err.rfind('\n', run.err.size() - 2);
        EXPECT_EQ(run.err.substr(lastLine + 1),
                  "harrissift-match: warning: " + file +
                      ": the video ends early (damaged or truncated), " +
                      std::to_string(processed) + " frames read of 24\n")
            << c.name;
    }
}

TEST(MatchVideo, BadVideoCommandLinesExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--video", kClip},
        {"--video", kClip, kTraining, kTraining},
        {"--video", kClip, "--every", "0", kTraining},
        {"--video", kClip, "--frames", "0", kTraining},
        {"--every", "2", kTraining, kTraining},
        {"--frames", "2", kTraining, kTraining},
        {"--video", kClip, "--output", "out.png", kTraining},
        {"--video", kClip, "--output", "out.mp3", kTraining},
        {"--video", kClip, "--output", kClip, kTraining},
    };
    for (const std::vector<std::string>& arguments : cases) {
        const ProgramRun run = RunMatcher(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.back();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("harrissift-match: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

}  // namespace
