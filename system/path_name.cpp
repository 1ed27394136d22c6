// Path text exports: each A/W pair is one template of system/path_name.h.
#include <norb/system.h>

#include "system/path_name.h"

using namespace norb::detail;

extern "C" {

// Edits and splits path text. The FixTo and SetFileExtName functions change the caller's buffer in
// place, so it needs room for what they add; the others write to out or return a pointer.
// FixToPathName returns the length before any separator was added.
int32_t FixToPathNameA(char* path) { return FixToPathName(path); }
int32_t FixToPathNameW(wchar16* path) { return FixToPathName(path); }

void FixToFileNameA(char* path) { FixToFileName(path); }
void FixToFileNameW(wchar16* path) { FixToFileName(path); }

int32_t CombinePathNameA(char* out, const char* folder, const char* name) { return CombinePathName(out, folder, name); }
int32_t CombinePathNameW(wchar16* out, const wchar16* folder, const wchar16* name) {
    return CombinePathName(out, folder, name);
}

int32_t GetFileParentDirA(char* out, const char* path) { return GetFileParentDir(out, path); }
int32_t GetFileParentDirW(wchar16* out, const wchar16* path) { return GetFileParentDir(out, path); }

int32_t GetFileShortNameA(char* out, const char* path) { return GetFileShortName(out, path); }
int32_t GetFileShortNameW(wchar16* out, const wchar16* path) { return GetFileShortName(out, path); }

// The extension is taken as given, dot included: "a.txt" with ".bin" becomes "a.bin", with "bin"
// it becomes "abin".
void SetFileExtNameA(char* path, const char* extension) { SetFileExtName(path, extension); }
void SetFileExtNameW(wchar16* path, const wchar16* extension) { SetFileExtName(path, extension); }

// The result has no dot, and size counts the terminator: "gz" needs 3.
void GetFileExtNameA(const char* path, char* out, int32_t size) { GetFileExtName(path, out, size); }
void GetFileExtNameW(const wchar16* path, wchar16* out, int32_t size) { GetFileExtName(path, out, size); }

// The result points into path and lives only as long as it does.
const char* GetFileRelativePathA(const char* path, const char* base) { return GetFileRelativePath(path, base); }
const wchar16* GetFileRelativePathW(const wchar16* path, const wchar16* base) {
    return GetFileRelativePath(path, base);
}

// Returns 1 when base was joined on, 0 when path was already absolute and copied.
int32_t GetFileAbsolutePathA(char* out, const char* path, const char* base) {
    return GetFileAbsolutePath(out, path, base);
}
int32_t GetFileAbsolutePathW(wchar16* out, const wchar16* path, const wchar16* base) {
    return GetFileAbsolutePath(out, path, base);
}

}  // extern "C"
