// A checking allocator for the Win32 test program: every operator new gets pages of its own,
// the block ends where an inaccessible page begins, and operator delete takes the pages away
// and never hands their addresses out again. A read or write of freed memory, or past the end
// of a block, then stops the program with an access violation at the faulty instruction
// instead of reading stale data, as the normal heap would let it. The toolkit's records, the
// widget list and everything else the test program allocates with new pass through it.
//
//   reserved region: | block 0 pages | guard | block 1 pages | guard | ...
//                              [..obj]         [.......obj]
//
// Blocks are taken from one region reserved at the first allocation, from its start onwards;
// the pages of a freed block are decommitted and stay reserved, so any later access faults.
//
// A fault inside a window procedure would not stop the program by itself: 64-bit Windows (and
// Wine) swallow an exception that leaves a window procedure called from a message send, and
// the message merely ends early. A vectored handler, which sees every exception first, ends
// the program on any fault in the region, with a line on standard error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <windows.h>

namespace {

// Address space reserved for all blocks of one run; only the pages in use are committed.
constexpr size_t kRegionBytes = size_t{16} << 30;
// Blocks start at this alignment, the largest a fundamental type needs.
constexpr size_t kBlockAlignment = alignof(std::max_align_t);
// In front of each block: where its pages start and how many bytes they take, for delete.
struct BlockHeader {
    unsigned char* pages;
    size_t pagesBytes;
};
constexpr size_t kHeaderBytes = sizeof(BlockHeader);

size_t pageSize = 0;
unsigned char* region = nullptr;
size_t regionUsed = 0;
// The test program is single-threaded apart from what the runtime starts; a lock keeps the
// region's bookkeeping right all the same.
SRWLOCK regionLock = SRWLOCK_INIT;

// The exit code of a program stopped by a fault in the region.
constexpr UINT kFaultExitCode = 3;

size_t RoundUp(size_t value, size_t step) { return (value + step - 1) / step * step; }

LONG CALLBACK StopOnRegionFault(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const auto address = static_cast<uintptr_t>(record->ExceptionInformation[1]);
    const auto start = reinterpret_cast<uintptr_t>(region);
    if (address < start || address - start >= kRegionBytes) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    static const char kMessage[] =
        "checking allocator: access to freed memory or beyond the end of a block\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kMessage, sizeof(kMessage) - 1, &written, nullptr);
    TerminateProcess(GetCurrentProcess(), kFaultExitCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

void* Allocate(size_t size, size_t alignment) {
    if (size == 0) {
        size = 1;
    }
    AcquireSRWLockExclusive(&regionLock);
    if (region == nullptr) {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        pageSize = system.dwPageSize;
        region = static_cast<unsigned char*>(
            VirtualAlloc(nullptr, kRegionBytes, MEM_RESERVE, PAGE_NOACCESS));
        AddVectoredExceptionHandler(1, StopOnRegionFault);
    }
    // The header and the block, the block's end as close to the guard page as its alignment
    // lets it be.
    const size_t blockBytes = RoundUp(size, alignment);
    const size_t pagesBytes = RoundUp(kHeaderBytes + blockBytes + alignment, pageSize);
    unsigned char* pages = nullptr;
    if (region != nullptr && regionUsed + pagesBytes + pageSize <= kRegionBytes) {
        pages = region + regionUsed;
        regionUsed += pagesBytes + pageSize;  // one uncommitted guard page after each block
    }
    ReleaseSRWLockExclusive(&regionLock);
    if (pages == nullptr ||
        VirtualAlloc(pages, pagesBytes, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        return nullptr;
    }
    unsigned char* block = pages + pagesBytes - blockBytes;
    block -= reinterpret_cast<uintptr_t>(block) % alignment;
    *reinterpret_cast<BlockHeader*>(block - kHeaderBytes) = BlockHeader{pages, pagesBytes};
    return block;
}

void Free(void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    const BlockHeader header =
        *reinterpret_cast<const BlockHeader*>(static_cast<unsigned char*>(pointer) - kHeaderBytes);
    VirtualFree(header.pages, header.pagesBytes, MEM_DECOMMIT);
}

void* AllocateOrThrow(size_t size, size_t alignment) {
    void* block = Allocate(size, alignment);
    if (block == nullptr) {
        std::abort();
    }
    return block;
}

}  // namespace

void* operator new(size_t size) { return AllocateOrThrow(size, kBlockAlignment); }
void* operator new[](size_t size) { return AllocateOrThrow(size, kBlockAlignment); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, kBlockAlignment);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, kBlockAlignment);
}
void* operator new(size_t size, std::align_val_t alignment) {
    return AllocateOrThrow(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return AllocateOrThrow(size, static_cast<size_t>(alignment));
}
void operator delete(void* pointer) noexcept { Free(pointer); }
void operator delete[](void* pointer) noexcept { Free(pointer); }
void operator delete(void* pointer, size_t) noexcept { Free(pointer); }
void operator delete[](void* pointer, size_t) noexcept { Free(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Free(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Free(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { Free(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { Free(pointer); }
void operator delete(void* pointer, size_t, std::align_val_t) noexcept { Free(pointer); }
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept { Free(pointer); }
