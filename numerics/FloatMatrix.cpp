/*
 * Manages the element arrays of the dense matrix and vector and computes their product. The sizing
 * constructors of both types draw storage from one helper and set ownsData from whether it
 * returned an array, which later decides whether the destructor deletes it. Multiply works on
 * existing arrays and checks sizes before it touches any element.
 */
#include "numerics/FloatMatrix.h"

#include "diagnostics/Diagnostics.h"

#include <cstddef>
#include <vector>

namespace {

float* AllocateElements(int columns, int rows, bool headerOnly) {
    // A size of zero passes this test: new float[0] gives a non-null pointer, which is owned and
    // has to be deleted too.
    if (headerOnly || columns < 0 || rows < 0) return nullptr;
    // Widening before the product matters: 50000 x 50000 is 2.5e9, beyond a 32-bit int.
    return new float[static_cast<size_t>(columns) * static_cast<size_t>(rows)];
}

}  // namespace

CFloatMatrix::CFloatMatrix() : columns(0), rows(0), data(nullptr), ownsData(false) {}

CFloatMatrix::CFloatMatrix(int columns_, int rows_, bool headerOnly)
    : columns(columns_), rows(rows_), data(AllocateElements(columns_, rows_, headerOnly)) {
    ownsData = data != nullptr;
}

// Dereferences example, so it must not be null; a header serves as well, since only its sizes are
// read.
CFloatMatrix::CFloatMatrix(const CFloatMatrix* example, bool headerOnly)
    : CFloatMatrix(example->columns, example->rows, headerOnly) {}

CFloatMatrix::~CFloatMatrix() {
    if (data != nullptr) {
        if (ownsData) delete[] data;
        data = nullptr;
        ownsData = false;
    }
}

void CFloatMatrix::Multiply(const CFloatMatrix* A, const CFloatVec* b, CFloatVec* x) {
    if (A->columns != b->size || A->rows != x->size) {
        Diagnostics::Print(
            "error: input matrix and vector and output vector do not match for "
            "CFloatMatrix::Multiply\n");
        return;
    }

    const int rows = A->rows;
    const int columns = A->columns;
    // When x and b share their array the sums go into a temporary, so that every sum reads
    // the original b.
    const bool aliased = x->data == b->data;
    // A negative row count cast to size_t would request an enormous vector, so it counts as zero
    // here and the loops below do not run.
    std::vector<float> temporary(aliased && rows > 0 ? static_cast<size_t>(rows) : 0);
    float* target = aliased ? temporary.data() : x->data;
    for (int i = 0; i < rows; i++) {
        // With 3 columns, row 2 starts at element 6.
        const float* a = A->data + static_cast<size_t>(i) * columns;
        float sum = 0.0f;
        for (int k = 0; k < columns; k++) sum += a[k] * b->data[k];
        target[i] = sum;
    }
    if (aliased) {
        for (int i = 0; i < rows; i++) x->data[i] = target[i];
    }
}

CFloatVec::CFloatVec() : size(0), data(nullptr), ownsData(false) {}

CFloatVec::CFloatVec(int size_, bool headerOnly)
    : size(size_), data(AllocateElements(size_, 1, headerOnly)) {
    ownsData = data != nullptr;
}

CFloatVec::~CFloatVec() {
    if (data != nullptr) {
        if (ownsData) delete[] data;
        data = nullptr;
        ownsData = false;
    }
}
