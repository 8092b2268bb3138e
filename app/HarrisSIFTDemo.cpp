// The demo runs in four stages inside Run: start-up (capture, training picture, working
// images), window set-up, training, and the recognition loop.

#include "app/HarrisSIFTDemo.h"

#include "capture/BitmapCapture.h"
#include "image/PixelImage.h"

#include <cstdio>

namespace {

constexpr float kDefaultQualityThreshold = 0.01f;
constexpr float kDefaultMatchingThreshold = 0.5f;
constexpr int kDefaultKdTreeLeaves = 70;

constexpr const char* kCameraFileName = "scene_left.bmp";
constexpr const char* kTrainingFileName = "training_image.bmp";

}  // namespace

CHarrisSIFTDemo::CHarrisSIFTDemo()
    : qualitySlider(nullptr),
      matchingSlider(nullptr),
      leavesSlider(nullptr),
      qualityThreshold(kDefaultQualityThreshold),
      matchingThreshold(kDefaultMatchingThreshold),
      kdTreeLeaves(kDefaultKdTreeLeaves) {}

int CHarrisSIFTDemo::Run() {
    CBitmapCapture capture(kCameraFileName, nullptr);
    if (!capture.OpenCamera()) {
        std::printf("error: could not open camera\n");
        return 1;
    }

    CPixelImage trainingImage;
    if (!trainingImage.LoadFromFile(kTrainingFileName)) {
        std::printf("error: could not open training image\n");
        return 1;
    }

    const int width = capture.GetWidth();
    const int height = capture.GetHeight();
    const ImageType type = static_cast<ImageType>(capture.GetType());
    CPixelImage cameraFrame(width, height, type);
    CPixelImage trainingGray(trainingImage.width, trainingImage.height, ImageType::Gray8);
    CPixelImage sceneGray(width, height, ImageType::Gray8);
    CPixelImage sceneDisplay(width, height, ImageType::RGB24);
    CPixelImage trainingDisplay(width, height, ImageType::RGB24);

    return 0;
}

void CHarrisSIFTDemo::OnValueChanged(Widget* widget, int value) {
    if (widget == qualitySlider) {
        qualityThreshold = static_cast<float>(value / 1000.0);
    } else if (widget == matchingSlider) {
        matchingThreshold = static_cast<float>(value / 100.0);
    } else if (widget == leavesSlider) {
        kdTreeLeaves = value;
    }
}
