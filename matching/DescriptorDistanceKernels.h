#pragma once

// The kernel sets of the descriptor distances, one per vector path of the capability list
// (numerics/SimdDispatch.h): the plain set in DescriptorDistance.cpp, the others in files of
// their own (DescriptorDistance<Path>.cpp), compiled with their instruction set's flags.
// For picks the set of a path; this header names no instruction set.

#include <cstddef>

namespace DescriptorDistanceKernels {

struct KernelSet {
    // Distances from query to count vectors (1 <= count <= DescriptorDistance::kLaneCount),
    // stored both coordinate-major in columns and from first on, stride floats apart (see
    // DescriptorDistance::SquaredDistancesBelowColumns), with the rule of SquaredDistancesBelow:
    // distances[r] is the ordered sum when that is below bound and otherwise a value not below
    // bound. Returns a mask of lanes (bit r for lane r) whose distance the caller must sum again
    // the plain way, because the kernel's own rounding could differ from the plain rule there.
    int (*lanesBelow)(const float* query, const float* columns, const float* first,
                      std::ptrdiff_t stride, int count, int dimension, float bound,
                      float* distances);
};

// The plain set: the side-by-side sums of DescriptorDistance, never a lane to redo.
extern const KernelSet kPlain;

// The set of the widest path up to path that has one (the plain set for path 0).
const KernelSet& For(int path);

}  // namespace DescriptorDistanceKernels
