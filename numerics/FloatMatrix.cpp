#include "numerics/FloatMatrix.h"

#include <cstddef>

namespace {

float* AllocateElements(int columns, int rows, bool headerOnly) {
    if (headerOnly || columns < 0 || rows < 0) return nullptr;
    return new float[static_cast<size_t>(columns) * static_cast<size_t>(rows)];
}

}  // namespace

CFloatMatrix::CFloatMatrix() : columns(0), rows(0), data(nullptr), ownsData(false) {}

CFloatMatrix::CFloatMatrix(int columns_, int rows_, bool headerOnly)
    : columns(columns_), rows(rows_), data(AllocateElements(columns_, rows_, headerOnly)) {
    ownsData = data != nullptr;
}

CFloatMatrix::CFloatMatrix(const CFloatMatrix* example, bool headerOnly)
    : CFloatMatrix(example->columns, example->rows, headerOnly) {}

CFloatMatrix::~CFloatMatrix() {
    if (data != nullptr) {
        if (ownsData) delete[] data;
        data = nullptr;
        ownsData = false;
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
