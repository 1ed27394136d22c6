// The debug log's writer thread: logging threads only queue, a slow callback stalls
// nobody, drops are counted and reported, and nothing accepted is lost at exit.
#include "tests/log_capture.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRoomyQueue = 1u << 20;

// The writer runs for the test and is stopped after it, before the capture goes.
class LogWriter : public ::testing::Test {
protected:
    LogWriter() {
        LogCapture::Plain();
        EXPECT_EQ(DbgOutputSetAsync(kRoomyQueue), 1);
    }
    ~LogWriter() override { DbgOutputSetAsync(0); }
    LogCapture mLog;
};

struct ThreadSeen {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
};
void RecordThread(void* user, int32_t, const char*, int32_t) {
    auto* seen = static_cast<ThreadSeen*>(user);
    std::lock_guard<std::mutex> g(seen->mutex);
    seen->threads.push_back(std::this_thread::get_id());
}

TEST_F(LogWriter, OneThreadDeliversEveryLineInTheOrderEachThreadLoggedIt) {
    ThreadSeen seen;
    DbgOutputAddCallback(RecordThread, &seen);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 300; ++i) DbgOutputA(2, "t%d i%d", t, i);
        });
    }
    for (auto& th : threads) th.join();
    DbgOutputFlush();
    DbgOutputDelCallback(RecordThread);

    const auto lines = mLog.Lines();
    ASSERT_EQ(lines.size(), 1200u);
    int next[4] = {0, 0, 0, 0};
    std::regex layout(R"(\[I\]=> t(\d) i(\d+))");
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, layout)) << line;
        const int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]++) << line;
    }
    ASSERT_EQ(seen.threads.size(), 1200u);
    for (const auto& id : seen.threads) {
        EXPECT_EQ(id, seen.threads[0]);
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

// Holds the writer inside the callback until opened.
struct Gate {
    CBaseEvent entered{nullptr, 1};
    CBaseEvent open{nullptr, 1};
};
void WaitAtGate(void* user, int32_t, const char* line, int32_t) {
    auto* gate = static_cast<Gate*>(user);
    if (std::string(line).find("hold") == std::string::npos) return;
    gate->entered.Set();
    gate->open.Wait();
}

TEST_F(LogWriter, ASlowCallbackStallsNoLoggerAndWhatFindsNoRoomIsCountedAndReported) {
    ASSERT_EQ(DbgOutputSetAsync(4096), 1);
    Gate gate;
    DbgOutputAddCallback(WaitAtGate, &gate);
    DbgOutputA(2, "hold");
    ASSERT_EQ(gate.entered.Wait(10000), 1);

    // The writer is stuck: these only queue, and once the room is gone they are dropped.
    const uint64_t before = DbgOutputGetDroppedCount();
    const std::string text(100, 'q');
    for (int i = 0; i < 100; ++i) DbgOutputA(2, "%03d %s", i, text.c_str());
    const uint64_t dropped = DbgOutputGetDroppedCount() - before;
    EXPECT_GT(dropped, 0u);
    EXPECT_LT(dropped, 100u);

    gate.open.Set();
    DbgOutputA(2, "after");
    DbgOutputFlush();
    DbgOutputDelCallback(WaitAtGate);

    auto lines = mLog.Lines();
    ASSERT_EQ(lines.size(), 1 + (100 - dropped) + 2);
    EXPECT_EQ(lines[0], "[I]=> hold");
    // The lines that fitted are the first ones, whole and in order.
    for (size_t i = 0; i < 100 - dropped; ++i) {
        char expected[16];
        snprintf(expected, sizeof expected, "[I]=> %03d ", static_cast<int>(i));
        EXPECT_EQ(lines[1 + i], expected + text);
    }
    EXPECT_EQ(lines[lines.size() - 2],
              "[W]=> debug log dropped " + std::to_string(dropped) + " lines, the queue was full\r\n");
    EXPECT_EQ(mLog.Levels()[lines.size() - 2], 3);
    EXPECT_EQ(lines.back(), "[I]=> after");
}

struct Counted {
    std::atomic<int> calls{0};
};
void Count(void* user, int32_t, const char*, int32_t) { ++static_cast<Counted*>(user)->calls; }

TEST_F(LogWriter, RemovingACallbackDeliversWhatCameBeforeAndThenNeverCallsIt) {
    auto counted = std::make_unique<Counted>();
    DbgOutputAddCallback(Count, counted.get());
    for (int i = 0; i < 50; ++i) DbgOutputA(2, "before %d", i);
    DbgOutputDelCallback(Count);
    EXPECT_EQ(counted->calls.load(), 50);
    counted.reset();  // a call from here on would touch freed memory
    DbgOutputA(2, "after");
    DbgOutputFlush();
    EXPECT_EQ(mLog.CountContaining("after"), 1u);
}

std::atomic<int> gInsideResults{-1};
void LogsAndRemovesItself(void*, int32_t, const char* line, int32_t) {
    if (std::string(line).find("outer") == std::string::npos) return;
    DbgOutputA(2, "inner");
    DbgOutputFlush();                            // would wait for itself: returns at once
    gInsideResults = DbgOutputSetAsync(0) * 10;  // refused on the writer thread
    DbgOutputDelCallback(LogsAndRemovesItself);
}

TEST_F(LogWriter, ACallbackMayLogFlushAndRemoveItselfOnTheWriterThread) {
    DbgOutputAddCallback(LogsAndRemovesItself, nullptr);
    DbgOutputA(2, "outer");
    DbgOutputFlush();  // "outer" is delivered; "inner" was queued meanwhile
    DbgOutputFlush();
    EXPECT_EQ(gInsideResults.load(), 0);
    EXPECT_EQ(mLog.CountContaining("inner"), 1u);
    DbgOutputA(2, "outer");
    DbgOutputFlush();
    EXPECT_EQ(mLog.CountContaining("inner"), 1u);  // it removed itself
}

TEST_F(LogWriter, StoppingDeliversWhatWaitsAndLinesGoOnOnTheLoggingThread) {
    ThreadSeen seen;
    DbgOutputAddCallback(RecordThread, &seen);
    for (int i = 0; i < 100; ++i) DbgOutputA(2, "queued %d", i);
    ASSERT_EQ(DbgOutputSetAsync(0), 1);
    EXPECT_EQ(mLog.CountContaining("queued"), 100u);
    DbgOutputA(2, "direct");
    DbgOutputDelCallback(RecordThread);
    ASSERT_EQ(seen.threads.size(), 101u);
    EXPECT_EQ(seen.threads.back(), std::this_thread::get_id());
    EXPECT_EQ(mLog.Lines().back(), "[I]=> direct");
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The child of the death test runs this suite again in a new process, with the file's
// name in its environment.
class LogWriterAtExit : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char* inherited = getenv("NORB_LOG_WRITER_TEST_FILE")) {
            mPath = fs::u8path(inherited);
            return;
        }
        mFolder = std::make_unique<TempFolder>();
        mPath = fs::u8path(*mFolder / "exit.log");
        SetVariable(mPath.u8string());
    }
    void TearDown() override {
        if (mFolder) SetVariable("");
    }
    static void SetVariable(const std::string& value) {
#if defined(_WIN32)
        _putenv_s("NORB_LOG_WRITER_TEST_FILE", value.c_str());
#else
        if (value.empty()) {
            unsetenv("NORB_LOG_WRITER_TEST_FILE");
        } else {
            setenv("NORB_LOG_WRITER_TEST_FILE", value.c_str(), 1);
        }
#endif
    }
    std::unique_ptr<TempFolder> mFolder;
    fs::path mPath;
};

