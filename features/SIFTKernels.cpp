// The dispatch of the SIFT vector kernels: the set of each vector path, by the capability
// list. A path without a set of its own takes that of the nearest path below.

#include "features/SIFTKernels.h"

#include "numerics/SimdDispatch.h"

namespace SIFTKernels {

#if defined(HARRISSIFT_X86_KERNELS)
extern const KernelSet kAvx2;  // SIFTAvx2.cpp
#endif
#if defined(HARRISSIFT_ARM_KERNELS)
extern const KernelSet kNeon;  // SIFTNeon.cpp
#endif

const KernelSet* For(int path) {
#if defined(HARRISSIFT_X86_KERNELS)
    if (path >= SimdDispatch::kAvx2) return &kAvx2;
#endif
#if defined(HARRISSIFT_ARM_KERNELS)
    if (path >= SimdDispatch::kNeon) return &kNeon;
#endif
    (void)path;
    return nullptr;
}

}  // namespace SIFTKernels
