// AVX2 twins of the Harris row kernels (compiled with -mavx2, taken only when the processor
// runs the AVX2 path; see HarrisKernels.h). Integer arithmetic, so the bits are the plain
// kernels' whatever the order.
//
// Like every kernel file, this one uses only intrinsics and functions of its own: an inline
// function from a shared header compiled here with AVX2 could be the one the linker keeps for
// every caller.

#include "features/HarrisKernels.h"

#include <cstdint>

#include <immintrin.h>

namespace {

using HarrisKernels::ProductRow;

// Gradients need one pixel on each side, the 3 x 3 window sums one more.
constexpr int kGradientBorder = 1;
constexpr int kResponseBorder = 2;
// The window sums are scaled down by 16 and the trace by 4, as in the plain kernels.
constexpr int kSumShift = 4;
constexpr int kTraceShift = 2;

// The row kernels 8 columns at a time; the columns left over take the plain ones.
constexpr int kLanes = 8;

inline __m256i LoadPixels(const unsigned char* at) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
}

inline __m256i Load(const int32_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

inline void Store(int32_t* at, __m256i value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
}

void ProductsAvx2(const unsigned char* line, int width, ProductRow row) {
    int x = kGradientBorder;
    for (; x + kLanes <= width - kGradientBorder; x += kLanes) {
        const __m256i dx = _mm256_sub_epi32(LoadPixels(line + x + 1), LoadPixels(line + x - 1));
        const __m256i dy =
            _mm256_sub_epi32(LoadPixels(line + x + width), LoadPixels(line + x - width));
        Store(row.xx + x, _mm256_mullo_epi32(dx, dx));
        Store(row.yy + x, _mm256_mullo_epi32(dy, dy));
        Store(row.xy + x, _mm256_mullo_epi32(dx, dy));
    }
    HarrisKernels::ProductsFrom(line, width, x, row);
}

inline __m256i Sum3(const int32_t* a, const int32_t* b, const int32_t* c) {
    return _mm256_add_epi32(_mm256_add_epi32(Load(a), Load(b)), Load(c));
}

void ColumnSumsAvx2(const ProductRow* rows, int width, ProductRow sums) {
    int x = kGradientBorder;
    for (; x + kLanes <= width - kGradientBorder; x += kLanes) {
        Store(sums.xx + x, Sum3(rows[0].xx + x, rows[1].xx + x, rows[2].xx + x));
        Store(sums.yy + x, Sum3(rows[0].yy + x, rows[1].yy + x, rows[2].yy + x));
        Store(sums.xy + x, Sum3(rows[0].xy + x, rows[1].xy + x, rows[2].xy + x));
    }
    HarrisKernels::ColumnSumsFrom(rows, width, x, sums);
}

void ResponsesAvx2(ProductRow sums, int width, int32_t* responses) {
    int x = kResponseBorder;
    for (; x + kLanes <= width - kResponseBorder; x += kLanes) {
        const __m256i sxx = Sum3(sums.xx + x - 1, sums.xx + x, sums.xx + x + 1);
        const __m256i syy = Sum3(sums.yy + x - 1, sums.yy + x, sums.yy + x + 1);
        const __m256i sxy = Sum3(sums.xy + x - 1, sums.xy + x, sums.xy + x + 1);
        const __m256i a = _mm256_srai_epi32(sxx, kSumShift);
        const __m256i b = _mm256_srai_epi32(syy, kSumShift);
        const __m256i c = _mm256_srai_epi32(_mm256_abs_epi32(sxy), kSumShift);
        const __m256i t = _mm256_srai_epi32(_mm256_add_epi32(a, b), kTraceShift);
        const __m256i ab = _mm256_mullo_epi32(a, b);
        const __m256i tt = _mm256_mullo_epi32(t, t);
        const __m256i cc = _mm256_mullo_epi32(c, c);
        Store(responses + x, _mm256_sub_epi32(_mm256_sub_epi32(ab, tt), cc));
    }
    HarrisKernels::ResponsesFrom(sums, width, x, responses);
}

int32_t RowMaximumAvx2(const int32_t* responses, int width, int32_t maximum) {
    __m256i lanes = _mm256_set1_epi32(maximum);
    int x = 0;
    for (; x + kLanes <= width; x += kLanes) lanes = _mm256_max_epi32(lanes, Load(responses + x));
    alignas(32) int32_t values[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(values), lanes);
    for (const int32_t value : values) maximum = value > maximum ? value : maximum;
    for (; x < width; x++) maximum = responses[x] > maximum ? responses[x] : maximum;
    return maximum;
}

// Counts responses > below, for below in the int32 range.
int RowCountAboveAvx2(const int32_t* responses, int width, int32_t below) {
    const __m256i limit = _mm256_set1_epi32(below);
    __m256i counts = _mm256_setzero_si256();
    int x = 0;
    // A true comparison is -1 in its lane: subtracting it counts.
    for (; x + kLanes <= width; x += kLanes) {
        counts = _mm256_sub_epi32(counts, _mm256_cmpgt_epi32(Load(responses + x), limit));
    }
    alignas(32) int32_t values[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(values), counts);
    int count = 0;
    for (const int32_t value : values) count += value;
    for (; x < width; x++) count += responses[x] > below;
    return count;
}

}  // namespace

namespace HarrisKernels {

extern const KernelSet kAvx2;
const KernelSet kAvx2 = {ProductsAvx2,   ColumnSumsAvx2,    ResponsesAvx2,
                         RowMaximumAvx2, RowCountAboveAvx2, nullptr};

}  // namespace HarrisKernels
