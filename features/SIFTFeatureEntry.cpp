#include "features/SIFTFeatureEntry.h"

#include <new>

namespace {

#ifndef _WIN32
// The blocks of deleted entries, per thread, as a list linked through the blocks themselves.
// Plain values, so they stay readable while the thread ends; the keeper below returns them to
// the heap then and closes the list, after which deleted entries go straight to the heap.
struct KeptBlock {
    KeptBlock* next;
};

struct KeptBlocks {
    KeptBlock* first;
    int count;
    bool closed;
};

thread_local KeptBlocks keptBlocks = {nullptr, 0, false};

struct KeptBlocksKeeper {
    KeptBlocksKeeper() = default;
    KeptBlocksKeeper(const KeptBlocksKeeper&) = delete;
    KeptBlocksKeeper& operator=(const KeptBlocksKeeper&) = delete;
    ~KeptBlocksKeeper() {
        keptBlocks.closed = true;
        while (keptBlocks.first != nullptr) {
            KeptBlock* block = keptBlocks.first;
            keptBlocks.first = block->next;
            ::operator delete(block);
        }
        keptBlocks.count = 0;
    }
};

thread_local KeptBlocksKeeper keeper;

static_assert(sizeof(CSIFTFeatureEntry) >= sizeof(KeptBlock), "a block holds a link");
#endif

}  // namespace

CSIFTFeatureEntry::CSIFTFeatureEntry(float x, float y, float angle_, float scale_)
    : CFeatureEntry(kDimension, values, kDimension, x, y, angle_, scale_, Vec3f{0.0f, 0.0f, 0.0f}) {
}

CSIFTFeatureEntry::CSIFTFeatureEntry(const CSIFTFeatureEntry& other)
    : CFeatureEntry(other, values, kDimension) {}

float CSIFTFeatureEntry::Distance(const CDynamicArrayElement* other) const {
    const CFeatureEntry* feature = dynamic_cast<const CFeatureEntry*>(other);
    if (feature == nullptr) return 1.0f;
    // Never read past the shorter of the two descriptors.
    const int n = dimension < feature->dimension ? dimension : feature->dimension;
    float sum = 0.0f;
    for (int i = 0; i < n; i++) sum += descriptor[i] * feature->descriptor[i];
    return 1.0f - sum;
}

CFeatureEntry* CSIFTFeatureEntry::Clone() const { return new CSIFTFeatureEntry(*this); }

// Windows builds keep no blocks: their emulated thread-local storage can be freed before a
// thread's thread-local destructors run, and the keeper's would then read the freed list.
void* CSIFTFeatureEntry::operator new(size_t size) {  // NOLINT(misc-new-delete-overloads)
#ifndef _WIN32
    if (size == sizeof(CSIFTFeatureEntry) && keptBlocks.first != nullptr) {
        KeptBlock* block = keptBlocks.first;
        keptBlocks.first = block->next;
        keptBlocks.count--;
        return block;
    }
#endif
    return ::operator new(size);
}

void CSIFTFeatureEntry::operator delete(void* block, size_t size) {
    if (block == nullptr) return;
#ifndef _WIN32
    // The keeper is made on the thread's first kept block, so that it returns them at its end.
    if (size == sizeof(CSIFTFeatureEntry) && !keptBlocks.closed &&
        keptBlocks.count < kPooledEntries) {
        static_cast<void>(&keeper);
        KeptBlock* kept = ::new (block) KeptBlock{keptBlocks.first};
        keptBlocks.first = kept;
        keptBlocks.count++;
        return;
    }
#else
    static_cast<void>(size);
#endif
    ::operator delete(block);
}
