// The blurred and the half-size views of a training picture (see TrainingViews.h). The blur is
// separable: a horizontal pass into a 16-bit buffer (sums up to 16 x 255), a vertical pass back
// to 8 bits, four times; the half-size view averages 2 x 2 blocks. Both round to nearest with
// integer halves rounded up.

#include "app/TrainingViews.h"

#include "image/PixelImage.h"

#include <cstdint>
#include <vector>

namespace TrainingViews {

namespace {

constexpr int kTaps = 5;
constexpr int kKernel[kTaps] = {1, 4, 6, 4, 1};
constexpr int kKernelSum = 16;
constexpr int kBlurPasses = 4;

int Clamp(int value, int least, int largest) {
    return value < least ? least : (value > largest ? largest : value);
}

// One binomial pass over the width x height bytes of image, in place.
void BlurOnce(uint8_t* image, int width, int height) {
    std::vector<uint16_t> rows(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; y++) {
        const uint8_t* row = image + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; x++) {
            int sum = 0;
            for (int t = 0; t < kTaps; t++) {
                sum += kKernel[t] * row[Clamp(x + t - kTaps / 2, 0, width - 1)];
            }
            rows[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(sum);
        }
    }
    constexpr int kTotal = kKernelSum * kKernelSum;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            int sum = 0;
            for (int t = 0; t < kTaps; t++) {
                const int source = Clamp(y + t - kTaps / 2, 0, height - 1);
                sum += kKernel[t] * rows[static_cast<size_t>(source) * width + x];
            }
            image[static_cast<size_t>(y) * width + x] =
                static_cast<uint8_t>((sum + kTotal / 2) / kTotal);
        }
    }
}

}  // namespace

bool Blur(const CPixelImage& gray, CPixelImage* blurred) {
    if (gray.type != ImageType::Gray8 || blurred->type != ImageType::Gray8 ||
        gray.width != blurred->width || gray.height != blurred->height || gray.width < 1 ||
        gray.height < 1 || gray.pixels == nullptr || blurred->pixels == nullptr) {
        return false;
    }
    const size_t size = static_cast<size_t>(gray.width) * gray.height;
    for (size_t i = 0; i < size; i++) blurred->pixels[i] = gray.pixels[i];
    for (int pass = 0; pass < kBlurPasses; pass++) {
        BlurOnce(blurred->pixels, gray.width, gray.height);
    }
    return true;
}

bool HalfSize(const CPixelImage& gray, CPixelImage* half) {
    if (gray.type != ImageType::Gray8 || half->type != ImageType::Gray8 ||
        half->width != gray.width / 2 || half->height != gray.height / 2 || half->width < 1 ||
        half->height < 1 || gray.pixels == nullptr || half->pixels == nullptr) {
        return false;
    }
    const size_t stride = static_cast<size_t>(gray.width);
    for (int y = 0; y < half->height; y++) {
        const uint8_t* top = gray.pixels + 2 * static_cast<size_t>(y) * stride;
        const uint8_t* bottom = top + stride;
        uint8_t* out = half->pixels + static_cast<size_t>(y) * half->width;
        for (int x = 0; x < half->width; x++) {
            const int sum = top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1];
            out[x] = static_cast<uint8_t>((sum + 2) / 4);
        }
    }
    return true;
}

}  // namespace TrainingViews
