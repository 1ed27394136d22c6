// The value readers on missing outputs, missing room and rectangles whose far edges do
// not fit 32 bits: each fails, says why, and leaves its outputs empty.
#include <norb/text.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/last_error_expect.h"

namespace {

// Calls the readers with null outputs, zero room or edges that overflow, and checks that outputs
// which do exist end up as promised. Checked readers zero a count or rectangle and record an
// error; the readers without a check return 0.
TEST(ValueArguments, CheckedReadersRefuseMissingOutputsOrRoom) {
    int32_t values[2] = {5, 5};
    int32_t count = 9;
    EXPECT_EQ(ParseIntValuesChecked("1,2", nullptr, 2, &count), 0);
    EXPECT_EQ(count, 0);
    ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "integer list: no text, room or count");
    EXPECT_EQ(ParseIntValuesChecked("1,2", values, 0, &count), 0);
    EXPECT_EQ(ParseIntValuesChecked("1,2", values, 2, nullptr), 0);
    ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "integer list: no text, room or count");
    // The array keeps its contents; only the count is cleared.
    EXPECT_EQ(values[0], 5);

    EXPECT_EQ(ParseRectFromStringChecked("1,2,3,4", nullptr), 0);
    ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "rectangle: no text or output");
    RECT rect = {1, 1, 1, 1};
    EXPECT_EQ(ParseRectFromStringChecked(nullptr, &rect), 0);
    // All four edges started at 1, so a sum of 0 shows the rectangle was cleared.
    EXPECT_EQ(rect.left + rect.top + rect.right + rect.bottom, 0);

    EXPECT_EQ(TimeStringToInt_MSChecked("1:2", -1, nullptr), 0);
    ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "clock time: no text or output");
}

// The return value is the only sign of failure looked at here.
TEST(ValueArguments, UncheckedReadersWithoutRoomReadNothing) {
    int32_t values[1] = {5};
    EXPECT_EQ(ParseIntValues("1,2", nullptr, 1), 0);
    EXPECT_EQ(ParseIntValues("1,2", values, 0), 0);
    EXPECT_EQ(values[0], 5);
    EXPECT_EQ(StringToSystemTimeA("2024/01/02 03:04:05", nullptr), 0);
    EXPECT_EQ(StringToSystemTimeW(W16("2024/01/02 03:04:05"), nullptr), 0);
}

// Each text overflows one edge by one: 2147483647 + 1 is above the 32-bit maximum, and -2147483648
// - 1 is below the minimum.
TEST(ValueArguments, RectangleEdgesPast32BitsAreOutOfRange) {
    const char* cases[] = {"2147483647,0,1,0", "0,2147483647,0,1", "-2147483648,0,-1,0", "0,-2147483648,0,-1"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        RECT rect = {1, 1, 1, 1};
        EXPECT_EQ(ParseRectFromStringChecked(text, &rect), 0);
        ExpectNorbError(NORB_ERROR_OUT_OF_RANGE, "rectangle: right or bottom past 32 bits");
        EXPECT_EQ(rect.left + rect.top + rect.right + rect.bottom, 0);
    }
}

}  // namespace
