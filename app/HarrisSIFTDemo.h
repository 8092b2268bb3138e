#pragma once

#include "app/RecognitionParameters.h"
#include "gui/MainWindowEventInterface.h"
#include "gui/Widget.h"

#include <functional>

class CPixelImage;
class CVideoCaptureInterface;

// How RunWindow lays out and plays its source. The defaults are the demo's.
struct DemoPlayback {
    const char* title = nullptr;         // window title; null for "HarrisSIFT Demo"
    bool trainingPaneAtOwnSize = false;  // right pane at the training picture's size, not the
                                         // frame's; the window then fits both panes and the
                                         // control strip
    bool holdLastFrame = false;  // when the source ends, the passes go on over its last frame
                                 // until the window is closed (instead of ending the loop)
    std::function<void()> onSourceEnd;  // called once when the source ends with holdLastFrame
    // For a source paced to its frame rate: seconds until its next frame is due. While it is
    // positive the loop does not capture but keeps handling the window's events (so a close
    // is seen at once however slow the source) and runs a pass over the frame shown only when
    // a slider moved. Null: every pass captures.
    std::function<double()> secondsUntilNextFrame;
    // Keys of a player while a pane has the focus: Esc or q closes the window, space pauses
    // the source and resumes it (while paused, a pass runs over the frame shown only when a
    // slider moves).
    bool playerKeys = false;
};

// The interactive recognition demo: learns the object of "training_image.bmp" and finds it in
// every frame of a camera played by "scene_left.bmp" (both in the working directory), showing
// both pictures side by side with features, matches, sliders for the three parameters and the
// timings. The parameters change only through the sliders.
class CHarrisSIFTDemo : public CMainWindowEventInterface {
public:
    // Parameters at their defaults (RecognitionParameters).
    CHarrisSIFTDemo();

    // The whole demo: start-up, window set-up, training, then the recognition loop until the
    // main window is closed. Returns the process exit code: 1 when start-up or training fails
    // (after one "error: " line on stdout), 0 when the loop has ended.
    int Run();

    // Window set-up, training and the recognition loop of Run over an opened capture (one
    // camera) and a loaded training picture, laid out and played as playback says. Returns 1
    // when the window cannot be created or training fails, 0 when the loop has ended. The
    // harrissift-live program plays video sources through it.
    int RunWindow(CVideoCaptureInterface* capture, const CPixelImage* trainingImage,
                  const DemoPlayback& playback);

    // Follows the three sliders: quality = value / 1000, matching = value / 100, leaves =
    // value. Events of any other widget, or of none (a null widget), change nothing.
    void OnValueChanged(Widget* widget, int value) override;
    // The player keys of DemoPlayback::playerKeys, during RunWindow only.
    void OnKeyDown(Widget* pane, int character) override;

    float GetQualityThreshold() const { return parameters.qualityThreshold; }
    float GetMatchingThreshold() const { return parameters.matchingThreshold; }
    int GetKdTreeLeaves() const { return parameters.kdTreeLeaves; }

private:
    Widget* qualitySlider;
    Widget* matchingSlider;
    Widget* leavesSlider;

    // The quality threshold, the matching threshold and the leaf bound follow the sliders;
    // the RANSAC bounds keep their defaults.
    RecognitionParameters parameters;
    bool parametersChanged = false;  // a slider moved since the last pass
    bool playerKeys = false;         // RunWindow's playback takes the player keys
    bool closeRequested = false;     // Esc or q
    bool paused = false;             // space
};
