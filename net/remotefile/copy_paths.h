// Paths of the copy functions: the temporary name beside a destination, and joining
// folder and name on either side.
#pragma once

#include <norb/types.h>

#include "platform/text_convert.h"

namespace norb::detail {

// "FileCopy_" + 10 random letters and digits + ".tmp".
wstring16 CopyTempName();
// Whether a name is one CopyTempName gives: such files are a copy's work in progress (or
// a killed copy's leftover), which listings leave out and copies never take along.
bool IsCopyTempName(const wchar16* name);
// "FileCopy_" + 10 random letters and digits + ".bak": where a replaced remote file waits
// until its successor has its name. Not a temporary name: it may hold the only copy.
wstring16 CopyBackupName();
// The folder of a destination path, as the temporary file's place: one trailing
// separator dropped, then cut at the last separator (empty without one). Local paths
// use the platform's separator; remote paths may use "\" or "/".
wstring16 DestinationFolder(const wchar16* path, bool remote);
// folder + separator + name; false when the result does not fit 259 characters, since
// a cut path would name something else (out still gets it, for messages). A remote
// folder keeps the separator it uses.
bool JoinCopyPath(const wstring16& folder, const wstring16& name, bool remote, wstring16* out);
// The parent folder and last name of a remote path; false when it names a root ("",
// ".", "/", "C:\") and has no parent. A path of one name has the parent ".".
bool SplitRemotePath(const wstring16& path, wstring16* parent, wstring16* name);
// A name from a listing that may become one path element: not empty, not "." or "..",
// without a separator.
bool IsPlainName(const wstring16& name);

}  // namespace norb::detail
