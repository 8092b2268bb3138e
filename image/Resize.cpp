#include "diagnostics/Diagnostics.h"
#include "image/ImageProcessor.h"
#include "numerics/ThreadObject.h"

#include <cstddef>
#include <vector>

// Image resizing (ImageProcessor::Resize).
//
// Three paths, chosen by the sizes of the source rectangle (sw x sh, the region or the whole
// input) and of the output (ow x oh):
//  - equal image sizes: a plain copy;
//  - decimation, when sw and sh are whole multiples (> 1) of ow and oh: the top-left pixel of
//    each block;
//  - the general path: per output column and row a source offset, computed once per call into
//    tables, then either the nearest pixel or a bilinear blend of four pixels in 10-bit fixed
//    point. Output column i samples source x = x0 + i * sw / ow, without a half-pixel shift:
//
//        xi = x0 + floor(i * sw / ow)        wx = fraction * 1024 (truncated)
//        out = ((1024-wy)*P(xi,yj) + wy*P(xi,yj+1)) * (1024-wx)
//            + ((1024-wy)*P(xi+1,yj) + wy*P(xi+1,yj+1)) * wx        >> 20
//
//    A column whose left neighbour would be the last input column uses xi = iw - 2 with weight
//    1024, which yields exactly the last column (likewise for rows).

namespace {

using Byte = unsigned char;

// Bilinear weights are fractions of kWeightOne (10 bits); the product of a row and a column
// weight is removed again by shifting by 2 * kWeightBits.
constexpr int kWeightBits = 10;
constexpr int kWeightOne = 1 << kWeightBits;

int Min(int a, int b) { return a < b ? a : b; }

// The position and weight tables of the calling thread, kept between calls (they hold a few
// values per output row and column), so that resizing a stream of pictures allocates nothing.
// Resize calls nothing that resizes, so one set per thread suffices.
struct Tables {
    std::vector<ptrdiff_t> columns;
    std::vector<int> columnWeights;
    std::vector<ptrdiff_t> rows;
    std::vector<int> rowWeights;
};

Tables& ThreadTables(int ow, int oh) {
    Tables& tables = ThreadObject<Tables>();
    tables.columns.resize(static_cast<size_t>(ow));
    tables.columnWeights.resize(static_cast<size_t>(ow));
    tables.rows.resize(static_cast<size_t>(oh));
    tables.rowWeights.resize(static_cast<size_t>(oh));
    return tables;
}

void Decimate(const CPixelImage* input, CPixelImage* output, int x0, int y0, int factorX,
              int factorY) {
    const int channels = input->bytesPerPixel;
    const size_t inRow = static_cast<size_t>(input->width) * channels;
    const size_t outRow = static_cast<size_t>(output->width) * channels;
    for (int j = 0; j < output->height; ++j) {
        const Byte* src = input->pixels + static_cast<size_t>(y0 + j * factorY) * inRow +
                          static_cast<size_t>(x0) * channels;
        Byte* dst = output->pixels + static_cast<size_t>(j) * outRow;
        const size_t step = static_cast<size_t>(factorX) * channels;
        for (int i = 0; i < output->width; ++i) {
            for (int c = 0; c < channels; ++c) dst[i * channels + c] = src[i * step + c];
        }
    }
}

// Nearest source position of each of count outputs over a source span of size starting at
// origin: origin + (min(size, count) - 1 + 2 * i * size) div (2 * count).
void NearestTable(int origin, int size, int count, ptrdiff_t scale, ptrdiff_t* offsets) {
    const long long bias = Min(size, count) - 1;
    for (int i = 0; i < count; ++i) {
        const long long position = origin + (bias + 2LL * i * size) / (2LL * count);
        offsets[i] = static_cast<ptrdiff_t>(position) * scale;
    }
}

void ResizeNearest(const CPixelImage* input, CPixelImage* output, int x0, int y0, int sw, int sh) {
    const int channels = input->bytesPerPixel;
    const int ow = output->width;
    const int oh = output->height;
    Tables& tables = ThreadTables(ow, oh);
    ptrdiff_t* const columns = tables.columns.data();
    ptrdiff_t* const rows = tables.rows.data();
    NearestTable(x0, sw, ow, channels, columns);
    NearestTable(y0, sh, oh, static_cast<ptrdiff_t>(input->width) * channels, rows);
    const size_t outRow = static_cast<size_t>(ow) * channels;
    for (int j = 0; j < oh; ++j) {
        const Byte* src = input->pixels + rows[j];
        Byte* dst = output->pixels + static_cast<size_t>(j) * outRow;
        for (int i = 0; i < ow; ++i) {
            for (int c = 0; c < channels; ++c) dst[i * channels + c] = src[columns[i] + c];
        }
    }
}

// Left (or upper) source position and weight of each of count outputs: k = i * size div count;
// the position is origin + k with weight (i * scale - k) * 1024 truncated, or limit - 2 with
// weight 1024 where origin + k reaches the last position limit - 1. scale is size / count in
// single precision. The weight is kept within 0..1024 should rounding of i * scale ever fall
// below k.
void BilinearTable(int origin, int size, int count, int limit, ptrdiff_t stride, ptrdiff_t* offsets,
                   int* weights) {
    const float scale = static_cast<float>(size) / static_cast<float>(count);
    for (int i = 0; i < count; ++i) {
        const long long k = static_cast<long long>(i) * size / count;
        if (origin + k < limit - 1) {
            const float fraction = static_cast<float>(i) * scale - static_cast<float>(k);
            int weight = static_cast<int>(fraction * static_cast<float>(kWeightOne));
            weight = weight < 0 ? 0 : (weight > kWeightOne ? kWeightOne : weight);
            offsets[i] = static_cast<ptrdiff_t>(origin + k) * stride;
            weights[i] = weight;
        } else {
            offsets[i] = static_cast<ptrdiff_t>(limit - 2) * stride;
            weights[i] = kWeightOne;
        }
    }
}

// The channel count is a template argument so the per-pixel channel loop is unrolled.
template <int kChannels>
void BilinearRows(const CPixelImage* input, CPixelImage* output, const ptrdiff_t* columns,
                  const int* columnWeights, const ptrdiff_t* rows, const int* rowWeights) {
    const int ow = output->width;
    const int oh = output->height;
    const ptrdiff_t inRow = static_cast<ptrdiff_t>(input->width) * kChannels;
    const size_t outRow = static_cast<size_t>(ow) * kChannels;
    for (int j = 0; j < oh; ++j) {
        const Byte* __restrict upper = input->pixels + rows[j];
        const Byte* __restrict lower = upper + inRow;
        const int wy = rowWeights[j];
        const int wyUpper = kWeightOne - wy;
        Byte* __restrict dst = output->pixels + static_cast<size_t>(j) * outRow;
        for (int i = 0; i < ow; ++i) {
            const ptrdiff_t left = columns[i];
            const ptrdiff_t right = left + kChannels;
            const int wx = columnWeights[i];
            const int wxLeft = kWeightOne - wx;
            for (int c = 0; c < kChannels; ++c) {
                const int leftColumn = wyUpper * upper[left + c] + wy * lower[left + c];
                const int rightColumn = wyUpper * upper[right + c] + wy * lower[right + c];
                dst[i * kChannels + c] = static_cast<Byte>(
                    (leftColumn * wxLeft + rightColumn * wx) >> (2 * kWeightBits));
            }
        }
    }
}

void ResizeBilinear(const CPixelImage* input, CPixelImage* output, int x0, int y0, int sw, int sh) {
    const int channels = input->bytesPerPixel;
    const int ow = output->width;
    const int oh = output->height;
    const ptrdiff_t inRow = static_cast<ptrdiff_t>(input->width) * channels;
    Tables& tables = ThreadTables(ow, oh);
    ptrdiff_t* const columns = tables.columns.data();
    int* const columnWeights = tables.columnWeights.data();
    ptrdiff_t* const rows = tables.rows.data();
    int* const rowWeights = tables.rowWeights.data();
    BilinearTable(x0, sw, ow, input->width, channels, columns, columnWeights);
    BilinearTable(y0, sh, oh, input->height, inRow, rows, rowWeights);
    if (channels == 1) {
        BilinearRows<1>(input, output, columns, columnWeights, rows, rowWeights);
    } else {
        BilinearRows<3>(input, output, columns, columnWeights, rows, rowWeights);
    }
}

}  // namespace

