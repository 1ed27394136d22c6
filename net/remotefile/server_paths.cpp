// Paths of requests: separators, and confinement to a root folder after "..", "." and
// symbolic links are resolved.
#include "net/remotefile/server_paths.h"

#include "base/path_rules.h"
#include "platform/file_move.h"
#include "platform/file_system.h"

#include <vector>

namespace norb::detail {

namespace {

constexpr wchar16 kSep = wchar16(kPathSeparator);

std::vector<wstring16> SplitPath(const wstring16& path) {
    std::vector<wstring16> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(kSep, start);
        if (end == wstring16::npos) end = path.size();
        wstring16 part = path.substr(start, end - start);
        if (!part.empty() && part != W16(".")) parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

wstring16 Join(const wstring16& folder, const wstring16& name) {
    if (!folder.empty() && folder.back() == kSep) return folder + name;
    return folder + kSep + name;
}

// The folder above a resolved path; a root stays itself.
wstring16 Parent(const wstring16& path) {
    size_t at = path.rfind(kSep);
    if (at == wstring16::npos) return path;
    wstring16 parent = path.substr(0, at);
    if (parent.empty() || parent.back() == wchar16(':')) parent += kSep;
    return parent;
}

bool Inside(const wstring16& path, const wstring16& root) {
    if (path.compare(0, root.size(), root) != 0) return false;
    return path.size() == root.size() || root.back() == kSep || path[root.size()] == kSep;
}

}  // namespace

wstring16 WirePathText(const wchar16* units, size_t count) {
    size_t n = 0;
    while (n < count && units[n]) ++n;
    return wstring16(units, n);
}

wstring16 ToLocalSeparators(wstring16 path) {
    for (wchar16& c : path) {
        if (c == wchar16('\\') || c == wchar16('/')) c = kSep;
    }
    return path;
}

void PutWireText(wchar16* units, size_t count, const wchar16* text) {
    size_t n = 0;
    if (text) {
        for (; n + 1 < count && text[n]; ++n) units[n] = text[n];
    }
    units[n] = 0;
}

ServerPathRules::ServerPathRules() : mFolder(std::make_shared<const ConfinedFolder>()) {}

bool ServerPathRules::SetRoot(const wchar16* folder) {
    wstring16 real;
    auto held = std::make_shared<const ConfinedFolder>();
    if (folder && folder[0]) {
        uint32_t attributes = 0;
        if (!FsRealPath(ToLocalSeparators(folder).c_str(), &real) || !FsFindEntry(real.c_str(), &attributes) ||
            !(attributes & kFileAttrFolder)) {
            return false;
        }
        held = std::make_shared<const ConfinedFolder>(real.c_str());
        if (!held->Holds()) return false;
    }
    CAutoBaseLock guard(&mLock);
    mRoot = real;
    mFolder = mServing || mRoot.empty() ? held : nullptr;
    return true;
}

bool ServerPathRules::Hold() {
    CAutoBaseLock guard(&mLock);
    if (!mRoot.empty()) {
        auto held = std::make_shared<const ConfinedFolder>(mRoot.c_str());
        if (!held->Holds()) return false;
        mFolder = held;
    }
    mServing = true;
    return true;
}

void ServerPathRules::Release() {
    CAutoBaseLock guard(&mLock);
    mServing = false;
    if (!mRoot.empty()) mFolder = nullptr;
}

bool ServerPathRules::ToLocal(const wchar16* units, size_t count, wstring16* local) {
    wstring16 path = ToLocalSeparators(WirePathText(units, count));
    // An empty path names no file; the folder functions would take it as the current
    // folder, and removing "everything inside" that is never what a peer meant.
    if (path.empty()) return false;
    CAutoBaseLock guard(&mLock);
    if (mRoot.empty()) {
        *local = path;
        return true;
    }
    return Confine(path, local);
}

bool ServerPathRules::IsRootFolder(const wstring16& local) {
    wstring16 real;
    if (!FsRealPath(local.c_str(), &real)) return false;
    if (Parent(real) == real) return true;
    CAutoBaseLock guard(&mLock);
    return real == mRoot;
}

bool ServerPathRules::Serve(const wstring16& local, bool followLink, ServedPath* served) {
    wstring16 real;
    const bool resolved = followLink && FsRealPath(local.c_str(), &real);
    CAutoBaseLock guard(&mLock);
    if (mRoot.empty()) {
        *served = ServedPath{mFolder, local};
        return true;
    }
    const wstring16& path = resolved && Inside(real, mRoot) ? real : local;
    // Another root may have been set since ToLocal.
    if (!mFolder || !Inside(path, mRoot)) return false;
    size_t start = mRoot.size();
    while (start < path.size() && path[start] == kSep) ++start;
    *served = ServedPath{mFolder, path.substr(start)};
    return true;
}

// Walks the path from its start: the part that exists is resolved link by link, the rest
// must be plain names. A link as the last name stays a link (delete and rename act on the
// link itself), but where it leads must be inside the root as well.
bool ServerPathRules::Confine(const wstring16& path, wstring16* local) {
    wstring16 full = IsAbsolutePath(path.c_str()) ? path : Join(mRoot, path);
    std::vector<wstring16> parts = SplitPath(full);
    wstring16 real;
    if constexpr (kDrivePaths) {
        if (parts.empty()) return false;
        real = parts.front() + kSep;  // the drive
        parts.erase(parts.begin());
    } else {
        real = wstring16(1, kSep);
    }
    wstring16 missing;
    for (size_t i = 0; i < parts.size(); ++i) {
        const wstring16& part = parts[i];
        if (part == W16("..")) {
            // The system would refuse to pass through a folder that is not there.
            if (!missing.empty()) return false;
            real = Parent(real);
            continue;
        }
        if (!missing.empty()) {
            missing = Join(missing, part);
            continue;
        }
        wstring16 candidate = Join(real, part);
        uint32_t attributes = 0;
        if (!FsFindEntry(candidate.c_str(), &attributes)) {
            missing = part;
            continue;
        }
        if (attributes & kFileAttrLink) {
            wstring16 target;
            if (!FsRealPath(candidate.c_str(), &target)) return false;
            if (i + 1 == parts.size()) {
                if (!Inside(real, mRoot) || !Inside(target, mRoot)) return false;
                *local = candidate;
                return true;
            }
            real = target;
        } else {
            real = candidate;
        }
    }
    if (!Inside(real, mRoot)) return false;
    *local = missing.empty() ? real : Join(real, missing);
    return true;
}

}  // namespace norb::detail
