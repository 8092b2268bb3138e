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

#include "app/TrainingViews.h"
#include "diagnostics/Diagnostics.h"
#include "features/DynamicArray.h"
#include "features/HarrisSIFTFeatureCalculator.h"
#include "features/SIFTFeatureEntry.h"
#include "image/Drawing.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"
#include "matching/NearestNeighbor.h"
#include "numerics/Execution.h"
#include "numerics/Homography.h"
#include "numerics/RANSAC.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The calculator's construction values; the quality threshold is overwritten before every
// calculation.
constexpr float kInitialQualityThreshold = RecognitionParameters().qualityThreshold;
constexpr int kNumberOfLevels = 3;
constexpr int kMaxInterestPointsPerLevel = 500;

constexpr int kFeatureListCapacity = 1000;
constexpr int kInitialBlockCapacity = 2500;
// Spare rows when the blocks have to grow, so that a slightly larger next frame fits.
constexpr int kBlockSpareRows = 100;
constexpr int kMatchListCapacity = 10;

// Descriptors copied into a block by one task.
constexpr int kCopyRowsPerTask = 128;

constexpr int kCrossSize = 5;
constexpr int kFeatureRed = 255, kFeatureGreen = 0, kFeatureBlue = 0;
constexpr int kMatchRed = 0, kMatchGreen = 255, kMatchBlue = 0;
constexpr int kMatchLineThickness = 1;

const CFeatureEntry* FeatureAt(const CDynamicArray* features, int index) {
    return static_cast<const CFeatureEntry*>(features->GetElement(index));
}

// Copies the descriptors of the first count features into block, feature i at row i; rows are
// dimension floats apart; with points, feature i's position into points[i] too. The threads
// copy consecutive rows each (the entries were mostly made on other threads, whose caches
// still hold them).
void CopyDescriptors(const CDynamicArray* features, int count, int dimension, float* block,
                     Vec2f* points = nullptr) {
    const int tasks = (count + kCopyRowsPerTask - 1) / kCopyRowsPerTask;
    Execution::ParallelFor(tasks, [&](int task) {
        const int end = std::min(count, (task + 1) * kCopyRowsPerTask);
        for (int i = task * kCopyRowsPerTask; i < end; i++) {
            const CFeatureEntry* entry = FeatureAt(features, i);
            const float* descriptor = entry->descriptor;
            float* row = block + static_cast<size_t>(i) * dimension;
            for (int k = 0; k < dimension; k++) row[k] = descriptor[k];
            if (points != nullptr) points[i] = entry->point;
        }
    });
}

// Appends clones of the features of *view to *features with positions x -> scale x + offset
// (likewise y) and level scales multiplied by scale.
void AppendViewFeatures(const CDynamicArray& view, float scale, float offset,
                        CDynamicArray* features) {
    for (int i = 0; i < view.GetSize(); i++) {
        CFeatureEntry* entry = FeatureAt(&view, i)->Clone();
        entry->point.x = scale * entry->point.x + offset;
        entry->point.y = scale * entry->point.y + offset;
        entry->scale *= scale;
        features->AddElement(entry, false, true);
    }
}

// Lanes of the guided matching's descriptor distance: dimension d goes to lane d % kLanes and
// the lanes are added in their order, so the sum is the same on every platform however the
// compiler turns the lanes into vector registers.
constexpr int kLanes = 8;
// Dimensions between two looks at the partial sum.
constexpr int kDistanceBlock = 32;
// Guided matching sorts the mapped training features into a grid of at most this many cells
// across the scene features' extent (plus a border cell), so that a tiny error bound on a
// large scene cannot ask for a huge grid.
constexpr int kGuidedCellsPerSide = 1024;

// The lanes' sum, in lane order.
float LaneSum(const float* lanes) {
    float sum = 0.0f;
    for (int k = 0; k < kLanes; k++) sum += lanes[k];
    return sum;
}

// The squared distance between the descriptors a and b of dimension values, or some partial
// sum above bound as soon as one passes it (the partial sums only grow, so the distance is
// then above bound too).
float SquaredDistanceUpTo(const float* a, const float* b, int dimension, float bound) {
    float lanes[kLanes] = {};
    int d = 0;
    for (; d + kDistanceBlock <= dimension; d += kDistanceBlock) {
        for (int block = 0; block < kDistanceBlock; block += kLanes) {
            for (int k = 0; k < kLanes; k++) {
                const float difference = a[d + block + k] - b[d + block + k];
                lanes[k] += difference * difference;
            }
        }
        if (d + kDistanceBlock < dimension && LaneSum(lanes) > bound) return LaneSum(lanes);
    }
    for (; d < dimension; d++) {
        const float difference = a[d] - b[d];
        lanes[d % kLanes] += difference * difference;
    }
    return LaneSum(lanes);
}

}  // namespace

