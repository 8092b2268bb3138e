#pragma once

#include "app/RecognitionParameters.h"
#include "gui/MainWindowEventInterface.h"
#include "gui/Widget.h"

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

    // Follows the three sliders: quality = value / 1000, matching = value / 100, leaves =
    // value. Events of any other widget, or of none (a null widget), change nothing.
    void OnValueChanged(Widget* widget, int value) override;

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
};
