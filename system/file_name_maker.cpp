// File names made from a number, the local time or random characters.
#include <norb/system.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "system/path_name.h"

using namespace norb::detail;

namespace {

// Builds a file name in a std::basic_string, then hands it to the caller as a cut, terminated
// copy. The three makers share one order: prefix, generated part, extension, with the date maker
// putting its suffix before the extension. AppendText, AppendAscii and AppendExtension add the
// pieces and CopyOut is the single place that writes to the caller's buffer. A null out ends each
// maker at once. No maker looks at the disk, so a name may already be in use.
template <typename Ch>
using Name = std::basic_string<Ch>;

template <typename Ch>
void AppendText(Name<Ch>* name, const Ch* text) {
    if (text) name->append(text);
}

// Widens one character at a time, so the snprintf results, which are plain char, serve the wchar16
// names too.
template <typename Ch>
void AppendAscii(Name<Ch>* name, const char* text) {
    for (; *text; ++text) name->push_back(Ch(*text));
}

// "." unless the extension has a dot of its own, then the extension.
template <typename Ch>
void AppendExtension(Name<Ch>* name, const Ch* extension) {
    // The dot may stand anywhere in the extension: "txt" is added as ".txt", but "tar.gz" is added
    // as it is, without a dot before it.
    if (Name<Ch>(extension).find(Ch('.')) == Name<Ch>::npos) name->push_back(Ch('.'));
    name->append(extension);
}

// The caller's buffer holds a path: at most 259 characters and the terminator.
template <typename Ch>
void CopyOut(Ch* out, const Name<Ch>& name) {
    size_t n = std::min(name.size(), kMaxPathText);
    std::char_traits<Ch>::copy(out, name.c_str(), n);
    out[n] = 0;
}

// Prefix "img", number 7 and extension "txt" give "img7.txt"; number 4294967295 gives "img-1.txt".
// An empty, non-null extension still adds a dot, unlike in GetFileNameByDate.
template <typename Ch>
void GetFileNameByNumber(Ch* out, const Ch* extension, const Ch* prefix, uint32_t number) {
    if (!out) return;
    Name<Ch> name;
    AppendText(&name, prefix);
    char digits[16];
    // "%d": numbers of 2^31 and more show as negative, as the names always have.
    snprintf(digits, sizeof digits, "%d", static_cast<int32_t>(number));
    AppendAscii(&name, digits);
    if (extension) AppendExtension(&name, extension);
    CopyOut(out, name);
}

template <typename Ch>
void GetFileNameByDate(Ch* out, const Ch* extension, const Ch* prefix, const Ch* suffix, bool withDate,
                       bool withMilliseconds) {
    if (!out) return;
    SYSTEMTIME now;
    // The clock is read once, so that date, time and milliseconds all belong to the same instant.
    LocalTime(&now);
    Name<Ch> name;
    AppendText(&name, prefix);
    char stamp[48];
    if (withDate) {
        // Zero padding keeps the fields at a fixed width, so names with the same prefix sort by
        // time: 5 March 2024 becomes "2024_03_05_".
        snprintf(stamp, sizeof stamp, "%04d_%02d_%02d_", now.wYear, now.wMonth, now.wDay);
        AppendAscii(&name, stamp);
    }
    snprintf(stamp, sizeof stamp, "%02d_%02d_%02d", now.wHour, now.wMinute, now.wSecond);
    AppendAscii(&name, stamp);
    if (withMilliseconds) {
        snprintf(stamp, sizeof stamp, "_%03d", now.wMilliseconds);
        AppendAscii(&name, stamp);
    }
    AppendText(&name, suffix);
    if (extension && extension[0]) AppendExtension(&name, extension);
    CopyOut(out, name);
}

template <typename Ch>
void GetFileNameByRandom(Ch* out, const Ch* extension, const Ch* prefix, int64_t count) {
    if (!out) return;
    Name<Ch> name;
    AppendText(&name, prefix);
    // Characters past the buffer's end would be cut anyway: only those that fit are
    // drawn, so a huge count neither allocates nor spins.
    int64_t room = name.size() < kMaxPathText ? static_cast<int64_t>(kMaxPathText - name.size()) : 0;
    // A zero or negative count adds no characters. With a prefix of 9 characters the room is 250,
    // so a count of 1000 draws 250.
    for (int64_t i = 0; i < std::min(count, room); ++i) {
        int a = rand();
        int b = rand();
        // Of the seven remainders, 0 to 2 give a lower case letter, 3 to 5 an upper case one and 6
        // a digit. With b = 13 and a = 47 the character is '7'.
        switch (b % 7) {
        case 0:
        case 1:
        case 2: name.push_back(Ch('a' + rand() % 26)); break;
        case 6: name.push_back(Ch('0' + a % 10)); break;
        default: name.push_back(Ch('A' + rand() % 26)); break;
        }
    }
    if (extension) AppendExtension(&name, extension);
    CopyOut(out, name);
}

}  // namespace

extern "C" {

void GetFileNameByNumberA(char* out, const char* extension, const char* prefix, uint32_t number) {
    GetFileNameByNumber(out, extension, prefix, number);
}

void GetFileNameByNumberW(wchar16* out, const wchar16* extension, const wchar16* prefix, uint32_t number) {
    GetFileNameByNumber(out, extension, prefix, number);
}

// The unnamed pointer is ignored; it only keeps its place in the argument list.
void GetFileNameByDateA(char* out, const char* extension, const char* prefix, const char* suffix, void*,
                        int32_t withDate, int32_t withMilliseconds) {
    GetFileNameByDate(out, extension, prefix, suffix, withDate != 0, withMilliseconds != 0);
}

void GetFileNameByDateW(wchar16* out, const wchar16* extension, const wchar16* prefix, const wchar16* suffix, void*,
                        int32_t withDate, int32_t withMilliseconds) {
    GetFileNameByDate(out, extension, prefix, suffix, withDate != 0, withMilliseconds != 0);
}

void GetFileNameByRandomA(char* out, const char* extension, const char* prefix, int64_t count) {
    GetFileNameByRandom(out, extension, prefix, count);
}

void GetFileNameByRandomW(wchar16* out, const wchar16* extension, const wchar16* prefix, int64_t count) {
    GetFileNameByRandom(out, extension, prefix, count);
}

}  // extern "C"
