// The checked forms of the number and configuration readers: text that is not wholly a
// number of the type asked for is refused and said so, where the original forms read it
// as 0 or cut it to the element.
#include <norb/core.h>
#include <norb/text.h>

#include "tests/last_error_expect.h"

#include <cstring>
#include <vector>

namespace {

// Runs tables of text through the checked readers and compares the return value, the output and
// the recorded last error with what each row expects. Outputs are filled with a marker value
// before the call, so a test can tell whether a refusal left them alone or cleared them. The last
// error is shared between calls, so it is read before another reader can replace it. Calls to the
// original readers stand beside the tables to pin where the two forms differ or agree.
struct NumberCase {
    const char* text;
    // Also the index into gDigitalTypeSize for the rows that are read; 11 is refused as out of
    // range.
    uint32_t type;
    int32_t code;     // NORB_ERROR_NONE: read
    uint64_t bits;    // the element read, in the element's width
    const char* why;  // the end of the last error's text
};

TEST(CheckedNumbers, OneElement) {
    // Hex is taken as the element's bit pattern, decimal as its value: "0xFF" as type 1 gives the
    // same byte as "-1". The two also fail with different words: for type 0, "300" is out of range
    // and "0x100" is too large.
    const NumberCase cases[] = {
        {"0x1F", 4, NORB_ERROR_NONE, 0x1F, ""},
        {" 42 ", 2, NORB_ERROR_NONE, 42, ""},
        {"+7", 3, NORB_ERROR_NONE, 7, ""},
        {"-1", 1, NORB_ERROR_NONE, 0xFF, ""},
        {"255", 0, NORB_ERROR_NONE, 255, ""},
        {"0xFF", 1, NORB_ERROR_NONE, 0xFF, ""},
        {"-2147483648", 2, NORB_ERROR_NONE, 0x80000000u, ""},
        {"18446744073709551615", 8, NORB_ERROR_NONE, UINT64_MAX, ""},
        {"-9223372036854775808", 7, NORB_ERROR_NONE, uint64_t{1} << 63, ""},
        {"0xFFFFFFFFFF", 8, NORB_ERROR_NONE, 0xFFFFFFFFFFull, ""},
        {"x", 2, NORB_ERROR_BAD_NUMBER, 0, "number \"x\": not a number"},
        {"", 2, NORB_ERROR_BAD_NUMBER, 0, "number \"\": empty"},
        {"  ", 6, NORB_ERROR_BAD_NUMBER, 0, "number \"\": empty"},
        {"12abc", 2, NORB_ERROR_BAD_NUMBER, 0, "number \"12abc\": not a number"},
        {"0x", 2, NORB_ERROR_BAD_NUMBER, 0, "number \"0x\": not a number"},
        {"0x0x10", 2, NORB_ERROR_BAD_NUMBER, 0, "number \"0x0x10\": not a number"},
        {"1.5", 2, NORB_ERROR_BAD_NUMBER, 0, "number \"1.5\": not a number"},
        {"- 1", 2, NORB_ERROR_BAD_NUMBER, 0, "number \"- 1\": not a number"},
        {"-1", 6, NORB_ERROR_OUT_OF_RANGE, 0, "number \"-1\": out of range for its type"},
        {"300", 0, NORB_ERROR_OUT_OF_RANGE, 0, "number \"300\": out of range for its type"},
        {"0x100", 0, NORB_ERROR_OUT_OF_RANGE, 0, "number \"0x100\": too large for its type"},
        {"2147483648", 2, NORB_ERROR_OUT_OF_RANGE, 0, "number \"2147483648\": out of range for its type"},
        {"18446744073709551616", 8, NORB_ERROR_OUT_OF_RANGE, 0,
         "number \"18446744073709551616\": out of range for its type"},
        {"0x10000000000000000", 8, NORB_ERROR_OUT_OF_RANGE, 0,
         "number \"0x10000000000000000\": too large for its type"},
        {"1e39", 9, NORB_ERROR_OUT_OF_RANGE, 0, "number \"1e39\": out of range for its type"},
        {"abc", 10, NORB_ERROR_BAD_NUMBER, 0, "number \"abc\": not a number"},
        {"1.5x", 10, NORB_ERROR_BAD_NUMBER, 0, "number \"1.5x\": not a number"},
        {"1", 11, NORB_ERROR_INVALID_ARGUMENT, 0, "number: type code out of range"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " as type " + std::to_string(c.type));
        uint8_t out[8];
        // The marker shows which bytes the reader wrote.
        memset(out, 0xEE, sizeof out);
        const int32_t read = DigtalStringToValueChecked(c.text, -1, out, c.type);
        if (c.code == NORB_ERROR_NONE) {
            EXPECT_EQ(read, 1);
            ExpectNoLastError();
            // Starts at zero because only the element's own bytes are copied in: "-1" as type 1
            // copies one byte and gives 0xFF, not 64 set bits. This counts on a little-endian
            // machine, where those bytes are the low ones.
            uint64_t v = 0;
            memcpy(&v, out, static_cast<size_t>(gDigitalTypeSize[c.type]));
            EXPECT_EQ(v, c.bits);
        } else {
            EXPECT_EQ(read, 0);
            ExpectNorbError(c.code, c.why);
            // Compares the whole text, including the quoted input. The row of two blanks expects
            // empty quotes, so blanks are trimmed before the text is quoted.
            EXPECT_EQ(ReadLastError().text, c.why);
            // A refused number leaves the caller's element as it was, unlike the hex, time and
            // rectangle readers below, which zero their output.
            for (uint8_t b : out) EXPECT_EQ(b, 0xEE);
        }
    }
}

// Types 10 and 9 are read into a double and a float. Both 1.5 and -2.5 are exact in binary, so
// they can be compared without a tolerance.
TEST(CheckedNumbers, RealsAndLengths) {
    double d = 0;
    EXPECT_EQ(DigtalStringToValueChecked("1.5", -1, &d, 10), 1);
    EXPECT_EQ(d, 1.5);
    float f = 0;
    EXPECT_EQ(DigtalStringToValueChecked("-0.25e1", -1, &f, 9), 1);
    EXPECT_EQ(f, -2.5f);
    // Only the given length counts.
    int32_t v = 0;
    // Length 2 ends the text before the "x"; with -1 the whole text would count and be refused, as
    // "12abc" is above.
    EXPECT_EQ(DigtalStringToValueChecked("12x", 2, &v, 2), 1);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(DigtalStringToValueChecked(nullptr, -1, &v, 2), 0);
    ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "number");
}