CRecognition::CRecognition()
    : calculator(std::make_unique<CHarrisSIFTFeatureCalculator>(
          kInitialQualityThreshold, kNumberOfLevels, kMaxInterestPointsPerLevel)),
      sceneFeatures(std::make_unique<CDynamicArray>(kFeatureListCapacity)),
      trainingFeatures(std::make_unique<CDynamicArray>(kFeatureListCapacity)),
      trainingCount(0),
      dimension(0),
      blockCapacity(0),
      hasSecondDistances(false),
      sceneCount(0),
      matchesBeforeFiltering(0),
      featuresEndMicroseconds(0) {}

CRecognition::~CRecognition() = default;

bool CRecognition::Train(const CPixelImage* trainingImage, CPixelImage* trainingGray,
                         float qualityThreshold, bool views) {
    ImageProcessor::ConvertImage(trainingImage, trainingGray, true, nullptr);
    return TrainOnGray(trainingGray, qualityThreshold, views);
}

bool CRecognition::TrainOnGray(const CPixelImage* trainingGray, float qualityThreshold,
                               bool views) {
    // A repeated training starts from scratch.
    trainingFeatures->Clear();
    trainingPoints.clear();
    classifier.reset();
    ReleaseBlocks();
    trainingCount = 0;
    dimension = 0;

    calculator->qualityThreshold = qualityThreshold;
    int count = calculator->CalculateFeatures(trainingGray, trainingFeatures.get(), true);
    if (views && count > 0 && trainingGray->type == ImageType::Gray8) {
        CDynamicArray viewFeatures(kFeatureListCapacity);
        CPixelImage blurred(trainingGray->width, trainingGray->height, ImageType::Gray8);
        if (TrainingViews::Blur(*trainingGray, &blurred) &&
            calculator->CalculateFeatures(&blurred, &viewFeatures, true) > 0) {
            AppendViewFeatures(viewFeatures, 1.0f, 0.0f, trainingFeatures.get());
        }
        viewFeatures.Clear();
        CPixelImage half(trainingGray->width / 2, trainingGray->height / 2, ImageType::Gray8);
        if (half.width > 0 && half.height > 0 && TrainingViews::HalfSize(*trainingGray, &half) &&
            calculator->CalculateFeatures(&half, &viewFeatures, true) > 0) {
            AppendViewFeatures(viewFeatures, TrainingViews::kHalfSizeScale,
                               TrainingViews::kHalfSizeOffset, trainingFeatures.get());
        }
        count = trainingFeatures->GetSize();
    }
    trainingPoints.resize(static_cast<size_t>(trainingFeatures->GetSize()));
    for (size_t i = 0; i < trainingPoints.size(); i++) {
        trainingPoints[i] = FeatureAt(trainingFeatures.get(), static_cast<int>(i))->point;
    }
    if (count < 1) {
        Diagnostics::Print("error: training image does not contain any features\n");
        return false;
    }
    const int featureDimension = FeatureAt(trainingFeatures.get(), 0)->dimension;
    classifier = std::make_unique<CNearestNeighbor>(NearestNeighborMethod::KdTree);

    // The classifier keeps what it needs of the block.
    std::unique_ptr<float[]> block(new float[static_cast<size_t>(count) * featureDimension]);
    CopyDescriptors(trainingFeatures.get(), count, featureDimension, block.get());
    if (!classifier->Train(block.get(), featureDimension, count)) {
        Diagnostics::Print("error: training failed\n");
        return false;
    }
    trainingCount = count;
    dimension = featureDimension;
    AllocateBlocks(kInitialBlockCapacity);
    return true;
}

void CRecognition::PrepareImages(const CPixelImage* frame, const CPixelImage* trainingImage,
                                 CPixelImage* sceneGray, CPixelImage* sceneDisplay,
                                 CPixelImage* trainingDisplay) {
    // The training display is converted anew in every pass, which also wipes the previous
    // pass's crosses and lines. The three conversions run side by side where they can.
    const ImageProcessor::Conversion conversions[] = {{frame, sceneDisplay, false},
                                                      {trainingImage, trainingDisplay, false},
                                                      {frame, sceneGray, true}};
    ImageProcessor::ConvertImages(conversions, 3);
}

