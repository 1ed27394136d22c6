/*
 * Checks substring and character search over narrow and wide text. The table-driven search works
 * in two steps: a table is built from the pattern, then the search uses it together with that same
 * pattern. Its results are compared with fixed answers, with the standard string search on random
 * text, and with the plain search that needs no table. Ignoring case is meant to fold ASCII
 * letters only, so characters that merely look like a case pair in their bits appear throughout.
 */
#include <gtest/gtest.h>

#include <random>

#include "tests/text/text_test_util.h"

namespace {

// Offset of the table search's match, or -1; both widths, both cases.
struct KmpResult {
    // Offsets count characters, not bytes, so the narrow and wide results can be compared
    // directly.
    ptrdiff_t a, w;
};

// Builds each table immediately before its search, because the four variants share one array and
// the next build overwrites it.
KmpResult Kmp(const std::string& text, const std::string& pattern, bool noCase) {
    // The extra element keeps the array non-empty when the pattern is empty.
    std::vector<int32_t> next(pattern.size() + 1, 99);
    u16 wt = U(text), wp = U(pattern);
    const auto m = static_cast<int32_t>(pattern.size()), n = static_cast<int32_t>(text.size());
    const char* a;
    const wchar16* w;
    // Table and search must follow the same case rule. For "aA" the exact table is -1, 0 but the
    // folded one is -1, -1, so mixing them could skip or repeat positions wrongly.
    if (noCase) {
        CreateKMPPatternNoCaseA(next.data(), pattern.data(), m);
        a = BufFindPatternNoCaseA(text.data(), n, pattern.data(), m, next.data());
        CreateKMPPatternNoCaseW(next.data(), wp.data(), m);
        w = BufFindPatternNoCaseW(wt.data(), n, wp.data(), m, next.data());
    } else {
        CreateKMPPatternA(next.data(), pattern.data(), m);
        a = BufFindPatternA(text.data(), n, pattern.data(), m, next.data());
        CreateKMPPatternW(next.data(), wp.data(), m);
        w = BufFindPatternW(wt.data(), n, wp.data(), m, next.data());
    }
    return {a ? a - text.data() : -1, w ? w - wt.data() : -1};
}

TEST(PatternSearch, TableSearchFindsTheFirstMatch) {
    // An empty pattern matches at offset 0, even in empty text. In "abaabab" the first attempt
    // fails after "aba", and the match at 3 is found only if the fallback keeps the right part of
    // it.
    struct Case {
        const char* text;
        const char* pattern;
        ptrdiff_t exact, noCase;
    } cases[] = {
        {"AAB", "AB", 1, 1}, {"AAB", "ab", -1, 1},  {"abaabab", "abab", 3, 3},  {"ab", "abc", -1, -1},
        {"xyz", "", 0, 0},   {"", "", 0, 0},        {"aaaaaaab", "aaab", 4, 4}, {"abcabcabd", "abcabd", 3, 3},
        {"@", "`", -1, -1},  // 0x40 and 0x60 differ only in bit 5 but are not letters
        {"[{", "{", 1, 1},   {"xYz", "XyZ", -1, 0}, {"abab", "b", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
        KmpResult exact = Kmp(c.text, c.pattern, false), folded = Kmp(c.text, c.pattern, true);
        EXPECT_EQ(exact.a, c.exact);
        EXPECT_EQ(exact.w, c.exact);
        EXPECT_EQ(folded.a, c.noCase);
        EXPECT_EQ(folded.w, c.noCase);
    }
}

// When a position holds the same character as its fallback, retrying there would fail again, so it
// takes the fallback's own entry. In "abab" the second 'a' would fall back to index 0, also 'a',
// and gets -1. The 'b' of "aaab" differs from index 2 and keeps 2. An entry of -1 means moving on
// in the text.
TEST(PatternSearch, TablesFollowTheImprovedRule) {
    struct Case {
        const char* pattern;
        std::vector<int32_t> next;
    } cases[] = {
        {"abab", {-1, 0, -1, 0}},
        {"aaab", {-1, -1, -1, 2}},
        {"abcabd", {-1, 0, 0, -1, 0, 2}},
        {"a", {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::vector<int32_t> next(c.next.size());
        CreateKMPPatternA(next.data(), c.pattern, static_cast<int32_t>(next.size()));
        EXPECT_EQ(next, c.next);
        u16 w = U(c.pattern);
        CreateKMPPatternW(next.data(), w.data(), static_cast<int32_t>(next.size()));
        EXPECT_EQ(next, c.next);
    }
    // With case ignored, "aA" counts as a repeated letter, so the second entry becomes -1. The
    // exact build then replaces it with 0.
    std::vector<int32_t> next = {7, 7};
    CreateKMPPatternNoCaseA(next.data(), "aA", 2);
    EXPECT_EQ(next, (std::vector<int32_t>{-1, -1}));
    CreateKMPPatternA(next.data(), "aA", 2);
    EXPECT_EQ(next, (std::vector<int32_t>{-1, 0}));
    int32_t untouched = 5;
    CreateKMPPatternA(&untouched, "", 0);  // no entries to write
    EXPECT_EQ(untouched, 5);
}

TEST(PatternSearch, TableSearchAgreesWithAPlainSearchOnRandomText) {
    // The fixed seed gives the same texts on each run, so a failing round can be repeated.
    std::mt19937 rng(7);
    // Texts long enough for the block-wise candidate scan and its tail; '@' '`'
    // '[' '{' differ from letters only in bit 5 and must not fold.
    const char alphabet[] = "abAB@`[{";
    for (int round = 0; round < 4000; ++round) {
        std::string text(rng() % 90, 'a'), pattern(1 + rng() % 5, 'a');
        // Odd rounds use just a, b, A and B, which makes matches and near matches frequent. Even
        // rounds add the four symbols.
        const uint32_t letters = round % 2 ? 4 : 8;
        for (char& c : text) c = alphabet[rng() % letters];
        for (char& c : pattern) c = alphabet[rng() % letters];
        // Lowercasing both copies leaves the symbols alone, so an ordinary search on them gives
        // the expected result for ignoring case.
        std::string lowerText = text, lowerPattern = pattern;
        for (char& c : lowerText) c = static_cast<char>(tolower(c));
        for (char& c : lowerPattern) c = static_cast<char>(tolower(c));
        size_t exact = text.find(pattern), folded = lowerText.find(lowerPattern);
        KmpResult e = Kmp(text, pattern, false), f = Kmp(text, pattern, true);
        ASSERT_EQ(e.a, exact == std::string::npos ? -1 : static_cast<ptrdiff_t>(exact)) << text << " " << pattern;
        ASSERT_EQ(e.w, e.a);
        ASSERT_EQ(f.a, folded == std::string::npos ? -1 : static_cast<ptrdiff_t>(folded)) << text << " " << pattern;
        ASSERT_EQ(f.w, f.a);
        // The plain search has to agree with the exact table search, which ties the two
        // implementations to the same answer.
        const void* plain = MemFindBufA(text.data(), static_cast<int32_t>(text.size()), pattern.data(),
                                        static_cast<int32_t>(pattern.size()));
        ASSERT_EQ(plain ? static_cast<const char*>(plain) - text.data() : -1, e.a);
    }
}

TEST(PatternSearch, PlainSearches) {
    const char* hello = "hello";
    EXPECT_EQ(static_cast<const char*>(MemFindBufA(hello, -1, "ll", -1)), hello + 2);
    EXPECT_EQ(MemFindBufA(hello, -1, "hello!", -1), nullptr);
    // Length 3 limits the text to "hel", so the "lo" behind it must not be found.
    EXPECT_EQ(MemFindBufA(hello, 3, "lo", 2), nullptr);
    EXPECT_EQ(MemFindBufA(hello, 5, "", 0), hello);
    EXPECT_EQ(MemFindBufA(nullptr, 5, "a", 1), nullptr);
    EXPECT_EQ(MemFindBufA(hello, 5, nullptr, 1), nullptr);
    // With explicit lengths a zero byte is ordinary data, in the text as well as in the pattern.
    const char zeros[] = {'a', 0, 'b', 0, 'c'};
    EXPECT_EQ(static_cast<const char*>(MemFindBufA(zeros, 5, "\0c", 2)), zeros + 3);

    u16 wh = U("hello");
    EXPECT_EQ(MemFindBufW(wh.c_str(), -1, U("lo").c_str(), -1), wh.c_str() + 3);
    // A match never straddles two characters.
    const wchar16 straddle[] = {0x4142, 0x4344, 0};
    // In little-endian memory the text is 42 41 44 43 and the needle 41 44, which occurs at byte
    // offset 1. A search by bytes would report it, but a search by characters must not.
    const wchar16 needle[] = {0x4441, 0};
    EXPECT_EQ(MemFindBufW(straddle, 2, needle, 1), nullptr);

    EXPECT_EQ(MemFindChrA("abc", 'c', 2), nullptr);
    const char* embedded = "a\0c";
    EXPECT_EQ(MemFindChrA(embedded, 'c', 3), embedded + 2);
    EXPECT_EQ(MemFindChrA("\xe9", 0x1e9, 1) != nullptr, true);  // low 8 bits
    EXPECT_EQ(MemFindChrA("abc", 'a', 0), nullptr);
    // 0x10065 is reduced to 0x65, the letter 'e', which stands at index 1.
    EXPECT_EQ(MemFindChrW(wh.c_str(), 0x10065, 5), wh.c_str() + 1);  // low 16 bits
    EXPECT_EQ(MemFindChrW(wh.c_str(), 'z', 5), nullptr);
}

TEST(PatternSearch, LongestCommonRun) {
    // The run has to be contiguous in both texts: "aXbc" and "abc" share "bc", so the result is 2
    // and not 3.
    struct Case {
        const char* a;
        const char* b;
        int32_t exact, noCase;
    } cases[] = {
        {"xabcdy", "zabcd", 4, 4}, {"ABC", "abc", 0, 3}, {"aXbc", "abc", 2, 2},
        {"", "abc", 0, 0},         {"abc", "abc", 3, 3}, {"@", "`", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(StrMaxSameLengthA(c.a, c.b, 0), c.exact);
        EXPECT_EQ(StrMaxSameLengthA(c.a, c.b, 1), c.noCase);
        EXPECT_EQ(StrMaxSameLengthW(U(c.a).c_str(), U(c.b).c_str(), 0), c.exact);
        EXPECT_EQ(StrMaxSameLengthW(U(c.a).c_str(), U(c.b).c_str(), 1), c.noCase);
    }
    EXPECT_EQ(StrMaxSameLengthA(nullptr, "a", 0), 0);
    // These two letters differ by 0x20 just like an ASCII case pair, so folding by that bit alone
    // would wrongly match them.
    const wchar16 a[] = {0x00C4, 0}, b[] = {0x00E4, 0};  // non-ASCII letters do not fold
    EXPECT_EQ(StrMaxSameLengthW(a, b, 1), 0);
}

}  // namespace
