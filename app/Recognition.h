#pragma once

#include "app/RecognitionParameters.h"
#include "app/Stopwatch.h"
#include "numerics/ValueArray.h"
#include "numerics/Vector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDynamicArray;
class CHarrisSIFTFeatureCalculator;
class CNearestNeighbor;
class CPixelImage;

// The two times of the last pass that the demo's labels show, in the unit the labels take:
// the feature calculation, and everything from its end to the end of the classification
// (leaf bound, block growth, descriptor copy, classification). A stopwatch restarted just
// before the calculation is read after it (t1) and after the classification (t2); the times
// are t1 and t2 - t1 as unsigned 32-bit microsecond counts, 0 for a stage that has not run.
// (CRecognizer times every stage of its passes in milliseconds.)
struct PassTimes {
    uint32_t calculationMicroseconds = 0;
    uint32_t matchingMicroseconds = 0;
};

// The window-independent work of the demo: training on one picture, then recognition passes
// over frames. A pass converts the frame and the training picture into display images,
// computes the frame's HarrisSIFT features, classifies every frame descriptor against the
// training descriptors through the kd-tree, keeps the matches whose squared distance is below
// the matching threshold, optionally thins them out with RANSAC (affine model), and draws red
// crosses on every feature and green lines across both panes for every kept match. The caller owns
// all images; the display images are the scene (left pane) and the training picture (right pane,
// drawn as if it sat scene-width pixels to the right).
//
// A pass is a sequence of stages: PrepareImages, CalculateSceneFeatures, ClassifySceneFeatures,
// CollectMatches, FilterMatches when RANSAC is wanted, DrawMatches, then EndPass once the
// results have been read. RunPass is that sequence up to DrawMatches, the one every program
// runs; the stages are public for tests and benchmarks that look at one of them.
class CRecognition {
public:
    // Creates the feature calculator (the default quality threshold, 3 levels, at most 500
    // points per level) and the two empty feature lists (training and scene, 1000 slots each).
    CRecognition();
    // Releases the match list, the blocks, the classifier, both feature lists with their
    // entries and the calculator, in this order.
    ~CRecognition();

    CRecognition(const CRecognition&) = delete;
    CRecognition& operator=(const CRecognition&) = delete;

    // Converts trainingImage into trainingGray (Gray8 of the same size, fast gray rule), computes
    // its features with qualityThreshold, trains a kd-tree classifier on their descriptors (row
    // i = training feature i) and allocates the query, index and distance blocks for 2500
    // descriptors. On failure prints "error: training image does not contain any features\n"
    // or "error: training failed\n" and returns false; passes need a successful training.
    // Training again replaces everything of the previous one. With views the features of a
    // blurred and a half-size view of trainingGray (app/TrainingViews.h) follow those of the
    // picture itself in the feature list and the kd-tree, their positions mapped into the
    // training picture (half-size scales doubled), so matches and crosses need no other change.
    bool Train(const CPixelImage* trainingImage, CPixelImage* trainingGray, float qualityThreshold,
               bool views = false);
    // Train after its conversion: trains on trainingGray, the training picture's gray image,
    // so that a caller can release the picture itself first.
    bool TrainOnGray(const CPixelImage* trainingGray, float qualityThreshold, bool views = false);

    // Stage 1: frame -> sceneDisplay (RGB24) and trainingImage -> trainingDisplay (RGB24), both
    // with the exact gray rule where one applies, then frame -> sceneGray (Gray8, fast rule).
    // A size mismatch prints ConvertImage's message and leaves that output as it was.
    void PrepareImages(const CPixelImage* frame, const CPixelImage* trainingImage,
                       CPixelImage* sceneGray, CPixelImage* sceneDisplay,
                       CPixelImage* trainingDisplay);
    // Stage 2: replaces the scene features with those of sceneGray at qualityThreshold and
    // returns their count (-1 when sceneGray is not Gray8). The calculation time is kept.
    int CalculateSceneFeatures(const CPixelImage* sceneGray, float qualityThreshold);
    // Stage 3: classifies the descriptors of the current scene feature list with at most
    // kdTreeLeaves leaves per query. The blocks are replaced by ones for count + 100
    // descriptors when count exceeds their capacity (contents not kept). False (after
    // "error: classifation failed\n") when the classifier fails or nothing has been trained.
    // The matching time is kept (counted from the end of the last feature calculation).
    // With secondNearest the classifier also reports each query's second nearest training
    // distance (CNearestNeighbor::ClassifyBundleTwo) for CollectMatches' ratio test; the
    // nearest and its distance are the same either way.
    bool ClassifySceneFeatures(int kdTreeLeaves, bool secondNearest = false);
    // Stage 4: starts a fresh match list, draws a red cross of size 5 at every training
    // feature into trainingDisplay and at every scene feature into sceneDisplay, and appends
    // (scene point, training point) for every scene feature whose squared distance is below
    // matchingThreshold (strictly). A null display is not drawn into (the matches are the
    // same).
    // With a ratio above 0 (after a classification with secondNearest) a match also needs its
    // squared distance below ratio^2 times the second nearest's, compared in double.
    void CollectMatches(CPixelImage* sceneDisplay, CPixelImage* trainingDisplay,
                        float matchingThreshold, float ratio = 0.0f);
    // Keeps only the matches consistent with the best affine transformation (training ->
    // scene) of iterations RANSAC hypotheses with an error bound of maxErrorPixels. Fewer than
    // 3 matches: RANSAC's own message, the list unchanged. Returns RANSAC's result (false
    // outside a pass).
    bool FilterMatches(float maxErrorPixels, int iterations);
    // The same under the parameters' model and stop rule: the affine RANSAC, adaptive when
    // parameters.adaptiveRansac; or RANSAC::RANSACHomography, whose refined homography goes to
    // *homography (untouched when nothing was kept or with the affine model). Returns RANSAC's
    // result (false outside a pass).
    bool FilterMatchesWithModel(const RecognitionParameters& parameters, Mat3f* homography);
    // Guided matching with a found model: the match list is replaced by, for every scene
    // feature, the training feature of the smallest descriptor distance among those that
    // model (training -> scene) maps strictly within maxErrorPixels of it, when that squared
    // distance is below matchingThreshold (ties: the lower training index); the new list is
    // then refined as RANSAC refines its best model (RANSAC::RefineModel, affine fits only with
    // affine) into the kept matches and *model. False (list and *model untouched) outside a
    // pass; true otherwise, the list empty when no scene feature found a partner.
    bool RematchWithModel(float maxErrorPixels, float matchingThreshold, bool affine, Mat3f* model);
    // The match list of the pass, handed over (null outside a pass), and one put back in its
    // place with the count before filtering that goes with it.
    std::unique_ptr<CValueArray<Vec2fPair>> TakeMatches() { return std::move(matches); }
    void PutMatches(std::unique_ptr<CValueArray<Vec2fPair>> list, int countBeforeFiltering) {
        matches = std::move(list);
        matchesBeforeFiltering = countBeforeFiltering;
    }
    // Draws every match as a green line through both panes: the scene pane is sceneDisplay's
    // width wide and the training pane sits right of it. Nothing outside a pass or when a
    // display is null.
    void DrawMatches(CPixelImage* sceneDisplay, CPixelImage* trainingDisplay);
    // Releases the match list of the pass.
    void EndPass();

