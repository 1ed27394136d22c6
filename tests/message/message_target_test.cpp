/*
 * Checks message targets, the queues behind an HWND made by CreateMsgTarget: posting, filtered
 * peeking, waiting and destruction. Calls report success as 1 and refusal or nothing found as 0,
 * and the tests rely on these values. Two tests use a second thread to show that a post or a
 * destroy ends an unlimited wait.
 */
#include <norb/message.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(MessageTarget, PostsAndPeeksInOrderWithFilters) {
    HWND h = CreateMsgTarget();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(PostMsgToTarget(h, 10, 1, -1), 1);
    EXPECT_EQ(PostMsgToTarget(h, 20, 2, -2), 1);
    EXPECT_EQ(PostMsgToTarget(h, 10, 3, -3), 1);

    TARGETMSG m{};
    // Without removal the same message comes back.
    ASSERT_EQ(PeekMsgFromTarget(h, &m, 0, 0xFFFFFFFFu, 0), 1);
    EXPECT_EQ(m.hWnd, h);
    EXPECT_EQ(m.message, 10u);
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(m.lParam, -1);
    // The filter reaches past the older message 10 and takes 20 from the middle; the remaining two
    // keep their order.
    ASSERT_EQ(PeekMsgFromTarget(h, &m, 20, 20, 1), 1);
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_EQ(PeekMsgFromTarget(h, &m, 20, 20, 1), 0);
    ASSERT_EQ(PeekMsgFromTarget(h, &m, 0, 0xFFFFFFFFu, 1), 1);
    EXPECT_EQ(m.wParam, 1u);
    // The bounds are a range, so 5 to 15 finds message 10.
    ASSERT_EQ(PeekMsgFromTarget(h, &m, 5, 15, 1), 1);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(PeekMsgFromTarget(h, &m, 0, 0xFFFFFFFFu, 1), 0);
    // A timeout of 0 on an empty queue returns at once.
    EXPECT_EQ(WaitMsgFromTarget(h, 0), 0);
    DestroyMsgTarget(h);
}

TEST(MessageTarget, UnknownAndDestroyedTargetsRefuse) {
    HWND h = CreateMsgTarget();
    HWND other = CreateMsgTarget();
    EXPECT_NE(h, other);
    PostMsgToTarget(h, 1, 0, 0);
    DestroyMsgTarget(h);
    TARGETMSG m{};
    EXPECT_EQ(PostMsgToTarget(h, 1, 0, 0), 0);
    // The message posted before the destroy is no longer delivered.
    EXPECT_EQ(PeekMsgFromTarget(h, &m, 0, 0xFFFFFFFFu, 1), 0);
    EXPECT_EQ(WaitMsgFromTarget(h, 0), 0);
    EXPECT_EQ(PostMsgToTarget(nullptr, 1, 0, 0), 0);
    DestroyMsgTarget(h);  // a second destroy is harmless
    EXPECT_EQ(PostMsgToTarget(other, 1, 0, 0), 1);
    DestroyMsgTarget(other);
}

TEST(MessageTarget, WaitWakesOnPostFromAnotherThread) {
    HWND h = CreateMsgTarget();
    std::thread poster([h] { PostMsgToTarget(h, 7, 0, 0); });
    // The post may come before or after the wait begins; both must give 1. Waiting leaves the
    // message queued for the peek below.
    EXPECT_EQ(WaitMsgFromTarget(h, NORB_INFINITE), 1);
    poster.join();
    TARGETMSG m{};
    ASSERT_EQ(PeekMsgFromTarget(h, &m, 0, 0xFFFFFFFFu, 1), 1);
    EXPECT_EQ(m.message, 7u);
    DestroyMsgTarget(h);
}

TEST(MessageTarget, DestroyEndsAWait) {
    HWND h = CreateMsgTarget();
    std::thread waiter([h] { EXPECT_EQ(WaitMsgFromTarget(h, NORB_INFINITE), 0); });
    // Whether the waiter is already waiting or not, destruction ends or refuses its wait.
    DestroyMsgTarget(h);
    // If the destroy did not end the wait, this join would hang.
    waiter.join();
}

}  // namespace
