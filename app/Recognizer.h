#pragma once

#include "app/RecognitionParameters.h"
#include "numerics/Vector.h"

#include <functional>
#include <memory>
#include <vector>

class CPixelImage;
class CRecognition;

// Milliseconds of the stages of one recognition; a stage that did not run is negative.
struct RecognitionTimes {
    double conversion = -1.0;  // the display images and the scene gray image
    double features = -1.0;    // HarrisSIFT feature calculation of the scene
    double matching = -1.0;    // kd-tree classification of all scene descriptors
    double collect = -1.0;     // red crosses and the matches below the threshold
    double ransac = -1.0;      // RANSAC filtering
    double lines = -1.0;       // green match lines
    double fit = -1.0;         // affine fit to the kept matches and its error
};

// What one recognition found in a scene.
struct RecognitionResult {
    // False when the pass could not run to its end (the classification failed); the counts
    // and times of the stages that ran are filled in.
    bool processed = false;
    int width = 0;  // the scene's size
    int height = 0;
    int trainingFeatures = 0;
    int sceneFeatures = 0;
    int matchesBelowThreshold = 0;
    // The kept matches (after RANSAC, or all matches below the threshold without it), in
    // scene feature order; p1 is the scene point, p2 the training point, in the pixel
    // coordinates of their own pictures.
    std::vector<Vec2fPair> keptMatches;
    bool hasTransformation = false;  // at least 3 kept matches were fitted
    // The affine map training -> scene fitted to the kept matches by linear least squares
    // (third row 0 0 1), and the mean distance in pixels between each mapped training point
    // and its scene point.
    Mat3f trainingToScene = {};
    // With the homography model: the homography training -> scene refined on the kept
    // matches (h33 = 1).
    bool hasHomography = false;
    Mat3f homography = {};
    // The mean distance in pixels between each mapped training point and its scene point,
    // under the homography with that model, else under the affine fit.
    double meanReprojectionError = 0.0;
    // The training picture's border mapped into the scene by that map (corners (0, 0),
    // (w, 0), (w, h), (0, h)), and whether it is a pose a flat object can have
    // (Geometry::IsPlausiblePose).
    bool hasOutline = false;
    Vec2f outline[4] = {};
    bool plausiblePose = false;
    bool found = false;  // the verdict of CRecognizer::ObjectFound
    RecognitionTimes times;
};

// Whether a recognizer draws its display images. Without them a pass skips the display
// conversions, the crosses and the lines (the results are the same), and the training picture
// is released once it has been trained on: a caller that shows or writes no picture needs
// neither.
enum class RecognizerDisplays { Drawn, None };

// Why a recognizer has no training.
enum class TrainingOutcome {
    Trained,
    InvalidParameters,  // the parameters break one of RecognitionChecks' rules
    NoFeatures,         // the training picture has no features
    ClassifierFailed,   // the classifier refused the training descriptors
};

// The demo's recognition pass as one call: made from a training picture and the parameters,
// it takes a scene picture and returns everything the pass found, with the affine fit and
// the verdict. Every program but the demo's window loop uses this; the working images (gray
// and display images) are the recognizer's own. The display images of the last pass (the
// scene with its red crosses and green match lines, and the training picture drawn as the
// right pane beside it) can be read after Recognize, to write or show them.
//
// Results are those of the demo's pass on the same pictures with the same parameters, bit for
// bit: the recognizer runs CRecognition's stages in the demo's order. RANSAC draws from the
// process-wide sequence (numerics/Random.h): a caller that wants each scene to have the
// results of a run with that scene alone restarts it before Recognize. The number of threads
// is the process-wide setting of numerics/Execution.h.
class CRecognizer {
public:
    // Trains on training (any picture type CPixelImage holds; the recognizer keeps a copy) at
    // values.trainingQualityThreshold, with values as the parameters of every pass. The
    // parameters are checked first; invalid ones
    // print "error: <field> <rule> for CRecognizer::CRecognizer\n" and leave the recognizer
    // untrained, as does a training picture without features or a failed training (with the
    // classifier's messages). GetTrainingOutcome says which.
    CRecognizer(const CPixelImage& training, const RecognitionParameters& values);
    // The same on a training picture the recognizer takes over instead of copying (null: an
    // empty picture), drawing the display images or not as displayMode says.
    CRecognizer(std::unique_ptr<CPixelImage> training, const RecognitionParameters& values,
                RecognizerDisplays displayMode);
    ~CRecognizer();

    CRecognizer(const CRecognizer&) = delete;
    CRecognizer& operator=(const CRecognizer&) = delete;

    bool IsTrained() const { return outcome == TrainingOutcome::Trained; }
    TrainingOutcome GetTrainingOutcome() const { return outcome; }
    int GetTrainingFeatureCount() const;
    // Milliseconds of the training (gray conversion, features, kd-tree).
    double GetTrainingMilliseconds() const { return trainingMilliseconds; }
    const RecognitionParameters& GetParameters() const { return parameters; }

