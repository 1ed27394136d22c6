// CBaseEvent waits longer than 32 bits of milliseconds: they wait for the event instead
// of timing out at once.
#include <norb/foundation.h>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Whether the thread is asleep in the kernel ("S" in its stat line).
bool Sleeping(long tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// Sets the event once the waiter sleeps inside its wait; gives up when the wait is over,
// which a wait that times out at once does before it ever sleeps.
int32_t WaitSetByAnotherThread(CBaseEvent& event, uint64_t ms, bool microseconds) {
    const long waiter = syscall(SYS_gettid);
    std::atomic<bool> over{false};
    std::thread setter([&] {
        while (!over.load() && !(event.IsWaiting() && Sleeping(waiter))) std::this_thread::yield();
        event.Set();
    });
    const int32_t result = microseconds ? event.WaitUS(ms * 1000) : event.Wait(ms);
    over.store(true);
    setter.join();
    return result;
}

TEST(EventLongWait, WaitsBeyond32BitsOfMillisecondsEndWhenTheEventIsSet) {
    const uint64_t cases[] = {uint64_t(1) << 32, (uint64_t(1) << 32) + 5, uint64_t(1) << 40, UINT64_MAX / 1000 + 1,
                              UINT64_MAX - 1};
    for (uint64_t ms : cases) {
        SCOPED_TRACE(ms);
        CBaseEvent event;
        EXPECT_EQ(WaitSetByAnotherThread(event, ms, false), 1);
    }
    CBaseEvent event;
    EXPECT_EQ(WaitSetByAnotherThread(event, uint64_t(1) << 33, true), 1);
}

}  // namespace
