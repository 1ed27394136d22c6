// SaveRgbBufferToBmpFileV5 with a palette: the entries follow the 124-byte header, and
// 1-bit rows are padded to four bytes; a bit depth bitmaps do not have writes nothing.
#include <norb/imaging.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/last_error_expect.h"
#include "tests/temp_folder.h"

namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(BmpV5Palette, OneBitRowsAfterTheirPalette) {
    TempFolder temp;
    const std::string path = temp / "mono.bmp";
    const uint8_t rows[2] = {0xF0, 0x0F};  // top row first (negative height)
    const uint8_t palette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    ASSERT_EQ(SaveRgbBufferToBmpFileV5Checked(rows, 8, -2, 1, 1, 0, 0, 0, 0, palette, 2, path.c_str()), 1);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(file.size(), 14u + 124 + 8 + 2 * 4);
    EXPECT_EQ(U32(file, 10), 14u + 124 + 8);  // pixels after the palette
    EXPECT_EQ(U32(file, 14), 124u);
    EXPECT_EQ(file[28], 1);  // bits per pixel
    EXPECT_EQ(std::memcmp(&file[138], palette, sizeof palette), 0);
    // Stored bottom-up: the second source row first, each padded to four bytes.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 146, file.end()),
              (std::vector<uint8_t>{0x0F, 0, 0, 0, 0xF0, 0, 0, 0}));
}

TEST(BmpV5Palette, AnUnsupportedBitDepthWritesNoFile) {
    TempFolder temp;
    const std::string path = temp / "odd.bmp";
    const uint8_t pixels[64] = {};
    for (int32_t bits : {0, 2, 7, 48}) {
        SCOPED_TRACE(bits);
        EXPECT_EQ(SaveRgbBufferToBmpFileV5Checked(pixels, 2, 2, bits, 16, 0, 0, 0, 0, nullptr, 0, path.c_str()), 0);
        ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT,
                        "save bitmap " + path + ": width, height or bits per pixel unusable");
        std::ifstream in(path);
        EXPECT_FALSE(in.good());
    }
}

}  // namespace
