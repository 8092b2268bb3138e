#pragma once

#include "numerics/ValueArray.h"
#include "numerics/Vector.h"

#include <cstdint>

class CDynamicArray;
class CHarrisSIFTFeatureCalculator;
class CNearestNeighbor;
class CPixelImage;

// The window-independent work of the demo: training on one picture, then recognition passes
// over frames. A pass converts the frame and the training picture into display images,
// computes the frame's HarrisSIFT features, classifies every frame descriptor against the
// training descriptors through the kd-tree, keeps the matches whose squared distance is below
// the matching threshold, optionally thins them out with RANSAC (affine model, 5 pixels, 500
// hypotheses), and draws red crosses on every feature and green lines across both panes for
// every kept match. The caller owns all images; the display images are the scene (left pane)
// and the training picture (right pane, drawn as if it sat scene-width pixels to the right).
//
// A pass is a sequence of stages, called in this order:
//   DetectAndMatch (or its four stages PrepareImages, CalculateSceneFeatures,
//   ClassifySceneFeatures, CollectMatches), FilterMatches when RANSAC is wanted,
//   DrawMatches, then EndPass once the results have been read.
// RunPass does the whole sequence up to DrawMatches.
class CRecognition {
public:
    // Creates the feature calculator (quality 0.01, 3 levels, at most 500 points per level)
    // and the two empty feature lists (training and scene, 1000 slots each).
    CRecognition();
    // Releases the blocks, the match list, the classifier, both feature lists with their
    // entries and the calculator, in this order.
    ~CRecognition();

    CRecognition(const CRecognition&) = delete;
    CRecognition& operator=(const CRecognition&) = delete;

    // Converts trainingImage into trainingGray (Gray8 of the same size, fast gray rule), computes
    // its features with qualityThreshold, trains a kd-tree classifier on their descriptors (row
    // i = training feature i) and allocates the query, index and distance blocks for 2500
    // descriptors. On failure prints "error: training image does not contain any features\n"
    // or "error: training failed\n" and returns false; passes need a successful training.
    // Training again replaces everything of the previous one.
    bool Train(const CPixelImage* trainingImage, CPixelImage* trainingGray, float qualityThreshold);

    // Stages 1 to 4 of a pass. False (after "error: classifation failed\n") when the
    // classification failed; the pass must then end without the later stages.
    bool DetectAndMatch(const CPixelImage* frame, const CPixelImage* trainingImage,
                        CPixelImage* sceneGray, CPixelImage* sceneDisplay,
                        CPixelImage* trainingDisplay, float qualityThreshold, int kdTreeLeaves,
                        float matchingThreshold);

    // Stage 1: frame -> sceneDisplay (RGB24) and trainingImage -> trainingDisplay (RGB24), both
    // with the exact gray rule where one applies, then frame -> sceneGray (Gray8, fast rule).
    // A size mismatch prints ConvertImage's message and leaves that output as it was.
    void PrepareImages(const CPixelImage* frame, const CPixelImage* trainingImage,
                       CPixelImage* sceneGray, CPixelImage* sceneDisplay,
                       CPixelImage* trainingDisplay);
    // Stage 2: replaces the scene features with those of sceneGray at qualityThreshold and
    // returns their count (-1 when sceneGray is not Gray8). Restarts the process-wide
    // stopwatch; the calculation time is kept.
    int CalculateSceneFeatures(const CPixelImage* sceneGray, float qualityThreshold);
    // Stage 3: classifies the descriptors of the current scene feature list with at most
    // kdTreeLeaves leaves per query. The blocks are replaced by ones for count + 100
    // descriptors when count exceeds their capacity (contents not kept). False (after
    // "error: classifation failed\n") when the classifier fails or nothing has been trained.
    // The matching time is kept.
    bool ClassifySceneFeatures(int kdTreeLeaves);
    // Stage 4: starts a fresh match list, draws a red cross of size 5 at every training
    // feature into trainingDisplay and at every scene feature into sceneDisplay, and appends
    // (scene point, training point) for every scene feature whose squared distance is below
    // matchingThreshold (strictly).
    void CollectMatches(CPixelImage* sceneDisplay, CPixelImage* trainingDisplay,
                        float matchingThreshold);
    // Keeps only the matches consistent with the best affine transformation (training ->
    // scene) of 500 RANSAC hypotheses with an error bound of 5 pixels. Fewer than 3 matches:
    // RANSAC's own message, the list unchanged. Returns RANSAC's result (false outside a
    // pass).
    bool FilterMatches();
    // Draws every match as a green line through both panes: the scene pane is sceneDisplay's
    // width wide and the training pane sits right of it. Nothing outside a pass.
    void DrawMatches(CPixelImage* sceneDisplay, CPixelImage* trainingDisplay);
    // Releases the match list of the pass.
    void EndPass();

    // DetectAndMatch, then FilterMatches when useRansac, then DrawMatches. False when the
    // classification failed (nothing drawn after it).
    bool RunPass(const CPixelImage* frame, const CPixelImage* trainingImage, CPixelImage* sceneGray,
                 CPixelImage* sceneDisplay, CPixelImage* trainingDisplay, float qualityThreshold,
                 int kdTreeLeaves, float matchingThreshold, bool useRansac);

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
    const CValueArray<Vec2fPair>* GetMatches() const { return matches; }
    int GetMatchCount() const;
    // Microseconds of the last scene feature calculation and of the last classification
    // stage (leaf bound, block growth, descriptor copy, classification).
    uint32_t GetCalculationMicroseconds() const { return calculationMicroseconds; }
    uint32_t GetMatchingMicroseconds() const { return matchingMicroseconds; }
    int GetBlockCapacity() const { return blockCapacity; }
    const CDynamicArray* GetTrainingFeatures() const { return trainingFeatures; }
    // The scene feature list; writable so that a caller can supply its own features to
    // ClassifySceneFeatures.
    CDynamicArray* GetSceneFeatures() { return sceneFeatures; }

private:
    void AllocateBlocks(int capacity);

    CHarrisSIFTFeatureCalculator* calculator;
    CDynamicArray* trainingFeatures;
    CDynamicArray* sceneFeatures;
    CNearestNeighbor* classifier;
    int trainingCount;
    int dimension;

    float* queryBlock;
    int* indexBlock;
    float* distanceBlock;
    int blockCapacity;

    int sceneCount;
    CValueArray<Vec2fPair>* matches;
    int matchesBeforeFiltering;
    uint32_t calculationMicroseconds;
    uint32_t matchingMicroseconds;
};
