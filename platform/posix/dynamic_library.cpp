// Shared libraries through the dynamic linker.
#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace norb::detail {

LibraryHandle LibraryLoad(const char* name) {
    if (!name || !name[0]) return nullptr;
    // Bound at once, so that a library with unresolved symbols fails here and not in a call;
    // local, so that its symbols do not take the place of the host's own. Never unmapped:
    // a library and the ones it pulls in may have left exit handlers, thread-local
    // destructors and process-lifetime allocations behind, which must stay valid after
    // the last unload. A later load finds the same mapping again.
    return dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

void* LibrarySymbol(LibraryHandle library, const char* name) {
    if (!library || !name) return nullptr;
    return dlsym(library, name);
}

void LibraryUnload(LibraryHandle library) {
    if (library) dlclose(library);
}

}  // namespace norb::detail
