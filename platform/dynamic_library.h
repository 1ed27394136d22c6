// Shared libraries loaded at run time, and the entry points found in them.
#pragma once

namespace norb::detail {

using LibraryHandle = void*;

// Loads a library by file name (the dynamic linker's search rules; on Windows the
// application's folder, then the system's) or by path; null on failure.
LibraryHandle LibraryLoad(const char* name);
// The address of an exported entry point; null when the library has none of that name.
void* LibrarySymbol(LibraryHandle library, const char* name);
// Drops this load of the library; null is accepted. On POSIX the code stays mapped.
void LibraryUnload(LibraryHandle library);

}  // namespace norb::detail