    // Replaces the parameters of later passes; the training stays as it is (the training
    // quality threshold acts only at construction). Invalid parameters print "error: <field>
    // <rule> for CRecognizer::SetParameters\n" and are not taken; returns whether they were.
    bool SetParameters(const RecognitionParameters& newParameters);

    // One pass over scene: features, classification, the matches below the threshold,
    // RANSAC when the parameters ask for it, the drawing, the affine fit and the verdict.
    // An untrained recognizer, a scene that cannot be converted or a failed classification
    // give processed = false (after the recognition code's messages).
    RecognitionResult Recognize(const CPixelImage& scene);
    // The same on a scene the recognizer takes over (null: an empty picture): its buffer is
    // released as soon as the pass has converted it, or becomes the scene display or the gray
    // image when it has that type already, so no copy of the picture outlives the conversions.
    RecognitionResult Recognize(std::unique_ptr<CPixelImage> scene);

    // The display images of the last Recognize (RGB24): the scene with crosses and lines, and
    // the training picture drawn as the pane to its right. Empty images before the first, and
    // always without displays (RecognizerDisplays::None).
    const CPixelImage& GetSceneDisplay() const { return *sceneDisplay; }
    const CPixelImage& GetTrainingDisplay() const { return *trainingDisplay; }

    // Whether a result shows the trained object: it was processed, it kept at least
    // parameters.minMatches matches (never fewer than kLeastMinMatches, so the fit is
    // over-determined, while any 3 matches are fitted exactly; with guided matching never
    // fewer than kGuidedLeastMinMatches), their fit has a mean
    // reprojection error of at most parameters.ransacMaxErrorPixels, and the fitted pose is
    // plausible: a mirror image, an outline that collapses or crosses itself, or a scale no
    // scene shows is never a found object (the fit is still reported). Without RANSAC the
    // rule is the same for all matches below the threshold.
    static bool ObjectFound(const RecognitionParameters& parameters,
                            const RecognitionResult& result);

private:
    // The members of a recognizer that has not been trained.
    CRecognizer(const RecognitionParameters& values, RecognizerDisplays displayMode);
    // Trains on training (the constructors' work after the parameter check).
    void Train(std::unique_ptr<CPixelImage> training);
    // The pass with the settings beyond the demo's (ratio test, homography, adaptive RANSAC,
    // guided matching):
    // the same stages in the same order, RANSAC under the parameters' model; prepareDisplays
    // runs after the classification. False when the classification failed.
    bool RunExtendedPass(RecognitionResult* result, const std::function<void()>& prepareDisplays);
    // Guided matching (parameters.guidedMatching) after RANSAC kept the pass's match list,
    // with *model as its fit (the homography, or the least-squares affine map) when hasStart:
    // the rematch and refit of CRecognition::RematchWithModel; with the ratio test, when that
    // keeps few matches (or RANSAC kept few, or there was no start), a second start from
    // every match below the
    // threshold, the fit that keeps more winning (the matches below the threshold are then
    // those of its start); then the further rounds. *model becomes the final fit; false when
    // there is none (the list is then the first start's).
    bool GuidedFit(bool hasStart, Mat3f* model);
    // Recognize on scene, which owned holds when the recognizer may take it over.
    RecognitionResult RecognizeScene(const CPixelImage* scene, std::unique_ptr<CPixelImage> owned);
    // The conversions of CRecognition::PrepareImages in two parts. PrepareGray makes the
    // scene's gray image (fast rule); an owned scene of the gray image's or (when drawn) the
    // display's type becomes that image instead of being copied, and without displays the
    // owned scene is released. It returns the picture the scene display is to be made from
    // (scene, or the gray image it became; null when it became the display).
    const CPixelImage* PrepareGray(const CPixelImage* scene, std::unique_ptr<CPixelImage>* owned);
    // The scene display from source (when not null) and the training display (exact rule),
    // when drawn.
    void PrepareDisplays(const CPixelImage* source, int width, int height);
    // The display images to draw into, null without displays.
    CPixelImage* SceneDisplayToDraw() const;
    CPixelImage* TrainingDisplayToDraw() const;

    RecognitionParameters parameters;
    TrainingOutcome outcome;
    double trainingMilliseconds;
    RecognizerDisplays displays;
    // The training picture's size, kept when the picture itself is released.
    int trainingWidth;
    int trainingHeight;
    // The training display is made from it in every pass; released after the training
    // without displays.
    std::unique_ptr<CPixelImage> trainingPicture;
    std::unique_ptr<CPixelImage> sceneGray;
    std::unique_ptr<CPixelImage> sceneDisplay;
    std::unique_ptr<CPixelImage> trainingDisplay;
    std::unique_ptr<CRecognition> recognition;
};
