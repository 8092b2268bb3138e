#include "app/Recognizer.h"

// The recognizer runs CRecognition's pass as the demo's loop does (conversions, features,
// classification, crosses and matches, RANSAC when wanted, lines) into working images of its
// own: the scene's gray and display images follow the size of each scene, the training display
// has the training picture's size, so scene and training picture may differ in size. After
// the pass the kept matches are copied out, the affine transformation training -> scene is
// fitted to them by linear least squares (through the SVD) and its mean reprojection error
// measured; the verdict compares both with the parameters.

#include "app/Recognition.h"
#include "app/Stopwatch.h"
#include "diagnostics/Diagnostics.h"
#include "features/DynamicArray.h"
#include "image/PixelImage.h"
#include "numerics/AffineTransformation.h"
#include "numerics/Homography.h"
#include "numerics/Outline.h"
#include "numerics/ValueArray.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

// An affine transformation has 6 unknowns, two per match.
constexpr int kMinimumAffinePairs = 3;
constexpr double kMicrosecondsPerMillisecond = 1000.0;
constexpr double kCounterTicksPerMillisecond = Stopwatch::kCounterTicksPerSecond / 1000.0;

double MillisecondsSince(int64_t startTicks) {
    return static_cast<double>(Stopwatch::CounterTicks() - startTicks) /
           kCounterTicksPerMillisecond;
}

// Prints "error: <field> <rule> for CRecognizer::<operation>\n" and returns false when
// parameters break a rule.
bool CheckParameters(const RecognitionParameters& parameters, const char* operation) {
    RecognitionParameter parameter = RecognitionParameter::QualityThreshold;
    const char* rule = nullptr;
    if (RecognitionChecks::Check(parameters, &parameter, &rule)) return true;
    Diagnostics::Print("error: %s %s for CRecognizer::%s\n",
                       RecognitionChecks::FieldName(parameter), rule, operation);
    return false;
}

// Makes *image a width x height image of type, keeping it when it already is one.
void EnsureImage(std::unique_ptr<CPixelImage>* image, int width, int height, ImageType type) {
    if (*image != nullptr && (*image)->width == width && (*image)->height == height &&
        (*image)->type == type && (*image)->pixels != nullptr) {
        return;
    }
    *image = std::make_unique<CPixelImage>(width, height, type);
}

// Least-squares affine fit of the training points (p2) onto the scene points (p1) and the
// mean distance between each mapped training point and its scene point.
void FitAffine(RecognitionResult* result) {
    const int count = static_cast<int>(result->keptMatches.size());
    if (count < kMinimumAffinePairs) return;
    std::vector<Vec2f> trainingPoints(count);
    std::vector<Vec2f> scenePoints(count);
    for (int i = 0; i < count; i++) {
        trainingPoints[i] = result->keptMatches[i].p2;
        scenePoints[i] = result->keptMatches[i].p1;
    }
    Mat3f fitted = {};
    if (!LinearAlgebra::DetermineAffineTransformation(trainingPoints.data(), scenePoints.data(),
                                                      count, &fitted, true)) {
        return;
    }
    double errorSum = 0.0;
    for (int i = 0; i < count; i++) {
        errorSum += Geometry::PointDistance(Geometry::TransformPoint(fitted, trainingPoints[i]),
                                            scenePoints[i]);
    }
    result->trainingToScene = fitted;
    result->meanReprojectionError = errorSum / count;
    result->hasTransformation = true;
}

// Mean distance between each kept training point mapped by the homography and its scene
// point; a point that maps beyond the horizon counts as infinitely far.
double HomographyError(const Mat3f& homography, const std::vector<Vec2fPair>& matches) {
    double errorSum = 0.0;
    for (const Vec2fPair& match : matches) {
        Vec2f mapped;
        if (!Geometry::ProjectPoint(homography, match.p2, &mapped)) {
            return std::numeric_limits<double>::infinity();
        }
        errorSum += Geometry::PointDistance(mapped, match.p1);
    }
    return matches.empty() ? 0.0 : errorSum / static_cast<double>(matches.size());
}

