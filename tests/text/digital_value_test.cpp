/*
 * Checks the conversion between text and raw numeric memory, where a small integer code selects
 * the width and meaning of the bytes. Single values are parsed first, then arrays are written as
 * separated text and parsed from it. Integer results pass through one helper that widens the
 * stored bytes to 64 bits, so one table can cover several widths, while reals are compared in
 * their own type. Codes outside the size table are tried as well, to pin down what still happens
 * for them.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "tests/text/text_test_util.h"

namespace {

// Copies back just the bytes that the type owns, so the result is zero-extended: "-1" as type 1
// reads as 0xFF, not as 64 one bits. The type must be 0 to 10 because it indexes the size table,
// and the copy into the low end of v relies on little-endian order.
uint64_t Read(const char* text, int32_t length, uint32_t type) {
    uint8_t out[8];
    memset(out, 0xEE, sizeof out);
    DigtalStringToValue(text, length, out, type);
    uint64_t v = 0;
    memcpy(&v, out, static_cast<size_t>(gDigitalTypeSize[type]));
    return v;
}

TEST(DigitalValue, TypeTable) {
    // The position is the type code: 9 is the float and 10 the double, while the other entries are
    // integer widths.
    const int32_t sizes[11] = {1, 1, 4, 2, 2, 4, 4, 8, 8, 4, 8};
    for (int t = 0; t < 11; ++t) EXPECT_EQ(gDigitalTypeSize[t], sizes[t]);
}

TEST(DigitalValue, IntegersFromText) {
    // Narrow types keep the low bytes, so "300" as type 0 gives 300 - 256 = 44. The 64-bit types
    // stop at their limit instead: twenty nines give the signed maximum for type 7 and all ones
    // for type 8.
    struct Case {
        const char* text;
        int32_t length;
        uint32_t type;
        uint64_t value;
    } cases[] = {
        {"0x1F", -1, 4, 0x001F},
        {"0x12345", -1, 0, 0x45},
        {"300", -1, 0, 44},
        {"-1", -1, 6, 0xFFFFFFFF},
        {"-1", -1, 1, 0xFF},
        {"-2", -1, 3, 0xFFFE},
        {"0x0x10", -1, 2, 16},
        {"0X7fffffffff", -1, 5, 0xFFFFFFFF},
        {"12", -1, 7, 12},
        {"-12", -1, 7, static_cast<uint64_t>(-12)},
        {"0xFFFFFFFFFF", -1, 8, 0xFFFFFFFFFF},
        {"0x0xFF", -1, 8, 0xFF},
        {"", -1, 2, 0},
        {"", 0, 8, 0},
        {"123", 2, 2, 12},
        {"12 0x5", -1, 2, 0},  // "0x" anywhere: hex from the third character
        {"4000000000", -1, 6, 4000000000u},
        {"5000000000", -1, 7, 5000000000ull},
        {"18446744073709551615", -1, 8, 18446744073709551615ull},
        {"-9223372036854775808", -1, 7, 0x8000000000000000ull},
        {"99999999999999999999", -1, 7, 0x7FFFFFFFFFFFFFFFull},
        {"99999999999999999999", -1, 8, 0xFFFFFFFFFFFFFFFFull},
        {"-1", -1, 8, 0xFFFFFFFFFFFFFFFFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " type " + std::to_string(c.type));
        EXPECT_EQ(Read(c.text, c.length, c.type), c.value);
    }
}

TEST(DigitalValue, RealsAndUnknownTypes) {
    float f = 0;
    DigtalStringToValue("1.5", -1, &f, 9);
    EXPECT_EQ(f, 1.5f);
    // The value fits a double but not a float, so narrowing it gives infinity rather than an
    // error.
    DigtalStringToValue("1e300", -1, &f, 9);
    EXPECT_TRUE(std::isinf(f));
    DigtalStringToValue("-3.4028235e38", -1, &f, 9);
    EXPECT_EQ(f, -FLT_MAX);
    double d = 0;
    DigtalStringToValue("-2.25xyz", -1, &d, 10);
    EXPECT_EQ(d, -2.25);
    // The length of 1 hides ".5" from the parser.
    DigtalStringToValue("7.5", 1, &d, 10);
    EXPECT_EQ(d, 7.0);
    // Type 11 is one past the last known code, and the destination must keep its old value.
    uint64_t untouched = 0x1234;
    DigtalStringToValue("5", -1, &untouched, 11);
    EXPECT_EQ(untouched, 0x1234u);
    DigtalStringToValue(nullptr, -1, &untouched, 2);
    DigtalStringToValue("5", -1, nullptr, 2);
}

TEST(DigitalValue, AppendArrays) {
    // The byte 0xFF tells the two one-byte types apart: type 1 prints it as -1 and type 0 as 255.
    // The "x=" prefix shows that output is appended.
    const int8_t bytes[] = {-1, 1};
    CBaseStringA s("x=");
    AppendDigitalArrayValue(&s, ";", 1, bytes, 2);
    EXPECT_EQ(Str(s), "x=-1;1");
    s.Set("");
    AppendDigitalArrayValue(&s, ";", 0, bytes, 2);
    EXPECT_EQ(Str(s), "255;1");

    struct Case {
        int32_t type;
        std::vector<uint8_t> data;
        std::string text;
    };
    // Takes the array by reference, so it does not decay to a pointer and sizeof covers both
    // elements.
    auto bytesOf = [](const auto& v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        return std::vector<uint8_t>(p, p + sizeof v);
    };
    const int16_t i16[] = {-300, 7};
    const uint16_t u16v[] = {65535, 0};
    const int32_t i32[] = {INT32_MIN, 5};
    const uint32_t u32[] = {4000000000u, 1};
    const int64_t i64[] = {INT64_MIN, -1};
    const uint64_t u64[] = {UINT64_MAX, 2};
    const float f[] = {1.5f, -0.25f};
    const double d[] = {3.125, 1e6};
    // Reals are printed with six decimals. The unknown type 12 adds no digits, yet the separator
    // between the two elements is still written.
    const Case cases[] = {
        {3, bytesOf(i16), "-300,7"},
        {4, bytesOf(u16v), "65535,0"},
        {2, bytesOf(i32), "-2147483648,5"},
        {5, bytesOf(i32), "-2147483648,5"},
        {6, bytesOf(u32), "4000000000,1"},
        {7, bytesOf(i64), "-9223372036854775808,-1"},
        {8, bytesOf(u64), "18446744073709551615,2"},
        {9, bytesOf(f), "1.500000,-0.250000"},
        {10, bytesOf(d), "3.125000,1000000.000000"},
        {12, bytesOf(d), ","},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CBaseStringA out;
        // The count of 2 is in elements, not bytes, whatever the width of the type.
        AppendDigitalArrayValue(&out, ",", c.type, c.data.data(), 2);
        EXPECT_EQ(Str(out), c.text);
    }
}

TEST(DigitalValue, ParseArrays) {
    // The fourth element stays 9 if exactly three values are stored.
    int16_t values[4] = {9, 9, 9, 9};
    EXPECT_EQ(ParseDigitalArrayValue("1,2,3", -1, ",", 1, 0, 3, values, 0), 3);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], 3);
    EXPECT_EQ(values[3], 9);
    // With no destination the pieces are still counted, so a caller can learn the size first.
    EXPECT_EQ(ParseDigitalArrayValue("1,2,3", -1, ",", 1, 0, 3, nullptr, 0), 3);

    uint8_t small[3] = {};
    // The limit of 2 counts stored pieces, and the empty piece between the two semicolons uses up
    // none of it. The pieces are therefore "0x10" and "300;7", and 300 is cut to 44 in one byte.
    EXPECT_EQ(ParseDigitalArrayValue("0x10;;300;7", -1, ";", 1, 1, 0, small, 2), 2);
    EXPECT_EQ(small[0], 0x10);
    EXPECT_EQ(small[1], 44);  // the last piece "300;7" keeps the rest; atoi stops at ';'
    EXPECT_EQ(small[2], 0);
    // A length of 0 means empty text, unlike -1, which reads up to the terminator.
    EXPECT_EQ(ParseDigitalArrayValue("1,2", 0, ",", 1, 0, 3, values, 0), 0);
    EXPECT_EQ(ParseDigitalArrayValue(nullptr, -1, ",", 1, 0, 3, values, 0), 0);
    // An unknown type does not change the count: both pieces are still reported.
    EXPECT_EQ(ParseDigitalArrayValue("1,2", -1, ",", 1, 0, 42, values, 0), 2);

    double reals[2];
    EXPECT_EQ(ParseDigitalArrayValue("1.5 -2", -1, " ", 1, 0, 10, reals, 0), 2);
    EXPECT_EQ(reals[0], 1.5);
    EXPECT_EQ(reals[1], -2.0);
}

}  // namespace
