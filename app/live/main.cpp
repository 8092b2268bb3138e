// harrissift-live: the demo's window, controls and recognition loop over a camera or a video
// file, with a training picture of any size.
//
//   harrissift-live TRAINING [SOURCE]
//
// SOURCE is a video file or a camera (a Video4Linux2 device on Linux, a DirectShow camera on
// Windows, named the same way); the first camera, /dev/video0, by default.
// A file plays at its own frame rate; when it ends, the last frame stays in the window (the
// sliders still act on it) until the window is closed.

#include "app/BuildInfo.h"
#include "app/HarrisSIFTDemo.h"
#include "capture/FFmpegCapture.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"
#include "picture/PictureFiles.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#ifndef HARRISSIFT_VERSION
#define HARRISSIFT_VERSION "unknown"
#endif

namespace {

constexpr const char* kProgramName = "harrissift-live";
constexpr const char* kDefaultCamera = "/dev/video0";
constexpr const char* kWindowTitle = "HarrisSIFT Live";

// The --help text, laid out as the manual page it becomes (cmake/ManPage.cmake).
constexpr const char* kHelp =
    "NAME\n"
    "    harrissift-live - find a trained planar object in a camera or a video, in a window\n"
    "\n"
    "SYNOPSIS\n"
    "    harrissift-live TRAINING [SOURCE]\n"
    "\n"
    "DESCRIPTION\n"
    "    Learns the object in the picture TRAINING (PNG, JPEG, BMP, PGM or PPM, of\n"
    "    any size) and finds it in every frame of SOURCE, a video file (MP4, MKV,\n"
    "    AVI and whatever else the FFmpeg libraries read) or a camera device; the\n"
    "    default source is the first camera, /dev/video0. The window \"HarrisSIFT\n"
    "    Live\" shows the frame and the training picture side by side, each at its\n"
    "    own size, with every feature marked by a red cross, every kept match\n"
    "    joined by a green line, the parameter sliders, the RANSAC check box and\n"
    "    the timings, as the demo's window does.\n"
    "\n"
#ifdef _WIN32
    "    On Windows the cameras are DirectShow's: /dev/video0 is the first one\n"
    "    DirectShow lists, /dev/video1 the second, and video=NAME the camera of\n"
    "    that name.\n"
    "\n"
#endif
    "    A file plays at its frame rate; at its end the last frame stays in the\n"
    "    window, still following the sliders, until the window is closed.\n"
    "\n"
    "    Keys, while a pane has the focus: Esc or q closes the window, space\n"
    "    pauses the source and resumes it.\n"
    "\n"
    "OPTIONS\n"
    "    -h, --help\n"
    "        Print this text and exit.\n"
    "\n"
    "    --version\n"
    "        Print the version, the vector instruction paths of the build (and the\n"
    "        one this processor takes) and the thread library, and exit.\n"
    "\n"
    "EXIT STATUS\n"
    "    0   the window was closed.\n"
    "    1   TRAINING could not be read or has no features, the window could not\n"
    "        be opened, or SOURCE cannot be played: one line on standard error\n"
    "        says why (no such file or device, not a video, unsupported codec,\n"
    "        device busy, permission denied).\n"
    "    2   invalid command line.\n"
    "\n"
    "EXAMPLES\n"
    "    harrissift-live my-object.png\n"
    "    harrissift-live my-object.jpg /dev/video2\n"
    "    harrissift-live /usr/share/harrissift/training_image.bmp clip.mp4\n";

constexpr const char* kUsage =
    "usage: harrissift-live TRAINING [SOURCE]\n"
    "       harrissift-live --help | --version\n";

// The frames of a video file, with the time until the next one is due at the file's frame rate
// (the demo's loop waits for it while it keeps the window responsive), so a clip plays at its
// natural speed; devices deliver at their own pace.
class CPacedCapture : public CVideoCaptureInterface {
public:
    explicit CPacedCapture(CFFmpegCapture* video) : source(video) {}

