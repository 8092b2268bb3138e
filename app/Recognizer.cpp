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
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"
#include "numerics/AffineTransformation.h"
#include "numerics/Homography.h"
#include "numerics/Outline.h"
#include "numerics/ValueArray.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace {

// An affine transformation has 6 unknowns, two per match.
constexpr int kMinimumAffinePairs = 3;
constexpr double kMicrosecondsPerMillisecond = 1000.0;
// Guided matching: the matching and the refit run this many times, each from the last fit.
constexpr int kGuidedRounds = 2;
// With the ratio test, a first start whose guided fit keeps fewer matches than this is
// compared with a start from every match below the threshold. Measured (bench/quality): a
// chance fit on an object-free scene kept at most 12 guided matches, a correct fit at least 77.
constexpr int kSecondStartBelow = 40;
// The same when RANSAC kept fewer than this of the first start's matches, however many guided
// matches its fit then gathered: on the steepest tilts the ratio test leaves a dozen matches,
// RANSAC's model from them can be one that holds only near the matches it has, and guided
// matching then gathers matches there that agree with it (measured: a 60 degree tilt kept 56
// and 87 guided matches with corners 131 and 30 pixels off; the start without the ratio test
// found the pose). 15 is what the accurate preset asked of RANSAC before guided matching.
constexpr int kSecondStartRansacBelow = 15;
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

// The start of guided matching under the affine model: the least-squares affine map of the
// kept matches (false with fewer than 3 or when they do not determine one).
bool StartAffine(const CValueArray<Vec2fPair>& kept, Mat3f* model) {
    const int count = kept.GetSize();
    if (count < kMinimumAffinePairs) return false;
    std::vector<Vec2f> trainingPoints(count);
    std::vector<Vec2f> scenePoints(count);
    for (int i = 0; i < count; i++) {
        trainingPoints[i] = kept[i].p2;
        scenePoints[i] = kept[i].p1;
    }
    return LinearAlgebra::DetermineAffineTransformation(trainingPoints.data(), scenePoints.data(),
                                                        count, model, true);
}

// Whether the pass can be the demo's own (RunPass): every setting beyond it is off.
bool IsDemoPass(const RecognitionParameters& parameters) {
    return parameters.ratio == 0.0f && parameters.model == PoseModel::Affine &&
           !parameters.adaptiveRansac && !parameters.guidedMatching;
}

// A copy of picture with its own buffer (uninitialised when picture has none).
std::unique_ptr<CPixelImage> CopyOf(const CPixelImage& picture) {
    auto copy = std::make_unique<CPixelImage>(picture.width, picture.height, picture.type);
    if (picture.pixels != nullptr && copy->pixels != nullptr) {
        std::memcpy(copy->pixels, picture.pixels,
                    static_cast<size_t>(picture.width) * picture.height * copy->bytesPerPixel);
    }
    return copy;
}

// Whether the recognizer may use image's buffer as a working image of type: it owns a buffer
// of that type (PixelBuffer's, with the spare byte the accelerator expects).
bool TakesOver(const std::unique_ptr<CPixelImage>& image, ImageType type) {
    return image != nullptr && image->ownsPixels && image->pixels != nullptr && image->type == type;
}

}  // namespace

CRecognizer::CRecognizer(const RecognitionParameters& values, RecognizerDisplays displayMode)
    : parameters(values),
      outcome(TrainingOutcome::InvalidParameters),
      trainingMilliseconds(-1.0),
      displays(displayMode),
      trainingWidth(0),
      trainingHeight(0),
      trainingPicture(std::make_unique<CPixelImage>()),
      sceneGray(std::make_unique<CPixelImage>()),
      sceneDisplay(std::make_unique<CPixelImage>()),
      trainingDisplay(std::make_unique<CPixelImage>()),
      recognition(std::make_unique<CRecognition>()) {}

CRecognizer::CRecognizer(const CPixelImage& training, const RecognitionParameters& values)
    : CRecognizer(values, RecognizerDisplays::Drawn) {
    if (CheckParameters(parameters, "CRecognizer")) Train(CopyOf(training));
}

