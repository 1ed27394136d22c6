// The crash handler, in child processes that crash on purpose.
#include <norb/foundation.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

__attribute__((noinline)) void NorbCrashOnPurpose(int signal) {
    if (signal == SIGSEGV) {
        // A write to an unmapped page near zero: a real fault, not a raised signal.
        volatile uintptr_t address = 64;
        *reinterpret_cast<volatile int*>(address) = 1;
    } else if (signal == SIGABRT) {
        abort();
    } else {
        raise(signal);
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ExpectDump(const std::string& dump) {
    static const std::regex layout(
        "ShowCallstack: thread id=(\\d+)\r\n"
        "(0x[0-9a-f]+ \\([^)]+\\): \\(filename not available\\): [^\r\n]+\r\n)+"
        "ShowCallstack End: thread id=\\1\r\n\r\n");
    EXPECT_TRUE(std::regex_match(dump, layout)) << dump;
    // The crashing function's module is this test program, with an offset inside it.
    EXPECT_NE(std::string::npos, dump.find(" (test_crash_handler): (filename not available): test_crash_handler+0x"))
        << dump;
}

class CrashHandler : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The death-test child runs this again in a new process: it takes the parent's name.
        const std::string variable = "NORB_CRASH_FILE_" + std::to_string(GetParam());
        if (const char* inherited = getenv(variable.c_str())) {
            mPath = inherited;
            return;
        }
        mPath = fs::temp_directory_path() /
                ("norb_crash_" + std::to_string(getpid()) + "_" + std::to_string(GetParam()) + ".txt");
        setenv(variable.c_str(), mPath.c_str(), 1);
        mOwner = true;
        fs::remove(mPath);
    }
    void TearDown() override {
        if (!mOwner) return;
        fs::remove(mPath);
        unsetenv(("NORB_CRASH_FILE_" + std::to_string(GetParam())).c_str());
    }
    bool mOwner = false;
    fs::path mPath;
};

TEST_P(CrashHandler, WritesTheStackToAFileThenDiesOfTheSignal) {
    const int signal = GetParam();
    const std::string path = mPath.string();
    EXPECT_EXIT(
        {
            if (!InstallCrashHandlerA(path.c_str())) _exit(3);
            NorbCrashOnPurpose(signal);
            _exit(4);
        },
        ::testing::KilledBySignal(signal), "");
    ExpectDump(ReadAll(mPath));
}

TEST_P(CrashHandler, WritesToTheCallersDescriptor) {
    const int signal = GetParam();
    const std::string path = mPath.string();
    EXPECT_EXIT(
        {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || !InstallCrashHandlerFD(fd)) _exit(3);
            NorbCrashOnPurpose(signal);
            _exit(4);
        },
        ::testing::KilledBySignal(signal), "");
    ExpectDump(ReadAll(mPath));
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashHandler, ::testing::Values(SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL));

TEST(CrashHandlerInstall, RejectsNoDestination) {
    EXPECT_EQ(0, InstallCrashHandlerFD(-1));
    EXPECT_EQ(0, InstallCrashHandlerA(nullptr));
    EXPECT_EQ(0, InstallCrashHandlerA(""));
    EXPECT_EQ(0, InstallCrashHandlerW(nullptr));
}

}  // namespace
