// Regression of the whole feature calculation on the bundled sample pictures. The expected
// numbers were recorded from the plain scalar code; any later change (optimisation, SIMD,
// accelerator) must reproduce them bit for bit.

#include "features/DynamicArray.h"
#include "features/HarrisSIFTFeatureCalculator.h"
#include "features/SIFTFeatureEntry.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#ifndef HARRISSIFT_DATA_DIR
#error "HARRISSIFT_DATA_DIR must name the folder of the sample pictures"
#endif

namespace {

// 64-bit FNV-1a over 32-bit words, fed byte by byte in little-endian order.
constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

void HashWord(uint64_t* hash, uint32_t word) {
    for (int i = 0; i < 4; i++) {
        *hash ^= (word >> (8 * i)) & 0xFFu;
        *hash *= kFnvPrime;
    }
}

void HashFloat(uint64_t* hash, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    HashWord(hash, bits);
}

struct SamplePicture {
    const char* name;
    const char* fileName;
    int featuresPerLevel[3];  // scales 1, 0.75, 0.5625
    uint64_t checksum;        // of position, angle, scale and descriptor of every feature
};

class HarrisSIFTRegressionTest : public testing::TestWithParam<SamplePicture> {};

TEST_P(HarrisSIFTRegressionTest, FeaturesAreBitIdentical) {
    const SamplePicture& picture = GetParam();
    const std::string path = std::string(HARRISSIFT_DATA_DIR) + "/" + picture.fileName;
    CPixelImage colour;
    ASSERT_TRUE(colour.LoadFromFile(path.c_str())) << path;
    // As the demo does: the fast gray rule.
    CPixelImage gray(colour.width, colour.height, ImageType::Gray8);
    ImageProcessor::ConvertImage(&colour, &gray, true, nullptr);

    CHarrisSIFTFeatureCalculator calculator(0.01f, 3, 500);
    CDynamicArray features(1000);
    const int count = calculator.CalculateFeatures(&gray, &features, true);
    ASSERT_EQ(count, features.GetSize());

    int perLevel[3] = {};
    uint64_t checksum = kFnvOffsetBasis;
    const float scales[3] = {1.0f, 0.75f, 0.5625f};
    int level = 0;
    for (int f = 0; f < count; f++) {
        const CSIFTFeatureEntry* entry =
            static_cast<const CSIFTFeatureEntry*>(features.GetElement(f));
        // Finest level first: the scale never grows along the list.
        while (level < 3 && entry->scale != scales[level]) level++;
        ASSERT_LT(level, 3) << "feature " << f << " has scale " << entry->scale;
        perLevel[level]++;
        HashFloat(&checksum, entry->point.x);
        HashFloat(&checksum, entry->point.y);
        HashFloat(&checksum, entry->angle);
        HashFloat(&checksum, entry->scale);
        for (int i = 0; i < entry->dimension; i++) HashFloat(&checksum, entry->descriptor[i]);
    }
    std::printf("%s: %d %d %d features, checksum 0x%016llx\n", picture.name, perLevel[0],
                perLevel[1], perLevel[2], static_cast<unsigned long long>(checksum));
    EXPECT_EQ(perLevel[0], picture.featuresPerLevel[0]);
    EXPECT_EQ(perLevel[1], picture.featuresPerLevel[1]);
    EXPECT_EQ(perLevel[2], picture.featuresPerLevel[2]);
    EXPECT_EQ(checksum, picture.checksum);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, HarrisSIFTRegressionTest,
    testing::Values(
        SamplePicture{"Training", "training_image.bmp", {906, 854, 739}, 0xc3f5641ac02a3290ull},
        SamplePicture{"Scene", "scene_left.bmp", {1098, 984, 909}, 0x298fe6b988d23ce9ull}),
    [](const testing::TestParamInfo<SamplePicture>& row) { return std::string(row.param.name); });

}  // namespace
