// harrissift-live: the demo's window, controls and recognition loop over a camera or a video
// file, with a training picture of any size.
//
//   harrissift-live TRAINING [SOURCE]
//
// SOURCE is a video file or a Video4Linux2 device; the first camera, /dev/video0, by default.
// A file plays at its own frame rate; when it ends, the last frame stays in the window (the
// sliders still act on it) until the window is closed.

#include "app/HarrisSIFTDemo.h"
#include "app/match/PictureFiles.h"
#include "capture/FFmpegCapture.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr const char* kProgramName = "harrissift-live";
constexpr const char* kDefaultCamera = "/dev/video0";
constexpr const char* kWindowTitle = "HarrisSIFT Live";

constexpr const char* kUsage =
    "usage: harrissift-live TRAINING [SOURCE]\n"
    "\n"
    "Learns the object in the picture TRAINING (PNG, JPEG, BMP, PGM or PPM) and finds it in\n"
    "every frame of SOURCE, a video file (MP4, MKV, AVI, ...) or a camera device; the default\n"
    "source is the first camera, /dev/video0. The window shows the frame and the training\n"
    "picture side by side with features, matches, the parameter sliders and the timings.\n"
    "A file plays at its frame rate; at its end the last frame stays until the window is\n"
    "closed.\n";

// Delivers the frames of a video file no faster than its frame rate, so a clip plays at its
// natural speed; devices deliver at their own pace and are passed through unchanged.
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
        const double rate = source->FramesPerSecond();
        if (!CFFmpegCapture::IsDeviceName(source->Source()) && rate > 0.0) {
            const auto now = Clock::now();
            const auto due =
                start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                            static_cast<double>(source->FramesDelivered()) / rate));
            // Behind by more than a second (slow passes): play on from here instead of
            // rushing to catch up.
            if (now - due > std::chrono::seconds(1)) {
                start += now - due;
            } else if (due > now) {
                std::this_thread::sleep_until(due);
            }
        }
        return source->CaptureImage(images);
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
        if (std::fputs(kUsage, stdout) < 0 || std::fflush(stdout) != 0) return 1;
        return 0;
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
    playback.onSourceEnd = [&video] {
        // The end of a file is the normal end of playing; anything else is worth a line.
        if (!video.AtEnd()) {
            std::fprintf(stderr, "%s: %s\n", kProgramName, video.ErrorText().c_str());
        }
    };
    CHarrisSIFTDemo demo;
    return demo.RunWindow(&capture, &trainingImage, playback);
}
