// Waits that are refused outright: no event, no list, too many events, an event twice in
// a wait for all of them.
#include "platform/sync.h"

#include <norb/types.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace norb::detail;

TEST(SyncPaths, WaitsWithoutUsableEventsFail) {
    EXPECT_EQ(EventWait(nullptr, 0), NORB_WAIT_FAILED);
    EventHandle e = EventCreate(false);
    ASSERT_NE(e, nullptr);
    std::vector<EventHandle> many(65, e);
    EXPECT_EQ(EventWaitMultiple(0, many.data(), false, 0), NORB_WAIT_FAILED);
    EXPECT_EQ(EventWaitMultiple(65, many.data(), false, 0), NORB_WAIT_FAILED);
    EXPECT_EQ(EventWaitMultiple(1, nullptr, false, 0), NORB_WAIT_FAILED);
    EventHandle withNull[] = {e, nullptr};
    EXPECT_EQ(EventWaitMultiple(2, withNull, false, 0), NORB_WAIT_FAILED);
    EventClose(e);
}

// One event twice is refused in a wait for all, as Windows refuses it (Wine, where the
// Windows build is tested, does not); a wait for any takes its first place.
#if !defined(_WIN32)
TEST(SyncPaths, SameEventTwice) {
    EventHandle e = EventCreate(false);
    ASSERT_NE(e, nullptr);
    EventHandle twice[] = {e, e};
    EventSet(e);
    EXPECT_EQ(EventWaitMultiple(2, twice, true, 0), NORB_WAIT_FAILED);
    EXPECT_EQ(EventWaitMultiple(2, twice, false, 0), 0u);
    EXPECT_EQ(EventWait(e, 0), static_cast<uint32_t>(NORB_WAIT_TIMEOUT));
    EventClose(e);
}
#endif

}  // namespace
