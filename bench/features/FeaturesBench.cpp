// Timing of the feature calculation on the bundled sample pictures: the Harris detector on
// the full 640 x 480 gray picture, and the whole HarrisSIFT calculation (3 levels, quality
// 0.01, 500 points per level) as the demo runs it. The counters show how many points or
// features each run produced, so a speed change can be told from a result change.

#include "features/DynamicArray.h"
#include "features/Harris.h"
#include "features/HarrisSIFTFeatureCalculator.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"
#include "numerics/Vector.h"

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr float kQuality = 0.01f;
constexpr float kMinDistance = 5.0f;
constexpr int kLevels = 3;
constexpr int kMaxPoints = 500;
constexpr int kFeatureCapacity = 1000;

const char* const kPictures[] = {"training_image.bmp", "scene_left.bmp"};

// The picture converted to gray with the demo's fast rule; null when it cannot be read.
std::unique_ptr<CPixelImage> LoadGray(const char* fileName) {
    const std::string path = std::string(HARRISSIFT_DATA_DIR) + "/" + fileName;
    CPixelImage colour;
    if (!colour.LoadFromFile(path.c_str())) return nullptr;
    std::unique_ptr<CPixelImage> gray(
        new CPixelImage(colour.width, colour.height, ImageType::Gray8));
    ImageProcessor::ConvertImage(&colour, gray.get(), true, nullptr);
    return gray;
}

void BM_HarrisInterestPoints(benchmark::State& state) {
    const std::unique_ptr<CPixelImage> gray = LoadGray(kPictures[state.range(0)]);
    if (gray == nullptr) {
        state.SkipWithError("sample picture missing");
        return;
    }
    std::vector<Vec2f> points(kMaxPoints);
    int found = 0;
    for (auto _ : state) {
        found = ImageProcessor::CalculateHarrisInterestPoints(gray.get(), points.data(), kMaxPoints,
                                                              kQuality, kMinDistance);
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(kPictures[state.range(0)]);
    state.counters["points"] = found;
}
BENCHMARK(BM_HarrisInterestPoints)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CalculateFeatures(benchmark::State& state) {
    const std::unique_ptr<CPixelImage> gray = LoadGray(kPictures[state.range(0)]);
    if (gray == nullptr) {
        state.SkipWithError("sample picture missing");
        return;
    }
    CHarrisSIFTFeatureCalculator calculator(kQuality, kLevels, kMaxPoints);
    CDynamicArray features(kFeatureCapacity);
    int count = 0;
    for (auto _ : state) {
        // As in the demo's loop: the list is emptied before every calculation.
        features.Clear();
        count = calculator.CalculateFeatures(gray.get(), &features, true);
        benchmark::DoNotOptimize(count);
    }
    state.SetLabel(kPictures[state.range(0)]);
    state.counters["features"] = count;
}
BENCHMARK(BM_CalculateFeatures)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