// The text is split at either separator and every piece must be a number that fits an int16_t. One
// bad piece fails the whole call, and the error names it by its index from zero.
TEST(CheckedNumbers, ArraysAreReadWholeOrNotAtAll) {
    const struct {
        const char* text;
        // With 1, "1,,3" gives 1 and 3; with 0, the empty piece is an error.
        int32_t skipEmpty;
        // 0 sets no limit. A limit of 2 leaves the rest unsplit in the last piece, so "1,2,3"
        // becomes "1" and "2,3", and the second is no number.
        int32_t maxPieces;
        std::vector<int16_t> values;
        int32_t code;
        const char* why;
    } cases[] = {
        {"1,2,3", 0, 0, {1, 2, 3}, NORB_ERROR_NONE, ""},
        {"1,,3", 1, 0, {1, 3}, NORB_ERROR_NONE, ""},
        {"-5;0x10", 0, 0, {-5, 16}, NORB_ERROR_NONE, ""},
        {"1,x,3", 0, 0, {}, NORB_ERROR_BAD_NUMBER, "piece 1 \"x\": not a number"},
        {"1,,3", 0, 0, {}, NORB_ERROR_BAD_NUMBER, "piece 1 \"\": empty"},
        {"1,2,3", 0, 2, {}, NORB_ERROR_BAD_NUMBER, "piece 1 \"2,3\": not a number"},
        {"1,40000", 0, 0, {}, NORB_ERROR_OUT_OF_RANGE, "piece 1 \"40000\": out of range for its type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int16_t out[4] = {99, 99, 99, 99};
        // Starts at a value no call should leave, so that the zero expected after a failure has to
        // come from the reader.
        int32_t count = -1;
        const int32_t read =
            ParseDigitalArrayValueChecked(c.text, -1, ",;", 2, c.skipEmpty, 3, out, c.maxPieces, &count);
        if (c.code != NORB_ERROR_NONE) {
            EXPECT_EQ(read, 0);
            EXPECT_EQ(count, 0);
            EXPECT_EQ(ReadLastError().code, c.code);
            EXPECT_EQ(ReadLastError().text, c.why);
            // In "1,x,3" the first piece is good, yet its 1 must not reach the output either.
            for (int16_t v : out) EXPECT_EQ(v, 99);
        } else {
            EXPECT_EQ(read, 1);
            ExpectNoLastError();
            // Stops the test on a wrong count, because the next line uses count as the end of a
            // range inside out.
            ASSERT_EQ(count, static_cast<int32_t>(c.values.size()));
            EXPECT_EQ(std::vector<int16_t>(out, out + count), c.values);
        }
    }
    // The original form reads the same bad piece as 0.
    int16_t out[3];
    // All three pieces are counted, so the return value gives no hint that the middle one was bad.
    EXPECT_EQ(ParseDigitalArrayValue("1,x,3", -1, ",", 1, 0, 3, out, 0), 3);
    EXPECT_EQ(out[1], 0);

    int32_t count = -1;
    // Without an output array the call only checks and counts, so a caller can size its array
    // first and then read.
    EXPECT_EQ(ParseDigitalArrayValueChecked("1,2", -1, ",", 1, 0, 3, nullptr, 0, &count), 1);
    EXPECT_EQ(count, 2);
    // An empty text is a list of no elements and succeeds, although an empty piece inside a list
    // is an error.
    EXPECT_EQ(ParseDigitalArrayValueChecked("", -1, ",", 1, 0, 3, nullptr, 0, &count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ParseDigitalArrayValueChecked("1", -1, ",", 1, 0, 11, nullptr, 0, &count), 0);
    ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "number list: type code");
    // The count is required even where the array may be left out.
    EXPECT_EQ(ParseDigitalArrayValueChecked("1", -1, ",", 1, 0, 3, nullptr, 0, nullptr), 0);
    ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "number list");
}

