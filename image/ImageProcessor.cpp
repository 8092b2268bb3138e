#include "image/ImageProcessor.h"

#include "accel/AcceleratorLibrary.h"
#include "diagnostics/Diagnostics.h"
#include "numerics/Execution.h"

#include <cstdint>
#include <cstring>

// Conversion, copy and clearing of pixel images.
//
// Every conversion kernel works on a run of consecutive pixels, given by the index of its first
// pixel and its length; the three layouts address pixel p at p (Gray8 and each plane of
// RGB24Planar, planes width * height bytes apart) or 3p (RGB24). Without a region, or with one
// that spans whole rows, the image is one long run; otherwise each row of the region is one.
// The kernels are plain integer loops over independent pixels so the compiler can vectorise
// them. The exact gray rule weighs R, G, B with 0.299, 0.587, 0.114 in 15-bit fixed point.

namespace {

// Exact gray rule: weights summing to 2^15, plus half of 2^15 to round to nearest.
constexpr int kGrayWeightR = 9797;
constexpr int kGrayWeightG = 19235;
constexpr int kGrayWeightB = 3736;
constexpr int kGrayRound = 16384;
constexpr int kGrayShift = 15;
// Fast gray rule (R + 2G + B + 2) >> 2.
constexpr int kFastGrayRound = 2;
constexpr int kFastGrayShift = 2;

using Byte = unsigned char;

// A run of count consecutive pixels starting at pixel index first; planeSize is width * height.
struct Run {
    size_t first;
    size_t count;
    size_t planeSize;
};

// The kernels take their sizes by value and write through pointers that do not alias their
// inputs: byte stores may alias anything, and without this the compiler reloads the loop
// bounds after every store and cannot vectorise.

template <bool kFast>
inline Byte Gray(int r, int g, int b) {
    if (kFast) return static_cast<Byte>((r + 2 * g + b + kFastGrayRound) >> kFastGrayShift);
    return static_cast<Byte>(
        (kGrayWeightR * r + kGrayWeightG * g + kGrayWeightB * b + kGrayRound) >> kGrayShift);
}

template <bool kFast>
void InterleavedToGray(const Byte* __restrict src, Byte* __restrict dst, size_t count) {
    for (size_t i = 0; i < count; ++i)
        dst[i] = Gray<kFast>(src[3 * i], src[3 * i + 1], src[3 * i + 2]);
}

template <bool kFast>
void PlanarToGray(const Byte* __restrict red, const Byte* __restrict green,
                  const Byte* __restrict blue, Byte* __restrict dst, size_t count) {
    for (size_t i = 0; i < count; ++i) dst[i] = Gray<kFast>(red[i], green[i], blue[i]);
}

void GrayToInterleaved(const Byte* __restrict src, Byte* __restrict dst, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        dst[3 * i] = src[i];
        dst[3 * i + 1] = src[i];
        dst[3 * i + 2] = src[i];
    }
}

void InterleavedToPlanar(const Byte* __restrict src, Byte* __restrict red, Byte* __restrict green,
                         Byte* __restrict blue, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        red[i] = src[3 * i];
        green[i] = src[3 * i + 1];
        blue[i] = src[3 * i + 2];
    }
}

void PlanarToInterleaved(const Byte* __restrict red, const Byte* __restrict green,
                         const Byte* __restrict blue, Byte* __restrict dst, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        dst[3 * i] = red[i];
        dst[3 * i + 1] = green[i];
        dst[3 * i + 2] = blue[i];
    }
}

