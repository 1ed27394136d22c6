// How a path that arrives in a request becomes a path of this machine, and the optional
// root folder that every such path must stay inside.
#pragma once

#include <norb/foundation.h>

#include "platform/text_convert.h"

namespace norb::detail {

// The text of a wire path array: up to its first zero unit, never past units.
wstring16 WirePathText(const wchar16* units, size_t count);

// Both "\" and "/" become the platform's separator: a Windows peer writes "\".
wstring16 ToLocalSeparators(wstring16 path);

// Writes text into a wire array of count units, cut to count - 1 and terminated.
void PutWireText(wchar16* units, size_t count, const wchar16* text);

class ServerPathRules {
public:
    // Empty: the whole file system. False when the folder does not exist.
    bool SetRoot(const wchar16* folder);
    // The local path for a wire path; false for an empty path, and when a root is set and
    // the path leads out of it.
    bool ToLocal(const wchar16* units, size_t count, wstring16* local);
    // True when local (from ToLocal) is the root itself, or a root of the file system,
    // under any spelling: what must never be emptied.
    bool IsRootFolder(const wstring16& local);

private:
    bool Confine(const wstring16& path, wstring16* local);

    CBaseLock mLock;
    wstring16 mRoot;  // resolved; empty when there is none
};

}  // namespace norb::detail
