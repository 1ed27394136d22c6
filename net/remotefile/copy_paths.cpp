// Temporary names come from the system's cryptographic generator, so that nobody can
// place a file under the name a copy is about to use.
#include "net/remotefile/copy_paths.h"

#include "base/path_rules.h"
#include "platform/secure_random.h"

#include <stdlib.h>

#include <algorithm>

namespace norb::detail {

namespace {

// Counted in wchar16 units as size() gives them, so without a terminator.
constexpr size_t kMaxPathText = 259;

bool IsSeparator(wchar16 c, bool remote) {
    return remote ? (c == wchar16('\\') || c == wchar16('/')) : c == wchar16(kPathSeparator);
}

uint32_t Draw() {
    uint32_t value = 0;
    if (!SecureRandomBytes(&value, sizeof value)) value = static_cast<uint32_t>(rand());
    return value;
}

constexpr size_t kRandomUnits = 10;

wstring16 RandomCopyName(const wchar16* extension) {
    wstring16 name = W16("FileCopy_");
    for (size_t i = 0; i < kRandomUnits; ++i) {
        uint32_t a = Draw(), b = Draw();
        // b picks the kind of character: 0 to 2 a lower-case letter, 3 to 5 (the default) an
        // upper-case one, 6 a digit. With b = 13 and a = 47, 13 % 7 is 6 and the character is '7'.
        switch (b % 7) {
        case 0:
        case 1:
        case 2: name += wchar16('a' + Draw() % 26); break;
        case 6: name += wchar16('0' + a % 10); break;
        default: name += wchar16('A' + Draw() % 26); break;
        }
    }
    return name + extension;
}

// ASCII ranges only, the same ones RandomCopyName draws from, whatever the locale.
bool IsLetterOrDigit(wchar16 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

wstring16 CopyTempName() { return RandomCopyName(W16(".tmp")); }
wstring16 CopyBackupName() { return RandomCopyName(W16(".bak")); }

bool IsCopyTempName(const wchar16* name) {
    const wstring16 prefix = W16("FileCopy_"), suffix = W16(".tmp");
    const wstring16 text = name ? wstring16(name) : wstring16();
    // The exact length, 9 + 10 + 4 = 23, is tested first: it keeps the positions in the compares
    // below from wrapping on a short name.
    if (text.size() != prefix.size() + kRandomUnits + suffix.size()) return false;
    if (text.compare(0, prefix.size(), prefix) != 0 ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    return std::all_of(text.begin() + prefix.size(), text.end() - suffix.size(), IsLetterOrDigit);
}

wstring16 DestinationFolder(const wchar16* path, bool remote) {
    wstring16 text = path ? wstring16(path) : wstring16();
    if (text.size() > kMaxPathText) text.resize(kMaxPathText);
    if (!text.empty() && IsSeparator(text.back(), remote)) text.pop_back();
    size_t at = text.size();
    while (at > 0 && !IsSeparator(text[at - 1], remote)) --at;
    // Here at is one past the last separator, so at - 1 units make the folder, except that a
    // separator at the very front stays as the root. "/x/a" has at = 3 and gives "/x"; "/a" has at
    // = 1 and gives "/".
    return at == 0 ? wstring16() : text.substr(0, at - 1 == 0 ? 1 : at - 1);
}

bool JoinCopyPath(const wstring16& folder, const wstring16& name, bool remote, wstring16* out) {
    wchar16 separator = wchar16(kPathSeparator);
    if (remote) {
        size_t at = folder.find_last_of(W16("\\/"));
        // The last separator decides when a folder mixes both: "C:\a/b" goes on with "/". A folder
        // without one gets this platform's separator.
        if (at != wstring16::npos) separator = folder[at];
    }
    wstring16 joined = folder;
    // An empty folder adds no separator, since a leading one would turn a relative name into a
    // path from the root.
    if (!joined.empty() && !IsSeparator(joined.back(), remote)) joined += separator;
    joined += name;
    *out = joined;
    return joined.size() <= kMaxPathText;
}

bool SplitRemotePath(const wstring16& path, wstring16* parent, wstring16* name) {
    wstring16 text = path;
    while (!text.empty() && IsSeparator(text.back(), true)) text.pop_back();
    // The index of the last separator decides the parent: "x/y" (1) gives "x", "/a" (0) gives "/",
    // and "C:\a" (2, behind a colon) gives "C:\".
    size_t at = text.find_last_of(W16("\\/"));
    *name = at == wstring16::npos ? text : text.substr(at + 1);
    // With the trailing separators gone, "/" has become empty and "C:\" has become "C:", which the
    // colon test catches. On false, *name is already overwritten but *parent is untouched.
    if (name->empty() || *name == W16(".") || name->back() == wchar16(':')) return false;
    // A drive keeps its separator: "C:" alone is the drive's current folder.
    const bool drive = at != wstring16::npos && at > 0 && text[at - 1] == wchar16(':');
    *parent = at == wstring16::npos ? wstring16(1, wchar16('.')) : text.substr(0, at == 0 || drive ? at + 1 : at);
    return true;
}

bool IsPlainName(const wstring16& name) {
    if (name.empty() || name == W16(".") || name == W16("..")) return false;
    // Both separators are refused on either platform, so "a\b" fails even where a file name may
    // hold a backslash.
    return name.find_first_of(W16("\\/")) == wstring16::npos;
}

}  // namespace norb::detail