// Stricter than the array reader: numbers are decimal only, so "0x10" is refused. One trailing
// comma is allowed, but an empty value between two commas is not.
TEST(CheckedNumbers, IntegerLists) {
    const struct {
        const char* text;
        // More values than this fail the call instead of being cut off: "1,2,3" with room for 2
        // stores nothing.
        int32_t maxCount;
        std::vector<int32_t> values;
        int32_t code;
        const char* why;
    } cases[] = {
        {"1,2,3", 3, {1, 2, 3}, NORB_ERROR_NONE, ""},
        {"1,2,", 3, {1, 2}, NORB_ERROR_NONE, ""},
        {" 4 , -5", 2, {4, -5}, NORB_ERROR_NONE, ""},
        {"", 3, {}, NORB_ERROR_NONE, ""},
        {"1,,3", 3, {}, NORB_ERROR_BAD_NUMBER, "value 1 \"\": empty"},
        {"1,x", 3, {}, NORB_ERROR_BAD_NUMBER, "value 1 \"x\": not a number"},
        {"0x10", 3, {}, NORB_ERROR_BAD_NUMBER, "value 0 \"0x10\": not a number"},
        {"9999999999", 3, {}, NORB_ERROR_OUT_OF_RANGE, "value 0 \"9999999999\": out of range for its type"},
        {"1,2,3", 2, {}, NORB_ERROR_INCOMPLETE, "integer list: more than 2 values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t values[4] = {99, 99, 99, 99};
        int32_t count = -1;
        const int32_t read = ParseIntValuesChecked(c.text, values, c.maxCount, &count);
        EXPECT_EQ(read, c.code == NORB_ERROR_NONE ? 1 : 0);
        // Needs count to be set on failure too: zero makes an empty range that equals the row's
        // empty list, while a leftover -1 would make an invalid one.
        EXPECT_EQ(std::vector<int32_t>(values, values + count), c.values);
        EXPECT_EQ(ReadLastError().code, c.code);
        EXPECT_EQ(ReadLastError().text, c.why);
        if (c.code != NORB_ERROR_NONE) {
            for (int32_t v : values) EXPECT_EQ(v, 99);
        }
    }
    int32_t values[2];
    // The bad value still counts as one of the two read.
    EXPECT_EQ(ParseIntValues("1,x", values, 2), 2);
    EXPECT_EQ(values[1], 0);
    int32_t count = 0;
    EXPECT_EQ(ParseIntValuesChecked(nullptr, values, 2, &count), 0);
    ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "integer list");
}

