// Renders a short test clip: the poster of a training picture moving and turning over a
// cluttered background, each frame under a known affine pose, encoded as a video file.
//
// Usage: harrissift-clipgen TRAINING OUTPUT_VIDEO POSES.txt [FRAMES]   (see kHelp)
//
// POSES.txt gets one line per frame, "a11 a12 a13 a21 a22 a23", the pose that maps training
// pixel coordinates (pixel centres at integers, y downward) to frame coordinates. Frames are
// 640 x 480 at 25 frames per second; the default is 24 frames. Everything random comes from
// std::mt19937 with a fixed seed through integer arithmetic of our own, so the frames are the
// same on every run (the encoded bytes depend on the encoder's version).

#include "capture/VideoWriter.h"
#include "image/PixelImage.h"
#include "picture/PictureFiles.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The --help text, laid out as the manual page it becomes (cmake/ManPage.cmake).
constexpr const char* kHelp =
    "NAME\n"
    "    harrissift-clipgen - render a test clip of a training picture under known poses\n"
    "\n"
    "SYNOPSIS\n"
    "    harrissift-clipgen TRAINING OUTPUT_VIDEO POSES [FRAMES [RATE]]\n"
    "\n"
    "DESCRIPTION\n"
    "    Renders FRAMES frames (default 24, at most 10000) of 640 x 480 pixels at RATE\n"
    "    frames per second (default 25; 0.001 to 1000, a slow clip for the live\n"
    "    program's tests, say): the poster of the picture TRAINING, its pixels from\n"
    "    (50, 40) to (589, 439), turning from -20 to +20 degrees, shrinking to\n"
    "    between 0.72 and 0.82 of its size and travelling from left to right over\n"
    "    a cluttered background. The frames are encoded into OUTPUT_VIDEO, whose\n"
    "    extension chooses the container (.mp4, .mkv, .avi, .mov); the codec is\n"
    "    H.264 where the FFmpeg libraries have an encoder for it, MPEG-4 part 2\n"
    "    otherwise.\n"
    "\n"
    "    POSES gets one line per frame, \"a11 a12 a13 a21 a22 a23\": the affine\n"
    "    transformation from the pixel coordinates of TRAINING to those of the\n"
    "    frame (pixel centres at whole numbers, y downward).\n"
    "\n"
    "    TRAINING is a colour picture of at least 590 x 440 pixels in PNG, JPEG,\n"
    "    BMP, PGM or PPM, such as the bundled training_image.bmp. The frames are\n"
    "    the same on every run; the encoded bytes depend on the FFmpeg version.\n"
    "\n"
    "OPTIONS\n"
    "    -h, --help\n"
    "        Print this text and exit.\n"
    "\n"
    "EXIT STATUS\n"
    "    0   the clip and the poses were written.\n"
    "    1   TRAINING could not be read or is no colour picture of that size,\n"
    "        or the clip or the poses could not be written.\n"
    "    2   invalid command line.\n"
    "\n"
    "EXAMPLES\n"
    "    harrissift-clipgen /usr/share/harrissift/training_image.bmp clip.mp4 \\\n"
    "        poses.txt 48\n"
    "    harrissift-live /usr/share/harrissift/training_image.bmp clip.mp4\n";

constexpr const char* kUsage =
    "usage: harrissift-clipgen TRAINING OUTPUT_VIDEO POSES [FRAMES [RATE]]\n"
    "       harrissift-clipgen --help\n";

constexpr int kWidth = 640;
// The clip's frame rate: the default, and the range RATE may take.
constexpr double kDefaultFramesPerSecond = 25.0;
constexpr double kMinFramesPerSecond = 0.001;
constexpr double kMaxFramesPerSecond = 1000.0;
constexpr int kHeight = 480;
constexpr double kPi = 3.14159265358979323846;
constexpr unsigned kBackgroundSeed = 51117u;

