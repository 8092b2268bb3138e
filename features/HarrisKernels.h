#pragma once

// The row kernels of the Harris detector (see Harris.cpp), one set per vector path of the
// capability list (numerics/SimdDispatch.h): the plain set in Harris.cpp, the others in files
// of their own (Harris<Path>.cpp), compiled with their instruction set's flags. For picks the
// set of a path; this header names no instruction set. Integer sums are exact in any order, so
// every set gives the same bits.

#include <cstdint>

namespace HarrisKernels {

// One product row, stored planar: dx² at xx[x], dy² at yy[x], dx·dy at xy[x].
struct ProductRow {
    int32_t* xx;
    int32_t* yy;
    int32_t* xy;
};

// A candidate of the interest-point search: a response and its pixel index y x W + x.
struct Candidate {
    int32_t response;
    int32_t index;
};

struct KernelSet {
    // Products of the columns 1 .. W - 2 of the row at line (1 <= y <= H - 2).
    void (*products)(const unsigned char* line, int width, ProductRow row);
    // Vertical sums of the three product rows for the columns 1 .. W - 2.
    void (*columnSums)(const ProductRow* rows, int width, ProductRow sums);
    // Responses of the columns 2 .. W - 3 from the vertical sums.
    void (*responses)(ProductRow sums, int width, int32_t* responses);
    // The largest of maximum and the width responses.
    int32_t (*rowMaximum)(const int32_t* responses, int width, int32_t maximum);
    // How many of the width responses are greater than below.
    int (*rowCountAbove)(const int32_t* responses, int width, int32_t below);
    // Writes the candidates of the width responses greater than below, index rowStart + x, in
    // column order to candidates[0 .. result - 1] and returns their number; writes nothing
    // past them. A set may leave this null: the dispatch then gives the plain kernel.
    int (*rowCandidates)(const int32_t* responses, int width, int32_t below, int32_t rowStart,
                         Candidate* candidates);
};

// The plain kernels from column from on, which the vector kernels use for the columns left
// over after their last full vector.
void ProductsFrom(const unsigned char* line, int width, int from, ProductRow row);
void ColumnSumsFrom(const ProductRow* rows, int width, int from, ProductRow sums);
void ResponsesFrom(ProductRow sums, int width, int from, int32_t* responses);

extern const KernelSet kPlain;

// The set of the widest path up to path that has one (the plain set for path 0).
const KernelSet& For(int path);

}  // namespace HarrisKernels