namespace ImageProcessor {

void Resize(const CPixelImage* input, CPixelImage* output, const ImageRegion* region,
            bool interpolate) {
    if (input->type != output->type || input->type == ImageType::RGB24Planar) {
        Diagnostics::Print(
            "error: input and output image do not match in ImageProcessor::Resize\n");
        return;
    }
    const int iw = input->width;
    const int ih = input->height;
    const int ow = output->width;
    const int oh = output->height;
    if (ow == iw && oh == ih) {
        CopyImage(input, output, nullptr, false);
        return;
    }

    int x0 = 0;
    int y0 = 0;
    int sw = iw;
    int sh = ih;
    if (region != nullptr) {
        if (region->left < 0 || region->top < 0 || region->right >= iw || region->bottom >= ih) {
            Diagnostics::Print(
                "error: provided ROI in ImageProcessor::Resize exceeds input image boundaries\n");
            return;
        }
        // A reversed region covers nothing; testing it before the subtraction also keeps a
        // far negative right or bottom from overflowing the width or height.
        if (region->right < region->left || region->bottom < region->top) return;
        x0 = region->left;
        y0 = region->top;
        sw = region->right - region->left + 1;
        sh = region->bottom - region->top + 1;
    }
    // Nothing to read from or to write to. Types other than Gray8 and RGB24 have no channels
    // to sample.
    if (sw <= 0 || sh <= 0 || ow <= 0 || oh <= 0) return;
    if (input->type != ImageType::Gray8 && input->type != ImageType::RGB24) return;

    if (sw > ow && sw % ow == 0 && sh > oh && sh % oh == 0) {
        Decimate(input, output, x0, y0, sw / ow, sh / oh);
        return;
    }
    if (!interpolate) {
        ResizeNearest(input, output, x0, y0, sw, sh);
        return;
    }
    // The bilinear edge rule needs a neighbour column and row: at least 2 x 2 input pixels.
    if (iw < 2 || ih < 2) return;
    ResizeBilinear(input, output, x0, y0, sw, sh);
}

}  // namespace ImageProcessor