int CRecognition::CalculateSceneFeatures(const CPixelImage* sceneGray, float qualityThreshold) {
    calculator->qualityThreshold = qualityThreshold;
    sceneFeatures->Clear();
    stopwatch.ElapsedMicroseconds(Stopwatch::CounterTicks(), true);
    const int count = calculator->CalculateFeatures(sceneGray, sceneFeatures.get(), true);
    featuresEndMicroseconds = stopwatch.ElapsedMicroseconds(Stopwatch::CounterTicks(), false);
    times.calculationMicroseconds = static_cast<uint32_t>(featuresEndMicroseconds);
    return count;
}

bool CRecognition::ClassifySceneFeatures(int kdTreeLeaves, bool secondNearest) {
    if (classifier == nullptr) {
        // Fixed output, typo included: "classifation" is the text users and tests compare.
        Diagnostics::Print("error: classifation failed\n");
        return false;
    }
    classifier->kdTreeMaxLeaves = kdTreeLeaves;
    const int count = sceneFeatures->GetSize();
    if (count > blockCapacity) {
        ReleaseBlocks();
        AllocateBlocks(count + kBlockSpareRows);
    }
    CopyDescriptors(sceneFeatures.get(), count, dimension, queryBlock.get(), pointBlock.get());
    sceneCount = count;
    hasSecondDistances = false;
    if (secondNearest && secondDistanceBlock == nullptr) {
        secondDistanceBlock.reset(new float[blockCapacity]);
    }
    const bool classified =
        secondNearest
            ? classifier->ClassifyBundleTwo(queryBlock.get(), dimension, count, indexBlock.get(),
                                            distanceBlock.get(), secondDistanceBlock.get())
            : classifier->ClassifyBundle(queryBlock.get(), dimension, count, indexBlock.get(),
                                         distanceBlock.get());
    if (!classified) {
        // Fixed output, typo included: "classifation" is the text users and tests compare.
        Diagnostics::Print("error: classifation failed\n");
        return false;
    }
    hasSecondDistances = secondNearest;
    const int classificationEnd = stopwatch.ElapsedMicroseconds(Stopwatch::CounterTicks(), false);
    times.matchingMicroseconds =
        static_cast<uint32_t>(classificationEnd) - static_cast<uint32_t>(featuresEndMicroseconds);
    return true;
}

void CRecognition::CollectMatches(CPixelImage* sceneDisplay, CPixelImage* trainingDisplay,
                                  float matchingThreshold, float ratio) {
    const bool ratioTest = ratio > 0.0f && hasSecondDistances;
    const double ratioSquared = static_cast<double>(ratio) * static_cast<double>(ratio);
    matches = std::make_unique<CValueArray<Vec2fPair>>(kMatchListCapacity);
    // The crosses of the two panes side by side (all of one colour, so their order does not
    // matter; one image for both panes takes them in turn), then the matches in scene order.
    // The positions come from the compact copies made at training and by the classification.
    const auto drawTrainingCrosses = [&] {
        for (size_t i = 0; i < trainingPoints.size() && trainingDisplay != nullptr; i++) {
            Drawing::DrawCross(trainingDisplay, trainingPoints[i], kCrossSize, kFeatureRed,
                               kFeatureGreen, kFeatureBlue);
        }
    };
    const auto drawSceneCrosses = [&] {
        for (int j = 0; j < sceneCount && sceneDisplay != nullptr; j++) {
            Drawing::DrawCross(sceneDisplay, pointBlock[j], kCrossSize, kFeatureRed, kFeatureGreen,
                               kFeatureBlue);
        }
    };
    if (sceneDisplay != nullptr && sceneDisplay == trainingDisplay) {
        drawTrainingCrosses();
        drawSceneCrosses();
    } else {
        Execution::ParallelFor(2, [&](int pane) {
            if (pane == 0) {
                drawTrainingCrosses();
            } else {
                drawSceneCrosses();
            }
        });
    }
    for (int j = 0; j < sceneCount; j++) {
        if (distanceBlock[j] < matchingThreshold &&
            (!ratioTest || static_cast<double>(distanceBlock[j]) <
                               ratioSquared * static_cast<double>(secondDistanceBlock[j]))) {
            matches->AddElement(
                {pointBlock[j], trainingPoints[static_cast<size_t>(indexBlock[j])]});
        }
    }
    matchesBeforeFiltering = matches->GetSize();
}