void ConvertRun(ImageType from, ImageType to, const Byte* in, Byte* out, const Run& run,
                bool fast) {
    using T = ImageType;
    const size_t first = run.first;
    const size_t count = run.count;
    const size_t plane = run.planeSize;
    if (from == T::RGB24 && to == T::Gray8) {
        if (fast) {
            InterleavedToGray<true>(in + 3 * first, out + first, count);
        } else {
            InterleavedToGray<false>(in + 3 * first, out + first, count);
        }
    } else if (from == T::RGB24Planar && to == T::Gray8) {
        const Byte* red = in + first;
        if (fast) {
            PlanarToGray<true>(red, red + plane, red + 2 * plane, out + first, count);
        } else {
            PlanarToGray<false>(red, red + plane, red + 2 * plane, out + first, count);
        }
    } else if (from == T::Gray8 && to == T::RGB24) {
        GrayToInterleaved(in + first, out + 3 * first, count);
    } else if (from == T::Gray8 && to == T::RGB24Planar) {
        for (int p = 0; p < 3; ++p) std::memcpy(out + p * plane + first, in + first, count);
    } else if (from == T::RGB24 && to == T::RGB24Planar) {
        Byte* red = out + first;
        InterleavedToPlanar(in + 3 * first, red, red + plane, red + 2 * plane, count);
    } else if (from == T::RGB24Planar && to == T::RGB24) {
        const Byte* red = in + first;
        PlanarToInterleaved(red, red + plane, red + 2 * plane, out + 3 * first, count);
    }
}

bool IsKnownType(ImageType type) {
    return type == ImageType::Gray8 || type == ImageType::RGB24 || type == ImageType::RGB24Planar;
}

int Clamp(int value, int low, int high) {
    return value < low ? low : (value > high ? high : value);
}

// The region clamped into a width x height image; false when nothing of it remains (an empty
// image, or right < left or bottom < top after clamping).
bool ClampRegion(const ImageRegion& region, int width, int height, ImageRegion* clamped) {
    if (width <= 0 || height <= 0) return false;
    clamped->left = Clamp(region.left, 0, width - 1);
    clamped->right = Clamp(region.right, 0, width - 1);
    clamped->top = Clamp(region.top, 0, height - 1);
    clamped->bottom = Clamp(region.bottom, 0, height - 1);
    return clamped->left <= clamped->right && clamped->top <= clamped->bottom;
}

// Bytes of one pixel in one plane: 3 for RGB24, 1 for Gray8 and for each plane of RGB24Planar.
int InterleavedBytes(ImageType type) { return type == ImageType::RGB24 ? 3 : 1; }
int PlaneCount(ImageType type) { return type == ImageType::RGB24Planar ? 3 : 1; }

size_t PixelCount(const CPixelImage* image) {
    if (image->width <= 0 || image->height <= 0) return 0;
    return static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
}

// Whether the bytes of two images' pixels overlap.
bool Overlap(const CPixelImage& a, const CPixelImage& b) {
    const size_t aBytes =
        PixelCount(&a) * static_cast<size_t>(a.bytesPerPixel > 0 ? a.bytesPerPixel : 0);
    const size_t bBytes =
        PixelCount(&b) * static_cast<size_t>(b.bytesPerPixel > 0 ? b.bytesPerPixel : 0);
    if (aBytes == 0 || bBytes == 0) return false;
    const uintptr_t aFirst = reinterpret_cast<uintptr_t>(a.pixels);
    const uintptr_t bFirst = reinterpret_cast<uintptr_t>(b.pixels);
    return aFirst < bFirst + bBytes && bFirst < aFirst + aBytes;
}

// Bands per thread of ConvertImages: enough to even out threads that start late.
constexpr int64_t kConversionBandsPerThread = 2;

}  // namespace

