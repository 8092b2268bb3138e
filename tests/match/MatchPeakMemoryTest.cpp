// The matcher's peak memory on the largest accepted pictures stays within its bound: each run
// is a child process whose peak resident set comes from wait4. Noise gives the most features
// a picture of that size can have. The cases: each largest picture as the scene and as the
// training picture (the other one the small sample), both at once, and the largest
// side-by-side picture an --output can write (a scene as wide as the sample leaves room
// for). Not built with sanitizers, which change the peak.

#include "tests/match/MatchTestSupport.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kProgram = HARRISSIFT_MATCH_PROGRAM;
const std::string kSample = std::string(HARRISSIFT_DATA_DIR) + "/training_image.bmp";

// The bound of a run on the largest accepted pictures.
constexpr long long kBoundKilobytes = 700LL * 1024;
// The largest accepted side.
constexpr int kLargestSide = 8192;
constexpr unsigned kSeed = 42;

// The sample training picture's width: a scene this much narrower than the largest side gives
// the widest side-by-side picture that can be written.
constexpr int kSampleWidth = 640;

// Writes a binary PGM (1 channel) or PPM (3 channels) of uniform noise.
bool WriteNoise(const std::string& file, int width, int height, int channels) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return false;
    std::fprintf(out, "P%c\n%d %d\n255\n", channels == 1 ? '5' : '6', width, height);
    std::mt19937 random(kSeed);
    std::vector<unsigned char> row(static_cast<size_t>(width) * channels);
    bool good = true;
    for (int y = 0; y < height && good; y++) {
        for (unsigned char& value : row) value = static_cast<unsigned char>(random() >> 24);
        good = std::fwrite(row.data(), 1, row.size(), out) == row.size();
    }
    return std::fclose(out) == 0 && good;
}

// The peak resident set of one run of the matcher in kilobytes, and its exit status; -1 when
// it did not run to its end.
long long PeakKilobytes(const std::vector<std::string>& arguments, int* exitCode) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        std::FILE* out = std::freopen("/dev/null", "w", stdout);
        std::FILE* err = std::freopen("/dev/null", "w", stderr);
        (void)out;
        (void)err;
        MatchTestSupport::Execute(kProgram, arguments);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) return -1;
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return usage.ru_maxrss;
}

TEST(MatchPeakMemory, TheLargestPicturesStayWithinTheBound) {
    const std::string folder = MatchTestSupport::MakeTemporaryFolder();
    const std::string colour = folder + "/colour.ppm";
    const std::string gray = folder + "/gray.pgm";
    const std::string narrower = folder + "/narrower.ppm";
    ASSERT_TRUE(WriteNoise(colour, kLargestSide, kLargestSide, 3));
    ASSERT_TRUE(WriteNoise(gray, kLargestSide, kLargestSide, 1));
    ASSERT_TRUE(WriteNoise(narrower, kLargestSide - kSampleWidth, kLargestSide, 3));
    // The side-by-side picture is written in full, to the null device.
    const std::string output = folder + "/side.ppm";
    ASSERT_EQ(symlink("/dev/null", output.c_str()), 0);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"colour scene", {kSample, colour}},
        {"gray scene", {kSample, gray}},
        {"colour training picture", {colour, kSample}},
        {"both pictures", {colour, colour}},
        {"the widest side-by-side picture", {"--output", output, kSample, narrower}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--json"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        int exitCode = -1;
        const long long kilobytes = PeakKilobytes(arguments, &exitCode);
        EXPECT_EQ(exitCode, 0) << c.name;
        EXPECT_GT(kilobytes, 0) << c.name;
        EXPECT_LE(kilobytes, kBoundKilobytes) << c.name << ": " << kilobytes / 1024 << " MB";
    }
}

}  // namespace
