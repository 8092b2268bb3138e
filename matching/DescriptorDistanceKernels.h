#pragma once

// The kernel sets of the descriptor distances, one per vector path of the capability list
// (numerics/SimdDispatch.h): the plain set in DescriptorDistance.cpp, the others in files of
// their own (DescriptorDistance<Path>.cpp), compiled with their instruction set's flags.
// For picks the set of a path; this header names no instruction set.

#include <cstddef>

namespace DescriptorDistanceKernels {

struct KernelSet {
    // Screened sums (see DescriptorDistance::ScreenBound) of query against count vectors,
    // vector r at first + r * stride: any order and grouping, one rounded product or fused
    // multiply-add per coordinate, float additions.
    void (*screen)(const float* query, const float* first, std::ptrdiff_t stride, int count,
                   int dimension, float* screened);
    // DescriptorDistance::SquaredDistanceBelow(a, b, dimension, bound) into distance, unless
    // the kernel's own rounding could differ from the plain rule somewhere: then it returns
    // false and the caller sums the plain way.
    bool (*exactBelow)(const float* a, const float* b, int dimension, float bound, float* distance);
};

// The plain set: the portable screen, and the plain ordered sum.
extern const KernelSet kPlain;

// The kernels of path: those of the widest path up to path that has each kernel (the plain
// set for path 0).
KernelSet For(int path);

}  // namespace DescriptorDistanceKernels
