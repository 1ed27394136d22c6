// The crash handler refuses a place to write that it could not use, and then changes
// nothing; a crash in code that no file holds still gets its frame written.
#include "platform/crash_handler.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/temp_folder.h"

namespace {

using norb::detail::CrashHandlerInstall;

TEST(CrashHandlerPaths, NowhereToWriteOrAPathTooLongIsRefused) {
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &before), 0);
    EXPECT_FALSE(CrashHandlerInstall(-1, ""));
    EXPECT_FALSE(CrashHandlerInstall(-1, "/tmp/" + std::string(5000, 'c')));
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

#if defined(__x86_64__)
// Runs an undefined instruction from an anonymous mapping, as generated code would.
void CrashInCodeOfNoFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || !CrashHandlerInstall(fd, "")) _exit(3);
    void* code = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (code == MAP_FAILED) _exit(5);
    const unsigned char undefinedInstruction[] = {0x0F, 0x0B};
    memcpy(code, undefinedInstruction, sizeof undefinedInstruction);
    reinterpret_cast<void (*)()>(code)();
    _exit(4);
}

// The crashing frame has no module to name.
TEST(CrashHandlerPathsDeathTest, FrameInCodeOfNoFileIsNamedAsUnknown) {
    TempFolder temp;
    const std::string path = temp.Path() + "/crash.txt";
    EXPECT_EXIT(CrashInCodeOfNoFile(path), ::testing::KilledBySignal(SIGILL), "");
    std::ostringstream dump;
    dump << std::ifstream(path).rdbuf();
    EXPECT_NE(dump.str().find(" ((module-name not available)): (filename not available): "
                              "(function-name not available)\r\n"),
              std::string::npos)
        << dump.str();
}
#endif

}  // namespace
