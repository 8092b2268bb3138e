// One recognition pass of the demo on the bundled 640 x 480 samples, without the window, each
// of its stages, and the same pass through the recognizer the other programs use. The pass is timed
// as the demo's loop runs it: capture, conversions, features, classification, matching, RANSAC and
// drawing; each benchmark's label carries the texts the demo's labels would show after its last
// pass.

#include "app/Labels.h"
#include "app/Recognition.h"
#include "app/Recognizer.h"
#include "bench/ThreadsOption.h"
#include "capture/BitmapCapture.h"
#include "image/PixelImage.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

namespace {

// The demo's parameters at their defaults.
constexpr RecognitionParameters kParameters{};

// The demo's objects after start-up and training, shared by all benchmarks.
struct Demo {
    Demo()
        : capture(Path("scene_left.bmp").c_str(), nullptr),
          opened(capture.OpenCamera() &&
                 trainingImage.LoadFromFile(Path("training_image.bmp").c_str())),
          cameraFrame(capture.GetWidth(), capture.GetHeight(),
                      static_cast<ImageType>(capture.GetType())),
          trainingGray(trainingImage.width, trainingImage.height, ImageType::Gray8),
          sceneGray(capture.GetWidth(), capture.GetHeight(), ImageType::Gray8),
          sceneDisplay(capture.GetWidth(), capture.GetHeight(), ImageType::RGB24),
          trainingDisplay(capture.GetWidth(), capture.GetHeight(), ImageType::RGB24) {
        if (!opened ||
            !recognition.Train(&trainingImage, &trainingGray, kParameters.qualityThreshold)) {
            std::fprintf(stderr, "cannot load and train on the samples in %s\n",
                         HARRISSIFT_DATA_DIR);
            std::exit(1);
        }
    }

    static std::string Path(const char* name) {
        return std::string(HARRISSIFT_DATA_DIR) + "/" + name;
    }

    bool Capture() {
        CPixelImage* frames[1] = {&cameraFrame};
        return capture.CaptureImage(frames);
    }

    std::string LabelTexts() const {
        Labels::PassLabels labels;
        const PassTimes& times = recognition.GetPassTimes();
        Labels::FormatPassLabels(kParameters.qualityThreshold, kParameters.matchingThreshold,
                                 kParameters.kdTreeLeaves, times.calculationMicroseconds,
                                 times.matchingMicroseconds, recognition.GetMatchCount(), &labels);
        return std::string(labels.calculationTime) + " | " + labels.matchingTime + " | " +
               labels.matchCount;
    }

