// Counts the heap allocations of the whole program (every thread): a benchmark that adds
// bench/CountingAllocator.cpp to its sources replaces the global operators new and delete with
// ones that count each allocation.
#pragma once

namespace CountingAllocator {

// Allocations through operator new (every form) since the program started.
long Allocations();

}  // namespace CountingAllocator