// Empty when text holds "[I]=> line N\r\n" for N from 0 to count-1 in order, else the
// first difference. Windows ends the writer at exit wherever it is, so there the line it
// was delivering may come out twice.
std::string CheckLines(const std::string& text, int count) {
    std::istringstream in(text);
    std::string line;
    int next = 0;
    while (std::getline(in, line)) {
        const std::string expected = "[I]=> line " + std::to_string(next) + "\r";
#if defined(_WIN32)
        if (next > 0 && line == "[I]=> line " + std::to_string(next - 1) + "\r") continue;
#endif
        if (line != expected) return "line " + std::to_string(next) + " is \"" + line + "\"";
        ++next;
    }
    return next == count ? "" : "only " + std::to_string(next) + " lines";
}

TEST_F(LogWriterAtExit, EveryLineAcceptedReachesTheFileWhenTheProcessExits) {
    const std::string path = mPath.u8string();
    EXPECT_EXIT(
        {
            LogCapture::Plain();
            DbgOutputSetDisplayType(2);
            if (!DbgOutputSetFileA(path.c_str(), 0, 1) || !DbgOutputSetAsync(kRoomyQueue)) _exit(3);
            for (int i = 0; i < 2000; ++i) DbgOutputA(2, "line %d\r\n", i);
            if (DbgOutputGetDroppedCount() != 0) _exit(4);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(CheckLines(ReadAll(mPath), 2000), "");
}

}  // namespace
