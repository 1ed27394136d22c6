// The text engine behind CBaseStringA and CBaseStringW, written once for both widths.
// A string is (data, length, capacity): data is null or a terminated array whose
// capacity is a power of two.
#pragma once

#include <norb/types.h>

#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <type_traits>

#include "base/ascii_case.h"
#include "base/text_length.h"
#include "platform/text_convert.h"

namespace norb::detail {

// StringCore works through references to a string's pointer, length and capacity, so its changes
// land directly in the owner's fields. TextIn and ResolveLength turn input into the pointer and
// length its methods take. Replace and RemoveCharList build their result aside and hand it to Set,
// which frees the old storage and calls Append, which in turn grows it through ReAlloc. Lengths
// leave out the terminator but capacities include it, hence the + 1 in the sizes asked for. A size
// beyond INT32_MAX ends in std::bad_alloc.
template <class Ch>
inline const Ch* EmptyText() {
    static const Ch empty[1] = {0};
    return empty;
}

// A negative length asks for the text to be measured up to its terminator. Null counts as empty,
// whatever length comes with it.
template <class Ch>
inline int32_t ResolveLength(const Ch* text, int32_t length) {
    if (!text) return 0;
    if (length >= 0) return length;
    const size_t n = TextLength(text);
    if (n > INT32_MAX) throw std::bad_alloc();
    return static_cast<int32_t>(n);
}

// Text handed to a string of width Ch: used as it is when it has that width,
// converted into a private copy when it has the other one.
template <class Ch>
class TextIn {
public:
    // Text of the same width is only borrowed, so it must outlive this object.
    TextIn(const Ch* text, int32_t length) : mText(text), mLength(ResolveLength(text, length)) {}
    template <class Other, class = std::enable_if_t<!std::is_same<Ch, Other>::value>>
    TextIn(const Other* text, int32_t length) : mText(nullptr), mLength(0) {
        // Null stays null instead of becoming an empty copy, so both constructors pass it on
        // alike.
        if (!text) return;
        if constexpr (sizeof(Ch) == 1) {
            mCopy = WideToNarrow(text, length < 0 ? -1 : length);
        } else {
            mCopy = NarrowToWide(text, length < 0 ? -1 : length);
        }
        if (mCopy.size() > INT32_MAX) throw std::bad_alloc();
        mText = mCopy.data();
        mLength = static_cast<int32_t>(mCopy.size());
    }
    // mText may point into mCopy, and a member-wise copy would then point into the other object's
    // storage.
    TextIn(const TextIn&) = delete;
    TextIn& operator=(const TextIn&) = delete;

    const Ch* Text() const { return mText; }
    int32_t Length() const { return mLength; }

private:
    const Ch* mText;
    int32_t mLength;
    std::basic_string<Ch> mCopy;
};

template <class Ch>
inline bool EqualText(const Ch* data, int32_t length, const Ch* text, int32_t n, bool ignoreCase) {
    return length == n && (n == 0 || SameText(data, text, static_cast<size_t>(n), ignoreCase));
}

template <class Ch>
inline bool StartsWithText(const Ch* data, int32_t length, const Ch* text, int32_t n, bool ignoreCase) {
    // An empty prefix matches only an empty string here, not every string.
    if (!text || n == 0) return length == 0;
    return length >= n && SameText(data, text, static_cast<size_t>(n), ignoreCase);
}

template <class Ch, class Pred>
inline int32_t AllOf(const Ch* data, int32_t length, Pred pred) {
    // Null data gives 0, while an allocated string of length 0 gives 1, because no character fails
    // the test.
    if (!data) return 0;
    for (int32_t i = 0; i < length; ++i) {
        if (!pred(data[i])) return 0;
    }
    return 1;
}

template <class Ch>
struct StringCore {
    Ch*& data;
    int32_t& length;
    int32_t& capability;

    // Doubles from the capacity (or 1) until `needed` characters fit.
    static int32_t IncreaseCapability(int32_t cap, int64_t needed) {
        if (cap >= needed) return cap;
        // From 8 with 20 needed, c goes to 16 and then 32. Counting in 64 bits lets the doubling
        // pass INT32_MAX without overflow, so that the check below can catch it.
        int64_t c = cap > 0 ? cap : 1;
        while (c < needed) c *= 2;
        if (c > INT32_MAX) throw std::bad_alloc();
        return static_cast<int32_t>(c);
    }

    // Halves while the half still holds `needed` characters; 0 for nothing needed.
    static int32_t DecreaseCapability(int32_t cap, int64_t needed) {
        // From 32 with 5 needed, the capacity goes to 16 and then 8, and stops there because 4
        // would be too small.
        if (needed <= 0) return 0;
        while (cap / 2 >= needed) cap /= 2;
        return cap;
    }

