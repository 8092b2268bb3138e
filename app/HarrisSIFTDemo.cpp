// The demo runs in four stages inside Run: start-up (capture, training picture, working
// images), window set-up, training, and the recognition loop. The loop owns the thread: each
// pass first lets the toolkit deliver the waiting window events (slider moves reach
// OnValueChanged there, so a pass always works with one set of parameters), then processes
// one frame and hands the two display images to their panes.

#include "app/HarrisSIFTDemo.h"

#include "app/Labels.h"
#include "app/Recognition.h"
#include "capture/BitmapCapture.h"
#include "diagnostics/Diagnostics.h"
#include "gui/GuiFactory.h"
#include "image/PictureLimits.h"
#include "image/PixelImage.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr const char* kCameraFileName = "scene_left.bmp";
constexpr const char* kTrainingFileName = "training_image.bmp";

constexpr const char* kWindowTitle = "HarrisSIFT Demo";
// Height of the control strip above the two image panes.
constexpr int kControlAreaHeight = 100;
// Width that shows every control of the strip (the check box ends at x = 1150).
constexpr int kControlStripWidth = 1160;

// Slider positions per unit of the float parameters.
constexpr double kQualitySliderScale = 1000.0;
constexpr double kMatchingSliderScale = 100.0;
constexpr int kSliderTickStep = 5;
// Longest sleep between two looks at the window while a paced source's next frame is not due:
// short enough that a close or a slider feels immediate.
constexpr double kPacingSliceSeconds = 0.02;
// The character the Esc key produces.
constexpr int kEscapeCharacter = 27;

// Every widget of the window, in creation order.
struct DemoControls {
    Widget* leftPane;   // scene display
    Widget* rightPane;  // training display
    Widget* ransacBox;
    Widget* qualitySlider;
    Widget* matchingSlider;
    Widget* leavesSlider;
    Widget* qualityLabel;
    Widget* matchingLabel;
    Widget* leavesLabel;
    Widget* calculationTimeLabel;
    Widget* matchingTimeLabel;
    Widget* matchCountLabel;
};

// A float parameter as a slider position: parameter * scale + 0.5, truncated toward zero.
int SliderPosition(float parameter, double scale) {
    return static_cast<int>(parameter * scale + 0.5);
}

// Creates the widgets of the window in their fixed layout, directly in the main window: the
// two panes side by side below a 100-pixel control strip, then the controls at fixed
// positions that do not depend on the frame size.
DemoControls CreateControls(CMainWindowInterface* window, int frameWidth, int frameHeight,
                            int trainingPaneWidth, int trainingPaneHeight,
                            const RecognitionParameters& parameters) {
    DemoControls controls;
    controls.leftPane =
        window->CreateImagePane(0, kControlAreaHeight, frameWidth, frameHeight, nullptr);
    controls.rightPane = window->CreateImagePane(frameWidth, kControlAreaHeight, trainingPaneWidth,
                                                 trainingPaneHeight, nullptr);
    controls.ransacBox = window->CreateCheckBox(950, 10, 200, 20, "RANSAC", true, nullptr);
    controls.qualityLabel = window->CreateLabel(10, 10, 200, 30, "Quality threshold", nullptr);
    controls.qualitySlider = window->CreateSlider(
        10, 35, 200, 40, 0, 100, kSliderTickStep,
        SliderPosition(parameters.qualityThreshold, kQualitySliderScale), nullptr);
    controls.matchingLabel = window->CreateLabel(230, 10, 200, 30, "Matching threshold", nullptr);
    controls.matchingSlider = window->CreateSlider(
        230, 35, 200, 40, 0, 100, kSliderTickStep,
        SliderPosition(parameters.matchingThreshold, kMatchingSliderScale), nullptr);
    controls.leavesLabel = window->CreateLabel(460, 10, 200, 30, "kd-tree leaves", nullptr);
    controls.leavesSlider = window->CreateSlider(460, 35, 200, 40, 1, 200, kSliderTickStep,
                                                 parameters.kdTreeLeaves, nullptr);
    controls.calculationTimeLabel =
        window->CreateLabel(700, 10, 200, 20, "HarrisSIFT calculation: 0 ms", nullptr);
    // Fixed output: the first text says "kd-tree" and every later one "NN only" (Labels.cpp);
    // both are the demo's texts as they have always been shown.
    controls.matchingTimeLabel =
        window->CreateLabel(700, 40, 200, 20, "Matching (kd-tree): 0 ms", nullptr);
    controls.matchCountLabel = window->CreateLabel(700, 70, 200, 20, "0 matches", nullptr);
    return controls;
}

}  // namespace

