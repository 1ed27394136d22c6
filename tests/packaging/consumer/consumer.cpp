// Uses an installed norb the way an application does: every header through the
// umbrella one, a log callback, a worker thread and an event, and narrow text
// made from UTF-16, which is printed: its bytes are the active code page's
// (UTF-8 where the program asks for it on Windows).
#include <norb/norb.h>

#include <stdio.h>
#include <string.h>

namespace {

struct Worker : IThreadFuncInterface {
    CBaseEvent done{nullptr, 1};
    int32_t ThreadLoop(uint64_t param) override {
        DbgOutputA(2, "worker got %llu\r\n", static_cast<unsigned long long>(param));
        done.Set();
        return 0;
    }
};

void Collect(void* user, int32_t, const char* line, int32_t length) {
    char* seen = static_cast<char*>(user);
    size_t used = strlen(seen);
    if (used + static_cast<size_t>(length) < 2048) strncat(seen, line, static_cast<size_t>(length));
}

}  // namespace

int main() {
    char seen[2048] = "";
    DbgOutputSetDisplayType(2);
    DbgOutputSetTimeType(2);
    DbgOutputSetIncludePIDTID(0);
    DbgOutputSetTag(1, "consumer");
    DbgOutputAddCallback(Collect, seen);

    Worker worker;
    CBaseThread thread;
    if (!thread.StartThread("consumer", &worker, 42)) return 1;
    int32_t finished = worker.done.Wait(10000);
    thread.StopThread();
    DbgOutputDelAllCallback();

    if (!finished || !strstr(seen, "consumer [I]=> worker got 42\r\n")) {
        fprintf(stderr, "unexpected log: \"%s\"\n", seen);
        return 1;
    }
    CBaseStringA greeting(W16("gr\u00fc\u00dfe"));
    printf("norb consumer: %s\n", greeting.GetString());
    printf("norb consumer: ok\n");
    return 0;
}