    // Opens the source and reads its first frame, which the first capture delivers: a source
    // that opens but yields no frame fails here, before a window opens.
    bool OpenCamera() override {
        if (!source->OpenCamera()) return false;
        first = std::make_unique<CPixelImage>(source->GetWidth(), source->GetHeight(),
                                              static_cast<ImageType>(source->GetType()));
        CPixelImage* frames[1] = {first.get()};
        if (!source->CaptureImage(frames)) return false;
        start = Clock::now();
        return true;
    }
    void CloseCamera() override { source->CloseCamera(); }
    bool CaptureImage(CPixelImage** images) override {
        if (first) {
            CPixelImage* target = images != nullptr ? images[0] : nullptr;
            if (target == nullptr || !target->IsCompatible(first.get())) return false;
            ImageProcessor::CopyImage(first.get(), target);
            first.reset();
            return true;
        }
        return source->CaptureImage(images);
    }
    // Seconds until the next frame of a file is due at its frame rate (0 for a device, which
    // delivers at its own pace, or a file without a rate). Behind by more than a second (slow
    // passes), the clip plays on from now instead of rushing to catch up.
    double SecondsUntilNextFrame() {
        const double rate = source->FramesPerSecond();
        if (CFFmpegCapture::IsDeviceName(source->Source()) || rate <= 0.0) return 0.0;
        const auto now = Clock::now();
        const auto due =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                        static_cast<double>(source->FramesDelivered()) / rate));
        if (now - due > std::chrono::seconds(1)) start += now - due;
        return due > now ? std::chrono::duration<double>(due - now).count() : 0.0;
    }
    int GetWidth() override { return source->GetWidth(); }
    int GetHeight() override { return source->GetHeight(); }
    int GetType() override { return source->GetType(); }
    int GetCameraCount() override { return source->GetCameraCount(); }

private:
    using Clock = std::chrono::steady_clock;
    CFFmpegCapture* source;
    std::unique_ptr<CPixelImage> first;  // the frame read by the open, until it is delivered
    Clock::time_point start;             // when the first frame was read
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        if (std::fputs(kHelp, stdout) < 0 || std::fflush(stdout) != 0) return 1;
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        const std::string text =
            std::string(kProgramName) + " " + HARRISSIFT_VERSION + "\n" + BuildInfo::Text();
        return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
    }
    if (argc < 2 || argc > 3 || argv[1][0] == '-' || (argc == 3 && argv[2][0] == '-')) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string trainingFile = argv[1];
    const std::string source = argc == 3 ? argv[2] : kDefaultCamera;

    CPixelImage trainingImage;
    std::string reason;
    if (!PictureFiles::LoadPicture(trainingFile.c_str(), &trainingImage, &reason)) {
        std::fprintf(stderr, "%s: cannot read '%s': %s\n", kProgramName, trainingFile.c_str(),
                     reason.c_str());
        return 1;
    }

    CFFmpegCapture video(source, ImageType::RGB24);
    CPacedCapture capture(&video);
    if (!capture.OpenCamera()) {
        std::fprintf(stderr, "%s: cannot open video: %s\n", kProgramName,
                     video.ErrorText().c_str());
        return 1;
    }

    DemoPlayback playback;
    playback.title = kWindowTitle;
    playback.trainingPaneAtOwnSize = true;
    playback.holdLastFrame = true;
    playback.secondsUntilNextFrame = [&capture] { return capture.SecondsUntilNextFrame(); };
    playback.playerKeys = true;
    playback.onSourceEnd = [&video] {
        // The end of a file is the normal end of playing; anything else is worth a line.
        if (!video.AtEnd()) {
            std::fprintf(stderr, "%s: %s\n", kProgramName, video.ErrorText().c_str());
        }
    };
    CHarrisSIFTDemo demo;
    return demo.RunWindow(&capture, &trainingImage, playback);
}
