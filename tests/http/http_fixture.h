// A suite fixture with nginx and the scripted server running over a folder of pattern files.
#pragma once

#include <norb/http.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/log_capture.h"
#include "tests/http/test_servers.h"

// The system's text for a local path that is not there (a missing file, or a missing
// folder on its way), as the log lines carry it.
inline std::string MissingPathText(bool folderMissing) {
#if defined(_WIN32)
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        folderMissing ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s(text ? text : "", n);
    LocalFree(text);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
#else
    (void)folderMissing;
    return "No such file or directory";
#endif
}

// The part files (NAME.<hex>.norb-part) that downloads left in a folder.
inline std::vector<std::string> PartFilesIn(const std::string& folder) {
    std::vector<std::string> parts;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 10 && name.compare(name.size() - 10, 10, ".norb-part") == 0) parts.push_back(name);
    }
    return parts;
}

class HttpServersTest : public ::testing::Test {
protected:
    // Served by nginx: pattern bytes of these sizes.
    static constexpr uint64_t kSmall = 1000;    // /small.bin
    static constexpr uint64_t kTen = 10000;     // /ten.bin
    static constexpr uint64_t kData = 1 << 20;  // /data.bin
    static constexpr uint64_t kBig = 1572987;   // /big.bin: three blocks of 512 KiB and a bit

    static void SetUpTestSuite() {
        sDocs = new TempFolder;
        norb_test::WritePatternFile(*sDocs / "small.bin", kSmall);
        norb_test::WritePatternFile(*sDocs / "ten.bin", kTen);
        norb_test::WritePatternFile(*sDocs / "data.bin", kData);
        norb_test::WritePatternFile(*sDocs / "big.bin", kBig);
        sNginx = new norb_test::NginxServer;
        ASSERT_TRUE(sNginx->Start(sDocs->Path()));
        sScripted = new norb_test::ScriptedServer;
        ASSERT_TRUE(sScripted->Start());
    }
    static void TearDownTestSuite() {
        delete sScripted;
        delete sNginx;
        delete sDocs;
        sScripted = nullptr;
        sNginx = nullptr;
        sDocs = nullptr;
    }
    void SetUp() override { LogCapture::Plain(); }
    // Every message of the log carries its own line end, exactly one, and no other.
    void TearDown() override {
        for (const std::string& line : mLog.Lines()) {
            EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 2) << line;
            EXPECT_EQ(line.substr(line.size() - 2), "\r\n") << line;
        }
    }

    // Access-log lines of nginx for one path, in order.
    static std::vector<std::string> Requests(const std::string& path) {
        std::vector<std::string> out;
        for (const std::string& line : sNginx->AccessLog()) {
            if (line.rfind(path + " ", 0) == 0) out.push_back(line);
        }
        return out;
    }

    static inline TempFolder* sDocs = nullptr;
    static inline norb_test::NginxServer* sNginx = nullptr;
    static inline norb_test::ScriptedServer* sScripted = nullptr;
    LogCapture mLog;
};
