// Queries about one process: its parent, its image path, name and folder.
#include <norb/process.h>

#include <string>

#include "base/path_rules.h"
#include "platform/process.h"

namespace {

// Looks up a process's image path by id and hands back the whole path, the file name or the
// folder. The A and W exports share one template per query, and the character type of the buffer
// picks the ImagePath overload. A path that cannot be read gives 0 and leaves the buffer alone. A
// null buffer turns the call into a plain check. Any other buffer must hold 260 characters.
constexpr size_t kMaxPathChars = 259;  // the 260-character buffers, less the terminator

template <class Str>
Str FirstChars(const Str& text, size_t n) {
    if (text.size() <= n) return text;
    // The text is longer than n here, so text[n] exists. Cutting "abé" (bytes a, b, C3, A9) at 3
    // finds A9, steps back to C3 and keeps "ab".
    if constexpr (sizeof(typename Str::value_type) == 1) {
        // Not inside a UTF-8 sequence.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    return text.substr(0, n);
}

template <class Ch>
void Store(const std::basic_string<Ch>& text, Ch* out) {
    text.copy(out, text.size());
    out[text.size()] = 0;
}

bool ImagePath(int32_t pid, std::string* path) {
    // The sign test comes first, since a negative id would become a large unsigned one in the
    // cast.
    return pid > 0 && norb::detail::ProcessImagePathA(static_cast<uint32_t>(pid), path);
}
bool ImagePath(int32_t pid, norb::detail::wstring16* path) {
    return pid > 0 && norb::detail::ProcessImagePathW(static_cast<uint32_t>(pid), path);
}

template <class Ch>
int32_t ProgramName(int32_t pid, int32_t fullPath, Ch* out) {
    std::basic_string<Ch> path;
    if (!ImagePath(pid, &path)) return 0;
    if (out) {
        if (fullPath) {
            Store(FirstChars(path, kMaxPathChars), out);
        } else {
            const size_t cut = path.find_last_of(Ch(norb::detail::kPathSeparator));
            Store(FirstChars(cut == std::basic_string<Ch>::npos ? path : path.substr(cut + 1), kMaxPathChars), out);
        }
    }
    return 1;
}

template <class Ch>
int32_t ProgramPath(int32_t pid, Ch* out) {
    std::basic_string<Ch> path;
    if (!ImagePath(pid, &path)) return 0;
    if (out) {
        const Ch separator = Ch(norb::detail::kPathSeparator);
        std::basic_string<Ch> folder = FirstChars(path, kMaxPathChars);
        // A separator at the end goes before the search: with '/' as separator, "/a/b/" gives
        // "/a", not "/a/b".
        if (!folder.empty() && folder.back() == separator) folder.pop_back();
        const size_t cut = folder.find_last_of(separator);
        // Without a separator the folder is empty, yet the call still returns 1.
        folder.resize(cut == std::basic_string<Ch>::npos ? 0 : cut);
        Store(folder, out);
    }
    return 1;
}

}  // namespace

extern "C" {

int32_t GetParentProcessID(int32_t pid) { return norb::detail::ProcessParentId(pid); }

int32_t GetProgramNameA(int32_t pid, int32_t fullPath, char* out) { return ProgramName(pid, fullPath, out); }

int32_t GetProgramNameW(int32_t pid, int32_t fullPath, wchar16* out) { return ProgramName(pid, fullPath, out); }

int32_t GetProgramPathA(int32_t pid, char* out) { return ProgramPath(pid, out); }

int32_t GetProgramPathW(int32_t pid, wchar16* out) { return ProgramPath(pid, out); }

}  // extern "C"
