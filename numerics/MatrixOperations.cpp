/*
 * Copies and clears whole matrices as one contiguous run of floats, sized by a shared helper that
 * counts non-positive dimensions as empty.
 */
#include "numerics/MatrixOperations.h"

#include "diagnostics/Diagnostics.h"
#include "numerics/FloatMatrix.h"

#include <cstddef>
#include <cstring>

namespace ImageProcessor {

namespace {

size_t ElementCount(const CFloatMatrix* matrix) {
    if (matrix->columns <= 0 || matrix->rows <= 0) return 0;
    // Widened before multiplying: 50000 x 50000 gives 2500000000, which would overflow int.
    return static_cast<size_t>(matrix->columns) * static_cast<size_t>(matrix->rows);
}

}  // namespace

void CopyMatrix(const CFloatMatrix* input, CFloatMatrix* output) {
    if (input->columns != output->columns || input->rows != output->rows) {
        Diagnostics::Print(
            "error: input and output matrix do not match for ImageProcessor::CopyMatrix\n");
        return;
    }
    const size_t count = ElementCount(input);
    // memcpy forbids overlapping ranges; when both matrices share one array the elements are
    // already in place.
    if (count > 0 && input->data != output->data) {
        std::memcpy(output->data, input->data, count * sizeof(float));
    }
}

void Zero(CFloatMatrix* matrix) {
    const size_t count = ElementCount(matrix);
    for (size_t i = 0; i < count; i++) matrix->data[i] = 0.0f;
}

}  // namespace ImageProcessor