    // Capacity changes only when the need exceeds it or falls below half of it, so small edits do
    // not reallocate each time. A capacity of 16 stays for needs of 8 to 16, and a need of 7
    // brings it down to 8.
    void ReAlloc(int64_t needed) {
        int32_t cap = capability;
        if (needed > cap)
            cap = IncreaseCapability(cap, needed);
        else if (needed < cap / 2)
            cap = DecreaseCapability(cap, needed);
        if (cap == capability) return;
        if (cap == 0) {
            Free();
            return;
        }
        // realloc keeps the characters (and may grow in place).
        auto* p = static_cast<Ch*>(realloc(data, static_cast<size_t>(cap) * sizeof(Ch)));
        // A failed realloc leaves the old block valid, and the fields still describe it because
        // they are assigned only after this check.
        if (!p) throw std::bad_alloc();
        // A smaller block may cut the text, so one place is kept back for the terminator. On a
        // first allocation length is 0 and the terminator goes to index 0.
        const int32_t keep = length < cap - 1 ? length : cap - 1;
        p[keep] = 0;
        data = p;
        length = keep;
        capability = cap;
    }

    void Free() {
        free(data);
        data = nullptr;
        length = 0;
        capability = 0;
    }

    bool Owns(const Ch* text) const { return data && text >= data && text < data + capability; }

    void Append(const Ch* text, int32_t n) {
        if (!text || n <= 0) return;
        // Text taken from this very string must survive the reallocation.
        const ptrdiff_t offset = Owns(text) ? text - data : -1;
        ReAlloc(static_cast<int64_t>(length) + n + 1);
        if (offset >= 0) text = data + offset;
        memmove(data + length, text, static_cast<size_t>(n) * sizeof(Ch));
        length += n;
        data[length] = 0;
    }

    void Set(const Ch* text, int32_t n) {
        if (!text) n = 0;
        // Equal text returns early and keeps the present storage. Otherwise the string is rebuilt
        // from nothing, and null or empty text leaves it with no storage at all.
        if (EqualText(data ? data : EmptyText<Ch>(), length, text, n, false)) return;
        std::basic_string<Ch> aside;
        // Free would destroy text that lies inside this string, for example when a string is set
        // to its own tail.
        if (Owns(text)) {
            aside.assign(text, static_cast<size_t>(n));
            text = aside.data();
        }
        Free();
        Append(text, n);
    }

    // Replaces every match of the terminated `find` text, left to right without
    // overlaps; each match spans `span` characters (never past the end).
    void Replace(const Ch* find, int32_t span, const Ch* rep, int32_t repLength, bool ignoreCase) {
        if (!find || !rep || !data) return;
        const size_t m = TextLength(find);
        // An empty search text would match everywhere, and a span of zero would keep the loop at
        // the same place for ever.
        if (m == 0 || span <= 0) return;
        // The string stays unchanged until the final Set, so find and rep may point into it.
        std::basic_string<Ch> out;
        int32_t pos = 0;
        bool matched = false;
        for (int32_t k = 0; static_cast<int64_t>(k) + static_cast<int64_t>(m) <= length;) {
            if (!SameText(data + k, find, m, ignoreCase)) {
                ++k;
                continue;
            }
            matched = true;
            out.append(data + pos, static_cast<size_t>(k - pos));
            out.append(rep, static_cast<size_t>(repLength));
            // The span may differ from the length of the search text: in "abcabc", finding "b"
            // with span 2 and replacement "X" gives "aXaX". Near the end it is cut to the
            // characters that remain.
            pos = k + (span < length - k ? span : length - k);
            k = pos;
        }
        if (!matched) return;
        out.append(data + pos, static_cast<size_t>(length - pos));
        if (out.size() > INT32_MAX) throw std::bad_alloc();
        Set(out.data(), static_cast<int32_t>(out.size()));
    }

    void RemoveCharList(const Ch* list, int32_t n, bool ignoreCase) {
        if (!list || !data || n <= 0) return;
        std::basic_string<Ch> kept;
        for (int32_t i = 0; i < length; ++i) {
            bool listed = false;
            for (int32_t j = 0; j < n && !listed; ++j) listed = SameChar(data[i], list[j], ignoreCase);
            if (!listed) kept += data[i];
        }
        // The list only removes characters, so an equal size means nothing was dropped and Set can
        // be skipped.
        if (static_cast<int32_t>(kept.size()) != length) Set(kept.data(), static_cast<int32_t>(kept.size()));
    }

    void Trunk(int32_t n) {
        if (n < 0) n = 0;
        // This only shortens. It also returns for a string without storage, whose length is 0, so
        // data is not null below.
        if (n >= length) return;
        // The need is at least 1, so the block survives even for n = 0 and data[n] can take the
        // terminator.
        ReAlloc(static_cast<int64_t>(n) + 1);
        data[n] = 0;
        length = n;
    }

    void Revert() {
        // For an empty string j starts at -1 and the loop does not run; with an odd length the
        // middle character stays in place.
        for (int32_t i = 0, j = length - 1; i < j; ++i, --j) {
            const Ch c = data[i];
            data[i] = data[j];
            data[j] = c;
        }
    }

    template <class Change>
    void ChangeEach(Change change) {
        for (int32_t i = 0; i < length; ++i) data[i] = change(data[i]);
    }
};

}  // namespace norb::detail
