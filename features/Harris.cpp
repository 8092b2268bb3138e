// Integer Harris corner detector.
//
// For every inner pixel the central differences dx = P(x+1, y) - P(x-1, y) and
// dy = P(x, y+1) - P(x, y-1) give three products dx², dy², dx·dy. Their plain sums over the
// 3 x 3 neighbourhood, each divided by 16, form the structure matrix M = [[a, c], [c, b]]
// (c from |Sxy|), and the response is det(M) - (trace(M) / 4)², all in 32-bit integers:
//
//   a = Sxx >> 4, b = Syy >> 4, c = |Sxy| >> 4, t = (a + b) >> 2, response = a·b - t² - c²
//
// Gradients exist for 1 <= x <= W - 2, responses for 2 <= x <= W - 3 (likewise in y); the
// two-pixel border of the map stays 0. Responses live in the cells of a CFloatMatrix as bit
// patterns (memcpy in and out, never a float conversion).
//
// Interest points: every pixel whose response reaches (int)(max x quality + 0.5) is a
// candidate; the candidates are sorted strongest first with a Hoare quicksort whose order
// among equal responses is part of the result, then picked greedily: a candidate is kept
// unless an already kept point lies in the square window of half-width radius around it.

#include "features/Harris.h"

#include "accel/AcceleratorLibrary.h"
#include "diagnostics/Diagnostics.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"
#include "numerics/FloatMatrix.h"
#include "numerics/MatrixOperations.h"
#include "numerics/Vector.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Gradients need one pixel on each side, the 3 x 3 window sums one more.
constexpr int kGradientBorder = 1;
constexpr int kResponseBorder = 2;
// The structure matrix sums the products of the 3 x 3 pixels around the centre.
constexpr int kWindowRadius = 1;
constexpr int kWindowWidth = 2 * kWindowRadius + 1;
// The window sums are scaled down by 16 (a right shift by 4) before the products, and the
// trace by 4, which keeps a·b, t² and c² within 32 bits for 8-bit pixels.
constexpr int kSumShift = 4;
constexpr int kTraceShift = 2;
// Products per pixel: dx², dy², dx·dy.
constexpr int kProductsPerPixel = 3;
// The threshold is rounded to the nearest integer before truncation.
constexpr double kRoundingOffset = 0.5;
// Thresholds beyond the int32 range: every response passes or none does.
constexpr int64_t kBelowEveryResponse = INT32_MIN;
constexpr int64_t kAboveEveryResponse = int64_t{INT32_MAX} + 1;

void WriteResponse(float* cell, int32_t response) { std::memcpy(cell, &response, sizeof response); }

int32_t Response(const float* map, int index) {
    int32_t response;
    std::memcpy(&response, map + index, sizeof response);
    return response;
}

// (int)(maxResponse x quality + 0.5), evaluated in double; a NaN quality admits nothing and
// results outside the int32 range are clamped so the conversion stays defined.
int64_t CandidateThreshold(int32_t maxResponse, float quality) {
    const double threshold =
        static_cast<double>(maxResponse) * static_cast<double>(quality) + kRoundingOffset;
    if (std::isnan(threshold) || threshold >= static_cast<double>(kAboveEveryResponse)) {
        return kAboveEveryResponse;
    }
    if (threshold <= static_cast<double>(kBelowEveryResponse)) return kBelowEveryResponse;
    return static_cast<int64_t>(threshold);
}

// (int)(minDistance + 0.5), truncated toward zero. Any negative radius gives an empty window
// (nothing blocks), a NaN distance the radius 0, and a radius beyond the image size behaves
// like the image size; the clamps keep the conversion defined.
int WindowRadius(float minDistance, int width, int height) {
    const double radius = static_cast<double>(minDistance) + kRoundingOffset;
    const int limit = width > height ? width : height;
    if (std::isnan(radius)) return 0;
    if (radius <= -1.0) return -1;
    if (radius >= static_cast<double>(limit)) return limit;
    return static_cast<int>(radius);
}

// Sorts indices[low .. high] by response, largest first. The partition steps are those of the
// classic Hoare quicksort with the middle element as pivot; the two parts of a partition are
// sorted independently, so recursing into the smaller one and looping on the larger gives the
// same order as any other sequence, with a stack depth of at most log2 of the count.
void SortByResponse(int* indices, const float* map, int low, int high) {
    for (;;) {
        const int32_t pivot = Response(map, indices[low + (high - low) / 2]);
        int i = low;
        int j = high;
        while (i <= j) {
            while (Response(map, indices[i]) > pivot) i++;
            while (Response(map, indices[j]) < pivot) j--;
            if (i <= j) {
                const int swapped = indices[i];
                indices[i] = indices[j];
                indices[j] = swapped;
                i++;
                j--;
            }
        }
        if (j - low < high - i) {
            if (low < j) SortByResponse(indices, map, low, j);
            if (i >= high) return;
            low = i;
        } else {
            if (i < high) SortByResponse(indices, map, i, high);
            if (low >= j) return;
            high = j;
        }
    }
}

