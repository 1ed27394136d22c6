// The debug log's file when its folder is removed while it is open: the lines that cannot
// go anywhere are counted as failures, and the file comes back with the folder.
#include "tests/log_capture.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "[I]=> line NN.........\r\n": 25 bytes in the plain layout.
void LogLine(int n) { DbgOutputA(2, "line %02d.........\r\n", n); }

// The file is closed again whatever the test's outcome.
struct LogFileClosed {
    ~LogFileClosed() { DbgOutputSetFileA(nullptr, 0, 0); }
};

TEST(LogFolderRemoved, LinesAreCountedLostUntilTheFolderIsBack) {
    LogFileClosed closed;
    LogCapture log;
    LogCapture::Plain();
    TempFolder temp;
    const std::string folder = temp / "logs", path = folder + "/app.log";
    fs::create_directories(folder);
    ASSERT_EQ(DbgOutputSetFileA(path.c_str(), 50, 2), 1);
    LogLine(0);
    LogLine(1);  // 50 bytes: the next line rotates
    fs::remove_all(folder);
    const uint64_t before = DbgOutputGetFileFailureCount();
    LogLine(2);  // the move and the new file fail
    LogLine(3);  // the file still cannot be made
    DbgOutputFlush();
    EXPECT_EQ(DbgOutputGetFileFailureCount() - before, 3u);
    fs::create_directories(folder);
    LogLine(4);
    DbgOutputFlush();
    EXPECT_EQ(ReadAll(path), "[I]=> line 04.........\r\n");
    EXPECT_EQ(DbgOutputGetFileFailureCount() - before, 3u);
    EXPECT_EQ(log.Lines().size(), 5u);  // the callbacks got every line
}

}  // namespace
