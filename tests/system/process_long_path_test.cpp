// Process queries of an image whose path is longer than the 260-character buffers, and the
// UTF-16 form of the single-instance hold.
#include <norb/process.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/system/marker_folder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const auto* const kMarkers = ::testing::AddGlobalTestEnvironment(new MarkerFolder);

const std::string kTwoByteChar = "\xc3\xa9";

// A copy of sleep below a folder of two-byte characters, placed so that the 260-byte cut
// falls inside one of them; started as a child (posix_spawn returns after the exec).
class LongImagePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        mBase = fs::temp_directory_path() / ("norb_long_image_" + std::to_string(getpid()));
        std::string folder = mBase.string() + "/";
        if (folder.size() % 2) folder += "a";  // the cut at byte 259 is then a second byte
        for (int i = 0; i < 120; ++i) folder += kTwoByteChar;
        fs::create_directories(folder);
        mPath = folder + "/NorbLongSleep";
        ASSERT_GT(mPath.size(), 259u);
        fs::copy_file("/bin/sleep", mPath);
        fs::permissions(mPath, fs::perms::owner_all);
        char seconds[] = "60";
        char* argv[] = {const_cast<char*>(mPath.c_str()), seconds, nullptr};
        ASSERT_EQ(0, posix_spawn(&mPid, mPath.c_str(), nullptr, nullptr, argv, environ));
    }
    void TearDown() override {
        if (mPid > 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
        fs::remove_all(mBase);
    }

    fs::path mBase;
    std::string mPath;
    pid_t mPid = 0;
};

TEST_F(LongImagePathTest, NarrowFullPathIsCutBeforeAPartCharacter) {
    char name[260];
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(1, GetProgramNameA(mPid, 1, name));
    EXPECT_EQ(std::string(name), mPath.substr(0, 258));
    ASSERT_EQ(1, GetProgramNameA(mPid, 0, name));
    EXPECT_STREQ(name, "NorbLongSleep");
}

TEST_F(LongImagePathTest, WideFullPathKeepsTheFirst259Units) {
    wchar16 name[260];
    ASSERT_EQ(1, GetProgramNameW(mPid, 1, name));
    const std::u16string path = fs::u8path(mPath).u16string();
    EXPECT_EQ(std::u16string(name), path.substr(0, 259));
}

TEST(SingleInstanceWide, AWideHoldIsSeenByTheNarrowCheck) {
    const std::string name = "norb-wide-hold-" + std::to_string(getpid());
    const std::u16string wide(name.begin(), name.end());
    ASSERT_EQ(1, CheckSingleInstanceA(name.c_str()));
    ASSERT_EQ(1, HoldSingleInstanceW(wide.c_str()));
    EXPECT_EQ(0, CheckSingleInstanceA(name.c_str()));
    EXPECT_EQ(0, HoldSingleInstanceW(wide.c_str()));
}

}  // namespace
