/*
 * Checks hexadecimal and binary text in both directions: text to numbers and bytes, bytes to plain
 * or line-broken dumps, and bit ranges inside a buffer. Most tests walk a table of narrow texts
 * and widen each one, so the A and W functions have to agree on the same expected value. The rules
 * for length, prefix and bad digits differ between the function families, and the tables record
 * those differences. The logged dump is checked by capturing log lines instead of reading a
 * returned string.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/log_capture.h"
#include "tests/text/text_test_util.h"

namespace {

// One text with its expected value at three widths. The smaller results are the low bits of the
// 64-bit one, as 0x12345678ABC becomes 0x45678ABC and then 0xBC.
struct NumberCase {
    const char* text;
    int32_t length;
    uint64_t u64, u32, u8;
};

TEST(HexText, NumbersKeepTheLastDigitsOfTheirWidth) {
    // Reading stops at the first character that is not a hex digit, so "12zz" gives 0x12. Digits
    // beyond the width push the oldest ones out instead of saturating.
    const NumberCase cases[] = {
        {"0x1A2b", -1, 0x1A2B, 0x1A2B, 0x2B},
        {"12345678abc", -1, 0x12345678ABC, 0x45678ABC, 0xBC},
        {"12zz", -1, 0x12, 0x12, 0x12},
        {"0x", -1, 0, 0, 0},
        {"", -1, 0, 0, 0},
        {"1234", -1, 0x1234, 0x1234, 0x34},
        {"0X00ffFFffFFffFFffFF", -1, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFF, 0xFF},
        {"abcdef", 3, 0xABC, 0xABC, 0xBC},
        {"0x12", 1, 0, 0, 0},  // a one-character text has no prefix
        {"ff", -7, 0, 0, 0},   // other negative lengths read nothing
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        u16 w = U(c.text);
        EXPECT_EQ(HexStringToUint64A(c.text, c.length), c.u64);
        EXPECT_EQ(HexStringToUint64W(w.c_str(), c.length), c.u64);
        EXPECT_EQ(HexStringToUint32A(c.text, c.length), c.u32);
        EXPECT_EQ(HexStringToUint32W(w.c_str(), c.length), c.u32);
        EXPECT_EQ(HexStringToByteA(c.text, c.length), c.u8);
        EXPECT_EQ(HexStringToByteW(w.c_str(), c.length), c.u8);
    }
    EXPECT_EQ(HexStringToUint32A(nullptr, -1), 0u);
    EXPECT_EQ(HexStringToUint32W(nullptr, 5), 0u);
}

TEST(HexText, WideDigitsAreOnlyAscii) {
    // 0xFF11 is the fullwidth digit one, which looks like a digit but lies outside ASCII.
    const wchar16 fullwidthOne[] = {0xFF11, 0};
    EXPECT_EQ(IsHexCharW(0xFF11), 0);
    EXPECT_EQ(IsHexCharW(0x0141), 0);  // low byte 'A'
    EXPECT_EQ(HexStringToUint32W(fullwidthOne, -1), 0u);
    for (char c : std::string("09afAF")) {
        EXPECT_EQ(IsHexCharA(c), 1);
        EXPECT_EQ(IsHexCharW(static_cast<wchar16>(c)), 1);
    }
    // Apart from the space and the letters, these are the direct neighbours of the digit and
    // letter ranges: '/' and ':' surround 0 to 9, '@' comes before 'A' and '`' before 'a'.
    for (char c : std::string("gG/:@`x ")) {
        EXPECT_EQ(IsHexCharA(c), 0);
        EXPECT_EQ(IsHexCharW(static_cast<wchar16>(c)), 0);
    }
}

TEST(HexText, IsHexString) {
    // A prefix needs at least one digit after it, yet empty text passes. "0X" cut to length 1 is
    // just the digit 0 and passes too.
    struct Case {
        const char* text;
        int32_t length;
        int32_t result;
    } cases[] = {
        {"0x1f", 4, 1}, {"0x", 2, 0}, {"", 0, 1},    {"abc", -1, 1}, {"12g", 3, 0},
        {"12g", 2, 1},  {"0X", 1, 1}, {"0xZ", 3, 0}, {"0x0x", 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsHexStringA(c.text, c.length), c.result);
        EXPECT_EQ(IsHexStringW(U(c.text).c_str(), c.length), c.result);
    }
    EXPECT_EQ(IsHexStringA(nullptr, 0), 1);
    // Null passes as empty text only while the length is also 0.
    EXPECT_EQ(IsHexStringA(nullptr, 3), 0);
}

TEST(HexText, BytesFromHexText) {
    // Digits are taken in pairs, and an odd last digit is dropped: "0x0a1B2" gives 0a 1b. A prefix
    // is skipped only at the start, so the later "0x" in "0a0x0b" becomes one zero byte. Expected
    // values holding zero bytes need an explicit length, or the string would end at the first
    // zero.
    struct Case {
        const char* text;
        int32_t length;
        std::string bytes;
    } cases[] = {
        {"0x0a1B2", -1, std::string("\x0a\x1b", 2)},
        {"0a0x0b", -1, std::string("\x0a\x00\x0b", 3)},
        {"7G", -1, "\x07"},
        {"G7", -1, std::string("\x00", 1)},
        {"ab", 1, ""},
        {"0x", -1, ""},
        {"0xab", 2, ""},
        {"", -1, ""},
        {"ff00ff", 4, std::string("\xff\x00", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CBaseBuffer a, w;
        // The old content must vanish even when the result is empty, which shows that the output
        // is replaced, not appended to.
        a.SetBuffer("junk", 4);
        HexStringToBufferA(c.text, c.length, &a);
        HexStringToBufferW(U(c.text).c_str(), c.length, &w);
        // The size comes from the buffer because the decoded bytes may contain zeros.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.GetBuffer()), a.GetAvailSize()), c.bytes);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.GetBuffer()), w.GetAvailSize()), c.bytes);
        CBaseStringA sa, sw;
        sa.Set("junk");
        HexStringToStringA(c.text, c.length, &sa);
        HexStringToStringW(U(c.text).c_str(), c.length, &sw);
        EXPECT_EQ(Str(sa), c.bytes);
        EXPECT_EQ(Str(sw), c.bytes);
    }
}

TEST(HexText, StringFromHexWritesHalfTheLength) {
    // The 0xEE filler makes unwritten bytes visible: four characters fill two bytes, so out[2]
    // must keep it.
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    StringFromHexA("0x7G", 4, out);  // no prefix skipped: "0x" is one zero byte
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x07);
    EXPECT_EQ(out[2], 0xEE);
    StringFromHexA("abc", 3, out);  // odd: nothing written
    EXPECT_EQ(out[0], 0x00);
    // Here -1 does not mean terminated text. Nothing is decoded, or out[0] would become 0xA1.
    StringFromHexA("a1b2", -1, out);
    EXPECT_EQ(out[0], 0x00);
}

TEST(HexText, Dumps) {
    uint8_t ten[10];
    for (int i = 0; i < 10; ++i) ten[i] = static_cast<uint8_t>(i);
    const uint8_t abc[] = {0xAA, 0xBB, 0xCC};
    // Line breaks stand only between lines, so 8 bytes at 4 per line end without one. A perLine of
    // zero or less puts the whole dump on a single line.
    struct Case {
        const uint8_t* data;
        int32_t count, perLine, upper;
        std::string text;
    } cases[] = {
        {ten, 10, 4, 0, "00 01 02 03\r\n04 05 06 07\r\n08 09"},
        {ten, 8, 4, 0, "00 01 02 03\r\n04 05 06 07"},
        {abc, 3, 0, 0, "aa bb cc"},
        {abc, 3, 0, 1, "AA BB CC"},
        {abc, 3, -2, 1, "AA BB CC"},
        {abc, 3, 1, 0, "aa\r\nbb\r\ncc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CBaseStringA a;
        CBaseStringW w;
        FormatBufferToHexStringA(c.data, c.count, c.perLine, c.upper, &a);
        FormatBufferToHexStringW(c.data, c.count, c.perLine, c.upper, &w);
        EXPECT_EQ(Str(a), c.text);
        EXPECT_EQ(Str(w), U(c.text));
    }
    // An empty dump leaves the output as it was, whereas the plain conversion further down clears
    // it for a count of -1.
    CBaseStringA kept("kept");
    FormatBufferToHexStringA(abc, 0, 4, 0, &kept);
    EXPECT_EQ(Str(kept), "kept");

    CBaseStringA plain("old");
    CBaseStringW wide;
    BufferToHexStringA(abc, 3, &plain);
    BufferToHexStringW(abc, 3, &wide);
    EXPECT_EQ(Str(plain), "aabbcc");
    EXPECT_EQ(Str(wide), U("aabbcc"));
    BufferToHexStringA(abc, -1, &plain);
    EXPECT_EQ(Str(plain), "");

    // The 'z' shows that exactly two characters are written and no terminator. The return value is
    // the first of them, the high digit.
    char two[3] = {0, 0, 'z'};
    EXPECT_EQ(ByteToHexA(0x3C, two), '3');
    EXPECT_EQ(std::string(two, 3), "3cz");
    wchar16 wtwo[2];
    EXPECT_EQ(ByteToHexW(0xF0, wtwo), static_cast<wchar16>('f'));
    EXPECT_EQ(wtwo[1], static_cast<wchar16>('0'));
}

TEST(HexText, PrintHexBufferLogsFullAndShortLines) {
    // The capture has to exist before the first print, since the lines are read back from it.
    LogCapture log;
    LogCapture::Plain();
    uint8_t data[20];
    for (int i = 0; i < 20; ++i) data[i] = static_cast<uint8_t>(i);
    PrintHexBuffer(data, 20, 16);
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("PrintHexBuffer: addr="), std::string::npos);
    EXPECT_EQ(lines[1], "[I]=> 00000000-0000000f:00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \r\n");
    // The label covers the full line width, 0x10 + 16 - 1 = 0x1f, although only four bytes remain
    // to be shown.
    EXPECT_EQ(lines[2], "[I]=> 00000010-0000001f:10 11 12 13 \r\n");
    for (int32_t level : log.Levels()) EXPECT_EQ(level, 2);

    log.Clear();
    // None of these four calls may log, so a single check after the last one is enough.
    PrintHexBuffer(nullptr, 20, 16);
    PrintHexBuffer(data, 0, 16);
    PrintHexBuffer(data, 20, 0);
    PrintHexBuffer(data, 0x80000000u, 16);  // negative as a signed length
    EXPECT_TRUE(log.Lines().empty());
}

TEST(BinText, DigitsAccumulateInTheResultWidth) {
    // Nine digits make 257 in 64 bits, and the byte form keeps 257 - 256 = 1. Lengths 0 and -1
    // both read nothing, so callers must pass the real length.
    struct Case {
        const char* text;
        int32_t length;
        uint8_t byte;
        uint64_t u64;
    } cases[] = {
        {"101", 3, 5, 5},
        {"100000001", 9, 1, 257},
        {"1111111111111111111111111111111111111111111111111111111111111111", 64, 0xFF, ~0ull},
        {"11", 0, 0, 0},
        {"11", -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BinStringToByteA(c.text, c.length), c.byte);
        EXPECT_EQ(BinStringToByteW(U(c.text).c_str(), c.length), c.byte);
        EXPECT_EQ(BinStringToUINT64A(c.text, c.length), c.u64);
        EXPECT_EQ(BinStringToUINT64W(U(c.text).c_str(), c.length), c.u64);
    }
    // The wide byte form uses the low 8 bits of each character.
    const wchar16 wide[] = {0x0131, 0x0130, 0};
    // The low bytes are 0x31 and 0x30, the digits 1 and 0, which read as binary 10.
    EXPECT_EQ(BinStringToByteW(wide, 2), 2);
}

TEST(BitField, SetAndGetLittleEndianBits) {
    uint8_t two[2] = {0, 0};
    // Both bit positions are inclusive and count from the lowest bit of the first byte. The low
    // half of 0xA5 goes to bits 4 to 7 of byte 0, giving 0x50, and the high half to the bottom of
    // byte 1, giving 0x0A.
    SetBufferValueByBit(two, 2, 4, 11, 0xA5);
    EXPECT_EQ(two[0], 0x50);
    EXPECT_EQ(two[1], 0x0A);
    EXPECT_EQ(GetBufferValueByBit(two, 2, 4, 11), 0xA5u);
    SetBufferValueByBit(two, 2, 0, 15, 0);
    EXPECT_EQ(two[0] | two[1], 0);

    uint8_t one[1] = {0xF0};
    EXPECT_EQ(GetBufferValueByBit(one, 1, 4, 11), 0xFu);  // bits past the end are not read
    // The range is clipped at the end of the buffer. Bits 6 and 7 are already one in 0xF0, so the
    // byte keeps its value.
    SetBufferValueByBit(one, 1, 6, 20, -1);
    EXPECT_EQ(one[0], 0xF0);
    // Bits outside the range survive: the upper half stays F while the lower half becomes 5.
    SetBufferValueByBit(one, 1, 0, 3, 0x5);
    EXPECT_EQ(one[0], 0xF5);
    // A negative first bit rejects the whole call, and bits 0 to 3 are not cleared either.
    SetBufferValueByBit(one, 1, -1, 3, 0);
    EXPECT_EQ(one[0], 0xF5);
    EXPECT_EQ(GetBufferValueByBit(one, 1, -1, 3), 0u);
    EXPECT_EQ(GetBufferValueByBit(one, 1, 3, 2), 0u);
    EXPECT_EQ(GetBufferValueByBit(one, 0, 0, 7), 0u);

    // The first byte is the lowest, so 78 56 34 12 reads as 0x12345678. In the 36-bit read, bits
    // 32 to 35 come from the 0xFF byte and land on the lowest four bits, turning the final 8 into
    // F.
    uint8_t five[5] = {0x78, 0x56, 0x34, 0x12, 0xFF};
    EXPECT_EQ(GetBufferValueByBit(five, 5, 0, 31), 0x12345678u);
    // Wider than 32 bits: the later bits overwrite the earlier ones.
    EXPECT_EQ(GetBufferValueByBit(five, 5, 0, 35), 0x1234567Fu);
}

}  // namespace
