// The outward search shared by the list, the array and the hash-table buckets:
// positions are tested alternately forwards and backwards from a start, wrapping
// around the ends, so the match nearest the start wins (the one after it on a tie).
// Forward tests always come in ascending order and backward tests in descending
// order, one position apart, which lets the list walk its nodes step by step.
#pragma once

#include <stdint.h>

namespace norb::detail {

struct FindState {
    int32_t start;
    int32_t backward;
    int32_t forward;
};

inline int32_t WrapIndex(int64_t index, int32_t count) {
    int64_t r = index % count;
    return static_cast<int32_t>(r < 0 ? r + count : r);
}

// Tests forward positions from `forward` and backward ones from `backward` (both
// 0 <= x < count) for `steps` steps; returns the match or -1 and leaves the
// frontiers in `state`. Fewer than count steps never wrap twice, so a compare
// replaces the modulo.
template <class TestForward, class TestBackward>
int32_t SearchOutward(FindState& state, int32_t count, int32_t steps, int32_t forward, int32_t backward,
                      int32_t previousBackward, TestForward testForward, TestBackward testBackward) {
    if (steps > count) steps = count;
    int32_t f = forward;
    int32_t b = backward;
    for (int32_t i = 0; i < steps; ++i) {
        f = forward + i;
        if (f >= count) f -= count;
        b = backward - i;
        if (b < 0) b += count;
        if (testForward(f)) {
            state.forward = f;
            state.backward = previousBackward;
            return f;
        }
        if (b != f && testBackward(b)) {
            state.forward = f;
            state.backward = b;
            return b;
        }
        previousBackward = b;
    }
    state.forward = f;
    state.backward = b;
    return -1;
}

// A fresh search from `start` (0 <= start < count).
template <class TestForward, class TestBackward>
int32_t FindFirstOutward(FindState& state, int32_t count, int32_t start, TestForward testForward,
                         TestBackward testBackward) {
    state.start = state.backward = state.forward = start;
    if (count <= 0) return -1;
    return SearchOutward(state, count, (count + 2) / 2, start, start, start, testForward, testBackward);
}

// Continues the search recorded in `state` over the positions not yet tested.
template <class TestForward, class TestBackward>
int32_t FindNextOutward(FindState& state, int32_t count, TestForward testForward, TestBackward testBackward) {
    if (count <= 0) return -1;
    const int32_t s = state.start;
    const int32_t b = state.backward;
    const int32_t f = state.forward;
    int64_t untested = static_cast<int64_t>(count) + b - f - (f < s ? count : 0) - (s < b ? count : 0);
    int32_t steps = static_cast<int32_t>(untested / 2);
    if (steps <= 0) return -1;
    return SearchOutward(state, count, steps, WrapIndex(static_cast<int64_t>(f) + 1, count),
                         WrapIndex(static_cast<int64_t>(b) - 1, count), b, testForward, testBackward);
}

}  // namespace norb::detail
