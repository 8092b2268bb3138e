/*
 * Routes ordinary new and delete through malloc and free, with Allocate noting the largest size
 * while a scope has tracking switched on.
 */
#include "AllocationTracker.h"

#include <cstdlib>
#include <new>

namespace {

bool tracking = false;
size_t largest = 0;

void* Allocate(size_t size) {
    if (tracking && size > largest) largest = size;
    // malloc(0) may return null, which would abort below, yet a zero-byte new must succeed.
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) std::abort();
    return memory;
}

}  // namespace

CAllocationScope::CAllocationScope() {
    largest = 0;
    tracking = true;
}

CAllocationScope::~CAllocationScope() { tracking = false; }

// Still readable after the scope ends, until the next scope resets it.
size_t CAllocationScope::LargestRequest() { return largest; }

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
