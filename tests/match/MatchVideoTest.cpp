// harrissift-match --video, run as a child process on the generated test clip (made by
// harrissift-clipgen before this test runs, with the pose of every frame beside it).

#include "capture/FFmpegCapture.h"
#include "capture/VideoWriter.h"
#include "image/PixelImage.h"
#include "tests/match/MatchTestSupport.h"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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
    // A clip a playlist names, the playlist, a FIFO (on Windows the null device, which is no
    // regular file either) and a clip without frames. The Windows build writes no MPEG-TS, so
    // its playlist names a Matroska clip.
#ifdef _WIN32
    const std::string segment = "private.mkv";
    const std::string fifo = "NUL";
#else
    const std::string segment = "private.ts";
    const std::string fifo = folder + "/fifo.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
#endif
    ASSERT_TRUE(WriteClip(folder + "/" + segment, 5));
    const std::string playlist = folder + "/playlist.mp4";
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\n"
                            << segment << "\n#EXT-X-ENDLIST\n";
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
        // Every line says its program and layout version.
        for (const nlohmann::json& line : lines) {
            EXPECT_EQ(line["version"]["schema"], 1) << line;
            EXPECT_TRUE(line["version"]["program"].is_string()) << line;
        }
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

// SIGINT or SIGTERM while a video is processed and recorded: the frame in progress is
// finished, the recording replaces the old file complete and playable with every processed
// frame, the summary is printed, and the exit status is 128 plus the signal's number.
TEST(MatchVideo, ASignalEndsTheRunWithACompleteRecording) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no signals that one process sends another";
#else
    const std::string folder = MatchTestSupport::MakeTemporaryFolder();
    const std::string clip = folder + "/long.mkv";
    constexpr int kClipFrames = 1500;
    ASSERT_TRUE(WriteClip(clip, kClipFrames));
    for (int signalNumber : {SIGINT, SIGTERM}) {
        const std::string output = folder + "/annotated.mp4";
        std::ofstream(output) << "the old recording";
        int toParent[2];
        ASSERT_EQ(pipe(toParent), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(toParent[1], STDOUT_FILENO);
            close(toParent[0]);
            close(toParent[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            MatchTestSupport::Execute(kProgram, {"--json", "--threads", "1", "--video", clip,
                                                 "--output", output, kTraining});
        }
        close(toParent[1]);
        // The signal comes once the first frame's line is out: the run is then in its loop.
        std::string text;
        char buffer[4096];
        bool signalled = false;
        for (;;) {
            const ssize_t got = read(toParent[0], buffer, sizeof buffer);
            if (got <= 0) break;
            text.append(buffer, static_cast<size_t>(got));
            if (!signalled && text.find("\"frame\":") != std::string::npos) {
                kill(child, signalNumber);
                signalled = true;
            }
        }
        close(toParent[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signalNumber);
        const std::vector<nlohmann::json> lines = JsonLines(text);
        ASSERT_GE(lines.size(), 3u);
        const nlohmann::json& summary = lines.back()["summary"];
        const int processed = summary["frames_processed"].get<int>();
        EXPECT_EQ(static_cast<size_t>(processed), lines.size() - 2);
        EXPECT_LT(processed, kClipFrames) << "the run ended before the signal";
        CFFmpegCapture recording(output);
        ASSERT_TRUE(recording.OpenCamera()) << recording.ErrorText();
        CPixelImage frame(recording.GetWidth(), recording.GetHeight(), ImageType::RGB24);
        CPixelImage* frames[1] = {&frame};
        int played = 0;
        while (recording.CaptureImage(frames)) played++;
        EXPECT_TRUE(recording.AtEnd()) << recording.ErrorText();
        EXPECT_EQ(played, processed);
    }
#endif
}

// A recording that cannot be written: a folder that does not exist is found before the
// training; a full disk (a link to /dev/full) ends the run at its first failed write. Both say
// why, on standard error and in the JSON, and exit with 1. Windows has no device that is always
// full: there only the missing folder.
TEST(MatchVideo, ARecordingThatCannotBeWrittenSaysWhyAndEndsTheRun) {
    const std::string folder = MatchTestSupport::MakeTemporaryFolder();
    struct Case {
        const char* name;
        std::string output;
        std::string reason;
        bool trained;
    };
    std::vector<Case> cases = {
        {"missing folder", folder + "/no/such/out.mp4", "No such file or directory", false},
    };
#ifndef _WIN32
    const std::string full = folder + "/full.mp4";
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    cases.push_back({"full disk", full, "cannot write the header (No space left on device)", true});
#endif
    for (const Case& c : cases) {
        const ProgramRun run = MatchTestSupport::Run(
            kProgram, {"--json", "--video", kClip, "--output", c.output, kTraining}, folder);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        const std::string error = "cannot write video '" + c.output + "': " + c.reason;
        EXPECT_NE(run.err.find("harrissift-match: " + error + "\n"), std::string::npos)
            << c.name << ": " << run.err;
        const std::vector<nlohmann::json> lines = JsonLines(run.out);
        ASSERT_FALSE(lines.empty()) << c.name;
        if (c.trained) {
            EXPECT_EQ(lines.back()["summary"]["error"], error) << c.name;
            EXPECT_EQ(lines.back()["summary"]["frames_processed"], 1) << c.name;
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_EQ(lines[0]["video"]["error"], error) << c.name;
            EXPECT_EQ(lines[0]["training"]["times_ms"]["training"], nullptr) << c.name;
        }
    }
}

// A picture pattern for the frames that some frame number expands to an input (the training
// picture by its own name, by another path, or through a link) is refused before anything is
// written; one that cannot is accepted.
TEST(MatchVideo, AFramePatternThatCanReachAnInputIsRefused) {
    const std::string folder = MatchTestSupport::MakeTemporaryFolder();
    const std::string training = folder + "/t1.bmp";
    const std::vector<unsigned char> original = MatchTestSupport::ReadBytes(kTraining);
    ASSERT_TRUE(MatchTestSupport::WriteBytes(training, original));
    struct Case {
        const char* name;
        std::string pattern;
        int exitCode;
    };
    std::vector<Case> cases = {
        {"its own name", folder + "/t%d.bmp", 2},
        {"another path",
         folder + "/../" + folder.substr(folder.find_last_of("/\\") + 1) + "/t%d.bmp", 2},
        {"no frame number reaches it", folder + "/t%03d.bmp", 0},
    };
    // Windows makes symbolic links for privileged users only: there the link is a hard link.
    const std::string link = folder + "/link000042.bmp";
#ifdef _WIN32
    std::error_code linkError;
    std::filesystem::create_hard_link(training, link, linkError);
    ASSERT_FALSE(linkError) << linkError.message();
#else
    ASSERT_EQ(symlink(training.c_str(), link.c_str()), 0);
#endif
    cases.push_back({"a link", folder + "/link%06d.bmp", 2});
    for (const Case& c : cases) {
        const ProgramRun run = MatchTestSupport::Run(
            kProgram, {"--video", kClip, "--frames", "1", "--output", c.pattern, training}, folder);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
        if (c.exitCode == 2) {
            EXPECT_EQ(run.err, "harrissift-match: --output '" + c.pattern +
                                   "' would overwrite the picture '" + training +
                                   "' (try 'harrissift-match --help')\n")
                << c.name;
        }
        EXPECT_EQ(MatchTestSupport::ReadBytes(training), original) << c.name;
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
        // The frames' pictures go into a folder that does not exist.
        {"--video", kClip, "--output", "no/such/folder/frame-%04d.png", kTraining},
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
