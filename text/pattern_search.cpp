// Pattern search: the two-step Knuth-Morris-Pratt search, plain sequence and
// character searches, and the longest common run of two strings.
#include <norb/text.h>

#include <string.h>

#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/text_chars.h"

namespace norb::detail {
namespace {

// Finds a pattern, a needle or one character in narrow or wide text, and measures the longest run
// two strings share. One set of templates serves both widths, and the comparison type M decides
// whether ASCII case counts. The table search takes two calls: the first fills the caller's array
// from the pattern, the second searches with that table, the same pattern and the same comparison.
// Table, plain and character searches share NextCandidate to skip hopeless starts, and hits are
// pointers into the caller's text.
struct ExactMatch {
    template <class C>
    static bool Eq(C a, C b) {
        return a == b;
    }
};
struct NoCaseMatch {
    template <class C>
    static bool Eq(C a, C b) {
        return EqualNoCase(a, b);
    }
};

// next[j] is the pattern position to try after a mismatch at j, and -1 means the text must move
// on. For "abab" the table is -1, 0, -1, 0. The caller's array needs m entries.
template <class M, class C>
int32_t BuildTable(int32_t* next, const C* p, int32_t m) {
    if (!next || !p || m <= 0) return 0;
    next[0] = -1;
    int32_t i = -1, j = 0;
    while (j < m - 1) {
        if (i == -1 || M::Eq(p[i], p[j])) {
            ++i;
            ++j;
            // When p[i] equals p[j], falling back to i would fail on the same text character
            // again, so the entry takes next[i] at once.
            next[j] = M::Eq(p[i], p[j]) ? next[i] : i;
        } else {
            i = next[i];
        }
    }
    return m;
}

// Next start at or after i, no later than last, whose first and last
// characters equal the pattern's (p, m characters); last + 1 when there is none.
// No match can start at the positions skipped, and a table search that has
// fallen back to pattern position -1 has ruled out every start up to i, so
// jumping to the next candidate keeps the first match.
template <class M, class C>
int64_t NextCandidate(const C* t, int64_t i, int64_t last, const C* p, int32_t m) {
    while (i <= last && !(M::Eq(t[i], p[0]) && M::Eq(t[i + m - 1], p[m - 1]))) ++i;
    // A start already past last comes back unchanged, so callers test for greater than last, not
    // for one value.
    return i;
}

#if defined(__SSE2__)
// Narrow text, sixteen candidates at a time. A letter is compared with bit 5
// forced on both sides when case is ignored: only its two cases then match.
template <class M>
int64_t NextCandidate(const char* t, int64_t i, int64_t last, const char* p, int32_t m) {
    auto fold = [](char c) -> char {
        return std::is_same<M, NoCaseMatch>::value && IsAsciiLetter(CharCode(c)) ? 0x20 : 0;
    };
    const char foldFirst = fold(p[0]), foldLast = fold(p[m - 1]);
    const __m128i first = _mm_set1_epi8(static_cast<char>(p[0] | foldFirst));
    const __m128i lastChar = _mm_set1_epi8(static_cast<char>(p[m - 1] | foldLast));
    const __m128i orFirst = _mm_set1_epi8(foldFirst), orLast = _mm_set1_epi8(foldLast);
    // The second load ends at t[i + m + 14], which this bound keeps at or before t[last + m - 1],
    // the final character a match can use.
    for (; i + 15 <= last; i += 16) {
        __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i)), orFirst);
        __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + m - 1)), orLast);
        int mask = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, lastChar)));
        // Bit k stands for start i + k, so the lowest set bit is the earliest: a mask of 0x28
        // gives i + 3.
        if (mask) return i + __builtin_ctz(static_cast<unsigned>(mask));
    }
    for (; i <= last; ++i)
        if (M::Eq(t[i], p[0]) && M::Eq(t[i + m - 1], p[m - 1])) return i;
    return i;
}
#endif

// The text position i never moves back: on a mismatch only j falls, and the start under test is i
// - j. In "abacabab" the pattern "abab" is first tried at 2, fails at 3 down to -1, and is found
// at 4. An empty pattern matches at t; negative lengths give null.
template <class M, class C>
const C* TableSearch(const C* t, int32_t n, const C* p, int32_t m, const int32_t* next) {
    if (!t || n < 0 || m < 0) return nullptr;
    if (m == 0) return t;
    if (!p || !next || m > n) return nullptr;
    const int64_t last = static_cast<int64_t>(n) - m;  // last start a match can have
    int64_t i = 0;
    for (;;) {
        i = NextCandidate<M>(t, i, last, p, m);
        if (i > last) return nullptr;
        int32_t j = 0;
        while (j < m) {
            // After a fallback the start i - j can lie beyond last, so the text may run out before
            // the pattern does.
            if (i >= n) return nullptr;
            if (M::Eq(t[i], p[j])) {
                ++i;
                ++j;
            } else if ((j = next[j]) == -1) {
                // The character at i fits no prefix; j stays -1, so the match test below fails and
                // the search resumes at i + 1.
                break;
            }
        }
        if (j == m) return t + (i - m);
        ++i;
    }
}

