// Bounded character search, ASCII case-insensitive substring search, classification
// and case change on plain character arrays, in narrow and UTF-16 forms.
#include <norb/core.h>

#include "base/ascii_case.h"
#include "base/text_length.h"

namespace {

using namespace norb::detail;

// Only n limits the scan. A terminator does not stop it, so n characters must be readable, and a
// ch of 0 can find the terminator itself.
template <class Ch>
const Ch* FindChar(const Ch* text, uint64_t n, int32_t ch) {
    if (!text || n == 0) return nullptr;
    for (uint64_t i = 0; i < n; ++i) {
        // Narrow bytes compare as signed chars, wide units as unsigned 16-bit values.
        const int32_t v = sizeof(Ch) == 1 ? CharValue(text[i]) : static_cast<int32_t>(static_cast<uint16_t>(text[i]));
        // A wide unit is not negative here: 0xFFFF is found with a ch of 65535, not with -1.
        if (v == ch) return text + i;
    }
    return nullptr;
}

// An empty find text matches at the start of a text that has characters, but an empty text gives
// null whatever is searched for.
template <class Ch>
const Ch* FindTextIgnoringCase(const Ch* text, const Ch* find) {
    if (!text || !find || !*text) return nullptr;
    for (const Ch* start = text; *start; ++start) {
        const Ch* t = start;
        const Ch* f = find;
        while (*f && *t && SameChar(*t, *f, true)) ++t, ++f;
        // Must be tested before the end of the text: looking for "BC" in "abc" reaches both ends
        // at once, and that is a match.
        if (!*f) return start;
        if (!*t) return nullptr;  // the rest of the text is shorter than the find text
    }
    return nullptr;
}

// A negative length means that the text is measured up to its terminator. As in the uncounted
// search, an empty text gives null even for an empty find text.
template <class Ch>
const Ch* FindCountedIgnoringCase(const Ch* text, int32_t textLength, const Ch* find, int32_t findLength) {
    if (!text || !find) return nullptr;
    // Both lengths are widened to 64 bits so that i + fn cannot overflow in the loop below.
    const int64_t tn = textLength < 0 ? static_cast<int64_t>(TextLength(text)) : textLength;
    const int64_t fn = findLength < 0 ? static_cast<int64_t>(TextLength(find)) : findLength;
    if (tn < fn || tn == 0) return nullptr;
    // The last start is tn - fn: a text of 5 and a find text of 3 are compared at 0, 1 and 2.
    for (int64_t i = 0; i + fn <= tn; ++i) {
        if (SameText(text + i, find, static_cast<size_t>(fn), true)) return text + i;
    }
    return nullptr;
}

// An empty string gives 1, since no character fails the test, while a null pointer gives 0.
// Callers that need at least one character must check for it themselves.
template <class Ch, class Pred>
int32_t AllChars(const Ch* text, Pred pred) {
    if (!text) return 0;
    for (; *text; ++text) {
        if (!pred(*text)) return 0;
    }
    return 1;
}

// Overwrites the characters in place up to the terminator, so the text must be writable and
// terminated.
template <class Ch, class Change>
void ChangeChars(Ch* text, Change change) {
    if (!text) return;
    for (; *text; ++text) *text = change(*text);
}

}  // namespace

extern "C" {

const char* strnchr(const char* pText, uint64_t n, int32_t ch) { return FindChar(pText, n, ch); }
const wchar16* wcsnchr(const wchar16* pText, uint64_t n, int32_t ch) { return FindChar(pText, n, ch); }

const char* stristr(const char* pText, const char* pFind) { return FindTextIgnoringCase(pText, pFind); }
const wchar16* wcsistr(const wchar16* pText, const wchar16* pFind) { return FindTextIgnoringCase(pText, pFind); }

const char* strnistr(const char* pText, int32_t textLength, const char* pFind, int32_t findLength) {
    return FindCountedIgnoringCase(pText, textLength, pFind, findLength);
}
const wchar16* wcsnistr(const wchar16* pText, int32_t textLength, const wchar16* pFind, int32_t findLength) {
    return FindCountedIgnoringCase(pText, textLength, pFind, findLength);
}

int32_t IsDigitStringA(const char* pText) { return AllChars(pText, IsAsciiDigit<char>); }
int32_t IsDigitStringW(const wchar16* pText) { return AllChars(pText, IsAsciiDigit<wchar16>); }
int32_t IsAlphaStringA(const char* pText) { return AllChars(pText, IsAsciiAlpha<char>); }
int32_t IsAlphaStringW(const wchar16* pText) { return AllChars(pText, IsAsciiAlpha<wchar16>); }

void ToLowerStringA(char* pText) { ChangeChars(pText, AsciiLower<char>); }
void ToLowerStringW(wchar16* pText) { ChangeChars(pText, AsciiLower<wchar16>); }
void ToUpperStringA(char* pText) { ChangeChars(pText, AsciiUpper<char>); }
void ToUpperStringW(wchar16* pText) { ChangeChars(pText, AsciiUpper<wchar16>); }
}
