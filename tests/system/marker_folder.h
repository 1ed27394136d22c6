// Single-instance marker files of a test run go to a runtime folder of its own,
// removed when the run ends (on POSIX the library leaves marker files in place).
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

class MarkerFolder : public ::testing::Environment {
public:
    void SetUp() override {
#if !defined(_WIN32)
        mFolder = std::filesystem::temp_directory_path() /
                  ("norb_markers_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                   std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(mFolder);
        setenv("XDG_RUNTIME_DIR", mFolder.c_str(), 1);
#endif
    }
    void TearDown() override {
#if !defined(_WIN32)
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
#endif
    }

private:
    std::filesystem::path mFolder;
};
