// Shows the debug log, events and worker threads working together.
#include <norb/norb.h>

#include <stdio.h>

namespace {

// A worker counts five signals from the main thread and answers through a second event, while a
// log callback prints and counts lines. Each successful wait on tick adds one, and at five
// ThreadLoop sets done and returns 0, which ends the thread. StopThread joins the worker before
// main reads count.
struct Counter : IThreadFuncInterface {
    CBaseEvent tick;
    CBaseEvent done{nullptr, 1};
    int count = 0;

    int32_t ThreadLoop(uint64_t) override {
        // A time-out returns 1 to be called again, so the worker also gets to see a stop request
        // about once a second.
        if (!tick.Wait(1000)) return 1;
        if (++count == 5) {
            done.Set();
            return 0;
        }
        return 1;
    }
};

void PrintLine(void* user, int32_t level, const char* line, int32_t length) {
    int* lines = static_cast<int*>(user);
    ++*lines;
    printf("  log[%d] %.*s", level, static_cast<int>(length), line);
}

}  // namespace

int main() {
    int lines = 0;
    DbgOutputSetDisplayType(2);
    DbgOutputSetTag(1, "demo");
    DbgOutputAddCallback(PrintLine, &lines);

    DbgOutputA(2, "starting the worker, tick=%u ms\r\n", MS_GetTime());
    Counter counter;
    CBaseThread worker;
    if (!worker.StartThread("counter", &counter, 0, 0, 0x400000, 0)) return 1;
    for (int i = 0; i < 5; ++i) {
        counter.tick.Set();
        // An event keeps no count of signals, so the worker needs time to take this one before the
        // next Set.
        HQ_Sleep(10);
    }
    int32_t finished = counter.done.Wait(2000);
    worker.StopThread();

    int64_t spun = MS_BusyDelay(500);
    DbgOutputW(2, W16("worker counted %d ticks, busy delay of 500 us took %lld us\r\n"), counter.count,
               static_cast<long long>(spun));
    DbgOutputDelAllCallback();
    printf("worker %s after %d ticks; %d log lines delivered to the callback\n", finished ? "finished" : "timed out",
           counter.count, lines);
    return finished && counter.count == 5 ? 0 : 1;
}
