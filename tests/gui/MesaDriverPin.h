#pragma once

// Mesa unloads its driver when the X connection closes, before LeakSanitizer looks at the heap
// at exit; the driver's own allocations would then be reported without a module name and
// could not be suppressed (lsan.supp names the driver). Pinning every loaded driver keeps its
// name in the stacks. Call once OpenGL has been used.

#include <cstddef>
#include <cstring>

#include <dlfcn.h>
#include <link.h>

inline void PinMesaDrivers() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t /*size*/, void* /*data*/) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "_dri.so") != nullptr) {
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}
