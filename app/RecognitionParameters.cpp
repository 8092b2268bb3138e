#include "app/RecognitionParameters.h"

#include <cmath>
#include <limits>

namespace RecognitionChecks {
namespace {

constexpr RecognitionParameter kAllParameters[] = {
    RecognitionParameter::QualityThreshold,  RecognitionParameter::TrainingQualityThreshold,
    RecognitionParameter::MatchingThreshold, RecognitionParameter::KdTreeLeaves,
    RecognitionParameter::RansacIterations,  RecognitionParameter::RansacMaxErrorPixels,
    RecognitionParameter::MinMatches,
};

bool IsFloat(double value) {
    return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
}

bool IsIntAtLeast(double value, int least) {
    return std::isfinite(value) && value == std::floor(value) && value >= least &&
           value <= std::numeric_limits<int>::max();
}

static_assert(RecognitionParameters::kLeastMinMatches == 4, "the rule text names the least");

}  // namespace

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
    }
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
    }
    return "";
}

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
    }
    return 0.0;
}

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