bool CRecognition::FilterMatches(float maxErrorPixels, int iterations) {
    if (matches == nullptr) return false;
    return RANSAC::RANSACAffineTransformation(matches.get(), matches.get(), maxErrorPixels,
                                              iterations);
}

bool CRecognition::FilterMatchesWithModel(const RecognitionParameters& parameters,
                                          Mat3f* homography) {
    if (matches == nullptr) return false;
    if (parameters.model == PoseModel::Homography) {
        return RANSAC::RANSACHomography(
            matches.get(), matches.get(), parameters.ransacMaxErrorPixels,
            parameters.ransacIterations, parameters.adaptiveRansac, homography);
    }
    return RANSAC::RANSACAffineTransformation(
        matches.get(), matches.get(), parameters.ransacMaxErrorPixels, parameters.ransacIterations,
        parameters.adaptiveRansac);
}

bool CRecognition::RematchWithModel(float maxErrorPixels, float matchingThreshold, bool affine,
                                    Mat3f* model) {
    if (matches == nullptr || classifier == nullptr) return false;
    matches->count = 0;
    // No point lies strictly within a bound that is not above 0 (or is NaN).
    if (sceneCount < 1 || !(maxErrorPixels > 0.0f)) return true;
    // The scene features' bounding box, widened by one cell on every side, divided into
    // square cells at least as wide as the error bound: a training point mapped strictly within
    // the bound of a scene point lies in the scene point's cell or one of its eight neighbours.
    Vec2f low = FeatureAt(sceneFeatures.get(), 0)->point;
    Vec2f high = low;
    for (int j = 1; j < sceneCount; j++) {
        const Vec2f p = FeatureAt(sceneFeatures.get(), j)->point;
        low = {std::fmin(low.x, p.x), std::fmin(low.y, p.y)};
        high = {std::fmax(high.x, p.x), std::fmax(high.y, p.y)};
    }
    const float extent = std::fmax(high.x - low.x, high.y - low.y);
    // An infinite bound gets the largest float's cell: one cell then holds every point.
    const float cell =
        std::fmin(std::fmax(maxErrorPixels, extent / static_cast<float>(kGuidedCellsPerSide)),
                  std::numeric_limits<float>::max());
    const float originX = low.x - cell;
    const float originY = low.y - cell;
    // Counted in double: with a bound near the largest float, the widened span overflows a
    // float. At most kGuidedCellsPerSide + 3 cells, since the cell is at least a
    // kGuidedCellsPerSide-th of the extent.
    const auto cellsAlong = [cell](float from, float to) {
        const double span = static_cast<double>(to) - from + 2.0 * static_cast<double>(cell);
        return static_cast<int>(std::floor(span / cell)) + 1;
    };
    const int columns = cellsAlong(low.x, high.x);
    const int rows = cellsAlong(low.y, high.y);
    const auto cellOf = [&](const Vec2f& p, int* column, int* row) {
        const float cx = std::floor((p.x - originX) / cell);
        const float cy = std::floor((p.y - originY) / cell);
        if (!(cx >= 0.0f && cx < static_cast<float>(columns) && cy >= 0.0f &&
              cy < static_cast<float>(rows))) {
            return false;
        }
        *column = static_cast<int>(cx);
        *row = static_cast<int>(cy);
        return true;
    };

    // The training features mapped into the scene, sorted by cell (counting sort, in feature
    // order within a cell).
    std::vector<Vec2f> mapped(trainingCount);
    std::vector<int> cellOfTraining(trainingCount, -1);
    std::vector<int> cellStart(static_cast<size_t>(columns) * rows + 1, 0);
    for (int i = 0; i < trainingCount; i++) {
        int column = 0;
        int row = 0;
        if (Geometry::ProjectPoint(*model, FeatureAt(trainingFeatures.get(), i)->point,
                                   &mapped[i]) &&
            cellOf(mapped[i], &column, &row)) {
            cellOfTraining[i] = row * columns + column;
            cellStart[cellOfTraining[i] + 1]++;
        }
    }
    for (size_t c = 1; c < cellStart.size(); c++) cellStart[c] += cellStart[c - 1];
    std::vector<int> next(cellStart.begin(), cellStart.end() - 1);
    std::vector<int> byCell(cellStart.back());
    for (int i = 0; i < trainingCount; i++) {
        if (cellOfTraining[i] >= 0) byCell[next[cellOfTraining[i]]++] = i;
    }

    for (int j = 0; j < sceneCount; j++) {
        const CFeatureEntry* scene = FeatureAt(sceneFeatures.get(), j);
        int column = 0;
        int row = 0;
        if (!cellOf(scene->point, &column, &row)) continue;
        int best = -1;
        float bestDistance = matchingThreshold;
        for (int r = std::max(row - 1, 0); r <= std::min(row + 1, rows - 1); r++) {
            for (int c = std::max(column - 1, 0); c <= std::min(column + 1, columns - 1); c++) {
                const int cellIndex = r * columns + c;
                for (int k = cellStart[cellIndex]; k < cellStart[cellIndex + 1]; k++) {
                    const int i = byCell[k];
                    if (!(Geometry::PointDistance(mapped[i], scene->point) < maxErrorPixels)) {
                        continue;
                    }
                    const float distance = SquaredDistanceUpTo(
                        scene->descriptor, FeatureAt(trainingFeatures.get(), i)->descriptor,
                        dimension, bestDistance);
                    if (distance < bestDistance ||
                        (distance == bestDistance && best >= 0 && i < best)) {
                        best = i;
                        bestDistance = distance;
                    }
                }
            }
        }
        if (best >= 0) {
            matches->AddElement({scene->point, FeatureAt(trainingFeatures.get(), best)->point});
        }
    }
    if (matches->GetSize() > 0) {
        RANSAC::RefineModel(matches.get(), matches.get(), maxErrorPixels, *model, affine, model);
    }
    return true;
}