// Whether the pass can be the demo's own (RunPass): every setting beyond it is off.
bool IsDemoPass(const RecognitionParameters& parameters) {
    return parameters.ratio == 0.0f && parameters.model == PoseModel::Affine &&
           !parameters.adaptiveRansac;
}

}  // namespace

CRecognizer::CRecognizer(const CPixelImage& training, const RecognitionParameters& values)
    : parameters(values),
      outcome(TrainingOutcome::InvalidParameters),
      trainingMilliseconds(-1.0),
      trainingPicture(std::make_unique<CPixelImage>()),
      sceneGray(std::make_unique<CPixelImage>()),
      sceneDisplay(std::make_unique<CPixelImage>()),
      trainingDisplay(std::make_unique<CPixelImage>()),
      recognition(std::make_unique<CRecognition>()) {
    if (!CheckParameters(parameters, "CRecognizer")) return;
    trainingPicture = std::make_unique<CPixelImage>(training.width, training.height, training.type);
    if (training.pixels != nullptr && trainingPicture->pixels != nullptr) {
        std::memcpy(
            trainingPicture->pixels, training.pixels,
            static_cast<size_t>(training.width) * training.height * trainingPicture->bytesPerPixel);
    }
    trainingDisplay =
        std::make_unique<CPixelImage>(training.width, training.height, ImageType::RGB24);
    CPixelImage trainingGray(training.width, training.height, ImageType::Gray8);
    const int64_t start = Stopwatch::CounterTicks();
    if (recognition->Train(trainingPicture.get(), &trainingGray,
                           parameters.trainingQualityThreshold, parameters.trainingViews)) {
        outcome = TrainingOutcome::Trained;
        trainingMilliseconds = MillisecondsSince(start);
    } else {
        outcome = recognition->GetTrainingFeatureCount() < 1 ? TrainingOutcome::NoFeatures
                                                             : TrainingOutcome::ClassifierFailed;
    }
}

CRecognizer::~CRecognizer() = default;

int CRecognizer::GetTrainingFeatureCount() const { return recognition->GetTrainingFeatureCount(); }

bool CRecognizer::SetParameters(const RecognitionParameters& newParameters) {
    if (!CheckParameters(newParameters, "SetParameters")) return false;
    parameters = newParameters;
    return true;
}

