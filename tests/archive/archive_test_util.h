// Helpers of the archive suites: a temporary folder, files, and the peer tools (Info-ZIP,
// Python's zipfile, gzip), programs of the host (tests/host_service.h).
#pragma once

#include <norb/norb.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#if defined(_WIN32)
#include <sys/utime.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host_service.h"
#include "tests/local_time.h"
#include "tests/temp_folder.h"

namespace fs = std::filesystem;

inline void WriteText(const std::string& path, const std::string& data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sets a file's modification time to a whole-second local time, y-m-d h:m:s.
// The time_t of a whole-second local time, y-m-d h:m:s.
inline time_t LocalTime(int y, int mo, int d, int h, int mi, int s) {
    tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return mktime(&t);
}

inline void SetLocalMTime(const std::string& path, int y, int mo, int d, int h, int mi, int s) {
#if defined(_WIN32)
    _utimbuf times{LocalTime(y, mo, d, h, mi, s), LocalTime(y, mo, d, h, mi, s)};
    _utime(path.c_str(), &times);
#else
    timespec times[2] = {{0, UTIME_OMIT}, {LocalTime(y, mo, d, h, mi, s), 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
#endif
}

inline time_t MTime(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtime;
}

// Quoted for the host's shell; a local absolute path in the host's form.
inline std::string Quote(const std::string& text) { return norb_test::HostWord(text); }

struct RunResult {
    int status;
    std::string output;
};

// Runs a shell command on the host; status is its exit code, output also its errors.
inline RunResult RunCommand(const std::string& command) {
    const norb_test::HostRun run = norb_test::RunOnHost(command + " 2>&1");
    return {run.status, run.output};
}

// Runs a Python program given as text, with arguments.
inline RunResult Python(const std::string& program, const std::vector<std::string>& args = {}) {
    std::string command = "python3 -c " + Quote(program);
    for (const std::string& a : args) command += " " + Quote(a);
    return RunCommand(command);
}

// One line per entry of an archive, read by Python's zipfile: name, size, local time
// and the data (whose CRC zipfile checks).
inline const char* kDumpArchive = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        print(i.filename, i.file_size, '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time, z.read(i).hex())
)";

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The entry names of an archive, in stored order, read by Python's zipfile.
inline std::vector<std::string> EntryNames(const std::string& archive) {
    RunResult r = Python("import sys, zipfile\nfor n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)", {archive});
    EXPECT_EQ(r.status, 0) << r.output;
    return Lines(r.output);
}

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}
