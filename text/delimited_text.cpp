// Delimited text: splitting into a pointer container, whole-item lookup, line count.
#include <norb/core.h>
#include <norb/text.h>

#include <algorithm>

#include "base/caller_array.h"
#include "text/split.h"
#include "text/text_chars.h"

namespace norb::detail {
namespace {

// Appends pieces to a caller's container.
struct ContainerSink {
    // Borrowed from the caller; the sink adds to it and does not clear it first.
    CPtrCtrl* out;
    int32_t Count() const { return out->GetCount(); }
    void Add(const void* piece) { out->AddData(piece, -1); }
};

// A copy of the text with a terminator, as an array the caller releases.
template <class C>
C* CopyText(const C* text, int32_t length, size_t& n) {
    // The resolved length goes back through n, so the split works on the same count that was
    // copied.
    n = ResolveLength(text, length);
    C* buf = NewCallerArray<C>(n + 1);
    std::copy(text, text + n, buf);
    // The extra element ends the last piece, which has no separator after it to mark its end.
    buf[n] = 0;
    return buf;
}

// The split needs writable text, so it runs on a copy and the container is given pointers into
// that copy. The caller has to keep the returned array for as long as it uses the pieces, and
// release it afterwards. A null text or container returns null before anything is allocated.
template <class C>
C* DevideByChars(const C* text, int32_t length, const C* separators, int32_t separatorCount, int32_t skipEmpty,
                 CPtrCtrl* out, int32_t maxPieces) {
    if (!text || !out) return nullptr;
    size_t n;
    C* buf = CopyText(text, length, n);
    ContainerSink sink{out};
    SplitByChars(buf, n, separators, separatorCount, skipEmpty != 0, maxPieces, sink);
    return buf;
}

// Same ownership as the character form: the returned array backs the pieces. Separators are whole
// strings here, and there is no option to skip empty pieces or limit their number.
template <class C>
C* DevideByStrings(const C* text, int32_t length, const C* const* separators, int32_t separatorCount, CPtrCtrl* out) {
    if (!text || !out) return nullptr;
    size_t n;
    C* buf = CopyText(text, length, n);
    ContainerSink sink{out};
    SplitByStrings(buf, n, separators, separatorCount, sink);
    return buf;
}

// The two overloads let the FindItem template pick the narrow or wide search by argument type. The
// lengths are passed on, so the search does not depend on a terminator.
inline const char* FindWord(const char* text, int32_t n, const char* word, int32_t m, bool noCase) {
    return noCase ? strnistr(text, n, word, m) : static_cast<const char*>(MemFindBufA(text, n, word, m));
}
inline const wchar16* FindWord(const wchar16* text, int32_t n, const wchar16* word, int32_t m, bool noCase) {
    return noCase ? wcsnistr(text, n, word, m) : MemFindBufW(text, n, word, m);
}

// Every occurrence is tried until one stands between separators (or the text's ends).
template <class C>
int32_t FindItem(const C* text, int32_t textLength, const C* word, int32_t wordLength, const C* separators,
                 int32_t separatorCount, int32_t noCase) {
    if (!text || !word) return 0;
    // Positions are kept in 64 bits so that from + m cannot overflow near the top of the int32_t
    // range.
    const int64_t n = static_cast<int64_t>(ResolveLength(text, textLength));
    const int64_t m = static_cast<int64_t>(ResolveLength(word, wordLength));
    const int32_t sepCount = static_cast<int32_t>(ResolveLength(separators, separatorCount));
    // An empty word is never found, not even in an empty text.
    if (n <= 0 || m <= 0) return 0;
    // Looking for "ab" in "xab,ab" with "," as separator, the hit at 1 fails because "x" stands
    // before it. The hit at 4 follows the comma and ends at the text's end, so the result is 1.
    for (int64_t from = 0; from + m <= n;) {
        const C* hit =
            FindWord(text + from, static_cast<int32_t>(n - from), word, static_cast<int32_t>(m), noCase != 0);
        if (!hit) return 0;
        int64_t at = hit - text, end = at + m;
        bool startOk = at == 0 || IsSeparator(text[at - 1], separators, sepCount);
        // A zero character inside the given length also ends an item. The end == n test must come
        // first, since text[n] may lie outside the caller's text.
        bool endOk = end == n || text[end] == 0 || IsSeparator(text[end], separators, sepCount);
        if (startOk && endOk) return 1;
        // Moves on by one character, not by the word's length, because occurrences can overlap.
        // With word "a,a" in "ba,a,a", the hit at 1 fails and the one at 3 succeeds; a jump of
        // three would miss it.
        from = at + 1;
    }
    return 0;
}

// The result is the number of line feeds plus one, so "a\nb\n" with length 4 gives 3. A null text
// or a length of zero or less gives 1; -1 does not mean "up to the terminator" here.
template <class C>
int32_t CountLines(const C* text, int32_t length) {
    int32_t lines = 1;
    for (int32_t i = 0; text && i < length; ++i)
        if (CharCode(text[i]) == '\n') ++lines;
    return lines;
}

}  // namespace
}  // namespace norb::detail

using namespace norb::detail;

extern "C" {

char* DevideStringByCharListA(const char* text, int32_t length, const char* separators, int32_t separatorCount,
                              int32_t skipEmpty, CPtrCtrl* out, int32_t maxPieces) {
    return DevideByChars(text, length, separators, separatorCount, skipEmpty, out, maxPieces);
}
wchar16* DevideStringByCharListW(const wchar16* text, int32_t length, const wchar16* separators, int32_t separatorCount,
                                 int32_t skipEmpty, CPtrCtrl* out, int32_t maxPieces) {
    return DevideByChars(text, length, separators, separatorCount, skipEmpty, out, maxPieces);
}
char* DevideStringByStringListA(const char* text, int32_t length, const char* const* separators, int32_t separatorCount,
                                CPtrCtrl* out) {
    return DevideByStrings(text, length, separators, separatorCount, out);
}
wchar16* DevideStringByStringListW(const wchar16* text, int32_t length, const wchar16* const* separators,
                                   int32_t separatorCount, CPtrCtrl* out) {
    return DevideByStrings(text, length, separators, separatorCount, out);
}

// Returns 1 or 0, not the position of the word.
int32_t FindStringFromStringWithSepratorA(const char* text, int32_t textLength, const char* word, int32_t wordLength,
                                          const char* separators, int32_t separatorCount, int32_t noCase) {
    return FindItem(text, textLength, word, wordLength, separators, separatorCount, noCase);
}
int32_t FindStringFromStringWithSepratorW(const wchar16* text, int32_t textLength, const wchar16* word,
                                          int32_t wordLength, const wchar16* separators, int32_t separatorCount,
                                          int32_t noCase) {
    return FindItem(text, textLength, word, wordLength, separators, separatorCount, noCase);
}

int32_t GetStringLinesA(const char* text, int32_t length) { return CountLines(text, length); }
int32_t GetStringLinesW(const wchar16* text, int32_t length) { return CountLines(text, length); }

}  // extern "C"
