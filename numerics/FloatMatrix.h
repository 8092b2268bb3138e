#pragma once

// Dense single-precision matrix and vector. Either they own their element array (allocated by
// the sizing constructors, released by the destructor) or they are headers over foreign
// memory: default-construct, then assign columns, rows and data. They are passed by pointer
// and never copied as objects; elements move with ImageProcessor::CopyMatrix.

class CFloatVec;

class CFloatMatrix {
public:
    // Empty header: 0 x 0, no data.
    CFloatMatrix();
    // columns x rows uninitialised elements, owned; with headerOnly no array is allocated.
    // Negative sizes allocate nothing.
    CFloatMatrix(int columns, int rows, bool headerOnly = false);
    // Same size as example; its elements are not copied.
    explicit CFloatMatrix(const CFloatMatrix* example, bool headerOnly = false);
    // Releases the array when owned; foreign data is left alone. The sizes stay.
    ~CFloatMatrix();

    CFloatMatrix(const CFloatMatrix&) = delete;
    CFloatMatrix& operator=(const CFloatMatrix&) = delete;

    // x = A * b, summed in single precision in ascending order. Needs A.columns == b.size and
    // A.rows == x.size, else prints "error: input matrix and vector and output vector do not
    // match for CFloatMatrix::Multiply\n" and leaves x untouched. x may share its array with b.
    static void Multiply(const CFloatMatrix* A, const CFloatVec* b, CFloatVec* x);

    int columns;  // for a map over an image: the width
    int rows;     // for a map over an image: the height
    float* data;  // element (row r, column c) at r * columns + c
    bool ownsData;
};

class CFloatVec {
public:
    CFloatVec();
    // size uninitialised elements, owned; with headerOnly no array is allocated.
    explicit CFloatVec(int size, bool headerOnly = false);
    ~CFloatVec();

    CFloatVec(const CFloatVec&) = delete;
    CFloatVec& operator=(const CFloatVec&) = delete;

    int size;
    float* data;
    bool ownsData;
};
