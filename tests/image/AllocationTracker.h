#pragma once

#include <cstddef>

// Records the largest single operator new / new[] request made while a scope is active, so
// the reader tests can show that a rejected or truncated file never causes a large allocation.
// The replacement global operators live in AllocationTracker.cpp and pass every request on to
// malloc; outside an active scope they only forward.
class CAllocationScope {
public:
    CAllocationScope();
    ~CAllocationScope();
    CAllocationScope(const CAllocationScope&) = delete;
    CAllocationScope& operator=(const CAllocationScope&) = delete;

    // Largest request in bytes since the scope began.
    static size_t LargestRequest();
};
