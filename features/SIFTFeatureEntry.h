#pragma once

#include "features/FeatureEntry.h"

#include <cstddef>

// A HarrisSIFT feature: a Harris corner described by a 128-value SIFT-style descriptor.
//
// The descriptor lives inside the entry, so an entry is one block, and the blocks of deleted
// entries are kept per thread for the next entries (up to kPooledEntries of them; the rest go
// back to the heap, and a thread's blocks when it ends): a program that empties its feature
// list and fills it again every frame asks the heap for nothing in the steady state (on Linux;
// Windows builds keep no blocks).
class CSIFTFeatureEntry : public CFeatureEntry {
public:
    static constexpr int kDimension = 128;
    static constexpr int kType = 0;
    // Blocks of deleted entries a thread keeps.
    static constexpr int kPooledEntries = 1 << 14;

    // Feature at (x, y) full-image pixels, angle in degrees, level scale; point3d (0, 0, 0).
    // The 128 descriptor values are left uninitialised for the descriptor calculation.
    CSIFTFeatureEntry(float x, float y, float angle, float scale);
    // A copy of other's values; the descriptor in the new entry's own storage.
    CSIFTFeatureEntry(const CSIFTFeatureEntry& other);
    CSIFTFeatureEntry& operator=(const CSIFTFeatureEntry&) = delete;
    ~CSIFTFeatureEntry() override = default;

    // 1 - the dot product of both descriptors, summed in single precision in index order:
    // 1 minus the cosine of their angle for unit-length descriptors. Only the values both
    // entries have are compared; an element that is no feature entry gives 1.
    float Distance(const CDynamicArrayElement* other) const override;
    int GetType() const override { return kType; }
    // Copy with deleteWithArray true, owned by the caller.
    CFeatureEntry* Clone() const override;

    // An entry's block: a kept one of this thread when there is one, else from the heap. Its
    // matching deallocation is the sized operator delete below (the check knows only unsized
    // ones).
    static void* operator new(size_t size);  // NOLINT(misc-new-delete-overloads)
    // Keeps the block for this thread's next entry, or returns it to the heap.
    static void operator delete(void* block, size_t size);

private:
    float values[kDimension];  // the descriptor while it has kDimension values
};
