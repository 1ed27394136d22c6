// The checked hex readers of the widths the shared hex table leaves out: narrow to a
// byte and UTF-16 to 32 bits.
#include <norb/text.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(HexCheckedWidths, NarrowByteAndWide32BitReadersCheckTheirRange) {
    const struct {
        const char* text;
        int fitsByte;
        int fits32;
        uint32_t value;
    } cases[] = {
        {"7f", 1, 1, 0x7F},     {"0x100", 0, 1, 0x100}, {" ffffffff ", 0, 1, 0xFFFFFFFF},
        {"100000000", 0, 0, 0}, {"g1", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t byte = 9;
        EXPECT_EQ(HexStringToByteCheckedA(c.text, -1, &byte), c.fitsByte);
        EXPECT_EQ(byte, c.fitsByte ? c.value : 0);
        const std::basic_string<wchar16> wide(c.text, c.text + std::char_traits<char>::length(c.text));
        uint32_t word = 9;
        EXPECT_EQ(HexStringToUint32CheckedW(wide.c_str(), static_cast<int32_t>(wide.size()), &word), c.fits32);
        EXPECT_EQ(word, c.fits32 ? c.value : 0);
    }
}

}  // namespace
