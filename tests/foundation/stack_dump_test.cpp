// Stack dumps: the calling thread's walk names this file and function; a dump of all
// threads covers a second thread blocked in a known function.
#include <norb/foundation.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/log_capture.h"
#include "platform/thread.h"

namespace {

// Keeps the text and the entry types that a walk reports, in order, so that a test can compare
// them once the walk is over.
class RecordingWalker : public StackWalker {
public:
    void OnOutput(const char* text) override { lines.emplace_back(text); }
    // The type is stored first, then the base handler turns the entry into text and hands it to
    // OnOutput. Without that forwarding call, lines would hold no frames.
    void OnCallstackEntry(CallstackEntryType type, CallstackEntry& entry) override {
        types.push_back(type);
        StackWalker::OnCallstackEntry(type, entry);
    }
    std::vector<std::string> lines;
    std::vector<CallstackEntryType> types;
};

// Accepts a line with a source position, such as "/src/a.cpp (42): ns::f(int)", or one with a hex
// address, a module and the fixed text for a missing file. Both must end in CR LF, and since the
// dot does not match a line break, two frames run together in one text are rejected.
bool IsFrameLine(const std::string& line) {
    static const std::regex withSource(R"(^.+ \(\d+\): .+\r\n$)");
    static const std::regex withoutSource(R"(^(0x)?[0-9a-fA-F]+ \(.+\): \(filename not available\): .+\r\n$)");
    return std::regex_match(line, withSource) || std::regex_match(line, withoutSource);
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l;
    return all;
}

// Must stay a real function with its own frame, so it is never inlined. It returns the walk's
// result plus one, which gives the result a use after the call.
__attribute__((noinline)) int NorbStackProbeFunction(RecordingWalker* walker) {
    const int shown = walker->ShowCallstack();
    // Work after the call keeps it from becoming a jump.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return shown + 1;
}

TEST(StackDump, CallingThreadNamesThisFunctionAndFile) {
    RecordingWalker walker;
    // 2 stands for a walk that returned 1, plus the one added by the probe.
    ASSERT_EQ(2, NorbStackProbeFunction(&walker));
    const std::string id = std::to_string(norb::detail::CurrentThreadId());
    // The smallest useful walk has a header, one frame and a footer.
    ASSERT_GE(walker.lines.size(), 3u);
    EXPECT_EQ("ShowCallstack: thread id=" + id + "\r\n", walker.lines.front());
    EXPECT_EQ("ShowCallstack End: thread id=" + id + "\r\n\r\n", walker.lines.back());
    bool named = false;
    // Starts at 1 and stops before the last index, because the header and footer do not have the
    // layout of a frame.
    for (size_t i = 1; i + 1 < walker.lines.size(); ++i) {
        const std::string& line = walker.lines[i];
        EXPECT_TRUE(IsFrameLine(line)) << line;
        EXPECT_LE(line.size(), 1023u);
        // Both names must be on the same line; a file name in one frame and the function in
        // another would not show that the frame was resolved.
        if (line.find("stack_dump_test.cpp (") != std::string::npos &&
            line.find("NorbStackProbeFunction") != std::string::npos) {
            named = true;
        }
    }
    EXPECT_TRUE(named) << "no frame names NorbStackProbeFunction in stack_dump_test.cpp:\n" << Joined(walker.lines);

    // The types arrive as one firstEntry, any number of nextEntry and a closing lastEntry. With
    // only two entries the loop below has nothing to check.
    ASSERT_GE(walker.types.size(), 2u);
    EXPECT_EQ(StackWalker::firstEntry, walker.types.front());
    EXPECT_EQ(StackWalker::lastEntry, walker.types.back());
    for (size_t i = 1; i + 1 < walker.types.size(); ++i) EXPECT_EQ(StackWalker::nextEntry, walker.types[i]);
}

// Feeds hand-made entries straight to the handler, so each fallback for a missing field can be
// checked without a real stack.
TEST(StackDump, FrameLinesFollowTheTwoLayouts) {
    struct Case {
        const char* file;
        uint32_t line;
        const char* full;
        const char* plain;
        const char* module;
        // The rows cover the order of choice: the full name wins over the plain one, the plain one
        // is used when the full one is empty, and fixed texts stand in when the names or the
        // module are empty.
        std::string expected;
    } cases[] = {
        {"/src/a.cpp", 42, "ns::f(int)", "ns::f", "m", "/src/a.cpp (42): ns::f(int)\r\n"},
        {"/src/a.cpp", 7, "", "ns::g", "m", "/src/a.cpp (7): ns::g\r\n"},
        {"", 0, "", "", "libx.so", "(libx.so): (filename not available): (function-name not available)\r\n"},
        {"", 0, "h()", "", "", "((module-name not available)): (filename not available): h()\r\n"},
    };
    for (const Case& c : cases) {
        RecordingWalker walker;
        StackWalker::CallstackEntry entry{};
        entry.offset = 0x1234;
        strcpy(entry.lineFileName, c.file);
        entry.lineNumber = c.line;
        strcpy(entry.undFullName, c.full);
        strcpy(entry.undName, c.plain);
        strcpy(entry.moduleName, c.module);
        // Three calls give one line: the nextEntry with an address prints, while the lastEntry and
        // the entry with offset 0 print nothing.
        walker.OnCallstackEntry(StackWalker::nextEntry, entry);
        walker.OnCallstackEntry(StackWalker::lastEntry, entry);
        entry.offset = 0;
        walker.OnCallstackEntry(StackWalker::nextEntry, entry);
        ASSERT_EQ(1u, walker.lines.size()) << c.expected;
        const std::string& line = walker.lines[0];
        ASSERT_GE(line.size(), c.expected.size());
        // Only the tail is compared, because a line without a source file starts with an address
        // that the expected text leaves out.
        EXPECT_EQ(c.expected, line.substr(line.size() - c.expected.size()));
    }

    RecordingWalker walker;
    // The entry starts zeroed and each memset stops one byte short, so both long strings keep
    // their terminator.
    StackWalker::CallstackEntry entry{};
    // Any nonzero offset will do; an entry with offset 0 would print nothing.
    entry.offset = 1;
    memset(entry.lineFileName, 'f', sizeof entry.lineFileName - 1);
    memset(entry.undFullName, 'n', sizeof entry.undFullName - 1);
    walker.OnCallstackEntry(StackWalker::firstEntry, entry);
    ASSERT_EQ(1u, walker.lines.size());
    // The file name and function name together are too long for one line, so the text is cut to
    // exactly 1023 characters.
    EXPECT_EQ(1023u, walker.lines[0].size());
}

// A second thread waits on an event inside a function whose name the dump must show.
struct Blocked {
    // Manual-reset, so a Set that comes before the worker reaches its Wait is not lost.
    CBaseEvent release{nullptr, 1};
    CBaseEvent started{nullptr, 1};
    std::atomic<uint32_t> tid{0};
};

__attribute__((noinline)) void NorbBlockedInKnownFunction(Blocked* b) {
    // The id is stored before started is set, so whoever has waited for started reads the worker's
    // real id and not 0.
    b->tid = norb::detail::CurrentThreadId();
    b->started.Set();
    b->release.Wait();
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

TEST(StackDump, AllThreadsCoverABlockedThread) {
    Blocked blocked;
    std::thread worker(NorbBlockedInKnownFunction, &blocked);
    // From here the worker is inside the named function until release is set. Even if it has not
    // reached its Wait yet, the function is on its stack.
    blocked.started.Wait();
    const uint32_t tid = blocked.tid;

    // The process id in the name keeps test processes that run at the same time from writing to
    // one file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("norb_stack_" + std::to_string(norb::detail::CurrentProcessId()) + ".txt");
    const std::u16string widePath = path.u16string();
    LogCapture log;
    LogCapture::Plain();
    DumpAllThreadsStack(reinterpret_cast<const wchar16*>(widePath.c_str()));
    // The worker is let go and joined before the first ASSERT, because a failed ASSERT returns at
    // once and destroying a joinable std::thread ends the program.
    blocked.release.Set();
    worker.join();

    // Binary mode keeps the CR LF pairs that the searches below look for.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Closed before the removal, since Windows does not normally delete a file that is still open.
    in.close();
    std::filesystem::remove(path);
    const std::string dump = text.str();

    const std::string begin = "ShowCallstack: thread id=" + std::to_string(tid) + "\r\n";
    const std::string end = "ShowCallstack End: thread id=" + std::to_string(tid) + "\r\n\r\n";
    const size_t from = dump.find(begin);
    ASSERT_NE(std::string::npos, from) << dump;
    // The search for the end starts at this thread's header, so the cut between the two holds this
    // thread's section and a match in another section does not count.
    const size_t to = dump.find(end, from);
    ASSERT_NE(std::string::npos, to) << dump;
    EXPECT_NE(std::string::npos, dump.substr(from, to - from).find("NorbBlockedInKnownFunction")) << dump;
    const std::string self = "ShowCallstack: thread id=" + std::to_string(norb::detail::CurrentThreadId()) + "\r\n";
    EXPECT_NE(std::string::npos, dump.find(self));

    char hex[16];
    // Eight upper-case digits padded with zeros, so an id of 4660 becomes 0x00001234: ten
    // characters and a terminator.
    snprintf(hex, sizeof hex, "0x%08X", tid);
    EXPECT_EQ(1u, log.CountContaining("[I]=> dump thread callstack...\r\n\r\n"));
    EXPECT_EQ(1u, log.CountContaining(std::string("[I]=> THREAD ID=") + hex + ", base priority="));
    EXPECT_EQ(1u, log.CountContaining(std::string("[I]=> THREAD ID=") + hex + " dump complete\r\n\r\n"));
}

#if !defined(_WIN32)
// A thread that blocks every signal cannot be asked for its frames: the walk says so
// at once instead of waiting for it.
TEST(StackDump, ThreadBlockingTheSignalIsReportedNotWaitedFor) {
    Blocked blocked;
    std::thread worker([&] {
        sigset_t all;
        sigfillset(&all);
        // The mask is set before the worker reports that it has started, so the walk below cannot
        // catch it with signals still open.
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        NorbBlockedInKnownFunction(&blocked);
    });
    blocked.started.Wait();
    RecordingWalker walker;
    // A result of 0 goes with a header alone: no frames and no footer follow.
    EXPECT_EQ(0, walker.ShowCallstack(blocked.tid));
    ASSERT_EQ(1u, walker.lines.size());
    EXPECT_EQ("ShowCallstack: thread id=" + std::to_string(blocked.tid) + "\r\n", walker.lines[0]);
    blocked.release.Set();
    worker.join();
}
#endif

// Checks only that both calls return, the second one with no path given.
TEST(StackDump, DumpThreadStackRuns) {
    DumpThreadStack();
    DumpAllThreadsStack(nullptr);
}

// Uses processor time until its own reading reaches 30, then reports and stays alive so that
// another thread can query it through its handle.
class BurnCpu : public IThreadFuncInterface {
public:
    int32_t ThreadLoop(uint64_t) override {
        uint64_t kernel = 0, user = 0;
        void* self = norb::detail::CurrentThreadPseudoHandle();
        // A failed query also ends the loop, so the test then fails on its own checks instead of
        // hanging.
        while (GetThreadRunTimeInfoIn_Win32(self, &kernel, &user) && kernel + user < 30) {
            // The volatile counter keeps the compiler from dropping the empty loop.
            for (volatile int i = 0; i < 100000; ++i) {
            }
        }
        done.Set();
        release.Wait();
        return 0;
    }
    CBaseEvent done{nullptr, 1};
    CBaseEvent release{nullptr, 1};
};

TEST(ThreadRunTime, ReportsTheThreadsProcessorTime) {
    BurnCpu burn;
    CBaseThread thread;
    ASSERT_EQ(1, thread.StartThread("burn", &burn, 0));
    burn.done.Wait();
    // Nonzero start values show whether the call writes its outputs: left untouched, 7 + 7 = 14
    // would fail the check for at least 30.
    uint64_t kernel = 7, user = 7;
    ASSERT_EQ(1, GetThreadRunTimeInfoIn_Win32(thread.GetThreadHandle(), &kernel, &user));
    EXPECT_GE(kernel + user, 30u);
    burn.release.Set();
    thread.StopThread();

    // Set to 7 again to show that a failed call clears both outputs.
    kernel = user = 7;
    EXPECT_EQ(0, GetThreadRunTimeInfoIn_Win32(nullptr, &kernel, &user));
    EXPECT_EQ(0u, kernel);
    EXPECT_EQ(0u, user);
}

}  // namespace
