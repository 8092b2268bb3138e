// The dispatch of the Harris row kernels: the set of each vector path, by the capability
// list. A path without a set of its own takes that of the nearest path below, and a set's null
// member that of the set below it.

#include "features/HarrisKernels.h"

#include "numerics/SimdDispatch.h"

namespace HarrisKernels {

#if defined(HARRISSIFT_X86_KERNELS)
extern const KernelSet kAvx2;    // HarrisAvx2.cpp
extern const KernelSet kAvx512;  // HarrisAvx512.cpp
#endif
#if defined(HARRISSIFT_ARM_KERNELS)
extern const KernelSet kNeon;  // HarrisNeon.cpp
#endif

#if defined(HARRISSIFT_X86_KERNELS) || defined(HARRISSIFT_ARM_KERNELS)
namespace {

// wider with its null members taken from below.
KernelSet Over(const KernelSet& below, const KernelSet& wider) {
    KernelSet set = below;
    if (wider.products != nullptr) set.products = wider.products;
    if (wider.columnSums != nullptr) set.columnSums = wider.columnSums;
    if (wider.responses != nullptr) set.responses = wider.responses;
    if (wider.rowMaximum != nullptr) set.rowMaximum = wider.rowMaximum;
    if (wider.rowCountAbove != nullptr) set.rowCountAbove = wider.rowCountAbove;
    if (wider.rowCandidates != nullptr) set.rowCandidates = wider.rowCandidates;
    return set;
}

}  // namespace
#endif

const KernelSet& For(int path) {
#if defined(HARRISSIFT_X86_KERNELS)
    static const KernelSet avx2 = Over(kPlain, kAvx2);
    static const KernelSet avx512 = Over(avx2, kAvx512);
    if (path >= SimdDispatch::kAvx512) return avx512;
    if (path >= SimdDispatch::kAvx2) return avx2;
#endif
#if defined(HARRISSIFT_ARM_KERNELS)
    static const KernelSet neon = Over(kPlain, kNeon);
    if (path >= SimdDispatch::kNeon) return neon;
#endif
    (void)path;
    return kPlain;
}

}  // namespace HarrisKernels
