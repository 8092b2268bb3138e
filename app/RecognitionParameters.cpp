/*
 * Judges a set of recognition parameters against their rules and fills in the preset of settings
 * known by name. Check walks the parameters in a fixed order, reads each one as a double through
 * FieldValue and hands it to Problem, which answers with null or the text of the broken rule. That
 * text reads on from the name that FieldName gives, so a caller can print the two side by side.
 * Nothing here keeps state between calls, and applying a preset does not run the checks.
 */
#include "app/RecognitionParameters.h"

#include <cmath>
#include <limits>

namespace RecognitionChecks {
namespace {

// Check visits only what is listed here, in this order, so a new enumerator stays unchecked until
// it is added. The ransac switch has no enumerator, hence no rule.
constexpr RecognitionParameter kAllParameters[] = {
    RecognitionParameter::QualityThreshold,
    RecognitionParameter::TrainingQualityThreshold,
    RecognitionParameter::MatchingThreshold,
    RecognitionParameter::KdTreeLeaves,
    RecognitionParameter::RansacIterations,
    RecognitionParameter::RansacMaxErrorPixels,
    RecognitionParameter::MinMatches,
    RecognitionParameter::Ratio,
    RecognitionParameter::Model,
    RecognitionParameter::AdaptiveRansac,
    RecognitionParameter::TrainingViews,
    RecognitionParameter::GuidedMatching,
};

// A double can be finite and still too large for a float: 1e39 passes isfinite but exceeds the
// float maximum of about 3.4e38, so it is refused. Taking the magnitude applies the same bound to
// negative values.
bool IsFloat(double value) {
    return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
}

// Comparing with the floor refuses fractions: 4.5 has the floor 4 and fails, while 4.0 passes. The
// range is tested while the value is still a double, before a conversion to int could overflow.
bool IsIntAtLeast(double value, int least) {
    return std::isfinite(value) && value == std::floor(value) && value >= least &&
           value <= std::numeric_limits<int>::max();
}

// The "must be at least 4" text in Problem is a fixed literal; changing the constant stops the
// build here until the words are changed too.
static_assert(RecognitionParameters::kLeastMinMatches == 4, "the rule text names the least");

}  // namespace

// The texts returned are string literals, so they outlive the call and must not be freed.
const char* Problem(RecognitionParameter parameter, double value) {
    switch (parameter) {
        case RecognitionParameter::QualityThreshold:
        case RecognitionParameter::TrainingQualityThreshold:
            return IsFloat(value) && value >= 0.0 && value <= 1.0 ? nullptr
                                                                  : "must lie between 0 and 1";
        case RecognitionParameter::MatchingThreshold:
            return IsFloat(value) && value >= 0.0 ? nullptr
                                                  : "must be a finite number of at least 0";
        case RecognitionParameter::KdTreeLeaves:
            return IsIntAtLeast(value, 0) ? nullptr : "must be at least 0";
        case RecognitionParameter::RansacIterations:
            return IsIntAtLeast(value, 1) ? nullptr : "must be at least 1";
        case RecognitionParameter::RansacMaxErrorPixels:
            return IsFloat(value) && value > 0.0 ? nullptr : "must be a finite number above 0";
        case RecognitionParameter::MinMatches:
            return IsIntAtLeast(value, RecognitionParameters::kLeastMinMatches)
                       ? nullptr
                       : "must be at least 4";
        case RecognitionParameter::Ratio:
            return IsFloat(value) && (value == 0.0 || (value > 0.0 && value <= 1.0))
                       ? nullptr
                       : "must lie above 0 and at most 1, or be 0 for no ratio test";
        case RecognitionParameter::Model:
            // Only the exact numbers of the two enumerators pass, 0 and 1; 0.5 or NaN equals
            // neither and is refused.
            return value == static_cast<double>(PoseModel::Affine) ||
                           value == static_cast<double>(PoseModel::Homography)
                       ? nullptr
                       : "must be affine or homography";
        case RecognitionParameter::AdaptiveRansac:
        case RecognitionParameter::TrainingViews:
        case RecognitionParameter::GuidedMatching:
            return value == 0.0 || value == 1.0 ? nullptr : "must be on or off";
    }
    // Reached when parameter holds a number outside the enumeration, for example after a cast.
    return "is unknown";
}

const char* FieldName(RecognitionParameter parameter) {
    switch (parameter) {
        case RecognitionParameter::QualityThreshold:
            return "qualityThreshold";
        case RecognitionParameter::TrainingQualityThreshold:
            return "trainingQualityThreshold";
        case RecognitionParameter::MatchingThreshold:
            return "matchingThreshold";
        case RecognitionParameter::KdTreeLeaves:
            return "kdTreeLeaves";
        case RecognitionParameter::RansacIterations:
            return "ransacIterations";
        case RecognitionParameter::RansacMaxErrorPixels:
            return "ransacMaxErrorPixels";
        case RecognitionParameter::MinMatches:
            return "minMatches";
        case RecognitionParameter::Ratio:
            return "ratio";
        case RecognitionParameter::Model:
            return "model";
        case RecognitionParameter::AdaptiveRansac:
            return "adaptiveRansac";
        case RecognitionParameter::TrainingViews:
            return "trainingViews";
        case RecognitionParameter::GuidedMatching:
            return "guidedMatching";
    }
    return "";
}

// Float and int fields widen to double without loss, so Problem judges exactly what is stored.
// Switches come out as 1 or 0, the two values Problem accepts for them.
double FieldValue(const RecognitionParameters& parameters, RecognitionParameter parameter) {
    switch (parameter) {
        case RecognitionParameter::QualityThreshold:
            return parameters.qualityThreshold;
        case RecognitionParameter::TrainingQualityThreshold:
            return parameters.trainingQualityThreshold;
        case RecognitionParameter::MatchingThreshold:
            return parameters.matchingThreshold;
        case RecognitionParameter::KdTreeLeaves:
            return parameters.kdTreeLeaves;
        case RecognitionParameter::RansacIterations:
            return parameters.ransacIterations;
        case RecognitionParameter::RansacMaxErrorPixels:
            return parameters.ransacMaxErrorPixels;
        case RecognitionParameter::MinMatches:
            return parameters.minMatches;
        case RecognitionParameter::Ratio:
            return parameters.ratio;
        case RecognitionParameter::Model:
            return static_cast<double>(parameters.model);
        case RecognitionParameter::AdaptiveRansac:
            return parameters.adaptiveRansac ? 1.0 : 0.0;
        case RecognitionParameter::TrainingViews:
            return parameters.trainingViews ? 1.0 : 0.0;
        case RecognitionParameter::GuidedMatching:
            return parameters.guidedMatching ? 1.0 : 0.0;
    }
    return 0.0;
}

// Stops at the first broken rule: with minMatches 3 and ratio 2, only MinMatches is reported. On
// success neither output is written.
bool Check(const RecognitionParameters& parameters, RecognitionParameter* parameter,
           const char** rule) {
    for (RecognitionParameter candidate : kAllParameters) {
        const char* problem = Problem(candidate, FieldValue(parameters, candidate));
        if (problem == nullptr) continue;
        if (parameter != nullptr) *parameter = candidate;
        if (rule != nullptr) *rule = problem;
        return false;
    }
    return true;
}

}  // namespace RecognitionChecks