// The poster in the training picture (inclusive pixel bounds, its dark frame included).
constexpr int kPosterLeft = 50;
constexpr int kPosterTop = 40;
constexpr int kPosterRight = 589;
constexpr int kPosterBottom = 439;

struct Pose {
    double a11, a12, a13, a21, a22, a23;
};

// Frame i of count: the poster turns from -20 to +20 degrees, breathes in scale between 0.72
// and 0.82 and travels from left to right on a gentle arc.
Pose FramePose(int i, int count) {
    const double t = count > 1 ? static_cast<double>(i) / (count - 1) : 0.0;
    const double angle = (-20.0 + 40.0 * t) * kPi / 180.0;
    const double scale = 0.72 + 0.10 * std::sin(kPi * t);
    const double centreX = 290.0 + 60.0 * t;
    const double centreY = 240.0 + 20.0 * std::sin(2.0 * kPi * t);
    const double trainingX = 0.5 * (kPosterLeft + kPosterRight);
    const double trainingY = 0.5 * (kPosterTop + kPosterBottom);
    Pose p;
    p.a11 = scale * std::cos(angle);
    p.a12 = -scale * std::sin(angle);
    p.a21 = scale * std::sin(angle);
    p.a22 = scale * std::cos(angle);
    p.a13 = centreX - (p.a11 * trainingX + p.a12 * trainingY);
    p.a23 = centreY - (p.a21 * trainingX + p.a22 * trainingY);
    return p;
}

int RandomInt(std::mt19937& engine, int lo, int hi) {
    const uint32_t span = static_cast<uint32_t>(hi - lo) + 1u;
    return lo + static_cast<int>(static_cast<uint32_t>(engine()) % span);
}

// Random rectangles and discs in widely spread colours over a mid gray.
std::vector<unsigned char> Background() {
    std::vector<unsigned char> rgb(static_cast<size_t>(kWidth) * kHeight * 3, 120);
    std::mt19937 engine(kBackgroundSeed);
    for (int shape = 0; shape < 260; shape++) {
        const int cx = RandomInt(engine, 0, kWidth - 1);
        const int cy = RandomInt(engine, 0, kHeight - 1);
        const int rx = RandomInt(engine, 4, 40);
        const int ry = RandomInt(engine, 4, 40);
        const bool disc = RandomInt(engine, 0, 1) == 1;
        unsigned char colour[3];
        for (unsigned char& c : colour) c = static_cast<unsigned char>(RandomInt(engine, 0, 255));
        for (int y = cy - ry; y <= cy + ry; y++) {
            for (int x = cx - rx; x <= cx + rx; x++) {
                if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
                if (disc) {
                    const long dx = x - cx, dy = y - cy;
                    if (dx * dx * ry * ry + dy * dy * rx * rx >
                        static_cast<long>(rx) * rx * ry * ry) {
                        continue;
                    }
                }
                unsigned char* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
                for (int k = 0; k < 3; k++) p[k] = colour[k];
            }
        }
    }
    return rgb;
}

