// Process utilities against real child processes (a copy of sleep under a name of the
// test's own, and /bin/sh).
#include <norb/core.h>
#include <norb/process.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/log_capture.h"
#include "tests/system/marker_folder.h"

// Runs the process exports against children the tests start themselves, so the expected pids,
// names and exit codes are known beforehand. The fixture copies sleep to a name holding the test's
// own pid, starts children from it, keeps a record of those still to be reaped and kills the rest
// when a test ends. The command tests hand a collector's address through the callback's integer
// argument and judge the pieces afterwards. The marker test forks a second process, and the last
// test compares against the running executable's own file time.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Registered while statics are initialised, before the tests run; googletest takes ownership of
// the object, so nothing here deletes it.
const auto* const kMarkers = ::testing::AddGlobalTestEnvironment(new MarkerFolder);

// A copy of sleep named "NorbSleep_<pid>" in a folder of its own, started as a child.
class SleeperTest : public ::testing::Test {
protected:
    // The pid in both names keeps test processes running side by side apart, and lets a search by
    // name find just this test's children.
    void SetUp() override {
        mName = "NorbSleep_" + std::to_string(getpid());
        mFolder = fs::temp_directory_path() / ("norb_process_" + std::to_string(getpid()));
        fs::create_directories(mFolder);
        mPath = (mFolder / mName).string();
        fs::copy_file("/bin/sleep", mPath, fs::copy_options::overwrite_existing);
        // Replaces the copied mode bits with owner read, write and execute, so the spawn works
        // whatever mode the source had.
        fs::permissions(mPath, fs::perms::owner_all);
    }
    // The wait after the kill leaves no zombie for a following test to come across in the process
    // list.
    void TearDown() override {
        for (pid_t pid : mChildren) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(mFolder);
    }

    pid_t Start() {
        // A writable array, since argv takes char*. The 60 seconds also bound the life of a child
        // that nobody kills.
        char seconds[] = "60";
        char* argv[] = {const_cast<char*>(mPath.c_str()), seconds, nullptr};
        pid_t pid = 0;
        EXPECT_EQ(0, posix_spawn(&pid, mPath.c_str(), nullptr, nullptr, argv, environ));
        // Recorded before the wait below, so TearDown ends the child even if its name never shows
        // up.
        mChildren.push_back(pid);
        // The image path shows the copy once exec has happened.
        char name[260] = {};
        // Polls about once a millisecond, up to 30000 times, and compares the name just when the
        // query succeeded. After the last try the pid is returned anyway, and the test's own
        // checks then fail.
        for (int i = 0; i < 30000 && !(GetProgramNameA(pid, 0, name) && mName == name); ++i) usleep(1000);
        return pid;
    }

    // Waits for the child and returns its wait status.
    int Reap(pid_t pid) {
        int status = 0;
        EXPECT_EQ(pid, waitpid(pid, &status, 0));
        // Once reaped, the pid may be given to an unrelated process, so it must leave the record
        // before TearDown sends its kills.
        mChildren.erase(std::remove(mChildren.begin(), mChildren.end(), pid), mChildren.end());
        return status;
    }

    // The lists hold the pids themselves as pointer values, not pointers to numbers, so nothing is
    // dereferenced and nothing needs freeing.
    static std::vector<int32_t> Ids(CPtrCtrl& list) {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            ids.push_back(static_cast<int32_t>(reinterpret_cast<uintptr_t>(list.GetAt(i))));
        }
        return ids;
    }

    std::string mName;
    fs::path mFolder;
    std::string mPath;
    std::vector<pid_t> mChildren;
};

TEST_F(SleeperTest, NamePathAndParentOfAChild) {
    const pid_t pid = Start();
    char out[260];
    ASSERT_NE(0, GetProgramNameA(pid, 0, out));
    EXPECT_EQ(mName, out);
    ASSERT_NE(0, GetProgramNameA(pid, 1, out));
    EXPECT_EQ(mPath, out);
    ASSERT_NE(0, GetProgramPathA(pid, out));
    EXPECT_EQ(mFolder.string(), out);
    // A null buffer still gives a nonzero result for a living process.
    EXPECT_NE(0, GetProgramNameA(pid, 1, nullptr));
    EXPECT_EQ(getpid(), GetParentProcessID(pid));
    EXPECT_EQ(getppid(), GetParentProcessID(getpid()));

    wchar16 wide[260];
    ASSERT_NE(0, GetProgramNameW(pid, 0, wide));
    EXPECT_EQ(fs::path(mName).u16string(), std::u16string(wide));
    ASSERT_NE(0, GetProgramPathW(pid, wide));
    EXPECT_EQ(mFolder.u16string(), std::u16string(wide));
}

