#pragma once

#include <string>

// The model that RANSAC fits to the matches: the demo's affine map (three matches per
// hypothesis), or a homography (four per hypothesis), which also describes a flat object seen
// at a slant by a camera.
enum class PoseModel { Affine = 0, Homography = 1 };

// The parameters of recognition with their defaults and their checks, the one place where
// these values and rules are written: the demo starts its sliders from them, the matcher its
// options and CRecognizer its passes.
struct RecognitionParameters {
    float qualityThreshold = 0.01f;  // Harris quality threshold of the scenes, 0 to 1
    // Harris quality threshold of the training picture, 0 to 1. The demo trains once at the
    // default whatever its slider later says, so the default is the scenes' default.
    float trainingQualityThreshold = 0.01f;
    float matchingThreshold = 0.5f;  // a match counts when its squared distance is below this
    int kdTreeLeaves = 70;           // bound on the kd-tree leaves visited per query; 0: exact
    bool ransac = true;              // thin the matches out with RANSAC
    // RANSAC: largest distance in pixels of a consistent match (also the largest mean
    // reprojection error of a found object) and the number of hypotheses drawn
    float ransacMaxErrorPixels = 5.0f;
    int ransacIterations = 500;
    // kept matches the object needs to count as found, at least kLeastMinMatches (see
    // CRecognizer::ObjectFound)
    int minMatches = kDefaultMinMatches;

    // Settings beyond the demo's pass; at their defaults a pass is exactly the demo's.
    // The ratio test: a match counts only when the nearest training descriptor's distance is
    // below ratio times the second nearest's (squared distances: below ratio^2 times). 0: off;
    // otherwise above 0 and at most 1.
    float ratio = 0.0f;
    PoseModel model = PoseModel::Affine;
    // RANSAC stops once the chance of having missed a better model is below 1 %
    // (ransacIterations stays the cap).
    bool adaptiveRansac = false;
    // Extra training views: a blurred and a half-size copy of the training picture add their
    // features (positions mapped back to the training picture) to the kd-tree.
    bool trainingViews = false;
    // Guided matching: after RANSAC every scene feature is matched anew, to the nearest of the
    // training descriptors that the found model maps within ransacMaxErrorPixels of it (below
    // matchingThreshold, no ratio test), and the model is refitted to those matches (twice).
    // With the ratio test on, a start from all the matches below the threshold is tried too
    // when the first start keeps few matches (guided, or RANSAC's), and the fit that keeps
    // more wins (see
    // CRecognizer::GuidedFit). A found object then needs at least kGuidedLeastMinMatches.
    bool guidedMatching = false;

    // Kept matches needed by default. A found object must also have a plausible pose (see
    // CRecognizer::ObjectFound), which chance fits rarely have. Measured with the default
    // parameters on 60 object-free generated scenes (tools/quality: clutter, and the poster
    // mirrored) the most matches a plausible chance fit kept was 7, the least a correct fit
    // kept on 240 scenes with the object was 9, the next 15 (bench/quality/README.md).
    static constexpr int kDefaultMinMatches = 12;
    // The least minMatches: an affine fit to 3 matches is always exact, so only a fit to more
    // says anything about whether they agree.
    static constexpr int kLeastMinMatches = 4;
    // The least kept matches of a found object with guided matching, whatever minMatches says:
    // guided matching also gathers more matches around a chance fit. Measured on the quality
    // benchmark's object-free scenes (bench/quality/README.md), a chance fit kept up to 15
    // guided matches; a correct fit kept at least 41.
    static constexpr int kGuidedLeastMinMatches = 30;
};

// The checked parameters, in the order they are checked.
enum class RecognitionParameter {
    QualityThreshold,
    TrainingQualityThreshold,
    MatchingThreshold,
    KdTreeLeaves,
    RansacIterations,
    RansacMaxErrorPixels,
    MinMatches,
    Ratio,
    Model,
    AdaptiveRansac,
    TrainingViews,
    GuidedMatching,
};

namespace RecognitionChecks {

// The rule that value breaks as parameter, as words that follow the parameter's name ("must
// lie between 0 and 1"), or null when the value is acceptable. The value is taken as a double
// so that a caller can check what it parsed before narrowing it to the field's type: a value
// beyond the float range is refused, not turned into infinity; an integer parameter must
// also be an integer within int's range.
const char* Problem(RecognitionParameter parameter, double value);

// The field's name in RecognitionParameters ("qualityThreshold").
const char* FieldName(RecognitionParameter parameter);

// The value of the field in parameters, as a double.
double FieldValue(const RecognitionParameters& parameters, RecognitionParameter parameter);

// Checks every field in the order of RecognitionParameter. True when all are acceptable;
// otherwise false with the first parameter that is not in *parameter and its rule in *rule
// (either may be null).
bool Check(const RecognitionParameters& parameters, RecognitionParameter* parameter,
           const char** rule);

}  // namespace RecognitionChecks

namespace RecognitionPresets {

// The names Apply knows, as the words of a message ("accurate").
constexpr const char* kNames = "accurate";

// Sets the fields of the preset called name in *parameters and returns true; false for an
// unknown name, *parameters untouched. The fields a preset does not name keep their values.
//   accurate  the settings that found the object most often on the quality benchmark's
//             scenes (bench/quality) within 1.5 times the defaults' time per scene.
bool Apply(const std::string& name, RecognitionParameters* parameters);

}  // namespace RecognitionPresets