    CBitmapCapture capture;
    CPixelImage trainingImage;
    bool opened;
    CPixelImage cameraFrame;
    CPixelImage trainingGray;
    CPixelImage sceneGray;
    CPixelImage sceneDisplay;
    CPixelImage trainingDisplay;
    CRecognition recognition;
};

Demo& SharedDemo() {
    static Demo demo;
    return demo;
}

void ReportCounts(benchmark::State& state, const Demo& demo) {
    state.counters["training_features"] = demo.recognition.GetTrainingFeatureCount();
    state.counters["scene_features"] = demo.recognition.GetSceneFeatureCount();
    if (demo.recognition.GetMatches() != nullptr) {
        state.counters["matches"] = demo.recognition.GetMatchCountBeforeFiltering();
        state.counters["kept"] = demo.recognition.GetMatchCount();
    }
}

// The whole pass as the demo's loop runs it, RANSAC ticked.
void BM_WholePass(benchmark::State& state) {
    Demo& demo = SharedDemo();
    for (auto _ : state) {
        demo.recognition.EndPass();
        if (!demo.Capture() || !demo.recognition.RunPass(
                                   &demo.cameraFrame, &demo.trainingImage, &demo.sceneGray,
                                   &demo.sceneDisplay, &demo.trainingDisplay, kParameters, true)) {
            state.SkipWithError("pass failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    ReportCounts(state, demo);
    state.SetLabel(demo.LabelTexts());
}
BENCHMARK(BM_WholePass)->Unit(benchmark::kMillisecond);

// The whole pass through the recognizer the programs use: the demo's pass with RANSAC, then
// the copy of the kept matches, the affine fit and the verdict.
void BM_Recognizer(benchmark::State& state) {
    Demo& demo = SharedDemo();
    demo.Capture();
    CRecognizer recognizer(demo.trainingImage, kParameters);
    if (!recognizer.IsTrained()) {
        state.SkipWithError("training failed");
        return;
    }
    RecognitionResult result;
    for (auto _ : state) {
        result = recognizer.Recognize(demo.cameraFrame);
        if (!result.processed) {
            state.SkipWithError("pass failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["scene_features"] = result.sceneFeatures;
    state.counters["matches"] = result.matchesBelowThreshold;
    state.counters["kept"] = static_cast<double>(result.keptMatches.size());
    state.counters["found"] = result.found ? 1 : 0;
}
BENCHMARK(BM_Recognizer)->Unit(benchmark::kMillisecond);

// Runs the stages before the one under test, untimed.
void PassUpTo(Demo& demo, int stage) {
    demo.recognition.EndPass();
    if (stage > 0) demo.Capture();
    if (stage > 1) {
        demo.recognition.PrepareImages(&demo.cameraFrame, &demo.trainingImage, &demo.sceneGray,
                                       &demo.sceneDisplay, &demo.trainingDisplay);
    }
    if (stage > 2)
        demo.recognition.CalculateSceneFeatures(&demo.sceneGray, kParameters.qualityThreshold);
    if (stage > 3) demo.recognition.ClassifySceneFeatures(kParameters.kdTreeLeaves);
    if (stage > 4) {
        demo.recognition.CollectMatches(&demo.sceneDisplay, &demo.trainingDisplay,
                                        kParameters.matchingThreshold);
    }
    if (stage > 5)
        demo.recognition.FilterMatches(kParameters.ransacMaxErrorPixels,
                                       kParameters.ransacIterations);
}

enum Stage { kCapture, kConversions, kFeatures, kClassification, kMatches, kRansac, kDrawing };

// One stage of the pass, repeated on the results of the stages before it, which run once
// beforehand. Every stage but RANSAC gives the same result when repeated on the same input;
// RANSAC filters the match list in place, so it gets a fresh list (untimed) each time.
void BM_Stage(benchmark::State& state, int stage) {
    Demo& demo = SharedDemo();
    PassUpTo(demo, stage);
    for (auto _ : state) {
        switch (stage) {
            case kCapture:
                demo.Capture();
                break;
            case kConversions:
                demo.recognition.PrepareImages(&demo.cameraFrame, &demo.trainingImage,
                                               &demo.sceneGray, &demo.sceneDisplay,
                                               &demo.trainingDisplay);
                break;
            case kFeatures:
                demo.recognition.CalculateSceneFeatures(&demo.sceneGray,
                                                        kParameters.qualityThreshold);
                break;
            case kClassification:
                demo.recognition.ClassifySceneFeatures(kParameters.kdTreeLeaves);
                break;
            case kMatches:
                demo.recognition.CollectMatches(&demo.sceneDisplay, &demo.trainingDisplay,
                                                kParameters.matchingThreshold);
                break;
            case kRansac:
                state.PauseTiming();
                demo.recognition.CollectMatches(&demo.sceneDisplay, &demo.trainingDisplay,
                                                kParameters.matchingThreshold);
                state.ResumeTiming();
                demo.recognition.FilterMatches(kParameters.ransacMaxErrorPixels,
                                               kParameters.ransacIterations);
                break;
            case kDrawing:
                demo.recognition.DrawMatches(&demo.sceneDisplay, &demo.trainingDisplay);
                break;
        }
        benchmark::ClobberMemory();
    }
    ReportCounts(state, demo);
}
BENCHMARK_CAPTURE(BM_Stage, capture, kCapture)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stage, conversions, kConversions)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stage, features, kFeatures)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stage, classification, kClassification)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stage, crosses_and_matches, kMatches)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stage, ransac, kRansac)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stage, match_lines, kDrawing)->Unit(benchmark::kMillisecond);

// Training on the sample picture (gray conversion, features, kd-tree), once per run.
void BM_Training(benchmark::State& state) {
    Demo& demo = SharedDemo();
    for (auto _ : state) {
        CRecognition recognition;
        benchmark::DoNotOptimize(recognition.Train(&demo.trainingImage, &demo.trainingGray,
                                                   kParameters.qualityThreshold));
    }
}
BENCHMARK(BM_Training)->Unit(benchmark::kMillisecond);

}  // namespace

HARRISSIFT_BENCHMARK_MAIN()
