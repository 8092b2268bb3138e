#pragma once

#include "app/RecognitionParameters.h"
#include "app/Recognizer.h"
#include "image/PixelImage.h"

#include <memory>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

// What a Recognizer is made with: the recognition parameters (the matcher's options, with
// their defaults and rules), the thread count (0: one per hardware thread) and the channel
// order of colour arrays.
struct RecognizerSettings {
    RecognitionParameters parameters;
    int threads = 0;
    bool bgr = false;
    std::string preset;  // the preset the settings started from, empty for none
};

// The keyword arguments of Recognizer, one row each: the single place that maps a Python
// keyword to a setting, checks its value and says what it means. The constructor's docstring,
// Recognizer.default_settings() and Recognizer.settings are made from it.
namespace RecognizerKeywords {

struct Row {
    const char* name;  // the keyword
    const char* help;  // one line for the docstring
    // Checks value and stores it; raises TypeError or ValueError (settings unchanged).
    void (*set)(const pybind11::handle& value, RecognizerSettings* settings);
    // The setting as a Python value (floats in their shortest decimal form).
    pybind11::object (*get)(const RecognizerSettings& settings);
};

const std::vector<Row>& Table();

// Applies every keyword of keywords in the table's order; an unknown keyword raises
// TypeError. *settings changes only when every keyword is valid.
void Apply(const pybind11::kwargs& keywords, RecognizerSettings* settings);

// {keyword: value} of settings, in the table's order.
pybind11::dict AsDict(const RecognizerSettings& settings);

// "quality=0.01, training_quality=0.01, ..." with the defaults, and the keywords' lines.
std::string SignatureText();
std::string HelpText();

}  // namespace RecognizerKeywords

// What one recognize call found; the attributes of harrissift.Result.
struct PythonResult {
    bool found = false;
    pybind11::object affine;      // 2 x 3 float32 training -> scene, or None
    pybind11::object homography;  // 3 x 3 float32 training -> scene (model homography), or None
    pybind11::object meanError;   // float pixels, or None
    pybind11::array matches;      // M x 4 float32: training x, y, scene x, y
    int features = 0;
    int trainingFeatures = 0;
    int matchesBelowThreshold = 0;
    int matchesKept = 0;
    pybind11::dict times;
    pybind11::tuple messages;
    int width = 0;
    int height = 0;
};

// harrissift.Recognizer: a CRecognizer trained on one picture.
class CPythonRecognizer {
public:
    // Reads the keywords, then trains on training (an array or a file name). Raises
    // ValueError when the training picture has no features at the training quality.
    CPythonRecognizer(const pybind11::object& training, const pybind11::kwargs& keywords);
    ~CPythonRecognizer();

    // One pass over scene (an array or a file name) with the recognizer's settings; bgr None
    // takes the recognizer's. RANSAC's sequence starts afresh for every call, so the result is
    // that of the matcher run on this scene alone.
    PythonResult Recognize(const pybind11::object& scene, const pybind11::object& bgr);

    const RecognizerSettings& Settings() const { return settings; }
    int TrainingFeatureCount() const { return recognizer->GetTrainingFeatureCount(); }
    int TrainingWidth() const { return trainingWidth; }
    int TrainingHeight() const { return trainingHeight; }

private:
    RecognizerSettings settings;
    int trainingWidth;
    int trainingHeight;
    std::unique_ptr<CRecognizer> recognizer;
};
