// IsDirExistA/W and IsFileExistA/W. On POSIX there are no wildcards: a path is looked up
// as it stands.
#include <norb/system.h>

#include "system/file_exist.h"

using namespace norb::detail;

extern "C" {

int32_t IsDirExistA(const char* path) { return FolderExists(path) ? 1 : 0; }
int32_t IsDirExistW(const wchar16* path) { return FolderExists(path) ? 1 : 0; }

int32_t IsFileExistA(const char* path) { return EntryExists(path) ? 1 : 0; }
int32_t IsFileExistW(const wchar16* path) { return EntryExists(path) ? 1 : 0; }

}  // extern "C"