void CRecognition::DrawMatches(CPixelImage* sceneDisplay, CPixelImage* trainingDisplay) {
    if (matches == nullptr || sceneDisplay == nullptr || trainingDisplay == nullptr) return;
    const float paneOffset = static_cast<float>(sceneDisplay->width);
    for (int i = 0; i < matches->GetSize(); i++) {
        const Vec2fPair& match = (*matches)[i];
        Drawing::DrawLine(trainingDisplay, {match.p1.x - paneOffset, match.p1.y}, match.p2,
                          kMatchRed, kMatchGreen, kMatchBlue, kMatchLineThickness);
        Drawing::DrawLine(sceneDisplay, {match.p2.x + paneOffset, match.p2.y}, match.p1, kMatchRed,
                          kMatchGreen, kMatchBlue, kMatchLineThickness);
    }
}

void CRecognition::EndPass() { matches.reset(); }

bool CRecognition::RunPass(const CPixelImage* frame, const CPixelImage* trainingImage,
                           CPixelImage* sceneGray, CPixelImage* sceneDisplay,
                           CPixelImage* trainingDisplay, const RecognitionParameters& parameters,
                           const std::function<bool()>& useRansac) {
    times = PassTimes();
    PrepareImages(frame, trainingImage, sceneGray, sceneDisplay, trainingDisplay);
    CalculateSceneFeatures(sceneGray, parameters.qualityThreshold);
    if (!ClassifySceneFeatures(parameters.kdTreeLeaves)) return false;
    CollectMatches(sceneDisplay, trainingDisplay, parameters.matchingThreshold);
    if (useRansac()) FilterMatches(parameters.ransacMaxErrorPixels, parameters.ransacIterations);
    DrawMatches(sceneDisplay, trainingDisplay);
    return true;
}

bool CRecognition::RunPass(const CPixelImage* frame, const CPixelImage* trainingImage,
                           CPixelImage* sceneGray, CPixelImage* sceneDisplay,
                           CPixelImage* trainingDisplay, const RecognitionParameters& parameters,
                           bool useRansac) {
    return RunPass(frame, trainingImage, sceneGray, sceneDisplay, trainingDisplay, parameters,
                   [useRansac] { return useRansac; });
}

void CRecognition::ReleaseBlocks() {
    queryBlock.reset();
    indexBlock.reset();
    distanceBlock.reset();
    pointBlock.reset();
    secondDistanceBlock.reset();
    hasSecondDistances = false;
    blockCapacity = 0;
}

int CRecognition::GetMatchCount() const { return matches != nullptr ? matches->GetSize() : 0; }

void CRecognition::AllocateBlocks(int capacity) {
    queryBlock.reset(new float[static_cast<size_t>(capacity) * dimension]);
    indexBlock.reset(new int[capacity]);
    distanceBlock.reset(new float[capacity]);
    pointBlock.reset(new Vec2f[capacity]);
    blockCapacity = capacity;
}
