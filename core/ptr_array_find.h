// Outward searches and bulk removal of CPtrArrayCtrl with any predicate. The public FindFirst /
// FindNext use them with the caller's compare function; the hash tables use them
// with an inlined key match, keeping the find state in the bucket either way.
// A search predicate receives the index of the slot to test.
#pragma once

#include <norb/core.h>

#include "core/find_outward.h"

template <class Match>
int32_t CPtrArrayCtrl::FindFirstWith(Match match) {
    if (mCount <= 0) return -1;
    norb::detail::FindState state{};
    int32_t found = norb::detail::FindFirstOutward(state, mCount, 0, match, match);
    SetFindData(state.start, state.backward, state.forward);
    return found;
}

template <class Match>
int32_t CPtrArrayCtrl::FindNextWith(Match match) {
    if (mCount <= 0) return -1;
    norb::detail::FindState state{mFindStart, mFindBackward, mFindForward};
    int32_t found = norb::detail::FindNextOutward(state, mCount, match, match);
    SetFindData(state.start, state.backward, state.forward);
    return found;
}

template <class Pred>
int32_t CPtrArrayCtrl::RemoveWhere(Pred pred) {
    int32_t kept = 0;
    for (int32_t i = 0; i < mCount; ++i) {
        if (!pred(mppData[i])) mppData[kept++] = mppData[i];
    }
    const int32_t removed = mCount - kept;
    if (removed > 0) {
        mCount = kept;
        OnSizeChange(mCount);
    }
    return removed;
}
