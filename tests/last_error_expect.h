// The calling thread's last-error record as the tests read it, and the checks that the
// suites of every subsystem make of it.
#pragma once

#include <norb/last_error.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/last_error.h"

struct RecordedError {
    int32_t failed;
    int32_t code;
    int32_t systemError;
    std::string text;
};

inline RecordedError ReadLastError() {
    RecordedError e{};
    char text[512];
    e.failed = GetNorbLastError(&e.code, &e.systemError, text, sizeof text);
    e.text = text;
    return e;
}

// A record of nothing: what a checked call that worked leaves.
inline void ExpectNoLastError() {
    const RecordedError e = ReadLastError();
    EXPECT_EQ(e.failed, 0);
    EXPECT_EQ(e.code, NORB_ERROR_NONE);
    EXPECT_EQ(e.systemError, 0);
    EXPECT_EQ(e.text, "");
}

// A failed system call: "<operation> <path>: <the system's text for its error>", the text
// being one the system has (not the "error N" stand-in), and on POSIX the errno expected.
inline void ExpectSystemError(const std::string& operation, const std::string& path, int posixErrno) {
    const RecordedError e = ReadLastError();
    EXPECT_EQ(e.failed, 1);
    EXPECT_EQ(e.code, NORB_ERROR_SYSTEM);
    EXPECT_NE(e.systemError, 0);
#if !defined(_WIN32)
    EXPECT_EQ(e.systemError, posixErrno) << e.text;
#else
    (void)posixErrno;
#endif
    const std::string systemText = norb::detail::SystemErrorMessage(e.systemError);
    EXPECT_EQ(systemText.rfind("error ", 0), std::string::npos) << systemText;
    EXPECT_EQ(e.text, operation + " " + path + ": " + systemText);
}

// A failure of norb's own: its code, and the text it starts with.
inline void ExpectNorbError(int32_t code, const std::string& textStart) {
    const RecordedError e = ReadLastError();
    EXPECT_EQ(e.failed, 1);
    EXPECT_EQ(e.code, code) << e.text;
    EXPECT_EQ(e.systemError, 0);
    EXPECT_EQ(e.text.rfind(textStart, 0), 0u) << e.text;
}