TEST_F(SleeperTest, ProcessesThatDoNotExist) {
    // Zero, a negative number, and a value far above the pids Linux hands out.
    const int32_t missing[] = {0, -5, 0x7FFFFFF0};
    for (int32_t pid : missing) {
        // The preset text shows that a failed query leaves the caller's buffer as it was.
        char out[260] = "keep";
        EXPECT_EQ(-1, GetParentProcessID(pid)) << pid;
        EXPECT_EQ(0, GetProgramNameA(pid, 1, out)) << pid;
        EXPECT_EQ(0, GetProgramPathA(pid, out)) << pid;
        EXPECT_STREQ("keep", out);
    }
}

TEST_F(SleeperTest, ListingByNameIgnoresCaseAndFullPathNeedsTheWholePath) {
    const pid_t first = Start();
    const pid_t second = Start();
    std::string upper = mName;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));

    // A found case expects both children, any other an empty list. The rows show that a bare name
    // fails as a full path, a path fails as a name, and the prefix "NorbSleep" is not enough.
    struct Case {
        std::string name;
        int32_t fullPath;
        bool found;
    } cases[] = {
        {upper, 0, true},  {mName, 0, true},        {mPath, 1, true}, {mName, 1, false},
        {mPath, 0, false}, {"NorbSleep", 0, false}, {"", 0, false},
    };
    for (const Case& c : cases) {
        CPtrArrayCtrl list;
        GetPidListByNameA(c.name.c_str(), c.fullPath, &list);
        std::vector<int32_t> ids = Ids(list);
        std::sort(ids.begin(), ids.end());
        std::vector<int32_t> expected;
        // Pids can wrap round, so the child started second may have the smaller one; min and max
        // match the sorted result.
        if (c.found) expected = {std::min(first, second), std::max(first, second)};
        EXPECT_EQ(expected, ids) << c.name << " full path " << c.fullPath;
    }
    CPtrListCtrl wideList;
    const std::u16string wideName = fs::path(upper).u16string();
    GetPidListByNameW(reinterpret_cast<const wchar16*>(wideName.c_str()), 0, &wideList);
    EXPECT_EQ(2, wideList.GetCount());
    GetPidListByNameA(nullptr, 0, &wideList);
    // Still 2: a null name neither adds entries nor clears those already in the list.
    EXPECT_EQ(2, wideList.GetCount());
}

