// The debug log's file: rotation by size, whole lines, failures counted.
#include "tests/log_capture.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(fs::u8path(path), std::ios::binary) << text;
}

// "[I]=> line NN.........\r\n": 25 bytes in the plain layout.
std::string Line(int n) {
    char text[32];
    snprintf(text, sizeof text, "[I]=> line %02d.........\r\n", n);
    return text;
}

std::string Lines(int from, int to) {
    std::string text;
    for (int n = from; n < to; ++n) text += Line(n);
    return text;
}

void LogLines(int from, int to) {
    for (int n = from; n < to; ++n) DbgOutputA(2, "line %02d.........\r\n", n);
}

// Plain lines, no direct output, and the file closed afterwards.
class LogFile : public ::testing::Test {
protected:
    LogFile() { LogCapture::Plain(); }
    ~LogFile() override { DbgOutputSetFileA(nullptr, 0, 0); }
    LogCapture mLog;
    TempFolder mFolder;
    const std::string mPath = mFolder / "app.log";
};

TEST_F(LogFile, RotatesBySizeAndKeepsTheFileCount) {
    ASSERT_EQ(DbgOutputSetFileA(mPath.c_str(), 100, 3), 1);
    LogLines(0, 14);
    // Four lines make 100 bytes, which is allowed; the fifth starts a new file.
    EXPECT_EQ(ReadAll(mPath), Lines(12, 14));
    EXPECT_EQ(ReadAll(mPath + ".1"), Lines(8, 12));
    EXPECT_EQ(ReadAll(mPath + ".2"), Lines(4, 8));
    EXPECT_FALSE(fs::exists(fs::u8path(mPath + ".3")));
    EXPECT_EQ(mLog.Lines().size(), 14u);  // the callbacks get every line as before
}

TEST_F(LogFile, OneFileStartsAfreshAndALongLineIsWrittenWhole) {
    ASSERT_EQ(DbgOutputSetFileA(mPath.c_str(), 50, 1), 1);
    LogLines(0, 3);
    EXPECT_EQ(ReadAll(mPath), Line(2));
    const std::string big(200, 'b');
    DbgOutputA(2, "%s", big.c_str());
    EXPECT_EQ(ReadAll(mPath), "[I]=> " + big);
    EXPECT_FALSE(fs::exists(fs::u8path(mPath + ".1")));
}

TEST_F(LogFile, AppendsToWhatTheFileHeldAndCountsItsSize) {
    WriteAll(mPath, std::string(90, 'o'));
    ASSERT_EQ(DbgOutputSetFileA(mPath.c_str(), 100, 2), 1);
    LogLines(0, 1);
    EXPECT_EQ(ReadAll(mPath + ".1"), std::string(90, 'o'));
    EXPECT_EQ(ReadAll(mPath), Line(0));
}

TEST_F(LogFile, NoLimitNeverRotatesAndANullPathCloses) {
    ASSERT_EQ(DbgOutputSetFileA(mPath.c_str(), 0, 3), 1);
    LogLines(0, 40);
    ASSERT_EQ(DbgOutputSetFileA(nullptr, 0, 0), 1);
    LogLines(40, 41);
    EXPECT_EQ(ReadAll(mPath), Lines(0, 40));
    EXPECT_FALSE(fs::exists(fs::u8path(mPath + ".1")));
}

TEST_F(LogFile, WideNameOfOtherScripts) {
    const std::string name = mFolder / "\xe6\x97\xa5\xe5\xbf\x97.log";
    const std::string folder = NativePath(mFolder.Path() + "/");  // ASCII
    const std::u16string name16 = std::u16string(folder.begin(), folder.end()) + u"\u65e5\u5fd7.log";
    ASSERT_EQ(DbgOutputSetFileW(reinterpret_cast<const wchar16*>(name16.c_str()), 30, 2), 1);
    LogLines(0, 2);
    EXPECT_EQ(ReadAll(name), Line(1));
    EXPECT_EQ(ReadAll(name + ".1"), Line(0));
}

TEST_F(LogFile, AFileThatCannotBeOpenedIsLoggedAndNothingBreaks) {
    const std::string missing = mFolder / "no/such/folder/app.log";
    EXPECT_EQ(DbgOutputSetFileA(missing.c_str(), 100, 2), 0);
    ASSERT_EQ(mLog.Lines().size(), 1u);
    EXPECT_EQ(mLog.Levels()[0], 3);
    EXPECT_EQ(mLog.Lines()[0].rfind("[W]=> debug log file open failed, name=" + missing + ", error=", 0), 0u)
        << mLog.Lines()[0];
    LogLines(0, 1);
    EXPECT_EQ(mLog.Lines().size(), 2u);
}

TEST_F(LogFile, ARotationThatFailsIsCountedAndTheFileKeepsEveryLine) {
    // A folder with something in it cannot be replaced by the file.
    fs::create_directories(fs::u8path(mPath + ".1/kept"));
    ASSERT_EQ(DbgOutputSetFileA(mPath.c_str(), 50, 2), 1);
    const uint64_t before = DbgOutputGetFileFailureCount();
    LogLines(0, 3);
    EXPECT_EQ(DbgOutputGetFileFailureCount() - before, 1u);
    EXPECT_EQ(ReadAll(mPath), Lines(0, 3));
}

#if !defined(_WIN32)
// Linux alone lets a test make the disk full for its own process: the file size limit
// (RLIMIT_FSIZE) makes writes beyond it stop short and then fail, as ENOSPC does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &mSaved);
        rlimit limit = mSaved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &mSaved);
        signal(SIGXFSZ, SIG_DFL);
    }

private:
    rlimit mSaved;
};

TEST_F(LogFile, AFullDiskKeepsWholeLinesAndCountsTheLinesLost) {
    ASSERT_EQ(DbgOutputSetFileA(mPath.c_str(), 0, 1), 1);
    const uint64_t before = DbgOutputGetFileFailureCount();
    {
        FileSizeLimit full(60);
        // 25 and 50 bytes fit; the third line stops at 60 and is taken back; the fourth
        // finds no room at all.
        LogLines(0, 4);
    }
    EXPECT_EQ(DbgOutputGetFileFailureCount() - before, 2u);
    EXPECT_EQ(ReadAll(mPath), Lines(0, 2));
    LogLines(4, 5);
    EXPECT_EQ(ReadAll(mPath), Lines(0, 2) + Line(4));
    EXPECT_EQ(mLog.Lines().size(), 5u);
}
#endif

}  // namespace
