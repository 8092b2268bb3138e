// The dispatch of the descriptor distance kernels: the set of each vector path, by the
// capability list. A path without a kernel of its own takes that of the nearest path below.

#include "matching/DescriptorDistanceKernels.h"

#include "numerics/SimdDispatch.h"

namespace DescriptorDistanceKernels {

#if defined(HARRISSIFT_X86_KERNELS)
extern const KernelSet kAvx2;    // DescriptorDistanceAvx2.cpp
extern const KernelSet kAvx512;  // DescriptorDistanceAvx512.cpp
#endif
#if defined(HARRISSIFT_ARM_KERNELS)
extern const KernelSet kNeon;  // DescriptorDistanceNeon.cpp
#endif

namespace {

// Takes the kernels that wider has (a null member: none of its own).
void Widen(KernelSet* set, const KernelSet& wider) {
    if (wider.screen != nullptr) set->screen = wider.screen;
    if (wider.exactBelow != nullptr) set->exactBelow = wider.exactBelow;
}

}  // namespace

KernelSet For(int path) {
    KernelSet set = kPlain;
#if defined(HARRISSIFT_X86_KERNELS)
    if (path >= SimdDispatch::kAvx2) Widen(&set, kAvx2);
    if (path >= SimdDispatch::kAvx512) Widen(&set, kAvx512);
#endif
#if defined(HARRISSIFT_ARM_KERNELS)
    if (path >= SimdDispatch::kNeon) Widen(&set, kNeon);
#endif
    (void)path;
    return set;
}

}  // namespace DescriptorDistanceKernels
