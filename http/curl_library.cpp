// Loading and unloading libcurl, and the table of its entry points.
#include "http/curl_api.h"

#include "platform/dynamic_library.h"

namespace norb::detail {

// Loads libcurl at run time and fills the table through which the other HTTP code calls it. Both
// init functions go through LoadFrom, which opens the first library that loads, resolves every
// entry point and then runs libcurl's global initialisation. A single missing entry point undoes
// the whole load, so the table is either complete or empty once loading ends. The module handle
// and the table are shared without a lock.
CurlApi gCurl{};

namespace {

// The module handle alone decides whether libcurl counts as loaded.
LibraryHandle gModule = nullptr;

#if defined(_WIN32)
// curl's own Windows builds name the DLL libcurl-x64.dll.
const char* const kLibraryNames[] = {"libcurl.dll", "libcurl-x64.dll"};
#else
// The name with the ABI number is tried first; the plain one is the fallback.
const char* const kLibraryNames[] = {"libcurl.so.4", "libcurl.so"};
#endif

// Stores the symbol's address in the slot, null included, and logs a missing name.
template <typename Fn>
bool Resolve(const char* name, Fn* slot) {
    *slot = reinterpret_cast<Fn>(LibrarySymbol(gModule, name));
    if (*slot) return true;
    DbgOutputA(4, "get function %s failed\r\n", name);
    return false;
}

// Stops at the first missing name, leaving the later slots null. The version comes first so that
// it is logged even when a later name is missing.
bool ResolveAll() {
    if (!Resolve("curl_version", &gCurl.version)) return false;
    DbgOutputA(2, "curl_version = (%s)\r\n", gCurl.version());
    return Resolve("curl_global_init", &gCurl.global_init) && Resolve("curl_global_cleanup", &gCurl.global_cleanup) &&
           Resolve("curl_easy_init", &gCurl.easy_init) && Resolve("curl_easy_duphandle", &gCurl.easy_duphandle) &&
           Resolve("curl_easy_reset", &gCurl.easy_reset) && Resolve("curl_easy_cleanup", &gCurl.easy_cleanup) &&
           Resolve("curl_easy_setopt", &gCurl.easy_setopt) && Resolve("curl_easy_perform", &gCurl.easy_perform) &&
           Resolve("curl_easy_getinfo", &gCurl.easy_getinfo) && Resolve("curl_easy_strerror", &gCurl.easy_strerror) &&
           Resolve("curl_multi_init", &gCurl.multi_init) && Resolve("curl_multi_cleanup", &gCurl.multi_cleanup) &&
           Resolve("curl_multi_add_handle", &gCurl.multi_add_handle) &&
           Resolve("curl_multi_remove_handle", &gCurl.multi_remove_handle) &&
           Resolve("curl_multi_perform", &gCurl.multi_perform) && Resolve("curl_multi_timeout", &gCurl.multi_timeout) &&
           Resolve("curl_multi_fdset", &gCurl.multi_fdset) && Resolve("curl_multi_info_read", &gCurl.multi_info_read) &&
           Resolve("curl_slist_append", &gCurl.slist_append) && Resolve("curl_slist_free_all", &gCurl.slist_free_all);
}

int32_t LoadFrom(const char* const* names, size_t count) {
    // A loaded library is kept whatever names are passed, so a different path takes effect only
    // after DeInitSysLibCURL.
    if (gModule) return 1;
    for (size_t i = 0; i < count && !gModule; ++i) gModule = LibraryLoad(names[i]);
    if (!gModule || !ResolveAll()) {
        // Resets the handle as well as the table; a handle left set would make CurlReady report
        // true.
        DeInitSysLibCURL();
        return 0;
    }
    gCurl.global_init(CURL_GLOBAL_ALL);
    return 1;
}

}  // namespace

bool CurlReady() {
    if (gModule) return true;
    DbgOutputA(3, "MUST Init LibCURL first!\r\n");
    return false;
}

}  // namespace norb::detail

using namespace norb::detail;

extern "C" {

int32_t InitSysLibCURL(void) { return LoadFrom(kLibraryNames, sizeof kLibraryNames / sizeof kLibraryNames[0]); }

int32_t InitSysLibCURLFromPath(const char* pLibraryPath) {
    // Without a path nothing is loaded; the result only tells whether libcurl is already there.
    if (!pLibraryPath || !pLibraryPath[0]) return gModule ? 1 : 0;
    return LoadFrom(&pLibraryPath, 1);
}

// Loads are not counted: one call unloads libcurl however often it was initialised.
void DeInitSysLibCURL(void) {
    // Must run before the unload, since the function lives inside the module.
    if (gCurl.global_cleanup) gCurl.global_cleanup();
    LibraryUnload(gModule);
    gModule = nullptr;
    gCurl = CurlApi{};
}

}  // extern "C"
