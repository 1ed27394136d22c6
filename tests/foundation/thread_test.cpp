/*
 * Takes the thread class through start, pause, resume and both kinds of stop, using small loop
 * objects whose counters and events show how far the loop has come. ThreadLoop is called again
 * while it returns nonzero, and a zero ends the thread. Where the moment matters, a test waits for
 * a sign from inside the loop before it acts. Loop objects are declared ahead of the thread that
 * runs them, so they outlive it. Captured log lines show which exit path was taken.
 */
#include "tests/log_capture.h"

#include "tests/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>

namespace {

// Each ThreadLoop call counts itself, then waits for "go" (when gated) and returns `more`.
struct Worker : IThreadFuncInterface {
    std::atomic<int> calls{0};
    std::atomic<int32_t> more{1};
    std::atomic<uint64_t> lastParam{0};
    // A plain bool is enough, because the tests set it before the thread starts.
    bool gated = false;
    CBaseEvent go;
    CBaseEvent called;

    int32_t ThreadLoop(uint64_t param) override {
        lastParam = param;
        ++calls;
        // Set before the wait on go, so a test that has received it knows that this call has begun
        // and, when gated, cannot finish until go is set.
        called.Set();
        if (gated) go.Wait();
        return more.load();
    }
};

TEST(Thread, StartLogsAndRunsTheLoop) {
    LogCapture log;
    Worker w;
    CBaseThread t;
    EXPECT_EQ(t.IsThreadExit(), 1);
    EXPECT_EQ(t.GetThreadHandle(), nullptr);
    ASSERT_EQ(t.StartThread("alpha", &w, 77, 0, 0x200000, 0), 1);
    // More than two calls show that a nonzero result makes the loop repeat.
    ASSERT_TRUE(Eventually([&] { return w.calls.load() > 2; }));
    EXPECT_EQ(w.lastParam.load(), 77u);
    EXPECT_EQ(t.IsThreadExit(), 0);
    EXPECT_NE(t.GetThreadHandle(), nullptr);

    Worker other;
    EXPECT_EQ(t.StartThread("beta", &other, 1, 0, 0, 0), 1);  // already running: nothing changes
    EXPECT_STREQ(t.GetThreadName(), "alpha");
    t.StopThread();
    EXPECT_EQ(other.calls.load(), 0);
    EXPECT_EQ(t.IsThreadExit(), 1);
    EXPECT_EQ(t.IsThreadNeedExit(), 1);
    EXPECT_EQ(t.GetThreadHandle(), nullptr);

    auto lines = log.Lines();
    const std::string id = R"(name=alpha, tid=(\d+)\(0x[0-9a-f]{8}\)\r\n)";
    // The first pattern is complete; the other four are beginnings that get the shared name and id
    // part appended below.
    const char* patterns[] = {
        R"(.*\[I\]=> thread create success, thread handle=0x[0-9a-f]{8}, id=\d+, name=alpha\r\n)",
        ".*\\[I\\]=> thread information, ",
        ".*\\[I\\]=> prepare exit thread\\.\\.\\., ",
        ".*\\[I\\]=> thread exit, ",
        ".*\\[I\\]=> thread exit over, ",
    };
    for (size_t i = 0; i < 5; ++i) {
        std::regex re(i == 0 ? std::string(patterns[0]) : patterns[i] + id);
        size_t hits = 0;
        // The whole line must match, and each match adds 1, so a line logged twice fails as surely
        // as a missing one.
        for (const auto& l : lines) hits += std::regex_match(l, re);
        EXPECT_EQ(hits, 1u) << patterns[i];
    }
}

TEST(Thread, LoopReturningZeroEndsAndCanBeStartedAgain) {
    Worker w;
    w.more = 0;
    CBaseThread t;
    ASSERT_EQ(t.StartThread("once", &w, 0, 0, 0, 0), 1);
    ASSERT_TRUE(Eventually([&] { return t.IsThreadExit() == 1; }));
    EXPECT_EQ(w.calls.load(), 1);
    EXPECT_NE(t.GetThreadHandle(), nullptr);  // ended, not yet stopped
    // Started again without a stop in between: the handle left from the first run does not get in
    // the way.
    ASSERT_EQ(t.StartThread("twice", &w, 0, 0, 0, 0), 1);
    // The call count is needed as well, since the exit flag was already 1 after the first run.
    ASSERT_TRUE(Eventually([&] { return w.calls.load() == 2 && t.IsThreadExit() == 1; }));
    EXPECT_STREQ(t.GetThreadName(), "twice");
    t.StopThread();
    EXPECT_EQ(t.GetThreadHandle(), nullptr);
}

TEST(Thread, LoopRunsOnceEvenWhenStoppedAtOnce) {
    Worker w;
    CBaseThread t;
    ASSERT_EQ(t.StartThread("quick", &w, 0, 0, 0, 0), 1);
    t.StopThread();
    // A stop that arrives before the thread has got going still does not skip the first call.
    EXPECT_GE(w.calls.load(), 1);
}

TEST(Thread, PauseHoldsAtCallBoundaryAndStopEndsPausedThread) {
    Worker w;
    w.gated = true;
    CBaseThread t;
    ASSERT_EQ(t.StartThread("paused", &w, 0, 0, 0, 0), 1);
    // Takes the signal of the first call, so the 50 ms wait below can only be satisfied by a
    // second one.
    ASSERT_EQ(w.called.Wait(static_cast<uint64_t>(10000)), 1);
    t.PauseThread();
    w.go.Set();  // the call in progress finishes; the thread then waits at the gate
    // A timeout here means that the pause held: the first call was let go, but no second call
    // began.
    EXPECT_EQ(w.called.Wait(static_cast<uint64_t>(50)), 0);
    EXPECT_EQ(w.calls.load(), 1);
    t.ResumeThread();
    ASSERT_EQ(w.called.Wait(static_cast<uint64_t>(10000)), 1);
    EXPECT_EQ(w.calls.load(), 2);
    t.PauseThread();
    // Lets the second call finish while a pause is in force. The stop must then end a thread that
    // is held between calls, without a third call.
    w.go.Set();
    t.StopThread();
    EXPECT_EQ(w.calls.load(), 2);
    EXPECT_EQ(t.IsThreadExit(), 1);
}

TEST(Thread, StopFromAnotherThreadWhileLooping) {
    Worker w;
    CBaseThread t;
    ASSERT_EQ(t.StartThread("busy", &w, 0, 0, 0, 0), 1);
    ASSERT_TRUE(Eventually([&] { return w.calls.load() > 10; }));
    std::thread stopper([&] { t.StopThread(); });
    stopper.join();
    EXPECT_EQ(t.IsThreadExit(), 1);
    // Read after the stop has returned; any call made later would change the count during the
    // sleep.
    int after = w.calls.load();
    HQ_Sleep(10);
    EXPECT_EQ(w.calls.load(), after);
}

TEST(Thread, StopOnIdleLogsNothing) {
    LogCapture log;
    CBaseThread t;
    t.StopThread();
    t.StopThreadImmediate();
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(t.IsThreadExit(), 1);
}

TEST(Thread, NamesAreCutTo127Characters) {
    Worker w;
    w.more = 0;
    CBaseThread t;
    // 200 characters go in and the first 127 are kept.
    ASSERT_EQ(t.StartThread(std::string(200, 'n').c_str(), &w, 0, 0, 0, 0), 1);
    EXPECT_EQ(std::string(t.GetThreadName()), std::string(127, 'n'));
    t.StopThread();
    // A null name is accepted and stored as an empty string.
    ASSERT_EQ(t.StartThread(nullptr, &w, 0, 0, 0, 0), 1);
    EXPECT_STREQ(t.GetThreadName(), "");
}

TEST(Thread, NullInterfaceStartsAndStops) {
    LogCapture log;
    CBaseThread t;
    ASSERT_EQ(t.StartThread("empty", nullptr, 0, 0, 0, 0), 1);
    // There is no loop to report progress, so the log line is the sign that the thread is running.
    ASSERT_TRUE(Eventually([&] { return log.CountContaining("thread information, name=empty") == 1; }));
    EXPECT_EQ(t.IsThreadExit(), 0);  // stays 0 until a stop
    t.StopThread();
    EXPECT_EQ(t.IsThreadExit(), 1);
    EXPECT_EQ(log.CountContaining("thread exit, name=empty"), 0u);
}

TEST(Thread, AutoDetachReleasesItsOwnHandle) {
    LogCapture log;
    Worker w;
    w.more = 0;
    CBaseThread t;
    // The last argument, 1, asks for auto detach: the thread gives up its handle when its loop
    // ends, with no StopThread call.
    ASSERT_EQ(t.StartThread("detach", &w, 0, 0, 0, 1), 1);
    // The handle is checked only after this line is in the log, because the thread releases it in
    // its own time.
    ASSERT_TRUE(Eventually([&] { return log.CountContaining("thread auto detach exit over, name=detach") == 1; }));
    EXPECT_EQ(t.GetThreadHandle(), nullptr);
    EXPECT_EQ(t.IsThreadExit(), 1);
}

TEST(Thread, StopImmediateEndsABlockedLoopWithoutLogging) {
    LogCapture log;
    Worker w;
    w.gated = true;  // never let go: the loop blocks inside its call
    CBaseThread t;
    ASSERT_EQ(t.StartThread("stuck", &w, 0, 0, 0, 0), 1);
    // Makes sure that the thread is inside its call, where it would wait for go indefinitely.
    ASSERT_EQ(w.called.Wait(static_cast<uint64_t>(10000)), 1);
    t.StopThreadImmediate();
    EXPECT_EQ(t.IsThreadExit(), 1);
    EXPECT_EQ(t.GetThreadHandle(), nullptr);
    EXPECT_EQ(log.CountContaining("thread exit, name=stuck"), 0u);
    EXPECT_EQ(log.CountContaining("prepare exit"), 0u);
}

TEST(Thread, StopImmediateEndsAPausedThread) {
    Worker w;
    w.gated = true;
    CBaseThread t;
    ASSERT_EQ(t.StartThread("gate", &w, 0, 0, 0, 0), 1);
    ASSERT_EQ(w.called.Wait(static_cast<uint64_t>(10000)), 1);
    t.PauseThread();
    w.go.Set();
    // go no longer having a waiter means that the first call has left its wait, so the stop meets
    // a thread that is finishing the call or already held by the pause.
    ASSERT_TRUE(Eventually([&] { return w.go.IsWaiting() == 0; }));
    t.StopThreadImmediate();
    EXPECT_EQ(t.IsThreadExit(), 1);
    EXPECT_EQ(w.calls.load(), 1);
}

// A loop that computes without blocking: the immediate stop returns while it is
// still inside its call. On Windows the thread ends there and then (TerminateThread);
// on POSIX it ends when the call returns.
struct Spinner : IThreadFuncInterface {
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    int32_t ThreadLoop(uint64_t) override {
        ++calls;
        inside = true;
        while (!release.load()) {
        }
        inside = false;
        return 1;
    }
};

TEST(Thread, StopImmediateDoesNotWaitForTheLoop) {
    Spinner s;
    CBaseThread t;
    ASSERT_EQ(t.StartThread("spin", &s, 0, 0, 0, 0), 1);
    ASSERT_TRUE(Eventually([&] { return s.inside.load(); }));
    t.StopThreadImmediate();
    // release is still false, so the loop cannot have returned by itself: the stop came back while
    // the call was running.
    EXPECT_TRUE(s.inside.load());
    EXPECT_EQ(t.IsThreadExit(), 1);
    // Ends the busy loop where the thread is still running, before the Spinner goes out of scope.
    s.release = true;
#if defined(_WIN32)
    HQ_Sleep(20);
    EXPECT_TRUE(s.inside.load());  // ended inside its call
#else
    ASSERT_TRUE(Eventually([&] { return !s.inside.load(); }));
    // Time for a second call to show up, if the thread went on looping after the stop.
    HQ_Sleep(20);
#endif
    EXPECT_EQ(s.calls.load(), 1);
}

// A loop that does nothing but log: an immediate stop must not end it while it holds
// the log's lock, or the next line from anyone would wait for ever.
struct Logger : IThreadFuncInterface {
    std::atomic<int> lines{0};
    std::atomic<bool> release{false};
    std::atomic<bool> returned{false};
    int32_t ThreadLoop(uint64_t) override {
        while (!release.load()) {
            DbgOutputA(2, "spam %d\r\n", lines.load());
            // Counted after the log call returns, so a count above 100 shows that the loop is well
            // into its logging when the stop arrives.
            ++lines;
        }
        returned = true;
        return 0;
    }
};

TEST(Thread, StopImmediateWhileTheLoopLogsLeavesTheLogUsable) {
    LogCapture log;
    LogCapture::Plain();
    Logger l;
    CBaseThread t;
    ASSERT_EQ(t.StartThread("logger", &l, 0, 0, 0, 0), 1);
    ASSERT_TRUE(Eventually([&] { return l.lines.load() > 100; }));
    t.StopThreadImmediate();
    EXPECT_EQ(t.IsThreadExit(), 1);
    // This call would hang if the stopped thread had kept the log's lock.
    DbgOutputA(2, "after\r\n");
    EXPECT_EQ(log.CountContaining("[I]=> after"), 1u);
    l.release = true;
#if !defined(_WIN32)
    // POSIX lets the call run to its end; the thread then ends without running on.
    ASSERT_TRUE(Eventually([&] { return l.returned.load(); }));
#endif
}

}  // namespace
