// The fast paths of the feature code (direction table, vector kernels, the map-free Harris
// detector with its lazy sort and bit mask, threads) against the plain code, which is the
// reference: Harris maps, interest points and whole feature lists must be equal bit for bit on
// the bundled samples and on generated pictures, for every dispatch path this processor has
// and for 1, 2 and all threads.

#include "features/DynamicArray.h"
#include "features/Harris.h"
#include "features/HarrisSIFTFeatureCalculator.h"
#include "features/SIFT.h"
#include "features/SIFTFeatureEntry.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"
#include "numerics/Execution.h"
#include "numerics/FloatMatrix.h"
#include "numerics/Vector.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef HARRISSIFT_DATA_DIR
#error "HARRISSIFT_DATA_DIR must name the folder of the sample pictures"
#endif

namespace {

// The detector's default limits for keeping responses and for sorting the whole candidate
// list, restored after each test.
constexpr size_t kDefaultResponseCacheBytes = size_t{16} << 20;
constexpr size_t kDefaultCandidateListBytes = size_t{16} << 20;

// Restores the process-wide defaults when a test ends, whatever it set.
class ExecutionSettingsGuard {
public:
    ExecutionSettingsGuard() = default;
    ~ExecutionSettingsGuard() {
        Execution::SetPlainPathsForced(false);
        Execution::SetMaxSimdPath(Execution::kWidestSimdPath);
        Execution::SetThreadCount(0);
        ImageProcessor::SetHarrisResponseCacheLimit(kDefaultResponseCacheBytes);
        ImageProcessor::SetHarrisCandidateListLimit(kDefaultCandidateListBytes);
    }
    ExecutionSettingsGuard(const ExecutionSettingsGuard&) = delete;
    ExecutionSettingsGuard& operator=(const ExecutionSettingsGuard&) = delete;
};

// How the fast paths run on every vector path the processor has (see Execution::SimdPathName).
struct Way {
    const char* name;
    int threads;         // 0: all hardware threads
    bool keepResponses;  // false: the detector recomputes responses as for huge pictures
    bool wholeList;      // false: the strongest candidates first, as for huge pictures
};

// clang-format off
const Way kWays[] = {
    {"1 thread", 1, true, true},
    {"2 threads", 2, true, true},
    {"all threads", 0, true, true},
    {"1 thread, recomputing", 1, false, true},
    {"2 threads, recomputing", 2, false, true},
    {"all threads, recomputing", 0, false, true},
    {"1 thread, strongest first", 1, true, false},
    {"all threads, recomputing, strongest first", 0, false, false},
};
// clang-format on

// Everything the feature code computes for one picture, as raw bits.
struct Results {
    std::vector<int32_t> map;
    std::vector<std::vector<float>> points;  // one list per interest-point setting
    std::vector<float> features;             // position, angle, scale, descriptor per entry
};

struct PointSetting {
    float quality;
    float minDistance;
    int maxPoints;
};

// The demo's setting, threshold 0 (every pixel a candidate, border included), few large
// windows, no window (negative distance), more points than most pictures have, and windows so
// large that the pick reads deep into the candidates for a few points.
const PointSetting kPointSettings[] = {
    {0.01f, 5.0f, 500},  {0.0f, 5.0f, 500},   {0.2f, 12.0f, 50},
    {0.01f, -1.0f, 100}, {0.05f, 0.0f, 5000}, {0.0f, 40.0f, 60},
};

Results Compute(const CPixelImage* gray) {
    Results results;
    CFloatMatrix map(gray->width, gray->height);
    ImageProcessor::CalculateHarrisMap(gray, &map);
    const size_t cells = static_cast<size_t>(gray->width) * static_cast<size_t>(gray->height);
    results.map.resize(cells);
    if (cells > 0) std::memcpy(results.map.data(), map.data, cells * sizeof(int32_t));

    for (const PointSetting& setting : kPointSettings) {
        std::vector<Vec2f> points(static_cast<size_t>(setting.maxPoints));
        const int found = ImageProcessor::CalculateHarrisInterestPoints(
            gray, points.data(), setting.maxPoints, setting.quality, setting.minDistance);
        std::vector<float> coordinates;
        for (int i = 0; i < found; i++) {
            coordinates.push_back(points[static_cast<size_t>(i)].x);
            coordinates.push_back(points[static_cast<size_t>(i)].y);
        }
        results.points.push_back(coordinates);
    }

    // The demo's calculator, and one at threshold 0, where points of response 0 count too.
    for (const float quality : {0.01f, 0.0f}) {
        CHarrisSIFTFeatureCalculator calculator(quality, 3, 500);
        CDynamicArray features(1000);
        const int count = calculator.CalculateFeatures(gray, &features, true);
        for (int f = 0; f < count; f++) {
            const CSIFTFeatureEntry* entry =
                static_cast<const CSIFTFeatureEntry*>(features.GetElement(f));
            results.features.push_back(entry->point.x);
            results.features.push_back(entry->point.y);
            results.features.push_back(entry->angle);
            results.features.push_back(entry->scale);
            results.features.insert(results.features.end(), entry->descriptor,
                                    entry->descriptor + entry->dimension);
        }
    }
    return results;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// A picture for the table below: made by a function, or a sample file (gray by the fast rule).
struct Picture {
    const char* name;
    std::function<std::unique_ptr<CPixelImage>()> make;
};

std::unique_ptr<CPixelImage> Blank(int width, int height, unsigned char value) {
    std::unique_ptr<CPixelImage> image(new CPixelImage(width, height, ImageType::Gray8));
    std::memset(image->pixels, value, static_cast<size_t>(width) * height);
    return image;
}

std::unique_ptr<CPixelImage> Sample(const char* fileName) {
    const std::string path = std::string(HARRISSIFT_DATA_DIR) + "/" + fileName;
    CPixelImage colour;
    if (!colour.LoadFromFile(path.c_str())) return nullptr;
    std::unique_ptr<CPixelImage> gray(
        new CPixelImage(colour.width, colour.height, ImageType::Gray8));
    ImageProcessor::ConvertImage(&colour, gray.get(), true, nullptr);
    return gray;
}

// Independent uniform bytes from low to high.
std::unique_ptr<CPixelImage> Noise(int width, int height, int low, int high) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> value(low, high);
    std::unique_ptr<CPixelImage> image = Blank(width, height, 0);
    for (int i = 0; i < width * height; i++)
        image->pixels[i] = static_cast<unsigned char>(value(rng));
    return image;
}

// Random shapes with flat insides (many equal responses, so the order among ties matters) and
// edges of every direction.
std::unique_ptr<CPixelImage> Shapes(int width, int height) {
    std::mt19937 rng(42);
    std::unique_ptr<CPixelImage> image = Blank(width, height, 128);
    for (int shape = 0; shape < 40; shape++) {
        const int cx = static_cast<int>(rng() % width);
        const int cy = static_cast<int>(rng() % height);
        const int rx = 3 + static_cast<int>(rng() % 30);
        const int ry = 3 + static_cast<int>(rng() % 30);
        const unsigned char value = static_cast<unsigned char>(rng() % 256);
        const bool ellipse = rng() % 2 == 0;
        for (int y = cy - ry; y <= cy + ry; y++) {
            for (int x = cx - rx; x <= cx + rx; x++) {
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                const double u = static_cast<double>(x - cx) / rx;
                const double v = static_cast<double>(y - cy) / ry;
                if (ellipse && u * u + v * v > 1.0) continue;
                image->pixels[y * width + x] = value;
            }
        }
    }
    return image;
}

std::unique_ptr<CPixelImage> Checkerboard(int width, int height, int cell) {
    std::unique_ptr<CPixelImage> image = Blank(width, height, 0);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            if ((x / cell + y / cell) % 2 == 0) image->pixels[y * width + x] = 255;
        }
    }
    return image;
}