// Draws one frame: each pixel is mapped back into the training picture with the inverse pose
// and sampled bilinearly where it lands on the poster.
void RenderFrame(const CPixelImage& training, const std::vector<unsigned char>& background,
                 const Pose& pose, CPixelImage* frame) {
    const double det = pose.a11 * pose.a22 - pose.a12 * pose.a21;
    const double i11 = pose.a22 / det, i12 = -pose.a12 / det;
    const double i21 = -pose.a21 / det, i22 = pose.a11 / det;
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            unsigned char* out = frame->pixels + (static_cast<size_t>(y) * kWidth + x) * 3;
            const double dx = x - pose.a13, dy = y - pose.a23;
            const double u = i11 * dx + i12 * dy;
            const double v = i21 * dx + i22 * dy;
            if (u < kPosterLeft || v < kPosterTop || u > kPosterRight || v > kPosterBottom) {
                const unsigned char* in = &background[(static_cast<size_t>(y) * kWidth + x) * 3];
                for (int k = 0; k < 3; k++) out[k] = in[k];
                continue;
            }
            const int u0 = static_cast<int>(u), v0 = static_cast<int>(v);
            const int u1 = u0 + 1 < training.width ? u0 + 1 : u0;
            const int v1 = v0 + 1 < training.height ? v0 + 1 : v0;
            const double fu = u - u0, fv = v - v0;
            for (int k = 0; k < 3; k++) {
                auto at = [&](int px, int py) {
                    return static_cast<double>(
                        training.pixels[(static_cast<size_t>(py) * training.width + px) * 3 + k]);
                };
                const double value = (1 - fv) * ((1 - fu) * at(u0, v0) + fu * at(u1, v0)) +
                                     fv * ((1 - fu) * at(u0, v1) + fu * at(u1, v1));
                out[k] = static_cast<unsigned char>(std::lround(value));
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        return std::fputs(kHelp, stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
    }
    if (argc < 4 || argc > 6) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    int frames = 24;
    double framesPerSecond = kDefaultFramesPerSecond;
    if (argc == 6) {
        char* end = nullptr;
        framesPerSecond = std::strtod(argv[5], &end);
        if (end == argv[5] || *end != '\0' || !(framesPerSecond >= kMinFramesPerSecond) ||
            !(framesPerSecond <= kMaxFramesPerSecond)) {
            std::fprintf(stderr, "harrissift-clipgen: RATE must be 0.001 to 1000\n");
            return 2;
        }
    }
    if (argc >= 5) {
        char* end = nullptr;
        const long value = std::strtol(argv[4], &end, 10);
        if (end == argv[4] || *end != '\0' || value < 1 || value > 10000) {
            std::fprintf(stderr, "harrissift-clipgen: FRAMES must be 1 to 10000\n");
            return 2;
        }
        frames = static_cast<int>(value);
    }
    CPixelImage training;
    std::string reason;
    if (!PictureFiles::LoadPicture(argv[1], &training, &reason)) {
        std::fprintf(stderr, "harrissift-clipgen: cannot read '%s': %s\n", argv[1], reason.c_str());
        return 1;
    }
    if (training.type != ImageType::RGB24 || training.width <= kPosterRight ||
        training.height <= kPosterBottom) {
        std::fprintf(
            stderr,
            "harrissift-clipgen: '%s' is not a colour training picture of at least 590 x 440\n",
            argv[1]);
        return 1;
    }
    std::FILE* poses = std::fopen(argv[3], "w");
    if (poses == nullptr) {
        std::fprintf(stderr, "harrissift-clipgen: cannot create '%s'\n", argv[3]);
        return 1;
    }
    CVideoWriter writer;
    if (!writer.Open(argv[2], kWidth, kHeight, framesPerSecond)) {
        std::fprintf(stderr, "harrissift-clipgen: %s\n", writer.ErrorText().c_str());
        std::fclose(poses);
        return 1;
    }
    const std::vector<unsigned char> background = Background();
    CPixelImage frame(kWidth, kHeight, ImageType::RGB24);
    bool good = true;
    for (int i = 0; i < frames && good; i++) {
        const Pose pose = FramePose(i, frames);
        RenderFrame(training, background, pose, &frame);
        good = writer.Write(&frame);
        std::fprintf(poses, "%.9f %.9f %.9f %.9f %.9f %.9f\n", pose.a11, pose.a12, pose.a13,
                     pose.a21, pose.a22, pose.a23);
    }
    good = writer.Close() && good;
    if (std::fclose(poses) != 0) good = false;
    if (!good) {
        std::fprintf(
            stderr, "harrissift-clipgen: %s\n",
            writer.ErrorText().empty() ? "cannot write the poses" : writer.ErrorText().c_str());
        return 1;
    }
    return 0;
}
