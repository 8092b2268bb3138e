// Per-frame costs of the Qt backend: converting a camera-sized picture into an image pane and
// one event pump with nothing to do. Runs on Qt's offscreen platform unless QT_QPA_PLATFORM
// names another.

#include "bench/ThreadsOption.h"
#include "gui/GuiFactory.h"
#include "image/PixelImage.h"

#include <cstdlib>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

namespace {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;

// Null until main creates it. The benchmark functions call it without a check, so main returns 1
// before running them when creation gives null.
std::unique_ptr<CApplicationHandlerInterface> handler;

void BM_SetImageRGB24(benchmark::State& state) {
    std::unique_ptr<CMainWindowInterface> window(
        CreateMainWindow(0, 0, kFrameWidth, kFrameHeight, "Benchmark"));
    Widget* pane = window->CreateImagePane(0, 0, kFrameWidth, kFrameHeight, nullptr);
    CPixelImage image(kFrameWidth, kFrameHeight, ImageType::RGB24);
    std::mt19937 rng(42);
    for (int i = 0; i < kFrameWidth * kFrameHeight * 3; ++i) {
        image.pixels[i] = static_cast<unsigned char>(rng());
    }
    // One call ahead of the loop keeps any first-call setup out of the timing.
    window->SetImage(pane, &image);
    for (auto _ : state) {
        benchmark::DoNotOptimize(window->SetImage(pane, &image));
    }
    state.SetItemsProcessed(state.iterations() * kFrameWidth * kFrameHeight);
    // The window goes before the pump, so whatever its destruction leaves queued is handled here
    // and not in the next benchmark.
    window.reset();
    handler->PumpMessages();
}
BENCHMARK(BM_SetImageRGB24);

void BM_PumpMessagesEmptyQueue(benchmark::State& state) {
    // Pumps until the handler reports false, so that work left from earlier is not timed below.
    while (handler->PumpMessages()) {
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(handler->PumpMessages());
    }
}
BENCHMARK(BM_PumpMessagesEmptyQueue);

}  // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a value the user has already set. Qt reads the variable when its
    // application object is built, so this must come before the handler is created.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TakeThreadsOption(&argc, argv);
    benchmark::Initialize(&argc, argv);
    handler.reset(CreateApplicationHandler());
    if (handler == nullptr) {
        return 1;
    }
    handler->Initialize();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    handler.reset();
    return 0;
}
