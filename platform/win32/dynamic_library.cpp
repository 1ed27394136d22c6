// Shared libraries as Windows modules.
#include "platform/dynamic_library.h"

#include <norb/types.h>

namespace norb::detail {

LibraryHandle LibraryLoad(const char* name) {
    if (!name || !name[0]) return nullptr;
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