CRecognizer::CRecognizer(std::unique_ptr<CPixelImage> training, const RecognitionParameters& values,
                         RecognizerDisplays displayMode)
    : CRecognizer(values, displayMode) {
    if (!CheckParameters(parameters, "CRecognizer")) return;
    Train(training != nullptr ? std::move(training) : std::make_unique<CPixelImage>());
}

void CRecognizer::Train(std::unique_ptr<CPixelImage> training) {
    trainingPicture = std::move(training);
    trainingWidth = trainingPicture->width;
    trainingHeight = trainingPicture->height;
    const int64_t start = Stopwatch::CounterTicks();
    // CRecognition::Train's conversion, done here: without displays nothing else is made from
    // the picture, so it goes before the features are computed (a gray picture becomes the
    // gray image itself).
    std::unique_ptr<CPixelImage> trainingGray;
    if (displays == RecognizerDisplays::None && TakesOver(trainingPicture, ImageType::Gray8)) {
        trainingGray = std::move(trainingPicture);
    } else {
        trainingGray =
            std::make_unique<CPixelImage>(trainingWidth, trainingHeight, ImageType::Gray8);
        ImageProcessor::ConvertImage(trainingPicture.get(), trainingGray.get(), true, nullptr);
    }
    if (displays == RecognizerDisplays::None) trainingPicture = std::make_unique<CPixelImage>();
    if (recognition->TrainOnGray(trainingGray.get(), parameters.trainingQualityThreshold,
                                 parameters.trainingViews)) {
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
    return RecognizeScene(&scene, nullptr);
}

RecognitionResult CRecognizer::Recognize(std::unique_ptr<CPixelImage> scene) {
    if (scene == nullptr) scene = std::make_unique<CPixelImage>();
    const CPixelImage* picture = scene.get();
    return RecognizeScene(picture, std::move(scene));
}

CPixelImage* CRecognizer::SceneDisplayToDraw() const {
    return displays == RecognizerDisplays::Drawn ? sceneDisplay.get() : nullptr;
}

CPixelImage* CRecognizer::TrainingDisplayToDraw() const {
    return displays == RecognizerDisplays::Drawn ? trainingDisplay.get() : nullptr;
}

const CPixelImage* CRecognizer::PrepareGray(const CPixelImage* scene,
                                            std::unique_ptr<CPixelImage>* owned) {
    const bool drawn = displays == RecognizerDisplays::Drawn;
    // A conversion into the same type is a copy: an owned scene of the gray image's type
    // becomes the gray image, and one of the display's type the display (after its gray image
    // has been made from it).
    const CPixelImage* source = scene;
    if (TakesOver(*owned, ImageType::Gray8)) {
        sceneGray = std::move(*owned);
        source = sceneGray.get();
    } else {
        EnsureImage(&sceneGray, scene->width, scene->height, ImageType::Gray8);
        ImageProcessor::ConvertImage(scene, sceneGray.get(), true, nullptr);
        if (drawn && TakesOver(*owned, ImageType::RGB24)) {
            sceneDisplay = std::move(*owned);
            source = nullptr;
        }
    }
    // Nothing is made from the scene any more: its memory goes before the features.
    if (!drawn) owned->reset();
    return source;
}

void CRecognizer::PrepareDisplays(const CPixelImage* source, int width, int height) {
    if (displays != RecognizerDisplays::Drawn) return;
    if (source != nullptr) {
        EnsureImage(&sceneDisplay, width, height, ImageType::RGB24);
        ImageProcessor::ConvertImage(source, sceneDisplay.get(), false, nullptr);
    }
    // Converted anew in every pass, which also wipes the previous pass's crosses and lines.
    EnsureImage(&trainingDisplay, trainingWidth, trainingHeight, ImageType::RGB24);
    ImageProcessor::ConvertImage(trainingPicture.get(), trainingDisplay.get(), false, nullptr);
}

RecognitionResult CRecognizer::RecognizeScene(const CPixelImage* scene,
                                              std::unique_ptr<CPixelImage> owned) {
    RecognitionResult result;
    result.width = scene->width;
    result.height = scene->height;
    result.trainingFeatures = recognition->GetTrainingFeatureCount();
    if (scene->pixels == nullptr || scene->width <= 0 || scene->height <= 0) {
        Diagnostics::Print("error: scene picture has no pixels for CRecognizer::Recognize\n");
        return result;
    }

    RecognitionTimes& times = result.times;
    // The conversions of CRecognition::PrepareImages, in two parts: the gray image first, the
    // display images only after the features and the classification (the crosses are their
    // first use), so that no display is held while the features are computed. The
    // conversion time is the sum of both parts.
    int64_t start = Stopwatch::CounterTicks();
    const CPixelImage* displaySource = PrepareGray(scene, &owned);
    times.conversion = MillisecondsSince(start);
    const auto prepareDisplays = [&] {
        const int64_t displaysStart = Stopwatch::CounterTicks();
        PrepareDisplays(displaySource, result.width, result.height);
        owned.reset();
        times.conversion += MillisecondsSince(displaysStart);
    };
    if (IsDemoPass(parameters)) {
        // The stages of CRecognition::RunPass in its order, each timed here; the feature and
        // the matching times are the pass's own label times.
        recognition->CalculateSceneFeatures(sceneGray.get(), parameters.qualityThreshold);
        const PassTimes& passTimes = recognition->GetPassTimes();
        times.features = passTimes.calculationMicroseconds / kMicrosecondsPerMillisecond;
        const bool classified = recognition->ClassifySceneFeatures(parameters.kdTreeLeaves);
        result.sceneFeatures = recognition->GetSceneFeatures()->GetSize();
        prepareDisplays();
        if (!classified) return result;
        times.matching = passTimes.matchingMicroseconds / kMicrosecondsPerMillisecond;
        start = Stopwatch::CounterTicks();
        recognition->CollectMatches(SceneDisplayToDraw(), TrainingDisplayToDraw(),
                                    parameters.matchingThreshold);
        times.collect = MillisecondsSince(start);
        if (parameters.ransac) {
            start = Stopwatch::CounterTicks();
            recognition->FilterMatches(parameters.ransacMaxErrorPixels,
                                       parameters.ransacIterations);
            times.ransac = MillisecondsSince(start);
        }
        start = Stopwatch::CounterTicks();
        recognition->DrawMatches(SceneDisplayToDraw(), TrainingDisplayToDraw());
        times.lines = MillisecondsSince(start);
    } else if (!RunExtendedPass(&result, prepareDisplays)) {
        return result;
    }
    result.matchesBelowThreshold = recognition->GetMatchCountBeforeFiltering();
    const CValueArray<Vec2fPair>* kept = recognition->GetMatches();
    result.keptMatches.reserve(kept->GetSize());
    for (int i = 0; i < kept->GetSize(); i++) result.keptMatches.push_back((*kept)[i]);
    recognition->EndPass();

    start = Stopwatch::CounterTicks();
    FitAffine(&result);
    if (result.hasHomography) {
        result.meanReprojectionError = HomographyError(result.homography, result.keptMatches);
    }
    times.fit = MillisecondsSince(start);
    if (result.hasTransformation) {
        const Mat3f& pose = result.hasHomography ? result.homography : result.trainingToScene;
        const float width = static_cast<float>(trainingWidth);
        const float height = static_cast<float>(trainingHeight);
        result.hasOutline = Geometry::MapOutline(pose, width, height, result.outline);
        result.plausiblePose = Geometry::IsPlausiblePose(pose, width, height);
    }
    result.processed = true;
    result.found = ObjectFound(parameters, result);
    return result;
}

bool CRecognizer::RunExtendedPass(RecognitionResult* result,
                                  const std::function<void()>& prepareDisplays) {
    RecognitionTimes& times = result->times;
    int64_t start = Stopwatch::CounterTicks();
    result->sceneFeatures =
        recognition->CalculateSceneFeatures(sceneGray.get(), parameters.qualityThreshold);
    times.features = MillisecondsSince(start);
    if (result->sceneFeatures < 0) result->sceneFeatures = 0;
    start = Stopwatch::CounterTicks();
    const bool classified =
        recognition->ClassifySceneFeatures(parameters.kdTreeLeaves, parameters.ratio > 0.0f);
    if (classified) times.matching = MillisecondsSince(start);
    prepareDisplays();
    if (!classified) return false;

    start = Stopwatch::CounterTicks();
    recognition->CollectMatches(SceneDisplayToDraw(), TrainingDisplayToDraw(),
                                parameters.matchingThreshold, parameters.ratio);
    times.collect = MillisecondsSince(start);
    if (parameters.ransac) {
        start = Stopwatch::CounterTicks();
        Mat3f model = {};
        const bool fitted = recognition->FilterMatchesWithModel(parameters, &model);
        const bool homographyModel = parameters.model == PoseModel::Homography;
        bool hasModel = fitted && recognition->GetMatchCount() > 0 &&
                        (homographyModel || StartAffine(*recognition->GetMatches(), &model));
        if (parameters.guidedMatching) hasModel = GuidedFit(hasModel, &model);
        if (hasModel && homographyModel) {
            result->hasHomography = true;
            result->homography = model;
        }
        times.ransac = MillisecondsSince(start);
    }
    start = Stopwatch::CounterTicks();
    recognition->DrawMatches(SceneDisplayToDraw(), TrainingDisplayToDraw());
    times.lines = MillisecondsSince(start);
    return true;
}

bool CRecognizer::GuidedFit(bool hasStart, Mat3f* model) {
    const bool affine = parameters.model == PoseModel::Affine;
    const float bound = parameters.ransacMaxErrorPixels;
    const float threshold = parameters.matchingThreshold;
    const int ransacKept = hasStart ? recognition->GetMatchCount() : 0;
    bool hasModel = hasStart && recognition->RematchWithModel(bound, threshold, affine, model) &&
                    recognition->GetMatchCount() > 0;
    const int firstCount = hasModel ? recognition->GetMatchCount() : 0;
    if (parameters.ratio > 0.0f &&
        (firstCount < kSecondStartBelow || ransacKept < kSecondStartRansacBelow)) {
        // The ratio test can leave RANSAC too few correct matches to find the object, or drop
        // the ones it needed: a second start from every match below the threshold, and the fit
        // that keeps more guided matches wins (the first one on a tie).
        const int belowThreshold = recognition->GetMatchCountBeforeFiltering();
        std::unique_ptr<CValueArray<Vec2fPair>> first = recognition->TakeMatches();
        recognition->CollectMatches(nullptr, nullptr, threshold);
        Mat3f second = {};
        if (recognition->FilterMatchesWithModel(parameters, &second) &&
            recognition->GetMatchCount() > 0 &&
            (!affine || StartAffine(*recognition->GetMatches(), &second)) &&
            recognition->RematchWithModel(bound, threshold, affine, &second) &&
            recognition->GetMatchCount() > firstCount) {
            *model = second;
            hasModel = true;
        } else {
            recognition->PutMatches(std::move(first), belowThreshold);
        }
    }
    if (!hasModel) return false;
    for (int round = 1; round < kGuidedRounds && recognition->GetMatchCount() > 0; round++) {
        recognition->RematchWithModel(bound, threshold, affine, model);
    }
    return recognition->GetMatchCount() > 0;
}

bool CRecognizer::ObjectFound(const RecognitionParameters& parameters,
                              const RecognitionResult& result) {
    return result.processed && result.hasTransformation && result.plausiblePose &&
           static_cast<int>(result.keptMatches.size()) >=
               std::max(parameters.minMatches, parameters.guidedMatching
                                                   ? RecognitionParameters::kGuidedLeastMinMatches
                                                   : RecognitionParameters::kLeastMinMatches) &&
           result.meanReprojectionError <= parameters.ransacMaxErrorPixels;
}
