#include "accel/AcceleratorLibrary.h"

#include "diagnostics/Diagnostics.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// The slots are defined in this translation unit together with the global holder, so any
// program that uses a slot also links the holder and loads the library before main().

namespace Accelerator {

#define HARRISSIFT_DEFINE_SLOT(name, type) type name = nullptr;
HARRISSIFT_ACCELERATOR_ENTRIES(HARRISSIFT_DEFINE_SLOT)
#undef HARRISSIFT_DEFINE_SLOT

namespace {

#define HARRISSIFT_SLOT_NAME(name, type) #name,
const char* const kEntryNames[] = {HARRISSIFT_ACCELERATOR_ENTRIES(HARRISSIFT_SLOT_NAME)};
#undef HARRISSIFT_SLOT_NAME
static_assert(sizeof(kEntryNames) / sizeof(kEntryNames[0]) == kEntryCount,
              "the entry table must list fifty entries");

}  // namespace

const char* EntryName(int i) { return (i >= 0 && i < kEntryCount) ? kEntryNames[i] : nullptr; }

bool IsEntryBound(int i) {
    int index = 0;
    bool bound = false;
#define HARRISSIFT_SLOT_BOUND(name, type) \
    if (index++ == i) bound = ((name) != nullptr);
    HARRISSIFT_ACCELERATOR_ENTRIES(HARRISSIFT_SLOT_BOUND)
#undef HARRISSIFT_SLOT_BOUND
    return bound;
}

}  // namespace Accelerator

namespace {

#ifdef _WIN32
constexpr const char* kLibraryName = "QVA.dll";
#else
constexpr const char* kLibraryName = "libQVA.so";
#endif

// The library is looked for only where an administrator or the installer put it. Windows'
// search by bare name also tries the current directory, which is the folder of the user's
// pictures: a planted QVA.dll there would run its code inside the program. So the search is
// limited to the executable's own folder and the system folders. A library that is found
// but cannot be loaded (damaged, wrong architecture) fails without a system error box.
// glibc's dlopen by bare name never searches the current directory (unless the user's
// LD_LIBRARY_PATH names it), so the plain call is kept there.
void* OpenLibrary() {
#ifdef _WIN32
    DWORD previousMode = 0;
    const bool modeSet =
        SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode) != 0;
    HMODULE module =
        LoadLibraryExA(kLibraryName, nullptr,
                       LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (modeSet) SetThreadErrorMode(previousMode, nullptr);
    return reinterpret_cast<void*>(module);
#else
    return dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
#endif
}

void* FindSymbol(void* handle, const char* name) {
#ifdef _WIN32
    FARPROC address = GetProcAddress(reinterpret_cast<HMODULE>(handle), name);
    void* result = nullptr;
    std::memcpy(&result, &address, sizeof(result));
    return result;
#else
    return dlsym(handle, name);
#endif
}

void CloseLibrary(void* handle) {
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

// Object pointers and function pointers have the same size on every supported platform; the
// copy avoids a cast between the two kinds of pointer.
template <typename Entry>
Entry LookUp(void* handle, const char* name) {
    static_assert(sizeof(Entry) == sizeof(void*), "function and object pointers must match");
    void* address = FindSymbol(handle, name);
    Entry entry = nullptr;
    std::memcpy(&entry, &address, sizeof(entry));
    return entry;
}

}  // namespace

CAcceleratorLibrary acceleratorLibrary;

CAcceleratorLibrary::CAcceleratorLibrary() : handle(nullptr) { Load(); }

CAcceleratorLibrary::~CAcceleratorLibrary() { Unload(); }

void CAcceleratorLibrary::Load() {
    if (handle != nullptr) return;
    void* library = OpenLibrary();
    if (library == nullptr) return;
    handle = library;
#define HARRISSIFT_BIND_SLOT(name, type) Accelerator::name = LookUp<type>(handle, #name);
    HARRISSIFT_ACCELERATOR_ENTRIES(HARRISSIFT_BIND_SLOT)
#undef HARRISSIFT_BIND_SLOT
    Diagnostics::Print("info: loaded Quorvel Performance Primitives (QVA)\n");
}

void CAcceleratorLibrary::Unload() {
    if (handle != nullptr) {
        CloseLibrary(handle);
        handle = nullptr;
    }
#define HARRISSIFT_CLEAR_SLOT(name, type) Accelerator::name = nullptr;
    HARRISSIFT_ACCELERATOR_ENTRIES(HARRISSIFT_CLEAR_SLOT)
#undef HARRISSIFT_CLEAR_SLOT
}
