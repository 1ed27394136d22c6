#include "tests/log_capture.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/temp_folder.h"

#if defined(_WIN32)
#include <io.h>
#include <process.h>
// The Windows runtime has these POSIX calls under underscore names; the mapping lets the tests use
// one spelling.
#define dup _dup
#define dup2 _dup2
#define fileno _fileno
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

TEST(DebugLog, DefaultLayoutHasTagTimeIdsAndLevel) {
    LogCapture log;
    DbgOutputA(2, "hello %d\r\n", 7);
    ASSERT_EQ(log.Lines().size(), 1u);
    const std::string line = log.Lines()[0];
    EXPECT_TRUE(std::regex_match(
        line, std::regex(R"(NORB_LOG \d\d:\d\d:\d\d\.\d\d\d \(pid: *\d+, lwp: *\d+\) \[I\]=> hello 7\r\n)")))
        << line;
    // The process id is padded to five places, so 42 appears as "pid:   42"; the pattern above
    // allows for the spaces, and this pins the real id.
    char ids[64];
    snprintf(ids, sizeof ids, "(pid:%5d, ", static_cast<int>(getpid()));
    EXPECT_NE(line.find(ids), std::string::npos) << line;
}

TEST(DebugLog, LongTimeType) {
    LogCapture log;
    // Time type 1 puts the date in front of the time; with the ids off, nothing stands between the
    // time and the level.
    DbgOutputSetTimeType(1);
    DbgOutputSetIncludePIDTID(0);
    DbgOutputA(3, "x");
    EXPECT_TRUE(
        std::regex_match(log.Lines().at(0), std::regex(R"(NORB_LOG \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d\d\d \[W\]=> x)")))
        << log.Lines().at(0);
}

TEST(DebugLog, LevelLettersAndPlainLayout) {
    LogCapture log;
    LogCapture::Plain();
    const char* expected[] = {"[ ]=> m", "[D]=> m", "[I]=> m", "[W]=> m", "[E]=> m"};
    for (int level = 0; level <= 4; ++level) DbgOutputA(level, "m");
    ASSERT_EQ(log.Lines().size(), 5u);
    for (int level = 0; level <= 4; ++level) {
        EXPECT_EQ(log.Lines()[level], expected[level]);
        EXPECT_EQ(log.Levels()[level], level);
    }
}

TEST(DebugLog, TagSettings) {
    LogCapture log;
    DbgOutputSetTimeType(2);
    DbgOutputSetIncludePIDTID(0);
    // An empty tag and a null tag print alike: the text goes, but the space after it stays.
    DbgOutputSetTag(1, "");
    DbgOutputA(2, "a");
    DbgOutputSetTag(1, nullptr);
    DbgOutputA(2, "b");
    // A tag is cut to 127 characters.
    DbgOutputSetTag(1, std::string(200, 't').c_str());
    DbgOutputA(2, "c");
    // With 0 as the first argument the tag disappears together with its space.
    DbgOutputSetTag(0, "ignored-but-stored");
    DbgOutputA(2, "d");
    DbgOutputSetTag(1, nullptr);
    DbgOutputSetTag(1, "ignored-but-stored");
    DbgOutputA(2, "e");
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], " [I]=> a");
    EXPECT_EQ(lines[1], " [I]=> b");
    EXPECT_EQ(lines[2], std::string(127, 't') + " [I]=> c");
    EXPECT_EQ(lines[3], "[I]=> d");
    EXPECT_EQ(lines[4], "ignored-but-stored [I]=> e");
}

struct Seen {
    std::vector<std::string> calls;
};
void CallbackA(void* user, int32_t, const char*, int32_t) { static_cast<Seen*>(user)->calls.push_back("A"); }
void CallbackB(void* user, int32_t, const char*, int32_t) { static_cast<Seen*>(user)->calls.push_back("B"); }
void CallbackC(void* user, int32_t, const char*, int32_t) { static_cast<Seen*>(user)->calls.push_back("C"); }

