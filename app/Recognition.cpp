// Training and recognition passes of the demo, independent of any window.
//
// Training computes the HarrisSIFT features of the training picture once and stores their
// descriptors in a kd-tree classifier; the feature list stays alive because the classifier
// answers with row numbers, which are positions in that list. A pass then computes the frame's
// features, classifies all of their descriptors with one bundle call into blocks that are kept
// across passes (and replaced, with spare rows, only when a frame brings more descriptors than
// they hold), keeps the matches below the squared-distance threshold and optionally thins them
// out with RANSAC under an affine model. The training pane is drawn as if it sat scene-width
// pixels to the right of the scene pane, so each match line is drawn twice, once into each
// display image, and the two visible pieces form one straight line across both panes.

#include "app/Recognition.h"

#include "app/Stopwatch.h"
#include "features/DynamicArray.h"
#include "features/HarrisSIFTFeatureCalculator.h"
#include "features/SIFTFeatureEntry.h"
#include "image/Drawing.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"
#include "matching/NearestNeighbor.h"
#include "numerics/RANSAC.h"

#include <cstdio>

namespace {

// The calculator's construction values; the quality threshold is overwritten before every
// calculation.
constexpr float kInitialQualityThreshold = 0.01f;
constexpr int kNumberOfLevels = 3;
constexpr int kMaxInterestPointsPerLevel = 500;

constexpr int kFeatureListCapacity = 1000;
constexpr int kInitialBlockCapacity = 2500;
// Spare rows when the blocks have to grow, so that a slightly larger next frame fits.
constexpr int kBlockSpareRows = 100;
constexpr int kMatchListCapacity = 10;

constexpr float kRansacMaxErrorPixels = 5.0f;
constexpr int kRansacIterations = 500;

constexpr int kCrossSize = 5;
constexpr int kFeatureRed = 255, kFeatureGreen = 0, kFeatureBlue = 0;
constexpr int kMatchRed = 0, kMatchGreen = 255, kMatchBlue = 0;
constexpr int kMatchLineThickness = 1;

const CFeatureEntry* FeatureAt(const CDynamicArray* features, int index) {
    return static_cast<const CFeatureEntry*>(features->GetElement(index));
}

}  // namespace

CRecognition::CRecognition()
    : calculator(new CHarrisSIFTFeatureCalculator(kInitialQualityThreshold, kNumberOfLevels,
                                                  kMaxInterestPointsPerLevel)),
      trainingFeatures(new CDynamicArray(kFeatureListCapacity)),
      sceneFeatures(new CDynamicArray(kFeatureListCapacity)),
      classifier(nullptr),
      trainingCount(0),
      dimension(0),
      queryBlock(nullptr),
      indexBlock(nullptr),
      distanceBlock(nullptr),
      blockCapacity(0),
      sceneCount(0),
      matches(nullptr),
      matchesBeforeFiltering(0),
      calculationMicroseconds(0),
      matchingMicroseconds(0) {}

CRecognition::~CRecognition() {
    ReleaseBlocks();
    EndPass();
    delete classifier;
    delete trainingFeatures;
    delete sceneFeatures;
    delete calculator;
}

bool CRecognition::Train(const CPixelImage* trainingImage, CPixelImage* trainingGray,
                         float qualityThreshold) {
    // A repeated training starts from scratch.
    trainingFeatures->Clear();
    delete classifier;
    classifier = nullptr;
    ReleaseBlocks();
    trainingCount = 0;
    dimension = 0;

    ImageProcessor::ConvertImage(trainingImage, trainingGray, true, nullptr);
    calculator->qualityThreshold = qualityThreshold;
    const int count = calculator->CalculateFeatures(trainingGray, trainingFeatures, true);
    if (count < 1) {
        std::printf("error: training image does not contain any features\n");
        return false;
    }
    const int featureDimension = FeatureAt(trainingFeatures, 0)->dimension;
    classifier = new CNearestNeighbor(NearestNeighborMethod::KdTree);

    float* block = new float[static_cast<size_t>(count) * featureDimension];
    for (int i = 0; i < count; i++) {
        const float* descriptor = FeatureAt(trainingFeatures, i)->descriptor;
        float* row = block + static_cast<size_t>(i) * featureDimension;
        for (int k = 0; k < featureDimension; k++) row[k] = descriptor[k];
    }
    const bool trained = classifier->Train(block, featureDimension, count);
    delete[] block;
    if (!trained) {
        std::printf("error: training failed\n");
        return false;
    }
    trainingCount = count;
    dimension = featureDimension;
    AllocateBlocks(kInitialBlockCapacity);
    return true;
}

bool CRecognition::DetectAndMatch(const CPixelImage* frame, const CPixelImage* trainingImage,
                                  CPixelImage* sceneGray, CPixelImage* sceneDisplay,
                                  CPixelImage* trainingDisplay, float qualityThreshold,
                                  int kdTreeLeaves, float matchingThreshold) {
    PrepareImages(frame, trainingImage, sceneGray, sceneDisplay, trainingDisplay);
    CalculateSceneFeatures(sceneGray, qualityThreshold);
    if (!ClassifySceneFeatures(kdTreeLeaves)) return false;
    CollectMatches(sceneDisplay, trainingDisplay, matchingThreshold);
    return true;
}

