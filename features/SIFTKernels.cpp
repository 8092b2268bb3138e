// The dispatch of the SIFT vector kernels: the set of each vector path, by the capability
// list. A path without a set of its own takes that of the nearest path below, and a set's null
// member that of the set below it.

#include "features/SIFTKernels.h"

#include "numerics/SimdDispatch.h"

namespace SIFTKernels {

#if defined(HARRISSIFT_X86_KERNELS)
extern const KernelSet kAvx2;    // SIFTAvx2.cpp
extern const KernelSet kAvx512;  // SIFTAvx512.cpp
#endif
#if defined(HARRISSIFT_ARM_KERNELS)
extern const KernelSet kNeon;  // SIFTNeon.cpp
#endif

#if defined(HARRISSIFT_X86_KERNELS)
namespace {

// wider with its null members taken from below.
KernelSet Over(const KernelSet& below, const KernelSet& wider) {
    KernelSet set = below;
    if (wider.gradientWindow != nullptr) set.gradientWindow = wider.gradientWindow;
    if (wider.directionsInPiUnits != nullptr) set.directionsInPiUnits = wider.directionsInPiUnits;
    if (wider.accumulateDescriptor != nullptr)
        set.accumulateDescriptor = wider.accumulateDescriptor;
    if (wider.normaliseGroup != nullptr) set.normaliseGroup = wider.normaliseGroup;
    return set;
}

}  // namespace
#endif

const KernelSet* For(int path) {
#if defined(HARRISSIFT_X86_KERNELS)
    static const KernelSet avx512 = Over(kAvx2, kAvx512);
    if (path >= SimdDispatch::kAvx512) return &avx512;
    if (path >= SimdDispatch::kAvx2) return &kAvx2;
#endif
#if defined(HARRISSIFT_ARM_KERNELS)
    if (path >= SimdDispatch::kNeon) return &kNeon;
#endif
    (void)path;
    return nullptr;
}

}  // namespace SIFTKernels
