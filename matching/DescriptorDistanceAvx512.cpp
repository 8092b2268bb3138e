// AVX-512 kernels of the descriptor distances (compiled with the AVX-512 F, BW, DQ and VL
// flags, taken only when the processor runs the AVX-512 path; see
// DescriptorDistanceKernels.h). The exact sum has no wider form here: the AVX2 one runs.
//
// Screen: sixteen float FMA lanes over the coordinates, two accumulators of them, a masked
// load for the last coordinates, then a horizontal sum; within the count of roundings that
// DescriptorDistance's screening bound allows.
//
// Like every kernel file, this one uses only intrinsics and functions of its own: an inline
// function from a shared header compiled here with AVX-512 could be the one the linker keeps
// for every caller.

#include "matching/DescriptorDistanceKernels.h"

#include <cstddef>

#include <immintrin.h>

namespace {

constexpr int kLanes = 16;
constexpr int kAccumulators = 2;

// All lanes of a mask: the masked (zeroing) forms of the shuffles below are written with it
// because GCC 12 warns about the undefined source operand of their unmasked forms.
constexpr __mmask16 kAllLanes = 0xFFFF;
constexpr __mmask8 kAllQuarterLanes = 0xF;

// The sum of the sixteen lanes (the upper halves folded onto the lower ones).
float HorizontalSum(__m512 v) {
    const __m512 halves = _mm512_add_ps(v, _mm512_maskz_shuffle_f32x4(kAllLanes, v, v, 0x4E));
    const __m512 quarters =
        _mm512_add_ps(halves, _mm512_maskz_shuffle_f32x4(kAllLanes, halves, halves, 0xB1));
    const __m128 quarter = _mm512_maskz_extractf32x4_ps(kAllQuarterLanes, quarters, 0);
    const __m128 half = _mm_add_ps(quarter, _mm_movehl_ps(quarter, quarter));
    return _mm_cvtss_f32(_mm_add_ss(half, _mm_movehdup_ps(half)));
}

void Screen(const float* query, const float* first, std::ptrdiff_t stride, int count, int dimension,
            float* screened) {
    for (int r = 0; r < count; r++) {
        const float* vector = first + r * stride;
        __m512 sum0 = _mm512_setzero_ps();
        __m512 sum1 = _mm512_setzero_ps();
        int k = 0;
        for (; k + kAccumulators * kLanes <= dimension; k += kAccumulators * kLanes) {
            const __m512 d0 =
                _mm512_sub_ps(_mm512_loadu_ps(query + k), _mm512_loadu_ps(vector + k));
            const __m512 d1 = _mm512_sub_ps(_mm512_loadu_ps(query + k + kLanes),
                                            _mm512_loadu_ps(vector + k + kLanes));
            sum0 = _mm512_fmadd_ps(d0, d0, sum0);
            sum1 = _mm512_fmadd_ps(d1, d1, sum1);
        }
        for (; k < dimension; k += kLanes) {
            // Masked lanes load 0 from both vectors: their squares add exact zeros.
            const int left = dimension - k;
            const __mmask16 mask =
                left >= kLanes ? static_cast<__mmask16>(0xFFFF)
                               : static_cast<__mmask16>((1u << static_cast<unsigned>(left)) - 1u);
            const __m512 d = _mm512_sub_ps(_mm512_maskz_loadu_ps(mask, query + k),
                                           _mm512_maskz_loadu_ps(mask, vector + k));
            sum0 = _mm512_fmadd_ps(d, d, sum0);
        }
        screened[r] = HorizontalSum(_mm512_add_ps(sum0, sum1));
    }
}

}  // namespace

namespace DescriptorDistanceKernels {

extern const KernelSet kAvx512;
const KernelSet kAvx512 = {Screen, nullptr};

}  // namespace DescriptorDistanceKernels
