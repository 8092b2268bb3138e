/*
 * Moves values in and out of the matrix and vector types as flat row-major lists, so tests can
 * compare whole results, and captures the messages that tested functions print.
 */
#pragma once

#include "numerics/FloatMatrix.h"

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Fills a pre-sized matrix row by row from a list of values.
inline void Fill(CFloatMatrix* m, std::initializer_list<float> values) {
    // A failed ASSERT returns from this helper alone: nothing is written and the calling test
    // carries on.
    ASSERT_EQ(static_cast<int>(values.size()), m->columns * m->rows);
    int i = 0;
    for (float v : values) m->data[i++] = v;
}

inline void Fill(CFloatVec* v, std::initializer_list<float> values) {
    ASSERT_EQ(static_cast<int>(values.size()), v->size);
    int i = 0;
    for (float x : values) v->data[i++] = x;
}

inline void FillWith(CFloatMatrix* m, float value) {
    for (int i = 0; i < m->columns * m->rows; i++) m->data[i] = value;
}

inline std::vector<float> Elements(const CFloatMatrix& m) {
    return std::vector<float>(m.data, m.data + m.columns * m.rows);
}

inline std::vector<float> Elements(const CFloatVec& v) {
    return std::vector<float>(v.data, v.data + v.size);
}

inline float At(const CFloatMatrix& m, int row, int column) {
    // Row-major: in a 3-column matrix, row 1, column 2 is data[5].
    return m.data[row * m.columns + column];
}

// Runs f and returns what it printed on standard output.
template <typename F>
std::string CaptureOutput(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}
