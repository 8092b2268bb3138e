// The matcher's peak memory on the largest accepted pictures stays within its bound: each run
// is a child process whose peak resident set comes from wait4. Noise gives the most features
// a picture of that size can have. One thread: with more, the feature calculation works on
// several bands at once and its working memory grows with them (see the README's memory
// figures). Not built with sanitizers, which change the peak.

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

// The bound of a run on any one accepted picture (the other one the small sample).
constexpr long long kBoundKilobytes = 700LL * 1024;
// The largest accepted side.
constexpr int kLargestSide = 8192;
constexpr unsigned kSeed = 42;

// Writes a binary PGM (1 channel) or PPM (3 channels) of uniform noise.
bool WriteNoise(const std::string& file, int side, int channels) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return false;
    std::fprintf(out, "P%c\n%d %d\n255\n", channels == 1 ? '5' : '6', side, side);
    std::mt19937 random(kSeed);
    std::vector<unsigned char> row(static_cast<size_t>(side) * channels);
    bool good = true;
    for (int y = 0; y < side && good; y++) {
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
    ASSERT_TRUE(WriteNoise(colour, kLargestSide, 3));
    ASSERT_TRUE(WriteNoise(gray, kLargestSide, 1));
    struct Case {
        const char* name;
        std::string training;
        std::string scene;
    };
    const Case cases[] = {
        {"colour scene", kSample, colour},
        {"gray scene", kSample, gray},
        {"colour training picture", colour, kSample},
    };
    for (const Case& c : cases) {
        int exitCode = -1;
        const long long kilobytes =
            PeakKilobytes({"--threads", "1", "--json", c.training, c.scene}, &exitCode);
        EXPECT_EQ(exitCode, 0) << c.name;
        EXPECT_GT(kilobytes, 0) << c.name;
        EXPECT_LE(kilobytes, kBoundKilobytes) << c.name << ": " << kilobytes / 1024 << " MB";
    }
}

}  // namespace
