// The bundled samples loaded for the pass benchmarks: the scene frame, the trained training
// picture, the working pictures of a pass, and hashes of a pass's results, which every way of
// running it (plain or fast, any thread count) must reproduce.
#pragma once

#include "app/Recognition.h"
#include "app/RecognitionParameters.h"
#include "features/DynamicArray.h"
#include "features/SIFTFeatureEntry.h"
#include "image/PixelImage.h"
#include "numerics/Random.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace bench_samples {

constexpr RecognitionParameters kParameters{};
constexpr uint64_t kHashStart = 14695981039346656037ull;

// 64-bit FNV-1a.
inline void Hash(uint64_t* hash, const void* data, size_t bytes) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; i++) {
        *hash ^= p[i];
        *hash *= 1099511628211ull;
    }
}

struct Samples {
    CPixelImage frame;
    CPixelImage training;
    std::unique_ptr<CPixelImage> trainingGray;
    std::unique_ptr<CPixelImage> sceneGray;
    std::unique_ptr<CPixelImage> sceneDisplay;
    std::unique_ptr<CPixelImage> trainingDisplay;
    CRecognition recognition;

    bool Load() {
        const std::string folder = HARRISSIFT_DATA_DIR;
        if (!frame.LoadFromFile((folder + "/scene_left.bmp").c_str()) ||
            !training.LoadFromFile((folder + "/training_image.bmp").c_str())) {
            return false;
        }
        trainingGray.reset(new CPixelImage(training.width, training.height, ImageType::Gray8));
        sceneGray.reset(new CPixelImage(frame.width, frame.height, ImageType::Gray8));
        sceneDisplay.reset(new CPixelImage(frame.width, frame.height, ImageType::RGB24));
        trainingDisplay.reset(new CPixelImage(training.width, training.height, ImageType::RGB24));
        return recognition.Train(&training, trainingGray.get(), kParameters.qualityThreshold);
    }

    // One whole pass with the demo's settings, from the same random sequence every time.
    void Pass() {
        Random::Restart();
        recognition.RunPass(&frame, &training, sceneGray.get(), sceneDisplay.get(),
                            trainingDisplay.get(), kParameters, true);
    }

    uint64_t FeatureHash(uint64_t hash = kHashStart) {
        const CDynamicArray* features = recognition.GetSceneFeatures();
        for (int f = 0; f < features->GetSize(); f++) {
            const auto* entry = static_cast<const CSIFTFeatureEntry*>(features->GetElement(f));
            Hash(&hash, &entry->point, sizeof entry->point);
            Hash(&hash, entry->descriptor, sizeof(float) * static_cast<size_t>(entry->dimension));
        }
        return hash;
    }

    uint64_t MatchHash(uint64_t hash = kHashStart) const {
        const CValueArray<Vec2fPair>* matches = recognition.GetMatches();
        if (matches != nullptr) {
            for (int i = 0; i < matches->GetSize(); i++) {
                Hash(&hash, &(*matches)[i], sizeof(Vec2fPair));
            }
        }
        return hash;
    }

    // The scene's features and the matches of the last pass.
    uint64_t ResultHash() { return MatchHash(FeatureHash()); }
};

}  // namespace bench_samples