TEST(DebugLog, ReRegistrationKeepsFirstPlaceWithNewUserData) {
    LogCapture log;
    Seen first, second;
    DbgOutputAddCallback(CallbackA, &first);
    DbgOutputAddCallback(CallbackB, &second);
    // Registering a function again does not add a second entry: A keeps its place ahead of B and
    // from now on reports to second, so first stays empty.
    DbgOutputAddCallback(CallbackA, &second);
    DbgOutputDelCallback(CallbackC);  // never registered
    DbgOutputA(2, "x");
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(second.calls, (std::vector<std::string>{"A", "B"}));
    // The user data are locals of this test, so the callbacks must go before it returns.
    DbgOutputDelCallback(CallbackA);
    DbgOutputDelCallback(CallbackB);
}

// RemovesNext ignores its user pointer and writes here; B and C get the same object, so one list
// shows the order of all three.
Seen gRemoving;
void RemovesNext(void*, int32_t, const char*, int32_t) {
    gRemoving.calls.push_back("R");
    DbgOutputDelCallback(CallbackB);
    DbgOutputDelCallback(RemovesNext);
}

TEST(DebugLog, CallbackRemovingCallbacksDuringDispatchIsSafe) {
    DbgOutputDelAllCallback();
    DbgOutputSetDisplayType(2);
    gRemoving.calls.clear();
    DbgOutputAddCallback(RemovesNext, nullptr);
    DbgOutputAddCallback(CallbackB, &gRemoving);
    DbgOutputAddCallback(CallbackC, &gRemoving);
    DbgOutputA(2, "x");
    // R removes itself and B: C moves to index 0, already passed, so this line skips it.
    EXPECT_EQ(gRemoving.calls, (std::vector<std::string>{"R"}));
    // Only C is left in the list, and this line reaches it.
    DbgOutputA(2, "y");
    EXPECT_EQ(gRemoving.calls, (std::vector<std::string>{"R", "C"}));
    DbgOutputDelAllCallback();
    DbgOutputSetDisplayType(0);
}

void LogsAgain(void* user, int32_t, const char* line, int32_t) {
    // The inner message comes back into this same function. It lacks the word "outer", which ends
    // the recursion after one level.
    if (std::string(line).find("outer") != std::string::npos) {
        DbgOutputA(2, "inner");
        ++*static_cast<int*>(user);
    }
}

TEST(DebugLog, CallbackMayLogOnTheSameThread) {
    LogCapture log;
    int nested = 0;
    DbgOutputAddCallback(LogsAgain, &nested);
    DbgOutputA(2, "outer");
    DbgOutputDelCallback(LogsAgain);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(log.CountContaining("inner"), 1u);
}

TEST(DebugLog, LongMessageDeliveredWhole) {
    LogCapture log;
    LogCapture::Plain();
    std::string big(10000, 'q');
    // A percent sign inside an argument must arrive as plain text, even in the middle of a very
    // long message.
    big[5000] = '%';
    DbgOutputA(2, "%s|", big.c_str());
    EXPECT_EQ(log.Lines().at(0), "[I]=> " + big + "|");
    // In a wide format %S takes a narrow string, so the same text can be passed unconverted.
    DbgOutputW(2, W16("%S|"), big.c_str());
    EXPECT_EQ(log.Lines().at(1), "[I]=> " + big + "|");
}

TEST(DebugLog, WideMessagesArriveAsNarrowText) {
    LogCapture log;
    LogCapture::Plain();
    // The callback gets UTF-8: each of the two non-ASCII letters is one wide unit here and two
    // bytes in the expected line.
    DbgOutputW(2, W16("%s and %S, %d\r\n"), W16("gr\u00fc\u00df"), "narrow", 5);
    EXPECT_EQ(log.Lines().at(0), "[I]=> gr\xc3\xbc\xc3\x9f and narrow, 5\r\n");
}

// Runs body with stdout sent to a file and returns what reached it.
template <class Body>
std::string CaptureStdout(Body body) {
    FILE* tmp = tmpfile();
    // Text still buffered from before has to leave first, or it would end up in the file. The
    // flush after body serves the same purpose the other way round: its output must be written
    // before the real stdout returns.
    fflush(stdout);
    int saved = dup(fileno(stdout));
    dup2(fileno(tmp), fileno(stdout));
    body();
    fflush(stdout);
    dup2(saved, fileno(stdout));
    // Both descriptors share one file position, which the writes have left at the end.
    rewind(tmp);
    std::string text;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, tmp)) > 0) text.append(buf, n);
    fclose(tmp);
    return text;
}

