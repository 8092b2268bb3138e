// Peak memory of the demo and of harrissift-live on the largest accepted pictures: each case
// runs the program in a child process for a while (several passes), ends it with SIGTERM and
// reads its peak resident set from wait4. The pictures are colour noise of 8192 x 8192 pixels
// (the largest accepted size; noise gives the most features): for the demo as its camera
// picture and as both pictures (the files it reads from its working directory), for live a
// two-frame clip of that size (YUV4MPEG, which the capture plays) with the sample or the large
// picture as training picture. Everything is written into a temporary folder and removed at
// the end. The programs open windows: run it on a display, for example under Xvfb,
//
//   xvfb-run -a -s '-screen 0 1280x1024x24' bash tools/bench.sh gui_peak_memory [-- SECONDS]
//
// SECONDS (default 30) is how long each program runs.

#include "image/BmpWriter.h"
#include "image/PixelImage.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kSide = 8192;
constexpr int kClipFrames = 2;
constexpr unsigned kSeed = 42;
constexpr int kDefaultSeconds = 30;

void FillNoise(unsigned char* bytes, size_t count, std::mt19937* random) {
    for (size_t i = 0; i < count; i++) bytes[i] = static_cast<unsigned char>((*random)() >> 24);
}

bool WriteNoiseBmp(const std::string& file) {
    CPixelImage picture(kSide, kSide, ImageType::RGB24);
    std::mt19937 random(kSeed);
    FillNoise(picture.pixels, static_cast<size_t>(kSide) * kSide * 3, &random);
    return BmpWriter::Save(file.c_str(), &picture);
}

// A YUV4MPEG clip of noise frames (4:2:0).
bool WriteNoiseClip(const std::string& file) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return false;
    std::fprintf(out, "YUV4MPEG2 W%d H%d F1:1 Ip A1:1 C420jpeg\n", kSide, kSide);
    std::mt19937 random(kSeed);
    std::vector<unsigned char> frame(static_cast<size_t>(kSide) * kSide * 3 / 2);
    bool good = true;
    for (int k = 0; k < kClipFrames && good; k++) {
        FillNoise(frame.data(), frame.size(), &random);
        good = std::fputs("FRAME\n", out) >= 0 &&
               std::fwrite(frame.data(), 1, frame.size(), out) == frame.size();
    }
    return std::fclose(out) == 0 && good;
}

bool CopyFile(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) return false;
    std::FILE* out = std::fopen(to.c_str(), "wb");
    bool good = out != nullptr;
    std::vector<char> block(1 << 16);
    while (good) {
        const size_t got = std::fread(block.data(), 1, block.size(), in);
        if (got == 0) break;
        good = std::fwrite(block.data(), 1, got, out) == got;
    }
    std::fclose(in);
    return out != nullptr && std::fclose(out) == 0 && good;
}

// The peak resident set in kilobytes of program run in folder for seconds and then ended;
// -1 when it could not be started or ended before (it failed).
long long PeakKilobytes(const std::string& folder, const std::vector<std::string>& arguments,
                        int seconds) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        std::FILE* out = std::freopen("/dev/null", "w", stdout);
        std::FILE* err = std::freopen("/dev/null", "w", stderr);
        (void)out;
        (void)err;
        if (chdir(folder.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    sleep(static_cast<unsigned>(seconds));
    const bool running = waitpid(child, nullptr, WNOHANG) == 0;
    if (running) kill(child, SIGTERM);
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child || !running) return -1;
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : kDefaultSeconds;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        std::printf("gui_peak_memory: needs a display (run it under xvfb-run), skipped\n");
        return 0;
    }
    char pattern[] = "/tmp/harrissift-gui-peak-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string folder = pattern;
    const std::string sample = std::string(HARRISSIFT_DATA_DIR) + "/training_image.bmp";
    const std::string one = folder + "/one";
    const std::string both = folder + "/both";
    const std::string large = both + "/scene_left.bmp";
    const std::string clip = folder + "/clip.y4m";
    const bool written = mkdir(one.c_str(), 0700) == 0 && mkdir(both.c_str(), 0700) == 0 &&
                         WriteNoiseBmp(large) && CopyFile(large, both + "/training_image.bmp") &&
                         CopyFile(large, one + "/scene_left.bmp") &&
                         CopyFile(sample, one + "/training_image.bmp") && WriteNoiseClip(clip);
    struct Case {
        const char* name;
        std::string folder;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"demo, 8192^2 camera picture", one, {HARRISSIFT_DEMO_PROGRAM}},
        {"demo, both pictures 8192^2", both, {HARRISSIFT_DEMO_PROGRAM}},
        {"live, 8192^2 clip", folder, {HARRISSIFT_LIVE_PROGRAM, sample, clip}},
        {"live, 8192^2 clip and training picture", folder, {HARRISSIFT_LIVE_PROGRAM, large, clip}},
    };
    if (written) {
        std::printf("%-44s %10s\n", "case", "peak MB");
        for (const Case& c : cases) {
            const long long kilobytes = PeakKilobytes(c.folder, c.arguments, seconds);
            if (kilobytes < 0) {
                std::printf("%-44s %10s\n", c.name, "failed");
            } else {
                std::printf("%-44s %10.1f\n", c.name, kilobytes / 1024.0);
            }
        }
    } else {
        std::fprintf(stderr, "gui_peak_memory: cannot write the pictures in %s\n", pattern);
    }
    for (const std::string& file : {one + "/scene_left.bmp", one + "/training_image.bmp", large,
                                    both + "/training_image.bmp", clip}) {
        std::remove(file.c_str());
    }
    rmdir(one.c_str());
    rmdir(both.c_str());
    rmdir(pattern);
    return written ? 0 : 1;
}
