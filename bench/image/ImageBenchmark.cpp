// Timings of the image module's hot paths on a 640 x 480 picture: reading the two file
// formats, layout conversion, bilinear resizing and line drawing. Run by hand; the figures go
// into the change description together with the machine they came from.

#include "bench/ThreadsOption.h"
#include "image/BmpWriter.h"
#include "image/Drawing.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Treats the pixels as one run of width * height * bytesPerPixel bytes with no row padding, for
// example 307,200 bytes for a 640 x 480 picture at one byte per pixel. The fixed seed gives every
// run the same content, so timings of different runs compare like with like.
void FillRandom(CPixelImage* image) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> byte(0, 255);
    const size_t n = static_cast<size_t>(image->width) * image->height * image->bytesPerPixel;
    for (size_t i = 0; i < n; ++i) image->pixels[i] = static_cast<unsigned char>(byte(rng));
}

// The two picture files, written once into a folder of the system's temporary directory and
// removed at exit.
class CPictureFiles {
public:
    // Both files hold the same random pixels, so the two load benchmarks decode the same picture.
    // The process id in the folder name keeps runs going on at the same time out of each other's
    // files.
    CPictureFiles()
        : folder(fs::temp_directory_path() / ("ImageBenchmark-" + std::to_string(getpid()))) {
        fs::create_directories(folder);
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> byte(0, 255);
        std::vector<uint8_t> pixels(3 * kWidth * kHeight);
        for (uint8_t& p : pixels) p = static_cast<uint8_t>(byte(rng));

        CPixelImage picture(kWidth, kHeight, ImageType::RGB24);
        std::memcpy(picture.pixels, pixels.data(), pixels.size());
        bmpPath = (folder / "picture.bmp").string();
        if (!BmpWriter::Save(bmpPath.c_str(), &picture)) std::abort();

        // A binary PPM header: the magic P6, the size, the largest sample value and one newline,
        // after which the raw RGB bytes follow at once. Here it takes 15 bytes, which with 921,600
        // bytes of pixels makes a file of 921,615.
        const std::string header =
            "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
        std::vector<uint8_t> ppm(header.begin(), header.end());
        ppm.insert(ppm.end(), pixels.begin(), pixels.end());
        ppmPath = (folder / "picture.ppm").string();
        Write(ppmPath, ppm);
    }
    ~CPictureFiles() {
        // With an error code remove_all reports a failed removal through it instead of throwing a
        // filesystem error, which would end the program if it left a destructor.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // A copy would share the folder, and the first of the two to be destroyed would delete it
    // under the other.
    CPictureFiles(const CPictureFiles&) = delete;
    CPictureFiles& operator=(const CPictureFiles&) = delete;

    std::string bmpPath;
    std::string ppmPath;

private:
    static void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return;
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    fs::path folder;
};

// The files are written on the first call, so a run whose filter leaves out both load benchmarks
// never creates them. Being a static local, the object is destroyed at normal program exit, which
// removes the folder.
const CPictureFiles& Files() {
    static const CPictureFiles files;
    return files;
}

// One image object serves all iterations, so each load after the first goes into an object that
// already holds a picture.
void Load(benchmark::State& state, const std::string& path) {
    CPixelImage image;
    for (auto _ : state) {
        if (!image.LoadFromFile(path.c_str())) {
            state.SkipWithError("the picture could not be read");
            // SkipWithError only marks the run as failed; the loop has to be left explicitly.
            break;
        }
        benchmark::DoNotOptimize(image.pixels);
    }
    // Counts the decoded pixel bytes, 921,600 per iteration, and not the file headers, so the
    // rates of the two formats compare directly.
    state.SetBytesProcessed(state.iterations() * int64_t{3} * kWidth * kHeight);
}

void BM_LoadBmp24(benchmark::State& state) { Load(state, Files().bmpPath); }
void BM_LoadPpm(benchmark::State& state) { Load(state, Files().ppmPath); }

// Input and output are allocated once before the loop, so their construction is not timed.
void Convert(benchmark::State& state, ImageType to, bool fast) {
    CPixelImage input(kWidth, kHeight, ImageType::RGB24);
    FillRandom(&input);
    CPixelImage output(kWidth, kHeight, to);
    for (auto _ : state) {
        ImageProcessor::ConvertImage(&input, &output, fast, nullptr);
        benchmark::DoNotOptimize(output.pixels);
        // Together with the escaped pixel pointer above, this makes the compiler treat the written
        // pixels as observed, so it cannot drop the stores as unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

void BM_ConvertRgbToGrayExact(benchmark::State& state) { Convert(state, ImageType::Gray8, false); }
void BM_ConvertRgbToGrayFast(benchmark::State& state) { Convert(state, ImageType::Gray8, true); }
void BM_ConvertRgbToRgbCopy(benchmark::State& state) { Convert(state, ImageType::RGB24, false); }
void BM_ConvertRgbToPlanar(benchmark::State& state) {
    Convert(state, ImageType::RGB24Planar, false);
}

// The two arguments are the output width and height. The registered pairs shrink 640 x 480 to
// three quarters (480 x 360) and to nine sixteenths (360 x 270) per side.
void BM_ResizeBilinearGray(benchmark::State& state) {
    CPixelImage input(kWidth, kHeight, ImageType::Gray8);
    FillRandom(&input);
    CPixelImage output(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                       ImageType::Gray8);
    for (auto _ : state) {
        ImageProcessor::Resize(&input, &output, nullptr, true);
        benchmark::DoNotOptimize(output.pixels);
        benchmark::ClobberMemory();
    }
    // Items are output pixels, 172,800 or 97,200 per iteration, since the input size stays the
    // same for both.
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void BM_DrawLineAcrossTheImage(benchmark::State& state) {
    CPixelImage image(kWidth, kHeight, ImageType::RGB24);
    FillRandom(&image);
    for (auto _ : state) {
        // Runs from the first pixel to the last, (639, 479). The image is not refilled between
        // iterations, so each one draws over the same line.
        Drawing::DrawLine(&image, {0.0f, 0.0f}, {kWidth - 1.0f, kHeight - 1.0f}, 0, 255, 0, 1);
        benchmark::DoNotOptimize(image.pixels);
        benchmark::ClobberMemory();
    }
    // Counts one item per image column, 640 for each line, as the line is longer across than down.
    state.SetItemsProcessed(state.iterations() * kWidth);
}

}  // namespace

BENCHMARK(BM_LoadBmp24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadPpm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertRgbToGrayExact)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertRgbToGrayFast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertRgbToRgbCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertRgbToPlanar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResizeBilinearGray)->Args({480, 360})->Args({360, 270})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawLineAcrossTheImage)->Unit(benchmark::kMicrosecond);

HARRISSIFT_BENCHMARK_MAIN()