void CRecognition::PrepareImages(const CPixelImage* frame, const CPixelImage* trainingImage,
                                 CPixelImage* sceneGray, CPixelImage* sceneDisplay,
                                 CPixelImage* trainingDisplay) {
    ImageProcessor::ConvertImage(frame, sceneDisplay, false, nullptr);
    // Converted anew in every pass, which also wipes the previous pass's crosses and lines.
    ImageProcessor::ConvertImage(trainingImage, trainingDisplay, false, nullptr);
    ImageProcessor::ConvertImage(frame, sceneGray, true, nullptr);
}

int CRecognition::CalculateSceneFeatures(const CPixelImage* sceneGray, float qualityThreshold) {
    calculator->qualityThreshold = qualityThreshold;
    sceneFeatures->Clear();
    Stopwatch::ElapsedMicroseconds(true);
    const int count = calculator->CalculateFeatures(sceneGray, sceneFeatures, true);
    calculationMicroseconds = static_cast<uint32_t>(Stopwatch::ElapsedMicroseconds(false));
    return count;
}

bool CRecognition::ClassifySceneFeatures(int kdTreeLeaves) {
    if (classifier == nullptr) {
        std::printf("error: classifation failed\n");
        return false;
    }
    classifier->kdTreeMaxLeaves = kdTreeLeaves;
    const int count = sceneFeatures->GetSize();
    if (count > blockCapacity) {
        ReleaseBlocks();
        AllocateBlocks(count + kBlockSpareRows);
    }
    for (int i = 0; i < count; i++) {
        const float* descriptor = FeatureAt(sceneFeatures, i)->descriptor;
        float* row = queryBlock + static_cast<size_t>(i) * dimension;
        for (int k = 0; k < dimension; k++) row[k] = descriptor[k];
    }
    sceneCount = count;
    if (!classifier->ClassifyBundle(queryBlock, dimension, count, indexBlock, distanceBlock)) {
        std::printf("error: classifation failed\n");
        return false;
    }
    matchingMicroseconds =
        static_cast<uint32_t>(Stopwatch::ElapsedMicroseconds(false)) - calculationMicroseconds;
    return true;
}

void CRecognition::CollectMatches(CPixelImage* sceneDisplay, CPixelImage* trainingDisplay,
                                  float matchingThreshold) {
    EndPass();
    matches = new CValueArray<Vec2fPair>(kMatchListCapacity);
    for (int i = 0; i < trainingFeatures->GetSize(); i++) {
        Drawing::DrawCross(trainingDisplay, FeatureAt(trainingFeatures, i)->point, kCrossSize,
                           kFeatureRed, kFeatureGreen, kFeatureBlue);
    }
    for (int j = 0; j < sceneCount; j++) {
        const Vec2f scenePoint = FeatureAt(sceneFeatures, j)->point;
        Drawing::DrawCross(sceneDisplay, scenePoint, kCrossSize, kFeatureRed, kFeatureGreen,
                           kFeatureBlue);
        if (distanceBlock[j] < matchingThreshold) {
            matches->AddElement({scenePoint, FeatureAt(trainingFeatures, indexBlock[j])->point});
        }
    }
    matchesBeforeFiltering = matches->GetSize();
}

bool CRecognition::FilterMatches() {
    if (matches == nullptr) return false;
    return RANSAC::RANSACAffineTransformation(matches, matches, kRansacMaxErrorPixels,
                                              kRansacIterations);
}

void CRecognition::DrawMatches(CPixelImage* sceneDisplay, CPixelImage* trainingDisplay) {
    if (matches == nullptr) return;
    const float paneOffset = static_cast<float>(sceneDisplay->width);
    for (int i = 0; i < matches->GetSize(); i++) {
        const Vec2fPair& match = (*matches)[i];
        Drawing::DrawLine(trainingDisplay, {match.p1.x - paneOffset, match.p1.y}, match.p2,
                          kMatchRed, kMatchGreen, kMatchBlue, kMatchLineThickness);
        Drawing::DrawLine(sceneDisplay, {match.p2.x + paneOffset, match.p2.y}, match.p1, kMatchRed,
                          kMatchGreen, kMatchBlue, kMatchLineThickness);
    }
}

void CRecognition::EndPass() {
    delete matches;
    matches = nullptr;
}

bool CRecognition::RunPass(const CPixelImage* frame, const CPixelImage* trainingImage,
                           CPixelImage* sceneGray, CPixelImage* sceneDisplay,
                           CPixelImage* trainingDisplay, float qualityThreshold, int kdTreeLeaves,
                           float matchingThreshold, bool useRansac) {
    if (!DetectAndMatch(frame, trainingImage, sceneGray, sceneDisplay, trainingDisplay,
                        qualityThreshold, kdTreeLeaves, matchingThreshold)) {
        return false;
    }
    if (useRansac) FilterMatches();
    DrawMatches(sceneDisplay, trainingDisplay);
    return true;
}

void CRecognition::ReleaseBlocks() {
    delete[] queryBlock;
    delete[] indexBlock;
    delete[] distanceBlock;
    queryBlock = nullptr;
    indexBlock = nullptr;
    distanceBlock = nullptr;
    blockCapacity = 0;
}

int CRecognition::GetMatchCount() const { return matches != nullptr ? matches->GetSize() : 0; }

void CRecognition::AllocateBlocks(int capacity) {
    queryBlock = new float[static_cast<size_t>(capacity) * dimension];
    indexBlock = new int[capacity];
    distanceBlock = new float[capacity];
    blockCapacity = capacity;
}