TEST_F(SleeperTest, KillByNameEndsEveryMatchAndLogsEach) {
    const pid_t a = Start();
    const pid_t b = Start();
    LogCapture log;
    LogCapture::Plain();
    KillPidByNameA(mName.c_str(), 0);
    for (pid_t pid : {a, b}) {
        // Reap blocks until the child ends. One that was missed would sleep out its 60 seconds and
        // exit normally, failing the signal check.
        const int status = Reap(pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(SIGKILL, WTERMSIG(status));
        // The dots after the number close it, so a line for pid 123 is not counted for pid 12.
        EXPECT_EQ(1u, log.CountContaining("[I]=> KillPidByName " + mName + ", pid=" + std::to_string(pid) + "..."));
    }

    const pid_t c = Start();
    const std::u16string widePath = fs::path(mPath).u16string();
    KillPidByNameW(reinterpret_cast<const wchar16*>(widePath.c_str()), 1);
    EXPECT_EQ(SIGKILL, WTERMSIG(Reap(c)));
    EXPECT_EQ(1u, log.CountContaining("KillPidByName " + mPath + ", pid=" + std::to_string(c) + "..."));
}

// Keeps the pieces apart so that tests can check their sizes as well as the joined text.
struct Collected {
    std::vector<std::string> pieces;
    bool terminated = true;
};

int32_t Collect(uint64_t user, const char* data, uint64_t length) {
    auto* c = reinterpret_cast<Collected*>(static_cast<uintptr_t>(user));
    // Reads the byte just past the piece. Combining with the earlier result keeps one missing
    // terminator from being hidden by later good pieces.
    c->terminated = c->terminated && data[length] == 0;
    c->pieces.emplace_back(data, static_cast<size_t>(length));
    return 0;
}

TEST(SysCmd, OutputAndExitCodes) {
    struct Case {
        const char* command;
        const char* output;
        // A shell that kills itself with signal 9 is reported as 128 + 9 = 137.
        int32_t exitCode;
    } cases[] = {
        {"echo hello", "hello\n", 0},
        {"echo to-stderr 1>&2; exit 3", "to-stderr\n", 3},
        {"printf 'a\\nb'; exit 255", "a\nb", 255},
        {"kill -9 $$", "", 128 + 9},
    };
    for (const Case& c : cases) {
        Collected out;
        // A value no row expects, so a code that was never written shows up.
        int32_t code = -100;
        ASSERT_EQ(1, do_syscmd_A(&Collect, reinterpret_cast<uintptr_t>(&out), &code, "%s", c.command)) << c.command;
        std::string all;
        for (const std::string& p : out.pieces) all += p;
        EXPECT_EQ(c.output, all) << c.command;
        EXPECT_EQ(c.exitCode, code) << c.command;
    }
}

TEST(SysCmd, LongOutputArrivesInZeroTerminatedPiecesOfAtMost4095Bytes) {
    Collected out;
    int32_t code = -1;
    ASSERT_EQ(1, do_syscmd_A(&Collect, reinterpret_cast<uintptr_t>(&out), &code, "head -c %d /dev/zero | tr '\\000' x",
                             20000));
    EXPECT_EQ(0, code);
    // 20000 / 4095 is about 4.9, so at least five pieces are needed.
    EXPECT_GE(out.pieces.size(), 5u);
    EXPECT_TRUE(out.terminated);
    size_t total = 0;
    for (const std::string& p : out.pieces) {
        EXPECT_LE(p.size(), 4095u);
        EXPECT_EQ(std::string(p.size(), 'x'), p);
        total += p.size();
    }
    EXPECT_EQ(20000u, total);

    // Without a callback the output is still drained, so the child can finish.
    EXPECT_EQ(1, do_syscmd_A(nullptr, 0, &code, "head -c 200000 /dev/zero; exit 4"));
    // 200000 bytes exceed the 65536 a Linux pipe holds by default; undrained, head would block and
    // the shell would never reach exit 4.
    EXPECT_EQ(4, code);
    EXPECT_EQ(1, do_syscmd_A(nullptr, 0, nullptr, "true"));
}

TEST(SysCmd, WideFormsAndTheLogLine) {
    LogCapture log;
    LogCapture::Plain();
    Collected out;
    int32_t code = -1;
    ASSERT_EQ(1, do_syscmd_W(&Collect, reinterpret_cast<uintptr_t>(&out), &code, W16("echo %ls-%d; exit %d"),
                             W16("wide"), 7, 2));
    ASSERT_EQ(1u, out.pieces.size());
    EXPECT_EQ("wide-7\n", out.pieces[0]);
    EXPECT_EQ(2, code);
    // The log carries the command after formatting, not the format text.
    EXPECT_EQ(1u, log.CountContaining("[I]=> Call cmd:echo wide-7; exit 2"));
    ASSERT_EQ(1, do_syscmd_A(nullptr, 0, nullptr, "echo %s", "narrow"));
    EXPECT_EQ(1u, log.CountContaining("[I]=> Call cmd:echo narrow"));
    EXPECT_EQ(0, do_syscmd_A(nullptr, 0, nullptr, nullptr));
}

TEST(SingleInstance, CheckKeepsNothingAndHoldIsSeenByOthers) {
    // The name holds characters that have a meaning in paths, and the marker must still work under
    // it.
    const std::string name = "norb-test-" + std::to_string(getpid()) + "/../with\\odd:chars";
    EXPECT_EQ(1, CheckSingleInstanceA(name.c_str()));
    EXPECT_EQ(1, CheckSingleInstanceA(name.c_str()));

    // A child holds the marker: this process sees it held until the child ends.
    int ready[2];
    // The pipe sets the order: the parent's read returns after the child has tried to take the
    // marker.
    ASSERT_EQ(0, pipe(ready));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char ok = HoldSingleInstanceA(name.c_str()) ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        // Keeps the child, and with it the marker, alive until the parent's SIGKILL.
        pause();
        _exit(0);
    }
    // With its own write end closed, the parent reads end of file instead of hanging if the child
    // dies before writing.
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(1, read(ready[0], &ok, 1));
    close(ready[0]);
    EXPECT_EQ('y', ok);
    EXPECT_EQ(0, CheckSingleInstanceA(name.c_str()));
    const std::u16string wide = fs::u8path(name).u16string();
    EXPECT_EQ(0, CheckSingleInstanceW(reinterpret_cast<const wchar16*>(wide.c_str())));
    EXPECT_EQ(0, HoldSingleInstanceA(name.c_str()));
    kill(child, SIGKILL);
    // kill returns before the child is gone; the wait makes sure it has ended before the marker is
    // checked again.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(1, CheckSingleInstanceA(name.c_str()));

    // Held by this process: a later check (a second instance's view) says taken.
    const std::string own = "norb-test-own-" + std::to_string(getpid());
    ASSERT_EQ(1, HoldSingleInstanceA(own.c_str()));
    EXPECT_EQ(0, CheckSingleInstanceA(own.c_str()));
    // A second hold fails even in the process that already has the marker.
    EXPECT_EQ(0, HoldSingleInstanceA(own.c_str()));
}

TEST(ModuleTime, IsTheExecutablesLastWriteTimeInLocalTime) {
    struct stat st;
    ASSERT_EQ(0, stat("/proc/self/exe", &st));
    struct tm t;
    localtime_r(&st.st_mtime, &t);
    char expected[32];
    strftime(expected, sizeof expected, "%Y/%m/%d_%H:%M:%S", &t);
    const char* first = GetModuleLastWriteTimeA();
    EXPECT_STREQ(expected, first);
    // Compares addresses, not text: both calls must return the same pointer.
    EXPECT_EQ(first, GetModuleLastWriteTimeA());
}

}  // namespace
