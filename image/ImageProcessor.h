#pragma once

// Pixel operations between CPixelImage objects: layout conversion, whole-image and region
// copies, clearing and resizing. None of them allocates its output: the caller provides an
// output of the right size and type. A mismatch prints one "error: " line and leaves the
// output unchanged. The CFloatMatrix helpers of the same namespace (CopyMatrix, Zero) come
// from numerics/MatrixOperations.h.

#include "image/PixelImage.h"
#include "numerics/MatrixOperations.h"

// A rectangle of whole pixels; all four bounds are inclusive, so it covers
// (right - left + 1) x (bottom - top + 1) pixels.
struct ImageRegion {
    int left;
    int top;
    int right;
    int bottom;
};

namespace ImageProcessor {

// Converts input into output's layout (Gray8, RGB24, RGB24Planar); fast selects the gray rule
// (R + 2G + B + 2) >> 2 instead of (9797R + 19235G + 3736B + 16384) >> 15. Without a region, a
// bound Accelerator::ConvertImage entry is tried first. Equal types are copied (CopyImage with
// keep position). A region is clamped into the image and converts only its pixels; an empty
// one converts nothing. Prints "error: input and output image do not match for
// ImageProcessor::ConvertImage\n" when the widths or heights differ.
void ConvertImage(const CPixelImage* input, CPixelImage* output, bool fast = false,
                  const ImageRegion* region = nullptr);

// One whole-image conversion of ConvertImages.
struct Conversion {
    const CPixelImage* input;
    CPixelImage* output;
    bool fast;
};

// ConvertImage(input, output, fast) of each conversion in turn: the same pixels and messages.
// When no accelerator entry is bound, every pair matches in size and no output shares bytes
// with another conversion's images, the conversions run side by side instead, each cut into
// bands of rows, on the threads of Execution.
void ConvertImages(const Conversion* conversions, int count);

// Copies input into output of the same size and type, or only a region of it: with
// keepPosition the region (clamped into the image) goes to the same place of the output;
// without, it is cut out into an output of the region's size (crop mode), whose bounds must
// all lie inside the input. Messages: "error: ROI and output image do not match for
// ImageProcessor::CopyImage\n" (crop output size or type), "error: input and output image do
// not match for ImageProcessor::CopyImage\n" (otherwise), "error: ROI is out of image in
// ImageProcessor::CopyImage\n" (crop bounds). A region with right < left or bottom < top copies
// nothing.
void CopyImage(const CPixelImage* input, CPixelImage* output, const ImageRegion* region = nullptr,
               bool keepPosition = false);

// Sets all width * height * bytesPerPixel bytes to 0, or with a region (clamped into the image)
// only the region's pixels, in every plane of a planar image. An empty region clears nothing.
void Zero(CPixelImage* image, const ImageRegion* region = nullptr);

// Scales a Gray8 or RGB24 image, or a region of it, to the size of output, which must have the
// input's type. Equal sizes copy the whole image (the region is ignored); whole-factor
// reductions take the top-left pixel of each block; otherwise interpolate selects bilinear
// sampling in 10-bit fixed point (truncated), else the nearest pixel. Source position of output
// column i is left + i * sourceWidth / outputWidth (likewise for rows). Messages: "error: input
// and output image do not match in ImageProcessor::Resize\n" (types differ or planar input),
// "error: provided ROI in ImageProcessor::Resize exceeds input image boundaries\n". Writes
// nothing for an output without pixels, an empty region (right < left or bottom < top), or on
// the bilinear path an input less than 2 pixels wide or high.
void Resize(const CPixelImage* input, CPixelImage* output, const ImageRegion* region,
            bool interpolate);

}  // namespace ImageProcessor
