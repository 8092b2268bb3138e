// harrissift-clipgen, run as a child process on training pictures the tests write in every
// format the matcher reads: the clip of a lossless copy is the clip of the bundled BMP byte for
// byte; gray or small pictures and bad command lines are refused.

#include "image/PixelImage.h"
#include "picture/PictureFiles.h"
#include "tests/match/MatchTestSupport.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using MatchTestSupport::ProgramRun;

const std::string kProgram = HARRISSIFT_CLIPGEN_PROGRAM;
const std::string kTraining = std::string(HARRISSIFT_DATA_DIR) + "/training_image.bmp";

// Counts line feeds, so a last line without one is not counted: "a\nb" gives 1. The three poses
// expected below must therefore each end in a line feed.
int LineCount(const std::vector<unsigned char>& bytes) {
    int lines = 0;
    for (unsigned char c : bytes) lines += c == '\n' ? 1 : 0;
    return lines;
}

// The bundled training picture written again as name (.png, .ppm or .bmp), or as a JPEG.
std::string Copy(const std::string& folder, const std::string& name) {
    CPixelImage picture;
    std::string reason;
    // A function that returns a value cannot use ASSERT_TRUE, so a failure here is recorded and
    // the path is still returned; the caller's own checks then run on whatever file is there.
    EXPECT_TRUE(PictureFiles::LoadPicture(kTraining.c_str(), &picture, &reason)) << reason;
    const std::string path = folder + "/" + name;
    // The length test keeps size() - 4 from wrapping round for short names. For "copy.jpg" the
    // comparison starts at index 4; the ending is case-sensitive.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0) {
        EXPECT_TRUE(MatchTestSupport::WriteJpeg(path, picture, 95));
    } else {
        EXPECT_TRUE(PictureFiles::SavePicture(path.c_str(), &picture, &reason)) << reason;
    }
    return path;
}

struct Clip {
    ProgramRun run;
    std::vector<unsigned char> video;
    std::vector<unsigned char> poses;
};

// Runs the program to its end before reading what it wrote. The name becomes part of both output
// paths, so it must be unique within a folder, or files left by an earlier run could be read as
// this one's. The fourth argument asks for 3 frames, which gives the three pose lines.
Clip MakeClip(const std::string& folder, const std::string& training, const std::string& name) {
    Clip clip;
    const std::string video = folder + "/" + name + ".mp4";
    const std::string poses = folder + "/" + name + ".txt";
    clip.run = MatchTestSupport::Run(kProgram, {training, video, poses, "3"}, folder);
    clip.video = MatchTestSupport::ReadBytes(video);
    clip.poses = MatchTestSupport::ReadBytes(poses);
    return clip;
}

TEST(ClipGen, EveryPictureFormatGivesTheClip) {
    const std::string folder = MatchTestSupport::MakeTemporaryFolder();
    const Clip reference = MakeClip(folder, kTraining, "reference");
    ASSERT_EQ(reference.run.exitCode, 0) << reference.run.err;
    // Stops the test here because two empty videos would compare equal, and the loop below would
    // then pass without a clip.
    ASSERT_FALSE(reference.video.empty());
    EXPECT_EQ(LineCount(reference.poses), 3);
    for (const char* name : {"copy.png", "copy.ppm", "copy.bmp"}) {
        SCOPED_TRACE(name);
        const Clip clip = MakeClip(folder, Copy(folder, name), name);
        EXPECT_EQ(clip.run.exitCode, 0) << clip.run.err;
        // Byte equality holds only while the program writes the same output for the same pixels; a
        // time stamp or the input path stored in the video would break it.
        EXPECT_TRUE(clip.video == reference.video);
        EXPECT_TRUE(clip.poses == reference.poses);
    }
    // JPEG is lossy: its clip has other pixels, but the same frames and poses.
    const Clip jpeg = MakeClip(folder, Copy(folder, "copy.jpg"), "jpeg");
    EXPECT_EQ(jpeg.run.exitCode, 0) << jpeg.run.err;
    EXPECT_FALSE(jpeg.video.empty());
    EXPECT_TRUE(jpeg.poses == reference.poses);
}

TEST(ClipGen, GrayOrSmallPicturesAreRefused) {
    const std::string folder = MatchTestSupport::MakeTemporaryFolder();
    struct Case {
        const char* name;
        int width, height;
        ImageType type;
    };
    // Each picture breaks just one condition: the first is large enough but gray, the second is
    // one pixel short of 590 in width, the third one pixel short of 440 in height.
    const Case cases[] = {
        {"gray.png", 640, 480, ImageType::Gray8},
        {"narrow.png", 589, 480, ImageType::RGB24},
        {"low.png", 640, 439, ImageType::RGB24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPixelImage picture(c.width, c.height, c.type);
        MatchTestSupport::FillBlocks(&picture, 7);
        const std::string path = folder + "/" + c.name;
        std::string reason;
        ASSERT_TRUE(PictureFiles::SavePicture(path.c_str(), &picture, &reason)) << reason;
        const Clip clip = MakeClip(folder, path, c.name);
        // A picture that is refused gives 1, while a bad command line gives 2.
        EXPECT_EQ(clip.run.exitCode, 1);
        EXPECT_NE(clip.run.err.find("is not a colour training picture of at least 590 x 440"),
                  std::string::npos)
            << clip.run.err;
    }
}

TEST(ClipGen, AnUnreadablePictureIsNamedWithTheReason) {
    const std::string folder = MatchTestSupport::MakeTemporaryFolder();
    const Clip clip = MakeClip(folder, folder + "/missing.png", "missing");
    EXPECT_EQ(clip.run.exitCode, 1);
    // rfind with position 0 tests only the start of the text, so the reason after the colon is
    // left open.
    EXPECT_EQ(
        clip.run.err.rfind("harrissift-clipgen: cannot read '" + folder + "/missing.png': ", 0), 0u)
        << clip.run.err;
}

TEST(ClipGen, HelpGoesToStandardOutput) {
    const std::string folder = MatchTestSupport::MakeTemporaryFolder();
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const ProgramRun run = MatchTestSupport::Run(kProgram, {option}, folder);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out.rfind("NAME\n    harrissift-clipgen - ", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

TEST(ClipGen, BadCommandLinesExitWithTwo) {
    const std::string folder = MatchTestSupport::MakeTemporaryFolder();
    // In order: too few arguments, a fourth argument that is zero or no number, the same for the
    // fifth, and one argument too many.
    const std::vector<std::vector<std::string>> lines = {
        {},
        {kTraining},
        {kTraining, folder + "/a.mp4"},
        {kTraining, folder + "/a.mp4", folder + "/a.txt", "0"},
        {kTraining, folder + "/a.mp4", folder + "/a.txt", "many"},
        {kTraining, folder + "/a.mp4", folder + "/a.txt", "3", "0"},
        {kTraining, folder + "/a.mp4", folder + "/a.txt", "3", "fast"},
        {kTraining, folder + "/a.mp4", folder + "/a.txt", "3", "4", "5"},
    };
    for (const auto& arguments : lines) {
        const ProgramRun run = MatchTestSupport::Run(kProgram, arguments, folder);
        // The count narrows a failure down to one entry, or to a pair where the count is 4 or 5.
        EXPECT_EQ(run.exitCode, 2) << arguments.size() << " arguments";
        EXPECT_NE(run.err, "");
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
