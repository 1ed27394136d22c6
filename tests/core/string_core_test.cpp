// The capacity policy behind both string classes.
#include <gtest/gtest.h>

#include "core/string_core.h"

namespace {

// Core() returns a short-lived StringCore that works on these three fields, so a change made
// through one is seen by the next.
struct Text {
    char* data = nullptr;
    int32_t length = 0;
    int32_t capability = 0;
    norb::detail::StringCore<char> Core() { return {data, length, capability}; }
    ~Text() { Core().Free(); }
};

TEST(StringCore, PowerOfTwoCapacities) {
    Text t;
    t.Core().Append("abc", 3);
    // The terminator counts: 3 + 1 fits in 4, then 5 + 1 needs 8 and 8 + 1 needs 16.
    EXPECT_EQ(t.capability, 4);
    t.Core().Append("de", 2);
    EXPECT_EQ(t.capability, 8);
    t.Core().Append("fgh", 3);
    EXPECT_EQ(t.capability, 16);
    t.Core().Set("0123456", 7);  // a fresh array of the smallest fitting power of two
    EXPECT_EQ(t.capability, 8);
    t.Core().Trunk(2);  // 3 < 8 / 2: halves to 4
    EXPECT_EQ(t.capability, 4);
    // A negative length acts as 0, and the array shrinks to the one element that holds the
    // terminator instead of being released.
    t.Core().Trunk(-5);
    EXPECT_EQ(t.capability, 1);
    EXPECT_EQ(t.length, 0);
    ASSERT_NE(t.data, nullptr);
    EXPECT_EQ(t.data[0], 0);
    t.Core().Set("", 0);  // the same (empty) content: left as it is
    EXPECT_EQ(t.capability, 1);
    t.Core().Set("x", 1);
    EXPECT_EQ(t.capability, 2);
}

TEST(StringCore, CapabilityRules) {
    using Core = norb::detail::StringCore<char>;
    struct Case {
        int32_t cap, needed, up, down;
    };
    // Shrinking 16 for a need of 3 goes to 4, since 2 would be too small. A need of 0 gives 0, and
    // a need above the capacity leaves it unchanged when shrinking.
    const Case cases[] = {{0, 1, 1, 0}, {0, 5, 8, 0}, {8, 8, 8, 8}, {8, 9, 16, 8}, {16, 3, 16, 4}, {16, 0, 16, 0}};
    for (const Case& k : cases) {
        EXPECT_EQ(Core::IncreaseCapability(k.cap, k.needed), k.up) << k.cap << " " << k.needed;
        EXPECT_EQ(Core::DecreaseCapability(k.cap, k.needed), k.down) << k.cap << " " << k.needed;
    }
}

}  // namespace
