// Shared libraries as Windows modules.
#include "platform/dynamic_library.h"

#include <norb/types.h>

#include <string.h>

namespace norb::detail {

LibraryHandle LibraryLoad(const char* name) {
    if (!name || !name[0]) return nullptr;
    // A bare file name is looked for in the application's folder, then the system's,
    // never in the current folder or along PATH, where anyone may have put a DLL of
    // that name. A path is loaded as it is.
    if (!strpbrk(name, "\\/:")) {
        return reinterpret_cast<LibraryHandle>(
            LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    }
    return reinterpret_cast<LibraryHandle>(LoadLibraryA(name));
}

void* LibrarySymbol(LibraryHandle library, const char* name) {
    if (!library || !name) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void LibraryUnload(LibraryHandle library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace norb::detail
