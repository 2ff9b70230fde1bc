// Leak reports that keep their library names across a layer reset.
#pragma once

#include <dlfcn.h>
#include <link.h>

namespace platform_test {

// Keeps every library loaded so far loaded until the process ends. Mesa
// unloads its driver at eglTerminate, which a layer reset makes; what the
// driver keeps until exit would then reach the leak report without a
// library name, and the sanitizer's suppressions (by library) could not
// match it.
inline void pinLoadedLibraries() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0])
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace platform_test
