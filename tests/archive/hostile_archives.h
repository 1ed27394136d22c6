// Archives that no honest writer makes, from tests/archive/hostile_zip.py (whose path
// the build gives as NORB_TEST_HOSTILE_ZIP).
#pragma once

#include "tests/archive/archive_test_util.h"

// Runs hostile_zip.py KIND PATH ARGS...; false (with its output reported) on failure.
inline bool WriteHostileArchive(const std::string& kind, const std::string& path,
                                const std::vector<std::string>& args = {}) {
    std::string command = "python3 " + Quote(NORB_TEST_HOSTILE_ZIP) + " " + Quote(kind) + " " + Quote(path);
    for (const std::string& a : args) command += " " + Quote(a);
    RunResult r = RunCommand(command);
    EXPECT_EQ(r.status, 0) << r.output;
    return r.status == 0;
}
