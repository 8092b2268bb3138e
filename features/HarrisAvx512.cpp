// AVX-512 twin of the Harris detector's candidate listing (compiled with the AVX-512 flags,
// taken only when the processor runs the AVX-512 path; see HarrisKernels.h). The row kernels
// themselves gain nothing from wider lanes and are taken from the AVX2 set (null members).
//
// Like every kernel file, this one uses only intrinsics and functions of its own: an inline
// function from a shared header compiled here with AVX-512 could be the one the linker keeps for
// every caller.

#include "features/HarrisKernels.h"

#include <cstdint>

#include <immintrin.h>

namespace {

using HarrisKernels::Candidate;

// Responses examined at a time: eight, each becoming one 64-bit (response, index) pair.
constexpr int kLanes = 8;
constexpr int kIndexShift = 32;
constexpr __mmask8 kAllLanes = 0xFF;

// The candidates of a row: the pairs of the lanes above below are packed to the front of a
// register and stored with a mask, so nothing past the last candidate is written.
int RowCandidatesAvx512(const int32_t* responses, int width, int32_t below, int32_t rowStart,
                        Candidate* candidates) {
    const __m256i limit = _mm256_set1_epi32(below);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    long long* out = reinterpret_cast<long long*>(candidates);
    int count = 0;
    int x = 0;
    for (; x + kLanes <= width; x += kLanes) {
        const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(responses + x));
        const __mmask8 above = _mm256_cmpgt_epi32_mask(values, limit);
        const __m256i indices = _mm256_add_epi32(_mm256_set1_epi32(rowStart + x), lanes);
        // The masked forms: GCC 12 warns about the undefined source of the plain ones.
        const __m512i pairs = _mm512_maskz_or_epi64(
            kAllLanes, _mm512_maskz_cvtepu32_epi64(kAllLanes, values),
            _mm512_maskz_slli_epi64(kAllLanes, _mm512_maskz_cvtepu32_epi64(kAllLanes, indices),
                                    kIndexShift));
        const int taken = __builtin_popcount(above);
        const __mmask8 front = static_cast<__mmask8>((1u << taken) - 1u);
        _mm512_mask_storeu_epi64(out + count, front, _mm512_maskz_compress_epi64(above, pairs));
        count += taken;
    }
    for (; x < width; x++) {
        if (responses[x] > below) candidates[count++] = {responses[x], rowStart + x};
    }
    return count;
}

}  // namespace

namespace HarrisKernels {

extern const KernelSet kAvx512;
const KernelSet kAvx512 = {nullptr, nullptr, nullptr, nullptr, nullptr, RowCandidatesAvx512};

}  // namespace HarrisKernels