namespace {

// The accurate preset: RANSAC may draw more hypotheses (the adaptive stop ends most scenes
// early); the ratio test gives RANSAC a cleaner start and guided matching then finds the
// object's other matches, so a found object needs the guided least of kept matches (see
// kGuidedLeastMinMatches). Measured on the quality benchmark (bench/quality/README.md): with
// these settings a chance fit on an object-free scene kept at most 12 matches and a correct fit
// at least 77.
constexpr int kAccurateHypotheses = 2000;
// Being above 0, this also lets CRecognizer::GuidedFit try its second start.
constexpr float kAccurateRatio = 0.8f;
// With guided matching on, ObjectFound demands this many anyway; storing it in minMatches keeps
// the demand if guidedMatching is later switched off.
constexpr int kAccurateMinMatches = RecognitionParameters::kGuidedLeastMinMatches;

}  // namespace

namespace RecognitionPresets {

// The name must match exactly, case included, and is tested before any write. The ransac field is
// left alone, yet CRecognizer fits the homography and runs guided matching only when it is on.
bool Apply(const std::string& name, RecognitionParameters* parameters) {
    if (name != "accurate") return false;
    parameters->model = PoseModel::Homography;
    // Read only while CRecognizer trains, which its constructors do; passing the preset to
    // SetParameters afterwards does not add the views.
    parameters->trainingViews = true;
    parameters->adaptiveRansac = true;
    parameters->ransacIterations = kAccurateHypotheses;
    parameters->ratio = kAccurateRatio;
    parameters->guidedMatching = true;
    parameters->minMatches = kAccurateMinMatches;
    return true;
}

}  // namespace RecognitionPresets
