// The splitting walks behind DevideStringByCharList / ByStringList, over a
// writable copy of the text, feeding pieces to any sink with Count() and Add().
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <norb/text.h>

#include <vector>

#include "text/text_chars.h"

namespace norb::detail {

// Pieces kept in a vector, for callers inside the library.
template <class C>
struct PieceList {
    std::vector<C*> pieces;
    int32_t Count() const { return static_cast<int32_t>(pieces.size()); }
    void Add(C* piece) { pieces.push_back(piece); }
};

template <class C>
bool IsSeparator(C c, const C* separators, int32_t count) {
    for (int32_t k = 0; k < count; ++k)
        if (separators[k] == c) return true;
    return false;
}

// buf holds n characters and a terminator.
template <class C, class Sink>
void SplitByChars(C* buf, size_t n, const C* separators, int32_t separatorCount, bool skipEmpty, int32_t maxPieces,
                  Sink& sink) {
    if (!separators) separatorCount = 0;
    size_t start = 0;
    for (size_t k = 0; k < n; ++k) {
        if (!IsSeparator(buf[k], separators, separatorCount)) continue;
        if (k > start || !skipEmpty) {
            // With a limit the last piece keeps the rest of the text, separators included.
            if (maxPieces > 0 && sink.Count() >= maxPieces - 1) break;
            buf[k] = 0;
            sink.Add(buf + start);
        }
        start = k + 1;
    }
    if (start < n) sink.Add(buf + start);
}

// First occurrence of needle (m > 0 characters) in hay[from, n), or n.
inline size_t FindFrom(const char* hay, size_t from, size_t n, const char* needle, size_t m) {
    const void* hit = MemFindBufA(hay + from, static_cast<int32_t>(n - from), needle, static_cast<int32_t>(m));
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - hay) : n;
}
inline size_t FindFrom(const wchar16* hay, size_t from, size_t n, const wchar16* needle, size_t m) {
    const wchar16* hit = MemFindBufW(hay + from, static_cast<int32_t>(n - from), needle, static_cast<int32_t>(m));
    return hit ? static_cast<size_t>(hit - hay) : n;
}

template <class C, class Sink>
void SplitByStrings(C* buf, size_t n, const C* const* separators, int32_t separatorCount, Sink& sink) {
    struct Separator {
        const C* text;
        size_t length;
        size_t next;  // first occurrence at or after the last search start; n when none
    };
    std::vector<Separator> seps;
    for (int32_t k = 0; separators && k < separatorCount; ++k) {
        if (!separators[k] || !separators[k][0]) continue;
        seps.push_back({separators[k], TextLength(separators[k]), 0});
        seps.back().next = FindFrom(buf, 0, n, seps.back().text, seps.back().length);
    }
    size_t pos = 0;
    for (;;) {
        size_t best = n, bestLength = 0;
        for (Separator& s : seps) {
            // A remembered occurrence at or after pos is still the first one from pos.
            if (s.next < pos) s.next = FindFrom(buf, pos, n, s.text, s.length);
            if (s.next < best || (s.next == best && s.next < n && s.length > bestLength)) {
                best = s.next;
                bestLength = s.length;
            }
        }
        if (best == n) {
            if (pos < n || pos == 0) sink.Add(buf + pos);
            return;
        }
        buf[best] = 0;
        sink.Add(buf + pos);
        pos = best + bestLength;
        if (pos >= n) return;
    }
}

}  // namespace norb::detail