RecognitionResult CRecognizer::Recognize(const CPixelImage& scene) {
    RecognitionResult result;
    result.width = scene.width;
    result.height = scene.height;
    result.trainingFeatures = recognition->GetTrainingFeatureCount();
    if (scene.pixels == nullptr || scene.width <= 0 || scene.height <= 0) {
        Diagnostics::Print("error: scene picture has no pixels for CRecognizer::Recognize\n");
        return result;
    }
    EnsureImage(&sceneGray, scene.width, scene.height, ImageType::Gray8);
    EnsureImage(&sceneDisplay, scene.width, scene.height, ImageType::RGB24);

    RecognitionTimes& times = result.times;
    if (IsDemoPass(parameters)) {
        // The stages of CRecognition::RunPass in its order, each timed here; the feature and
        // the matching times are the pass's own label times.
        int64_t start = Stopwatch::CounterTicks();
        recognition->PrepareImages(&scene, trainingPicture.get(), sceneGray.get(),
                                   sceneDisplay.get(), trainingDisplay.get());
        times.conversion = MillisecondsSince(start);
        recognition->CalculateSceneFeatures(sceneGray.get(), parameters.qualityThreshold);
        const PassTimes& passTimes = recognition->GetPassTimes();
        times.features = passTimes.calculationMicroseconds / kMicrosecondsPerMillisecond;
        const bool classified = recognition->ClassifySceneFeatures(parameters.kdTreeLeaves);
        result.sceneFeatures = recognition->GetSceneFeatures()->GetSize();
        if (!classified) return result;
        times.matching = passTimes.matchingMicroseconds / kMicrosecondsPerMillisecond;
        start = Stopwatch::CounterTicks();
        recognition->CollectMatches(sceneDisplay.get(), trainingDisplay.get(),
                                    parameters.matchingThreshold);
        times.collect = MillisecondsSince(start);
        if (parameters.ransac) {
            start = Stopwatch::CounterTicks();
            recognition->FilterMatches(parameters.ransacMaxErrorPixels,
                                       parameters.ransacIterations);
            times.ransac = MillisecondsSince(start);
        }
        start = Stopwatch::CounterTicks();
        recognition->DrawMatches(sceneDisplay.get(), trainingDisplay.get());
        times.lines = MillisecondsSince(start);
    } else if (!RunExtendedPass(scene, &result)) {
        return result;
    }
    result.matchesBelowThreshold = recognition->GetMatchCountBeforeFiltering();
    const CValueArray<Vec2fPair>* kept = recognition->GetMatches();
    result.keptMatches.reserve(kept->GetSize());
    for (int i = 0; i < kept->GetSize(); i++) result.keptMatches.push_back((*kept)[i]);
    recognition->EndPass();

    const int64_t start = Stopwatch::CounterTicks();
    FitAffine(&result);
    if (result.hasHomography) {
        result.meanReprojectionError = HomographyError(result.homography, result.keptMatches);
    }
    times.fit = MillisecondsSince(start);
    if (result.hasTransformation) {
        const Mat3f& pose = result.hasHomography ? result.homography : result.trainingToScene;
        const float width = static_cast<float>(trainingPicture->width);
        const float height = static_cast<float>(trainingPicture->height);
        result.hasOutline = Geometry::MapOutline(pose, width, height, result.outline);
        result.plausiblePose = Geometry::IsPlausiblePose(pose, width, height);
    }
    result.processed = true;
    result.found = ObjectFound(parameters, result);
    return result;
}

bool CRecognizer::RunExtendedPass(const CPixelImage& scene, RecognitionResult* result) {
    RecognitionTimes& times = result->times;
    int64_t start = Stopwatch::CounterTicks();
    recognition->PrepareImages(&scene, trainingPicture.get(), sceneGray.get(), sceneDisplay.get(),
                               trainingDisplay.get());
    times.conversion = MillisecondsSince(start);
    start = Stopwatch::CounterTicks();
    result->sceneFeatures =
        recognition->CalculateSceneFeatures(sceneGray.get(), parameters.qualityThreshold);
    times.features = MillisecondsSince(start);
    if (result->sceneFeatures < 0) result->sceneFeatures = 0;
    start = Stopwatch::CounterTicks();
    if (!recognition->ClassifySceneFeatures(parameters.kdTreeLeaves, parameters.ratio > 0.0f)) {
        return false;
    }
    times.matching = MillisecondsSince(start);

    start = Stopwatch::CounterTicks();
    recognition->CollectMatches(sceneDisplay.get(), trainingDisplay.get(),
                                parameters.matchingThreshold, parameters.ratio);
    times.collect = MillisecondsSince(start);
    if (parameters.ransac) {
        start = Stopwatch::CounterTicks();
        Mat3f homography = {};
        if (recognition->FilterMatchesWithModel(parameters, &homography) &&
            parameters.model == PoseModel::Homography && recognition->GetMatchCount() > 0) {
            result->hasHomography = true;
            result->homography = homography;
        }
        times.ransac = MillisecondsSince(start);
    }
    start = Stopwatch::CounterTicks();
    recognition->DrawMatches(sceneDisplay.get(), trainingDisplay.get());
    times.lines = MillisecondsSince(start);
    return true;
}

bool CRecognizer::ObjectFound(const RecognitionParameters& parameters,
                              const RecognitionResult& result) {
    return result.processed && result.hasTransformation && result.plausiblePose &&
           static_cast<int>(result.keptMatches.size()) >=
               std::max(parameters.minMatches, RecognitionParameters::kLeastMinMatches) &&
           result.meanReprojectionError <= parameters.ransacMaxErrorPixels;
}