// Left half dark, right half bright: no corner, so no response is positive, and the edge
// gives negative ones; the candidates at threshold 0 are the cells of response 0 only.
std::unique_ptr<CPixelImage> VerticalEdge(int width, int height) {
    std::unique_ptr<CPixelImage> image = Blank(width, height, 20);
    for (int y = 0; y < height; y++) {
        for (int x = width / 2; x < width; x++) image->pixels[y * width + x] = 220;
    }
    return image;
}

// Single bright pixels on black, far apart: the interest points between them (at threshold 0,
// response 0) see gradients only in the corners of their windows, where every one of them can
// rotate out, so some descriptors have no length and are dropped.
std::unique_ptr<CPixelImage> SparseDots(int width, int height, int step) {
    std::unique_ptr<CPixelImage> image = Blank(width, height, 0);
    for (int y = step / 2; y < height; y += step) {
        for (int x = step / 2; x < width; x += step) image->pixels[y * width + x] = 255;
    }
    return image;
}

const Picture kPictures[] = {
    {"TrainingSample", [] { return Sample("training_image.bmp"); }},
    {"SceneSample", [] { return Sample("scene_left.bmp"); }},
    {"Noise203x157", [] { return Noise(203, 157, 0, 255); }},
    {"Noise400x300", [] { return Noise(400, 300, 0, 255); }},
    {"SparseDots96x80", [] { return SparseDots(96, 80, 23); }},
    {"FaintNoise131x97", [] { return Noise(131, 97, 100, 103); }},
    {"ExtremeContrast128x96", [] { return Noise(128, 96, 0, 1); }},
    {"Shapes317x211", [] { return Shapes(317, 211); }},
    {"Checkerboard97x61", [] { return Checkerboard(97, 61, 7); }},
    {"Uniform40x30", [] { return Blank(40, 30, 77); }},
    {"Uniform257x131", [] { return Blank(257, 131, 200); }},
    {"VerticalEdge64x48", [] { return VerticalEdge(64, 48); }},
    {"Thin5x300", [] { return Noise(5, 300, 0, 255); }},
    {"Wide300x19", [] { return Shapes(300, 19); }},
    {"Tiny4x4", [] { return Noise(4, 4, 0, 255); }},
    {"Single1x1", [] { return Blank(1, 1, 9); }},
};

