// Path text editing for both widths. The exported A and W functions are this one
// template each; the folder and file functions use it directly.
#pragma once

#include <norb/types.h>

#include <string>

#include "base/path_rules.h"
#include "base/text_length.h"

namespace norb::detail {

// Characters a path text may have before its terminator in a caller buffer.
constexpr size_t kMaxPathText = kMaxPathChars - 1;

template <typename Ch>
constexpr Ch kSep = Ch(kPathSeparator);

template <typename Ch>
Ch FoldAscii(Ch c) {
    return c >= Ch('A') && c <= Ch('Z') ? Ch(c - Ch('A') + Ch('a')) : c;
}

// The position of the last c in text[0, n), or npos.
template <typename Ch>
size_t LastOf(const Ch* text, size_t n, Ch c) {
    while (n > 0) {
        if (text[--n] == c) return n;
    }
    return std::string::npos;
}

template <typename Ch>
int32_t FixToPathName(Ch* path) {
    if (!path) return 0;
    size_t n = TextLength(path);
    if (n > 0 && path[n - 1] != kSep<Ch>) {
        path[n] = kSep<Ch>;
        path[n + 1] = 0;
    }
    return static_cast<int32_t>(n);
}

template <typename Ch>
void FixToFileName(Ch* path) {
    if (!path) return;
    size_t n = TextLength(path);
    if (n > 0 && path[n - 1] == kSep<Ch>) path[n - 1] = 0;
}

// folder and name may lie in out: the result is built aside first.
template <typename Ch>
int32_t CombinePathName(Ch* out, const Ch* folder, const Ch* name) {
    if (!out) return 0;
    Ch joined[kMaxPathChars];
    size_t n = folder ? TextLength(folder, kMaxPathText) : 0;
    std::char_traits<Ch>::copy(joined, folder ? folder : joined, n);
    if (n > 0 && joined[n - 1] != kSep<Ch> && n < kMaxPathText) joined[n++] = kSep<Ch>;
    if (name) {
        size_t m = TextLength(name, kMaxPathText - n);
        std::char_traits<Ch>::copy(joined + n, name, m);
        n += m;
    }
    joined[n] = 0;
    std::char_traits<Ch>::copy(out, joined, n + 1);
    return 1;
}

// The parent of path: one trailing separator dropped, then everything from the last one on.
template <typename Ch>
int32_t GetFileParentDir(Ch* out, const Ch* path) {
    if (!out || !path) return 0;
    size_t n;
    if (out == path) {
        n = TextLength(out);
    } else {
        n = TextLength(path, kMaxPathText);
        std::char_traits<Ch>::move(out, path, n);
        out[n] = 0;
    }
    if (n > 0 && out[n - 1] == kSep<Ch>) --n;
    size_t cut = LastOf(out, n, kSep<Ch>);
    out[cut == std::string::npos ? 0 : cut] = 0;
    return 1;
}

template <typename Ch>
int32_t GetFileShortName(Ch* out, const Ch* path) {
    if (!out || !path) return 0;
    size_t n = TextLength(path, kMaxPathText);
    size_t sep = LastOf(path, n, kSep<Ch>);
    size_t from = sep == std::string::npos ? 0 : sep + 1;
    std::char_traits<Ch>::move(out, path + from, n - from);
    out[n - from] = 0;
    return 1;
}

// The extension replaces the text from the last dot on, or is appended; the result
// stays within a path buffer.
template <typename Ch>
void SetFileExtName(Ch* path, const Ch* extension) {
    if (!path || !extension) return;
    size_t n = TextLength(path);
    size_t dot = LastOf(path, n, Ch('.'));
    size_t at = dot == std::string::npos ? n : dot;
    if (dot != std::string::npos || at < kMaxPathText) {
        size_t m = at < kMaxPathText ? TextLength(extension, kMaxPathText - at) : 0;
        std::char_traits<Ch>::copy(path + at, extension, m);
        path[at + m] = 0;
    }
}

template <typename Ch>
void GetFileExtName(const Ch* path, Ch* out, int32_t size) {
    if (!out || size < 1) return;
    size_t dot = path ? LastOf(path, TextLength(path), Ch('.')) : std::string::npos;
    if (dot == std::string::npos) {
        out[0] = 0;
        return;
    }
    size_t m = TextLength(path + dot + 1, static_cast<size_t>(size) - 1);
    std::char_traits<Ch>::move(out, path + dot + 1, m);
    out[m] = 0;
}

// The rest of path after base (letters compared without case), or path itself.
template <typename Ch>
const Ch* GetFileRelativePath(const Ch* path, const Ch* base) {
    if (!path || !base) return path;
    size_t n = TextLength(base);
    if (n > 0 && IsLocalSeparator(base[n - 1])) --n;
    size_t p = TextLength(path);
    if (p > 0 && IsLocalSeparator(path[p - 1])) --p;
    if (p < n) return path;
    // Letters without case, and on Windows "/" and "\" as the one separator they are there.
    for (size_t i = 0; i < n; ++i) {
        const bool bothSeparators = IsLocalSeparator(path[i]) && IsLocalSeparator(base[i]);
        if (!bothSeparators && FoldAscii(path[i]) != FoldAscii(base[i])) return path;
    }
    const Ch* rest = path + n;
    while (IsLocalSeparator(*rest)) ++rest;
    return rest;
}

template <typename Ch>
int32_t GetFileAbsolutePath(Ch* out, const Ch* path, const Ch* base) {
    if (!IsAbsolutePath(path)) return CombinePathName(out, base, path);
    if (out) {
        size_t n = TextLength(path, kMaxPathText);
        std::char_traits<Ch>::move(out, path, n);
        out[n] = 0;
    }
    return 0;
}

// folder joined with name as CombinePathName does it, or false when the whole of it
// would not fit a path buffer: a cut path would name another entry.
template <typename Ch>
bool JoinPath(std::basic_string<Ch>* out, const Ch* folder, size_t folderLength, const Ch* name, size_t nameLength) {
    bool sep = folderLength > 0 && folder[folderLength - 1] != kSep<Ch>;
    if (folderLength + (sep ? 1 : 0) + nameLength > kMaxPathText) return false;
    out->assign(folder, folderLength);
    if (sep) out->push_back(kSep<Ch>);
    out->append(name, nameLength);
    return true;
}

}  // namespace norb::detail