TEST(DebugLog, DisplayTypes) {
    LogCapture log;
    LogCapture::Plain();
    std::string out = CaptureStdout([] {
        DbgOutputSetDisplayType(1);
        // The argument holds its own conversions. They must come out untouched, which they would
        // not if the finished line were used as a format again.
        DbgOutputA(2, "file %s\n", "100%done %d %s");
        DbgOutputSetDisplayType(5);
        DbgOutputA(2, "hidden\n");
    });
    EXPECT_EQ(out, "[I]=> file 100%done %d %s\n");
    EXPECT_EQ(log.Lines().size(), 2u);  // display type 5 still calls back
}

TEST(DebugLog, LinesBelowTheMinimumLevelAreNeitherFormattedNorDelivered) {
    LogCapture log;
    LogCapture::Plain();
    DbgOutputSetMinLevel(3);
    for (int level = 0; level <= 4; ++level) DbgOutputA(level, "m%d", level);
    // Formatting this one would read through a pointer to nowhere.
    DbgOutputA(2, "%s", reinterpret_cast<const char*>(1));
    DbgOutputW(2, W16("wide %d"), 2);
    DbgOutputW(4, W16("wide %d"), 4);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"[W]=> m3", "[E]=> m4", "[E]=> wide 4"}));
    DbgOutputSetMinLevel(0);
    DbgOutputA(0, "m0");
    EXPECT_EQ(log.Lines().back(), "[ ]=> m0");
}

TEST(DebugLog, ManyThreadsLogWholeLines) {
    LogCapture log;
    LogCapture::Plain();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) DbgOutputA(2, "t%d i%d %s", t, i, std::string(100, 'a' + t).c_str());
        });
    }
    for (auto& th : threads) th.join();
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1600u);
    // The letter must repeat 99 more times, so a line mixed from two threads fails. Thread 0
    // writes a hundred "a", thread 7 a hundred "h".
    std::regex whole(R"(\[I\]=> t(\d) i\d+ ([a-h])\2{99})");
    for (const auto& l : lines) ASSERT_TRUE(std::regex_match(l, whole)) << l;
}

// The settings the environment gives as the library loads, in a child process that
// runs this suite again with them.
class DebugLogEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char* inherited = getenv("NORB_LOG_FILE")) {
            mPath = inherited;
            return;
        }
        mFolder = std::make_unique<TempFolder>();
        mPath = *mFolder / "environment.log";
        SetVariable("NORB_LOG", "stderr");
        SetVariable("NORB_LOG_LEVEL", "3");
        SetVariable("NORB_LOG_FILE", mPath);
    }
    void TearDown() override {
        if (!mFolder) return;
        for (const char* name : {"NORB_LOG", "NORB_LOG_LEVEL", "NORB_LOG_FILE"}) SetVariable(name, "");
    }
    static void SetVariable(const char* name, const std::string& value) {
#if defined(_WIN32)
        _putenv_s(name, value.c_str());
#else
        if (value.empty()) {
            unsetenv(name);
        } else {
            setenv(name, value.c_str(), 1);
        }
#endif
    }
    std::unique_ptr<TempFolder> mFolder;
    std::string mPath;
};

TEST_F(DebugLogEnvironment, SendsLinesFromTheLevelOnToStderrAndTheFile) {
    EXPECT_EXIT(
        {
            DbgOutputA(2, "below the level\r\n");
            DbgOutputA(3, "from the environment\r\n");
            exit(0);
        },
        ::testing::ExitedWithCode(0), "from the environment");
    std::ifstream in(std::filesystem::u8path(mPath), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(std::regex_match(text.str(), std::regex(R"(NORB_LOG [^\[]*\[W\]=> from the environment\r\n)")))
        << text.str();
}

}  // namespace