// The four values are left, top, width and height, so "1,2,10,20" has its right edge at 1 + 10 =
// 11 and its bottom at 2 + 20 = 22. Empty values are skipped: " -5 ,,6,7,8" reads as -5, 6, 7, 8
// and gives right 2 and bottom 14.
TEST(CheckedNumbers, Rectangles) {
    const struct {
        const char* text;
        int32_t code;
        RECT rect;
        const char* why;
    } cases[] = {
        {"1,2,10,20", NORB_ERROR_NONE, {1, 2, 11, 22}, ""},
        {" -5 ,,6,7,8", NORB_ERROR_NONE, {-5, 6, 2, 14}, ""},
        // Past the 31 characters that the original form reads.
        {"100000000,200000000,300000000,400000000", NORB_ERROR_NONE, {100000000, 200000000, 400000000, 600000000}, ""},
        {"1,2,x,4", NORB_ERROR_BAD_NUMBER, {}, "value 2 \"x\": not a number"},
        {"1,2,3", NORB_ERROR_INCOMPLETE, {}, "rectangle: fewer than 4 values"},
        {"1,2,3,4,5", NORB_ERROR_INCOMPLETE, {}, "rectangle: more than 4 values"},
        {"2147483647,0,1,0", NORB_ERROR_OUT_OF_RANGE, {}, "rectangle: right or bottom past 32 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Failing rows expect a rectangle of zeros, so the nines show that the reader clears it.
        RECT r{9, 9, 9, 9};
        EXPECT_EQ(ParseRectFromStringChecked(c.text, &r), c.code == NORB_ERROR_NONE ? 1 : 0);
        EXPECT_EQ(ReadLastError().code, c.code);
        EXPECT_EQ(ReadLastError().text, c.why);
        EXPECT_EQ(r.left, c.rect.left);
        EXPECT_EQ(r.top, c.rect.top);
        EXPECT_EQ(r.right, c.rect.right);
        EXPECT_EQ(r.bottom, c.rect.bottom);
    }
    // The original form reads the bad value as 0.
    RECT r;
    EXPECT_EQ(ParseRectFromString("1,2,x,4", &r), 1);
    // The width became 0, so right equals left.
    EXPECT_EQ(r.right, 1);
}

// The fraction counts as decimal places: ",5" is 500 ms and ".045" is 45 ms. So "1:02:03,5" is
// 3600000 + 120000 + 3000 + 500 = 3723500. The last field takes all the text left, which is why
// "1:2:3:4" reports "3:4" as its seconds. 1200 hours are 4320000000 ms, more than 32 bits hold.
TEST(CheckedNumbers, ClockTimes) {
    const struct {
        const char* text;
        bool hms;  // else minutes and seconds
        int32_t code;
        uint32_t ms;
        const char* why;
    } cases[] = {
        {"0:0:0", true, NORB_ERROR_NONE, 0, ""},
        {"1:02:03,5", true, NORB_ERROR_NONE, 3723500, ""},
        {"1:02:03.045", true, NORB_ERROR_NONE, 3723045, ""},
        {"2:05", false, NORB_ERROR_NONE, 125000, ""},
        {"2:05.25", false, NORB_ERROR_NONE, 125250, ""},
        {"x:0:0", true, NORB_ERROR_BAD_NUMBER, 0, "hours \"x\": not a number"},
        {"1:2", true, NORB_ERROR_BAD_NUMBER, 0, "clock time: too few fields"},
        {"1:2:3:4", true, NORB_ERROR_BAD_NUMBER, 0, "seconds \"3:4\": not a number"},
        {"1:2:3,1234", true, NORB_ERROR_BAD_NUMBER, 0, "clock time: the fraction is not 1 to 3 digits"},
        {"1:2:3,", true, NORB_ERROR_BAD_NUMBER, 0, "clock time: the fraction is not 1 to 3 digits"},
        {"-1:05", false, NORB_ERROR_OUT_OF_RANGE, 0, "minutes \"-1\": out of range for its type"},
        {"1200:0:0", true, NORB_ERROR_OUT_OF_RANGE, 0, "clock time: past 32 bits of milliseconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Failing rows expect 0, so the 7 must be overwritten even when the text is refused.
        uint32_t ms = 7;
        const int32_t read =
            c.hms ? TimeStringToInt_HMSChecked(c.text, -1, &ms) : TimeStringToInt_MSChecked(c.text, -1, &ms);
        EXPECT_EQ(read, c.code == NORB_ERROR_NONE ? 1 : 0);
        EXPECT_EQ(ms, c.ms);
        EXPECT_EQ(ReadLastError().code, c.code);
        EXPECT_EQ(ReadLastError().text, c.why);
        // Where the checked form reads a time, the original one reads the same.
        if (c.code == NORB_ERROR_NONE) {
            // Only accepted texts are compared, since the original form has no way here to report
            // a refusal.
            EXPECT_EQ(c.hms ? TimeStringToInt_HMS(c.text, -1) : TimeStringToInt_MS(c.text, -1), c.ms);
        }
    }
    uint32_t ms = 0;
    // Length 7 covers just "1:00:00", so the letters after it are not looked at.
    EXPECT_EQ(TimeStringToInt_HMSChecked("1:00:00xyz", 7, &ms), 1);
    EXPECT_EQ(ms, 3600000u);
    EXPECT_EQ(TimeStringToInt_HMSChecked(nullptr, -1, &ms), 0);
    ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "clock time");
}

// The prefix is optional and blanks are allowed around the number but not inside it. Leading zeros
// do not count towards the width, so a long run of them before "ab" still reads as 0xAB.
TEST(CheckedNumbers, HexNumbers) {
    const struct {
        const char* text;
        int32_t code;
        uint64_t value;  // as a 64-bit number; the byte and 32-bit forms see the same text
        const char* why;
    } cases[] = {
        {"ff", NORB_ERROR_NONE, 0xFF, ""},
        {"0XfF", NORB_ERROR_NONE, 0xFF, ""},
        {" 00000000000000000000ab ", NORB_ERROR_NONE, 0xAB, ""},
        {"ffffffffffffffff", NORB_ERROR_NONE, UINT64_MAX, ""},
        {"zz", NORB_ERROR_BAD_NUMBER, 0, "hex number \"zz\": not a number"},
        {"", NORB_ERROR_BAD_NUMBER, 0, "hex number \"\": empty"},
        {"0x", NORB_ERROR_BAD_NUMBER, 0, "hex number \"0x\": not a number"},
        {"12 34", NORB_ERROR_BAD_NUMBER, 0, "hex number \"12 34\": not a number"},
        {"-1", NORB_ERROR_BAD_NUMBER, 0, "hex number \"-1\": not a number"},
        {"1ffffffffffffffff", NORB_ERROR_OUT_OF_RANGE, 0, "hex number \"1ffffffffffffffff\": too large for its type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t v64 = 7;
        EXPECT_EQ(HexStringToUint64CheckedA(c.text, -1, &v64), c.code == NORB_ERROR_NONE ? 1 : 0);
        EXPECT_EQ(v64, c.value);
        EXPECT_EQ(ReadLastError().code, c.code);
        EXPECT_EQ(ReadLastError().text, c.why);
        // Widening char by char is enough because the rows are all ASCII.
        const std::basic_string<wchar16> wide(c.text, c.text + std::strlen(c.text));
        EXPECT_EQ(HexStringToUint64CheckedW(wide.c_str(), -1, &v64), c.code == NORB_ERROR_NONE ? 1 : 0);
        EXPECT_EQ(v64, c.value);
        // The narrower forms hold what fits them.
        uint32_t v32 = 7;
        // A text may be good for 64 bits and still be refused here: "ffffffffffffffff" fails in
        // the 32-bit and byte forms, which then set their output to 0.
        const bool fits32 = c.code == NORB_ERROR_NONE && c.value <= UINT32_MAX;
        EXPECT_EQ(HexStringToUint32CheckedA(c.text, -1, &v32), fits32 ? 1 : 0);
        EXPECT_EQ(v32, fits32 ? c.value : 0);
        uint8_t v8 = 7;
        const bool fits8 = c.code == NORB_ERROR_NONE && c.value <= 0xFF;
        EXPECT_EQ(HexStringToByteCheckedW(wide.c_str(), -1, &v8), fits8 ? 1 : 0);
        EXPECT_EQ(v8, fits8 ? c.value : 0);
    }
    // A character outside ASCII is no digit, whatever its low byte.
    const wchar16 wideF[] = {static_cast<wchar16>(0x0166), 0};
    uint8_t v8 = 0;
    // Cut to its low byte, 0x0166 would be 0x66, the letter "f", and would read as 15.
    EXPECT_EQ(HexStringToByteCheckedW(wideF, -1, &v8), 0);
    ExpectNorbError(NORB_ERROR_BAD_NUMBER, "hex number");
    // The original forms read garbage as 0 and keep the last digits.
    EXPECT_EQ(HexStringToByteA("zz", -1), 0);
    // The checked byte form refuses this text, since 0x1FF is above 0xFF.
    EXPECT_EQ(HexStringToByteA("1ff", -1), 0xFF);
}

// The original form has to run first, while value still holds "old"; the checked call then empties
// it.
TEST(CheckedConfig, AMissingKeyEmptiesTheValueAndSaysSo) {
    CBaseStringA config("width=640;height=480", -1);
    CBaseStringA value("old", -1);
    // The original form leaves what the value held.
    EXPECT_EQ(GetAttrValueFromConfig(&config, ";", "depth=", &value), 0);
    EXPECT_STREQ(value.GetString(), "old");
    EXPECT_EQ(GetAttrValueFromConfigChecked(&config, ";", "depth=", &value), 0);
    EXPECT_STREQ(value.GetString(), "");
    ExpectNorbError(NORB_ERROR_NOT_FOUND, "config value \"depth=\": no such key");
    // The key carries its own "=", so the value starts right after it.
    EXPECT_EQ(GetAttrValueFromConfigChecked(&config, ";", "height=", &value), 1);
    EXPECT_STREQ(value.GetString(), "480");
    // The success must also clear the "no such key" error left by the call before.
    ExpectNoLastError();
    EXPECT_EQ(GetAttrValueFromConfigChecked(&config, nullptr, "height=", &value), 0);
    ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "config value");
}

}  // namespace