CHarrisSIFTDemo::CHarrisSIFTDemo()
    : qualitySlider(nullptr), matchingSlider(nullptr), leavesSlider(nullptr) {}

int CHarrisSIFTDemo::Run() {
    // Pictures beyond the limits count as unreadable: the pass would need gigabytes for them,
    // and a window system may be unable to show them at all.
    CBitmapCapture capture(kCameraFileName, nullptr);
    if (!capture.OpenCamera() ||
        !PictureLimits::IsWithin(capture.GetWidth(), capture.GetHeight())) {
        Diagnostics::Print("error: could not open camera\n");
        return 1;
    }

    CPixelImage trainingImage;
    if (!trainingImage.LoadFromFile(kTrainingFileName) ||
        !PictureLimits::IsWithin(trainingImage.width, trainingImage.height)) {
        Diagnostics::Print("error: could not open training image\n");
        return 1;
    }
    return RunWindow(&capture, &trainingImage, DemoPlayback());
}

int CHarrisSIFTDemo::RunWindow(CVideoCaptureInterface* capture, const CPixelImage* trainingImage,
                               const DemoPlayback& playback) {
    const int width = capture->GetWidth();
    const int height = capture->GetHeight();
    const ImageType type = static_cast<ImageType>(capture->GetType());
    // The right pane shows the training picture at its own size, or in a pane of the frame's
    // size (the demo's layout).
    const int trainingPaneWidth = playback.trainingPaneAtOwnSize ? trainingImage->width : width;
    const int trainingPaneHeight = playback.trainingPaneAtOwnSize ? trainingImage->height : height;
    CPixelImage cameraFrame(width, height, type);
    CPixelImage trainingGray(trainingImage->width, trainingImage->height, ImageType::Gray8);
    CPixelImage sceneGray(width, height, ImageType::Gray8);
    CPixelImage sceneDisplay(width, height, ImageType::RGB24);
    CPixelImage trainingDisplay(trainingPaneWidth, trainingPaneHeight, ImageType::RGB24);
    // A training picture of another size than the camera's is never converted into the
    // training display (only drawn on), so the right pane would show uninitialised memory:
    // start it black.
    if (trainingDisplay.pixels != nullptr) {
        std::memset(trainingDisplay.pixels, 0,
                    static_cast<size_t>(trainingPaneWidth) * trainingPaneHeight *
                        trainingDisplay.bytesPerPixel);
    }
    int windowWidth = width + trainingPaneWidth;
    int windowHeight = height;
    if (playback.trainingPaneAtOwnSize) {
        // Wide enough for the controls, high enough for the taller pane.
        if (windowWidth < kControlStripWidth) windowWidth = kControlStripWidth;
        if (trainingPaneHeight > windowHeight) windowHeight = trainingPaneHeight;
    }
    // Window set-up. Without a window system the handler cannot be created (the toolkit says
    // why); the demo cannot run then.
    std::unique_ptr<CApplicationHandlerInterface> application(CreateApplicationHandler());
    if (application == nullptr) return 1;
    application->Initialize();
    std::unique_ptr<CMainWindowInterface> window(
        CreateMainWindow(0, 0, windowWidth, windowHeight + kControlAreaHeight,
                         playback.title != nullptr ? playback.title : kWindowTitle));
    if (window == nullptr) return 1;
    // The window goes before the application handler, and the slider handles go with the
    // window.
    const auto closeWindow = [this, &window, &application] {
        window.reset();
        application.reset();
        qualitySlider = matchingSlider = leavesSlider = nullptr;
    };
    window->SetEventReceiver(this);
    const DemoControls controls = CreateControls(window.get(), width, height, trainingPaneWidth,
                                                 trainingPaneHeight, parameters);
    qualitySlider = controls.qualitySlider;
    matchingSlider = controls.matchingSlider;
    leavesSlider = controls.leavesSlider;
    window->ShowWidget(nullptr);

    CRecognition recognition;
    if (!recognition.Train(trainingImage, &trainingGray, parameters.qualityThreshold)) {
        closeWindow();
        return 1;
    }
    // The training's gray image is not used again: its memory goes before the first pass.
    trainingGray.FreePixels();

    CPixelImage* frames[1] = {&cameraFrame};
    bool captured = false;  // a frame has been delivered
    bool ended = false;     // the source has no more frames; passes go on over the last one
    playerKeys = playback.playerKeys;
    closeRequested = false;
    paused = false;
    while (!application->PumpMessages() && !closeRequested) {
        bool frameDue = true;
        if (!ended && captured && (paused || playback.secondsUntilNextFrame)) {
            const double wait = paused ? kPacingSliceSeconds : playback.secondsUntilNextFrame();
            if (wait > 0.0) {
                frameDue = false;
                if (!parametersChanged) {
                    std::this_thread::sleep_for(std::chrono::duration<double>(
                        wait < kPacingSliceSeconds ? wait : kPacingSliceSeconds));
                    continue;
                }
            }
        }
        if (!ended && frameDue && !capture->CaptureImage(frames)) {
            if (!playback.holdLastFrame || !captured) break;
            ended = true;
            if (playback.onSourceEnd) playback.onSourceEnd();
        }
        captured = true;
        parametersChanged = false;
        // The check box is read once per pass, after the matches have been collected.
        const auto ransacTicked = [&window, &controls] {
            int ticked = 0;
            window->GetValue(controls.ransacBox, &ticked);
            return ticked != 0;
        };
        if (!recognition.RunPass(&cameraFrame, trainingImage, &sceneGray, &sceneDisplay,
                                 &trainingDisplay, parameters, ransacTicked)) {
            break;
        }

        const PassTimes& times = recognition.GetPassTimes();
        Labels::PassLabels labels;
        Labels::FormatPassLabels(parameters.qualityThreshold, parameters.matchingThreshold,
                                 parameters.kdTreeLeaves, times.calculationMicroseconds,
                                 times.matchingMicroseconds, recognition.GetMatchCount(), &labels);
        window->SetText(controls.qualityLabel, labels.quality);
        window->SetText(controls.matchingLabel, labels.matching);
        window->SetText(controls.leavesLabel, labels.leaves);
        window->SetText(controls.calculationTimeLabel, labels.calculationTime);
        window->SetText(controls.matchingTimeLabel, labels.matchingTime);
        window->SetText(controls.matchCountLabel, labels.matchCount);

        window->SetImage(controls.leftPane, &sceneDisplay);
        window->SetImage(controls.rightPane, &trainingDisplay);
        recognition.EndPass();
    }

    playerKeys = false;
    // The blocks, then the window and the application handler; the classifier, the feature
    // lists and the calculator, then the images and the capture follow as their scopes end.
    recognition.ReleaseBlocks();
    closeWindow();
    return 0;
}

void CHarrisSIFTDemo::OnKeyDown(Widget* /*pane*/, int character) {
    if (!playerKeys) return;
    if (character == kEscapeCharacter || character == 'q' || character == 'Q') {
        closeRequested = true;
    } else if (character == ' ') {
        paused = !paused;
    }
}

void CHarrisSIFTDemo::OnValueChanged(Widget* widget, int value) {
    // The slider handles are null before the window exists and after it is gone; an event
    // without a widget must not pass for one of them then.
    if (widget == nullptr) return;
    if (widget == qualitySlider) {
        parameters.qualityThreshold = static_cast<float>(value / kQualitySliderScale);
    } else if (widget == matchingSlider) {
        parameters.matchingThreshold = static_cast<float>(value / kMatchingSliderScale);
    } else if (widget == leavesSlider) {
        parameters.kdTreeLeaves = value;
    } else {
        return;
    }
    parametersChanged = true;
}
