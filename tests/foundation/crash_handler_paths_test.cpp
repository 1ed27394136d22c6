// The crash handler refuses a place to write that it could not use, and then changes nothing.
#include "platform/crash_handler.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>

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

}  // namespace
