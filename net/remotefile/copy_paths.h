// Paths of the copy functions: the temporary name beside a destination, and joining
// folder and name on either side.
#pragma once

#include <norb/types.h>

#include "platform/text_convert.h"

namespace norb::detail {

// "FileCopy_" + 10 random letters and digits + ".tmp".
wstring16 CopyTempName();
// The folder of a destination path, as the temporary file's place: one trailing
// separator dropped, then cut at the last separator (empty without one). Local paths
// use the platform's separator; remote paths may use "\" or "/".
wstring16 DestinationFolder(const wchar16* path, bool remote);
// folder + separator + name; false when the result does not fit 259 characters, since
// a cut path would name something else. A remote folder keeps the separator it uses.
bool JoinCopyPath(const wstring16& folder, const wstring16& name, bool remote, wstring16* out);
// A name from a listing that may become one path element: not empty, not "." or "..",
// without a separator.
bool IsPlainName(const wstring16& name);

}  // namespace norb::detail
