// Files and the Python image helper for the imaging tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace imaging_test {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs the helper script with arguments; returns what it printed, fails the
// test when it did not succeed.
inline std::string RunImageTool(const std::vector<std::string>& args) {
    std::string cmd = Quote(NORB_PYTHON) + " " + Quote(NORB_IMAGE_TOOL);
    for (const auto& a : args) cmd += " " + Quote(a);
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        const int rc = pclose(p);
        EXPECT_EQ(rc, 0) << cmd << "\n" << out;
    } else {
        ADD_FAILURE() << "cannot run " << cmd;
    }
    return out;
}

}  // namespace imaging_test