namespace ImageProcessor {

void ConvertImage(const CPixelImage* input, CPixelImage* output, bool fast,
                  const ImageRegion* region) {
    if (region == nullptr && Accelerator::ConvertImage != nullptr &&
        Accelerator::ConvertImage(input, output, fast) != 0) {
        return;
    }
    if (input->width != output->width || input->height != output->height) {
        Diagnostics::Print(
            "error: input and output image do not match for ImageProcessor::ConvertImage\n");
        return;
    }
    if (input->type == output->type) {
        CopyImage(input, output, region, true);
        return;
    }
    if (!IsKnownType(input->type) || !IsKnownType(output->type)) return;

    const size_t planeSize = PixelCount(input);
    if (planeSize == 0) return;
    ImageRegion area{0, 0, input->width - 1, input->height - 1};
    if (region != nullptr && !ClampRegion(*region, input->width, input->height, &area)) return;

    const size_t width = static_cast<size_t>(input->width);
    const size_t runLength = static_cast<size_t>(area.right - area.left + 1);
    if (runLength == width) {
        const size_t rows = static_cast<size_t>(area.bottom - area.top + 1);
        const Run run{static_cast<size_t>(area.top) * width, rows * width, planeSize};
        ConvertRun(input->type, output->type, input->pixels, output->pixels, run, fast);
        return;
    }
    for (int y = area.top; y <= area.bottom; ++y) {
        const Run run{static_cast<size_t>(y) * width + static_cast<size_t>(area.left), runLength,
                      planeSize};
        ConvertRun(input->type, output->type, input->pixels, output->pixels, run, fast);
    }
}

void ConvertImages(const Conversion* conversions, int count) {
    // Side by side only where every conversion would convert or copy its whole image without a
    // message, and no output overlaps another conversion's input or output (whose order would
    // then matter).
    bool sideBySide = Accelerator::ConvertImage == nullptr && count > 1;
    for (int c = 0; c < count && sideBySide; c++) {
        const CPixelImage* input = conversions[c].input;
        const CPixelImage* output = conversions[c].output;
        sideBySide =
            input->width == output->width && input->height == output->height &&
            PixelCount(input) > 0 &&
            (input->type == output->type
                 ? input->bytesPerPixel > 0 && input->bytesPerPixel == output->bytesPerPixel
                 : IsKnownType(input->type) && IsKnownType(output->type));
        for (int d = 0; d < count && sideBySide; d++) {
            sideBySide = !Overlap(*output, *conversions[d].input) &&
                         (d == c || !Overlap(*output, *conversions[d].output));
        }
    }
    const int threads = Execution::PlainPathsForced() ? 1 : Execution::ThreadCount();
    if (!sideBySide || threads <= 1) {
        for (int c = 0; c < count; c++) {
            ConvertImage(conversions[c].input, conversions[c].output, conversions[c].fast);
        }
        return;
    }
    // A few bands per thread over all conversions; band b of a conversion's n is rows
    // [h b / n, h (b + 1) / n), or those bytes of the image for a copy.
    const int64_t wanted = (static_cast<int64_t>(threads) * kConversionBandsPerThread + count - 1) /
                           static_cast<int64_t>(count);
    const int bandsPer = static_cast<int>(wanted);
    Execution::ParallelFor(count * bandsPer, [&](int task) {
        const Conversion& conversion = conversions[task / bandsPer];
        const CPixelImage* input = conversion.input;
        CPixelImage* output = conversion.output;
        const int64_t height = input->height;
        const int64_t bands = height < bandsPer ? height : bandsPer;
        const int64_t band = task % bandsPer;
        if (band >= bands) return;
        const size_t width = static_cast<size_t>(input->width);
        const size_t firstRow = static_cast<size_t>(height * band / bands);
        const size_t endRow = static_cast<size_t>(height * (band + 1) / bands);
        if (input->type == output->type) {
            const size_t rowBytes = width * static_cast<size_t>(input->bytesPerPixel);
            std::memcpy(output->pixels + firstRow * rowBytes, input->pixels + firstRow * rowBytes,
                        (endRow - firstRow) * rowBytes);
            return;
        }
        const Run run{firstRow * width, (endRow - firstRow) * width, PixelCount(input)};
        ConvertRun(input->type, output->type, input->pixels, output->pixels, run, conversion.fast);
    });
}

void CopyImage(const CPixelImage* input, CPixelImage* output, const ImageRegion* region,
               bool keepPosition) {
    const bool crop = region != nullptr && !keepPosition;
    if (crop) {
        // The region's size in 64 bits: bounds far apart would overflow an int.
        const int64_t cropWidth = int64_t{region->right} - region->left + 1;
        const int64_t cropHeight = int64_t{region->bottom} - region->top + 1;
        if (output->width != cropWidth || output->height != cropHeight ||
            output->type != input->type) {
            Diagnostics::Print(
                "error: ROI and output image do not match for ImageProcessor::CopyImage\n");
            return;
        }
    } else if (input->width != output->width || input->height != output->height ||
               input->type != output->type) {
        Diagnostics::Print(
            "error: input and output image do not match for ImageProcessor::CopyImage\n");
        return;
    }

    if (region == nullptr) {
        const size_t pixelCount = PixelCount(input);
        if (pixelCount == 0 || input->bytesPerPixel <= 0) return;
        std::memcpy(output->pixels, input->pixels,
                    pixelCount * static_cast<size_t>(input->bytesPerPixel));
        return;
    }

    ImageRegion area = *region;
    if (crop) {
        if (area.left < 0 || area.left > input->width - 1 || area.right < 0 ||
            area.right > input->width - 1 || area.top < 0 || area.top > input->height - 1 ||
            area.bottom < 0 || area.bottom > input->height - 1) {
            Diagnostics::Print("error: ROI is out of image in ImageProcessor::CopyImage\n");
            return;
        }
        if (area.left > area.right || area.top > area.bottom) return;
    } else if (!ClampRegion(*region, input->width, input->height, &area)) {
        return;
    }
    if (!IsKnownType(input->type)) return;

    const int pixelBytes = InterleavedBytes(input->type);
    const size_t pieceBytes = static_cast<size_t>(area.right - area.left + 1) * pixelBytes;
    const size_t inRowBytes = static_cast<size_t>(input->width) * pixelBytes;
    const size_t outRowBytes = static_cast<size_t>(output->width) * pixelBytes;
    const size_t inPlane = PixelCount(input);
    const size_t outPlane = PixelCount(output);
    // Crop mode writes row y - top from column 0; keep-position mode writes row y, column left.
    const size_t outLeft = crop ? 0 : static_cast<size_t>(area.left) * pixelBytes;
    const int outTop = crop ? area.top : 0;
    for (int plane = 0; plane < PlaneCount(input->type); ++plane) {
        const Byte* in = input->pixels + plane * inPlane;
        Byte* out = output->pixels + plane * outPlane;
        for (int y = area.top; y <= area.bottom; ++y) {
            std::memcpy(out + static_cast<size_t>(y - outTop) * outRowBytes + outLeft,
                        in + static_cast<size_t>(y) * inRowBytes +
                            static_cast<size_t>(area.left) * pixelBytes,
                        pieceBytes);
        }
    }
}

void Zero(CPixelImage* image, const ImageRegion* region) {
    const size_t pixelCount = PixelCount(image);
    if (pixelCount == 0) return;
    if (region == nullptr) {
        if (image->bytesPerPixel > 0) {
            std::memset(image->pixels, 0, pixelCount * static_cast<size_t>(image->bytesPerPixel));
        }
        return;
    }
    ImageRegion area;
    if (!IsKnownType(image->type) || !ClampRegion(*region, image->width, image->height, &area)) {
        return;
    }
    const int pixelBytes = InterleavedBytes(image->type);
    const size_t pieceBytes = static_cast<size_t>(area.right - area.left + 1) * pixelBytes;
    const size_t rowBytes = static_cast<size_t>(image->width) * pixelBytes;
    for (int plane = 0; plane < PlaneCount(image->type); ++plane) {
        Byte* base = image->pixels + plane * pixelCount;
        for (int y = area.top; y <= area.bottom; ++y) {
            std::memset(base + static_cast<size_t>(y) * rowBytes +
                            static_cast<size_t>(area.left) * pixelBytes,
                        0, pieceBytes);
        }
    }
}

}  // namespace ImageProcessor
