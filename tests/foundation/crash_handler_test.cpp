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

// How a crash ends the process: killed by the signal on POSIX; on Windows it exits with
// the exception's code (abort: 3).
#if defined(_WIN32)
constexpr int kFault = static_cast<int>(0xC0000005);  // EXCEPTION_ACCESS_VIOLATION
constexpr int kAbort = 3;
constexpr int kIllegal = static_cast<int>(0xC000001D);  // EXCEPTION_ILLEGAL_INSTRUCTION
const char* const kProgram = "test_crash_handler.exe";
::testing::ExitedWithCode DiesOf(int crash) { return ::testing::ExitedWithCode(crash); }
void SetVariable(const std::string& name, const std::string& value) { _putenv_s(name.c_str(), value.c_str()); }
#else
constexpr int kFault = SIGSEGV;
constexpr int kAbort = SIGABRT;
constexpr int kIllegal = SIGILL;
const char* const kProgram = "test_crash_handler";
::testing::KilledBySignal DiesOf(int crash) { return ::testing::KilledBySignal(crash); }
void SetVariable(const std::string& name, const std::string& value) {
    if (value.empty())
        unsetenv(name.c_str());
    else
        setenv(name.c_str(), value.c_str(), 1);
}
#endif

__attribute__((noinline)) void NorbCrashOnPurpose(int crash) {
    if (crash == kFault) {
        // A write to an unmapped page near zero: a real fault, not a raised signal.
        volatile uintptr_t address = 64;
        *reinterpret_cast<volatile int*>(address) = 1;
    } else if (crash == kAbort) {
        abort();
    } else if (crash == kIllegal) {
        __builtin_trap();
    } else {
#if !defined(_WIN32)
        raise(crash);
#endif
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Addresses are "%p" text: with "0x" on POSIX, 16 bare digits on Windows.
void ExpectDump(const std::string& dump) {
    static const std::regex layout(
        "ShowCallstack: thread id=(\\d+)\r\n"
        "((0x)?[0-9a-f]+ \\([^)]+\\): \\(filename not available\\): [^\r\n]+\r\n)+"
        "ShowCallstack End: thread id=\\1\r\n\r\n");
    EXPECT_TRUE(std::regex_match(dump, layout)) << dump;
    // The crashing function's module is this test program, with an offset inside it.
    const std::string program = kProgram;
    EXPECT_NE(std::string::npos, dump.find(" (" + program + "): (filename not available): " + program + "+0x")) << dump;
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
        SetVariable(variable, mPath.string());
        mOwner = true;
        fs::remove(mPath);
    }
    void TearDown() override {
        if (!mOwner) return;
        fs::remove(mPath);
        SetVariable("NORB_CRASH_FILE_" + std::to_string(GetParam()), "");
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
        DiesOf(signal), "");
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
        DiesOf(signal), "");
    ExpectDump(ReadAll(mPath));
}

#if defined(_WIN32)
INSTANTIATE_TEST_SUITE_P(Exceptions, CrashHandler, ::testing::Values(kFault, kAbort, kIllegal));
#else
INSTANTIATE_TEST_SUITE_P(Signals, CrashHandler, ::testing::Values(SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL));
#endif

TEST(CrashHandlerInstall, RejectsNoDestination) {
    EXPECT_EQ(0, InstallCrashHandlerFD(-1));
    EXPECT_EQ(0, InstallCrashHandlerA(nullptr));
    EXPECT_EQ(0, InstallCrashHandlerA(""));
    EXPECT_EQ(0, InstallCrashHandlerW(nullptr));
}

}  // namespace