    // The pass: PrepareImages, CalculateSceneFeatures, ClassifySceneFeatures and
    // CollectMatches with the parameters, then useRansac is asked once whether to thin the
    // matches out (FilterMatches with the parameters' RANSAC bounds), then DrawMatches; the
    // label times start from 0 (GetPassTimes). False when the classification failed: the pass
    // ends there, without asking useRansac and without drawing.
    bool RunPass(const CPixelImage* frame, const CPixelImage* trainingImage, CPixelImage* sceneGray,
                 CPixelImage* sceneDisplay, CPixelImage* trainingDisplay,
                 const RecognitionParameters& parameters, const std::function<bool()>& useRansac);
    // The same with a fixed answer to whether RANSAC is wanted.
    bool RunPass(const CPixelImage* frame, const CPixelImage* trainingImage, CPixelImage* sceneGray,
                 CPixelImage* sceneDisplay, CPixelImage* trainingDisplay,
                 const RecognitionParameters& parameters, bool useRansac);

    // Releases the three blocks (also done by the destructor).
    void ReleaseBlocks();

    // Results. Counts are 0 before the corresponding stage has run.
    int GetTrainingFeatureCount() const { return trainingCount; }
    int GetDescriptorDimension() const { return dimension; }
    int GetSceneFeatureCount() const { return sceneCount; }
    // Matches below the threshold, before any RANSAC filtering.
    int GetMatchCountBeforeFiltering() const { return matchesBeforeFiltering; }
    // The matches of the pass as they stand now (after FilterMatches: the kept ones); p1 is
    // the scene point, p2 the training point. Null outside a pass.
    const CValueArray<Vec2fPair>* GetMatches() const { return matches.get(); }
    int GetMatchCount() const;
    // The stage times of the last pass; a stage run on its own updates its own time.
    const PassTimes& GetPassTimes() const { return times; }
    int GetBlockCapacity() const { return blockCapacity; }
    const CDynamicArray* GetTrainingFeatures() const { return trainingFeatures.get(); }
    // The scene feature list; writable so that a caller can supply its own features to
    // ClassifySceneFeatures.
    CDynamicArray* GetSceneFeatures() { return sceneFeatures.get(); }

private:
    void AllocateBlocks(int capacity);

    // Declared in the reverse order of their release.
    std::unique_ptr<CHarrisSIFTFeatureCalculator> calculator;
    std::unique_ptr<CDynamicArray> sceneFeatures;
    std::unique_ptr<CDynamicArray> trainingFeatures;
    std::unique_ptr<CNearestNeighbor> classifier;
    int trainingCount;
    int dimension;

    std::unique_ptr<float[]> queryBlock;
    std::unique_ptr<int[]> indexBlock;
    std::unique_ptr<float[]> distanceBlock;
    // The positions of the classified scene features (filled with the query block), and of
    // the training features: the crosses and matches read them there, not from the entries.
    std::unique_ptr<Vec2f[]> pointBlock;
    std::vector<Vec2f> trainingPoints;
    // The second nearest distances of the last classification with secondNearest (allocated
    // by the first such classification, blockCapacity entries).
    std::unique_ptr<float[]> secondDistanceBlock;
    int blockCapacity;
    bool hasSecondDistances;

    int sceneCount;
    std::unique_ptr<CValueArray<Vec2fPair>> matches;
    int matchesBeforeFiltering;

    Stopwatch::CStopwatch stopwatch;
    int featuresEndMicroseconds;  // stopwatch reading t1 at the end of the feature calculation
    PassTimes times;
};
