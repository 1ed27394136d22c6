// Files and the Python image helper for the imaging tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/host_service.h"
#include "tests/temp_folder.h"

namespace imaging_test {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the helper script on the host with arguments; returns what it printed, fails
// the test when it did not succeed.
inline std::string RunImageTool(const std::vector<std::string>& args) {
    std::string cmd = norb_test::HostWord(NORB_PYTHON) + " " + norb_test::HostWord(NORB_IMAGE_TOOL);
    for (const auto& a : args) cmd += " " + norb_test::HostWord(a);
    const norb_test::HostRun run = norb_test::RunOnHost(cmd);
    EXPECT_EQ(run.status, 0) << cmd << "\n" << run.output;
    return run.output;
}

}  // namespace imaging_test
