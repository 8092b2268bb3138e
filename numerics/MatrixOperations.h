#pragma once

// The element-wise matrix helpers of the ImageProcessor namespace. They live with the
// numerics (the lowest layer that needs them); image/ImageProcessor.h includes this header,
// so callers see one ImageProcessor namespace.

class CFloatMatrix;

namespace ImageProcessor {

// Copies columns * rows floats from input to output when both have the same size; otherwise
// prints "error: input and output matrix do not match for ImageProcessor::CopyMatrix\n".
void CopyMatrix(const CFloatMatrix* input, CFloatMatrix* output);

// Sets every element to 0.0.
void Zero(CFloatMatrix* matrix);

}  // namespace ImageProcessor