class FastPathsTest : public testing::TestWithParam<Picture> {};

TEST_P(FastPathsTest, EveryWayGivesThePlainBits) {
    const ExecutionSettingsGuard guard;
    const std::unique_ptr<CPixelImage> gray = GetParam().make();
    ASSERT_NE(gray, nullptr);
    // A picture of extreme contrast has gradients of ±255 only where 0 meets 255; scale the
    // 0/1 noise up so the table's edges are used.
    if (std::string(GetParam().name).rfind("ExtremeContrast", 0) == 0) {
        for (int i = 0; i < gray->width * gray->height; i++) gray->pixels[i] *= 255;
    }

    Execution::SetPlainPathsForced(true);
    const Results plain = Compute(gray.get());
    Execution::SetPlainPathsForced(false);

    for (int path = 0; path < Execution::SimdPathCount(); path++) {
        if (!Execution::ProcessorRunsSimdPath(path)) continue;
        for (const Way& way : kWays) {
            Execution::SetMaxSimdPath(path);
            Execution::SetThreadCount(way.threads);
            ImageProcessor::SetHarrisResponseCacheLimit(
                way.keepResponses ? kDefaultResponseCacheBytes : 0);
            ImageProcessor::SetHarrisCandidateListLimit(way.wholeList ? kDefaultCandidateListBytes
                                                                      : 0);
            const std::string name = std::string(Execution::SimdPathName(path)) + ", " + way.name;
            const Results fast = Compute(gray.get());
            EXPECT_EQ(fast.map, plain.map) << name;
            ASSERT_EQ(fast.points.size(), plain.points.size());
            for (size_t s = 0; s < plain.points.size(); s++) {
                EXPECT_TRUE(SameBits(fast.points[s], plain.points[s]))
                    << name << ", interest-point setting " << s << ": " << fast.points[s].size() / 2
                    << " points against " << plain.points[s].size() / 2;
            }
            EXPECT_TRUE(SameBits(fast.features, plain.features))
                << name << ": " << fast.features.size() << " values against "
                << plain.features.size();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, FastPathsTest, testing::ValuesIn(kPictures),
                         [](const testing::TestParamInfo<Picture>& row) {
                             return std::string(row.param.name);
                         });

// A thread count far beyond any machine (such as a mistyped --threads) splits the work into no
// more parts than there is work, and its products of threads and parts per thread do not
// overflow: the bits are those of one thread.
TEST(FastPathsThreadCountTest, AHugeThreadCountGivesThePlainBits) {
    const ExecutionSettingsGuard guard;
    const std::unique_ptr<CPixelImage> gray = Shapes(120, 90);
    Execution::SetPlainPathsForced(true);
    const Results plain = Compute(gray.get());
    Execution::SetPlainPathsForced(false);
    ASSERT_FALSE(plain.features.empty());
    Execution::SetThreadCount(1 << 28);
    const Results fast = Compute(gray.get());
    EXPECT_EQ(fast.map, plain.map);
    EXPECT_TRUE(SameBits(fast.features, plain.features))
        << fast.features.size() << " values against " << plain.features.size();
}

TEST(DirectionTableTest, HoldsThePlainDirectionOfEveryGradientPair) {
    SIFT::InitSIFTTables();
    int differing = 0;
    for (int dy = -255; dy <= 255; dy++) {
        for (int dx = -255; dx <= 255; dx++) {
            const float expected =
                static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx)));
            const float tabulated = SIFT::TabulatedDirection(dx, dy);
            if (std::memcmp(&expected, &tabulated, sizeof expected) != 0) differing++;
        }
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
