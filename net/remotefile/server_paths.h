// How a path that arrives in a request becomes a path of this machine, and the optional
// root folder that every such path must stay inside.
#pragma once

#include <norb/foundation.h>

#include "platform/confined_folder.h"
#include "platform/text_convert.h"

#include <memory>

namespace norb::detail {

// The text of a wire path array: up to its first zero unit, never past units.
wstring16 WirePathText(const wchar16* units, size_t count);

// Both "\" and "/" become the platform's separator: a Windows peer writes "\".
wstring16 ToLocalSeparators(wstring16 path);

// Writes text into a wire array of count units, cut to count - 1 and terminated.
void PutWireText(wchar16* units, size_t count, const wchar16* text);

// Where the file work on a path starts: the root held open and the path below it, or,
// without a root, a folder that holds nothing and the path as it is.
struct ServedPath {
    std::shared_ptr<const ConfinedFolder> folder;
    wstring16 below;
};

class ServerPathRules {
public:
    ServerPathRules();

    // Empty: the whole file system. False when the folder does not exist or cannot be held
    // open. The root is held only while serving: it is opened here to see that it can be,
    // and kept open only between Hold and Release.
    bool SetRoot(const wchar16* folder);
    // Serving starts: the root, if one is set, is held open from now on. False when it
    // cannot be opened any more.
    bool Hold();
    // Serving ends: the root is let go, so that its owner may remove or rename it (a
    // Windows folder with an open handle cannot go), and every path is refused until
    // the next Hold.
    void Release();
    // The local path for a wire path; false for an empty path, and when a root is set and
    // the path leads out of it.
    bool ToLocal(const wchar16* units, size_t count, wstring16* local);
    // True when local (from ToLocal) is the root itself, or a root of the file system,
    // under any spelling: what must never be emptied.
    bool IsRootFolder(const wstring16& local);
    // Where the work on local (from ToLocal) is done: the text check is over, and the
    // root's descriptor keeps the path inside whatever changes since. With followLink a
    // link that local ends in is taken for what it leads to, which the check found inside.
    // False when another root was set since ToLocal, and while a root is set but not held.
    bool Serve(const wstring16& local, bool followLink, ServedPath* served);

private:
    bool Confine(const wstring16& path, wstring16* local);

    CBaseLock mLock;
    wstring16 mRoot;  // resolved; empty when there is none
    bool mServing = false;
    // The root held open; nothing held without a root; null while a root is not held.
    std::shared_ptr<const ConfinedFolder> mFolder;
};

}  // namespace norb::detail
