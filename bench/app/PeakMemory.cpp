// Peak memory of harrissift-match on the largest accepted pictures: each case runs the program
// in a child process and reads the child's peak resident set (getrusage through wait4), so
// only that run is counted. The pictures are colour and gray noise of 8192 x 8192 pixels (the
// largest accepted size; noise gives the most features), a quarter of that and a scene that
// gives the widest side-by-side picture beside the sample, written into a temporary folder and
// removed at the end. The goal for any single accepted picture is 700 MB.
//
//   match_peak_memory [PROGRAM]     PROGRAM: the matcher to measure (default: this build's)

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr long long kGoalKilobytes = 700LL * 1024;
constexpr unsigned kSeed = 42;

bool WriteNoise(const std::string& file, int width, int height, int channels) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return false;
    std::fprintf(out, "P%c\n%d %d\n255\n", channels == 1 ? '5' : '6', width, height);
    std::mt19937 rng(kSeed);
    std::vector<unsigned char> row(static_cast<size_t>(width) * channels);
    bool good = true;
    for (int y = 0; y < height && good; y++) {
        for (unsigned char& value : row) value = static_cast<unsigned char>(rng() >> 24);
        good = std::fwrite(row.data(), 1, row.size(), out) == row.size();
    }
    return std::fclose(out) == 0 && good;
}

// The peak resident set of one run, in kilobytes; -1 when it did not run.
long long PeakKilobytes(const std::vector<std::string>& arguments, int* exitCode) {
    // The child must not inherit (and write again) what this program has buffered.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        std::FILE* sink = std::freopen("/dev/null", "w", stdout);
        (void)sink;
        std::FILE* errors = std::freopen("/dev/null", "w", stderr);
        (void)errors;
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) return -1;
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : HARRISSIFT_MATCH_PROGRAM;
    char pattern[] = "/tmp/harrissift-peak-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string folder = pattern;
    const std::string colour = folder + "/colour-8192.ppm";
    const std::string gray = folder + "/gray-8192.pgm";
    const std::string quarter = folder + "/colour-4096.ppm";
    // As wide as leaves room for the sample's 640 columns: the widest side-by-side picture.
    const std::string narrower = folder + "/colour-7552x8192.ppm";
    const std::string sample = std::string(HARRISSIFT_DATA_DIR) + "/training_image.bmp";
    // Side-by-side pictures written in full, to the null device.
    const std::string nullOutput = folder + "/side.bmp";
    if (!WriteNoise(colour, 8192, 8192, 3) || !WriteNoise(gray, 8192, 8192, 1) ||
        !WriteNoise(quarter, 4096, 4096, 3) || !WriteNoise(narrower, 7552, 8192, 3) ||
        symlink("/dev/null", nullOutput.c_str()) != 0) {
        std::fprintf(stderr, "match_peak_memory: cannot write the pictures in %s\n", pattern);
        return 1;
    }
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"colour 8192^2 scene", {program, sample, colour}},
        {"colour 8192^2 scene, 1 thread", {program, "--threads", "1", sample, colour}},
        {"gray 8192^2 scene", {program, sample, gray}},
        {"gray 8192^2 scene, 1 thread", {program, "--threads", "1", sample, gray}},
        {"colour 4096^2 scene", {program, sample, quarter}},
        {"colour 8192^2 training", {program, colour, sample}},
        {"colour 8192^2 training, 1 thread", {program, "--threads", "1", colour, sample}},
        {"colour 7552x8192 scene with --output",
         {program, "--output", nullOutput, sample, narrower}},
        {"colour 8192^2 training and scene", {program, colour, colour}},
        {"colour 4096^2 scene with --output",
         {program, "--output", folder + "/out.png", sample, quarter}},
    };
    std::printf("%-40s %10s %8s\n", "case", "peak MB", "goal");
    for (const Case& c : cases) {
        int exitCode = -1;
        const long long kilobytes = PeakKilobytes(c.arguments, &exitCode);
        std::printf("%-40s %10.1f %8s%s\n", c.name, kilobytes / 1024.0,
                    kilobytes <= kGoalKilobytes ? "met" : "over",
                    exitCode == 0 ? "" : "  (exit status not 0)");
    }
    for (const std::string& file :
         {colour, gray, quarter, narrower, nullOutput, folder + "/out.png"}) {
        std::remove(file.c_str());
    }
    rmdir(pattern);
    return 0;
}