bool MaskWindowIsFree(const unsigned char* mask, int width, int height, int x, int y, int radius) {
    const int left = x - radius > 0 ? x - radius : 0;
    const int right = x + radius < width - 1 ? x + radius : width - 1;
    const int top = y - radius > 0 ? y - radius : 0;
    const int bottom = y + radius < height - 1 ? y + radius : height - 1;
    for (int row = top; row <= bottom; row++) {
        const unsigned char* line = mask + static_cast<size_t>(row) * width;
        for (int column = left; column <= right; column++) {
            if (line[column] != 0) return false;
        }
    }
    return true;
}

}  // namespace

namespace ImageProcessor {

int ReadHarrisResponse(const float* cell) { return Response(cell, 0); }

void CalculateHarrisMap(const CPixelImage* image, CFloatMatrix* harrisMap) {
    const int width = image->width;
    const int height = image->height;
    if (image->type != ImageType::Gray8 || harrisMap->columns != width ||
        harrisMap->rows != height) {
        Diagnostics::Print(
            "error: input image and output matrix do not match for "
            "ImageProcessor::CalculateHarrisMap\n");
        return;
    }

    const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::unique_ptr<int32_t[]> products(new int32_t[kProductsPerPixel * pixelCount]);
    const unsigned char* pixels = image->pixels;
    for (int y = kGradientBorder; y < height - kGradientBorder; y++) {
        for (int x = kGradientBorder; x < width - kGradientBorder; x++) {
            const size_t index = static_cast<size_t>(y) * width + x;
            const int32_t dx = static_cast<int32_t>(pixels[index + 1]) - pixels[index - 1];
            const int32_t dy = static_cast<int32_t>(pixels[index + width]) - pixels[index - width];
            int32_t* product = &products[kProductsPerPixel * index];
            product[0] = dx * dx;
            product[1] = dy * dy;
            product[2] = dx * dy;
        }
    }

    Zero(harrisMap);
    float* map = harrisMap->data;
    for (int y = kResponseBorder; y < height - kResponseBorder; y++) {
        for (int x = kResponseBorder; x < width - kResponseBorder; x++) {
            int32_t sxx = 0;
            int32_t syy = 0;
            int32_t sxy = 0;
            for (int wy = y - kWindowRadius; wy <= y + kWindowRadius; wy++) {
                const int32_t* product =
                    &products[kProductsPerPixel *
                              (static_cast<size_t>(wy) * width + x - kWindowRadius)];
                for (int wx = 0; wx < kWindowWidth; wx++, product += kProductsPerPixel) {
                    sxx += product[0];
                    syy += product[1];
                    sxy += product[2];
                }
            }
            const int32_t a = sxx >> kSumShift;
            const int32_t b = syy >> kSumShift;
            const int32_t c = std::abs(sxy) >> kSumShift;
            const int32_t t = (a + b) >> kTraceShift;
            WriteResponse(&map[static_cast<size_t>(y) * width + x], a * b - t * t - c * c);
        }
    }
}

int CalculateHarrisInterestPoints(const CPixelImage* image, Vec2f* points, int maxPoints,
                                  float quality, float minDistance) {
    if (Accelerator::CalculateHarrisInterestPoints != nullptr) {
        int pointCount = 0;
        if (Accelerator::CalculateHarrisInterestPoints(image, points, maxPoints, quality,
                                                       minDistance, &pointCount) != 0) {
            return pointCount;
        }
    }
    if (image->type != ImageType::Gray8) {
        // Fixed output, word for word: the missing "in" stays, since callers and tests compare
        // the line byte for byte.
        Diagnostics::Print(
            "error: input image should be grayscale "
            "ImageProcessor::CalculateHarrisInterestPoints\n");
        return -1;
    }

    const int width = image->width;
    const int height = image->height;
    const int pixelCount = width * height;
    CFloatMatrix harrisMap(width, height);
    CalculateHarrisMap(image, &harrisMap);
    const float* map = harrisMap.data;

    int32_t maxResponse = 0;
    for (int i = 0; i < pixelCount; i++) {
        const int32_t response = Response(map, i);
        if (response > maxResponse) maxResponse = response;
    }
    const int64_t threshold = CandidateThreshold(maxResponse, quality);

    std::unique_ptr<int[]> candidates(new int[pixelCount > 0 ? pixelCount : 1]);
    int candidateCount = 0;
    for (int i = 0; i < pixelCount; i++) {
        if (Response(map, i) >= threshold) candidates[candidateCount++] = i;
    }
    if (candidateCount > 0) SortByResponse(candidates.get(), map, 0, candidateCount - 1);

    const int radius = WindowRadius(minDistance, width, height);
    CPixelImage mask(width, height, ImageType::Gray8);
    Zero(&mask);

    int found = 0;
    for (int n = 0; n < candidateCount; n++) {
        if (found >= maxPoints) break;
        const int index = candidates[n];
        const int x = index % width;
        const int y = index / width;
        if (!MaskWindowIsFree(mask.pixels, width, height, x, y, radius)) continue;
        points[found].x = static_cast<float>(x);
        points[found].y = static_cast<float>(y);
        found++;
        mask.pixels[index] = 1;
    }
    return found;
}

}  // namespace ImageProcessor