// Needs no table, but a text full of near matches can cost about n times m comparisons. A negative
// length is measured to the terminator, and an empty needle is found at hay.
template <class C>
const C* PlainSearch(const C* hay, int32_t hayLength, const C* needle, int32_t needleLength) {
    if (!hay || !needle) return nullptr;
    int64_t n = hayLength < 0 ? static_cast<int64_t>(TextLength(hay)) : hayLength;
    int64_t m = needleLength < 0 ? static_cast<int64_t>(TextLength(needle)) : needleLength;
    if (m == 0) return hay;
    if (m > n) return nullptr;
    const int64_t last = n - m;
    for (int64_t i = NextCandidate<ExactMatch>(hay, 0, last, needle, static_cast<int32_t>(m)); i <= last;
         i = NextCandidate<ExactMatch>(hay, i + 1, last, needle, static_cast<int32_t>(m))) {
        // memcmp counts bytes, hence the scaling by character size.
        if (memcmp(hay + i, needle, static_cast<size_t>(m) * sizeof(C)) == 0) return hay + i;
    }
    return nullptr;
}

template <class C>
const C* FindChar(const C* data, int32_t ch, int32_t count) {
    if (!data || count <= 0) return nullptr;
    // Only the bits that fit the character type count: 0x141 looks for 'A' in narrow text.
    const C c = static_cast<C>(ch);
    const int64_t i = NextCandidate<ExactMatch>(data, 0, count - 1, &c, 1);
    return i < count ? data + i : nullptr;
}

// Compares from pairs of starts, so "abcde" and "xbcdy" give 3 for "bcd". Both loops stop once
// fewer than best characters remain, as such starts cannot improve the result.
template <class M, class C>
int32_t LongestRun(const C* a, const C* b) {
    const int64_t n = static_cast<int64_t>(TextLength(a)), m = static_cast<int64_t>(TextLength(b));
    int64_t best = 0;
    for (int64_t i = 0; i < n && n - i >= best; ++i) {
        for (int64_t j = 0; j < m && m - j >= best; ++j) {
            int64_t span = n - i < m - j ? n - i : m - j, k = 0;
            while (k < span && M::Eq(a[i + k], b[j + k])) ++k;
            if (k > best) best = k;
        }
    }
    return static_cast<int32_t>(best);
}

}  // namespace
}  // namespace norb::detail

using namespace norb::detail;

extern "C" {

int32_t CreateKMPPatternA(int32_t* next, const char* pattern, int32_t patternLength) {
    return BuildTable<ExactMatch>(next, pattern, patternLength);
}
int32_t CreateKMPPatternW(int32_t* next, const wchar16* pattern, int32_t patternLength) {
    return BuildTable<ExactMatch>(next, pattern, patternLength);
}
// These tables can differ from the exact ones: for "aA" the second entry is -1 here but 0 there,
// so they belong with the NoCase searches.
int32_t CreateKMPPatternNoCaseA(int32_t* next, const char* pattern, int32_t patternLength) {
    return BuildTable<NoCaseMatch>(next, pattern, patternLength);
}
int32_t CreateKMPPatternNoCaseW(int32_t* next, const wchar16* pattern, int32_t patternLength) {
    return BuildTable<NoCaseMatch>(next, pattern, patternLength);
}

const char* BufFindPatternA(const char* text, int32_t textLength, const char* pattern, int32_t patternLength,
                            const int32_t* next) {
    return TableSearch<ExactMatch>(text, textLength, pattern, patternLength, next);
}
const wchar16* BufFindPatternW(const wchar16* text, int32_t textLength, const wchar16* pattern, int32_t patternLength,
                               const int32_t* next) {
    return TableSearch<ExactMatch>(text, textLength, pattern, patternLength, next);
}
const char* BufFindPatternNoCaseA(const char* text, int32_t textLength, const char* pattern, int32_t patternLength,
                                  const int32_t* next) {
    return TableSearch<NoCaseMatch>(text, textLength, pattern, patternLength, next);
}
const wchar16* BufFindPatternNoCaseW(const wchar16* text, int32_t textLength, const wchar16* pattern,
                                     int32_t patternLength, const int32_t* next) {
    return TableSearch<NoCaseMatch>(text, textLength, pattern, patternLength, next);
}

const void* MemFindBufA(const void* haystack, int32_t haystackLength, const void* needle, int32_t needleLength) {
    return PlainSearch(static_cast<const char*>(haystack), haystackLength, static_cast<const char*>(needle),
                       needleLength);
}
const wchar16* MemFindBufW(const wchar16* haystack, int32_t haystackLength, const wchar16* needle,
                           int32_t needleLength) {
    return PlainSearch(haystack, haystackLength, needle, needleLength);
}

const char* MemFindChrA(const char* data, int32_t ch, int32_t count) { return FindChar(data, ch, count); }
const wchar16* MemFindChrW(const wchar16* data, int32_t ch, int32_t count) { return FindChar(data, ch, count); }

int32_t StrMaxSameLengthA(const char* first, const char* second, int32_t noCase) {
    if (!first || !second) return 0;
    return noCase ? LongestRun<NoCaseMatch>(first, second) : LongestRun<ExactMatch>(first, second);
}
int32_t StrMaxSameLengthW(const wchar16* first, const wchar16* second, int32_t noCase) {
    if (!first || !second) return 0;
    return noCase ? LongestRun<NoCaseMatch>(first, second) : LongestRun<ExactMatch>(first, second);
}

}  // extern "C"
