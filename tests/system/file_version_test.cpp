// Version texts: PE images built byte by byte, a real mingw executable when the
// toolchain is present, and files that are not PE files.
#include <norb/process.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/system/pe_image.h"
#include "base/pe_version.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a folder of its own for the files it builds. The test's name is part of the
// folder name, which keeps tests apart, and TearDown deletes the folder even after a failed
// assertion.
class FileVersionTest : public ::testing::Test {
protected:
    void SetUp() override {
        mFolder = fs::temp_directory_path() /
                  ("norb_version_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(mFolder);
    }
    void TearDown() override { fs::remove_all(mFolder); }

    std::string Write(const std::string& name, const pe_image::Bytes& bytes) {
        const fs::path path = mFolder / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller gets the path and opens the file.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.u8string();
    }

    fs::path mFolder;
};

TEST_F(FileVersionTest, ReadsTheFirstTranslationsFileVersion) {
    const std::string path = Write("app.exe", pe_image::Image(pe_image::VersionBlock(u"1.2.3.4")));
    char out[64] = "x";
    EXPECT_EQ(1, GetFileVersionA(path.c_str(), out, sizeof out));
    EXPECT_STREQ("1.2.3.4", out);
    // Without a buffer the call still reports whether version information is present.
    EXPECT_EQ(1, GetFileVersionA(path.c_str(), nullptr, 0));

    wchar16 wide[64] = {};
    const auto widePath = fs::u8path(path).u16string();
    // The size is given in characters, not bytes, so it is 64 here and not sizeof wide.
    EXPECT_EQ(1, GetFileVersionW(reinterpret_cast<const wchar16*>(widePath.c_str()), wide, 64));
    EXPECT_EQ(std::u16string(u"1.2.3.4"), std::u16string(reinterpret_cast<const char16_t*>(wide)));
}

TEST_F(FileVersionTest, SmallBuffersGetAPrefixAndSizeOneAnEmptyText) {
    const std::string path = Write("app.dll", pe_image::Image(pe_image::VersionBlock(u"10.20.30.40")));
    // The size includes the terminator: 6 leaves room for the five characters "10.20", and the
    // full text of 11 characters needs 12. A cut text still returns 1.
    struct Case {
        int32_t size;
        const char* text;
    } cases[] = {{1, ""}, {2, "1"}, {6, "10.20"}, {12, "10.20.30.40"}};
    for (const Case& c : cases) {
        char out[32];
        // The fill makes a write beyond the given size visible: the character at index size must
        // still be 'z'.
        memset(out, 'z', sizeof out);
        EXPECT_EQ(1, GetFileVersionA(path.c_str(), out, c.size)) << c.size;
        EXPECT_STREQ(c.text, out) << c.size;
        EXPECT_EQ('z', out[c.size]) << "nothing written past the buffer, size " << c.size;
    }
    // A size of 0 leaves even the first character alone.
    char untouched[4] = "abc";
    EXPECT_EQ(1, GetFileVersionA(path.c_str(), untouched, 0));
    EXPECT_STREQ("abc", untouched);
}

TEST_F(FileVersionTest, TranslationWithoutFileVersionGivesAnEmptyText) {
    // Version information exists in both cases, so the call returns 1 and empties the buffer. In
    // the second, the translation 0x0409, 0x04B0 asks for table 040904b0 but only 040704e4 is
    // there; its "9.9" must not be used as a substitute.
    struct Case {
        const char* what;
        pe_image::Bytes block;
    } cases[] = {
        {"no FileVersion string", pe_image::VersionBlock(u"", 0x0407, 0x04E4, false)},
        {"table of another translation", pe_image::VersionBlock(u"9.9", 0x0409, 0x04B0, true, u"040704e4")},
    };
    for (const Case& c : cases) {
        const std::string path = Write("lib.dll", pe_image::Image(c.block));
        char out[16] = "x";
        EXPECT_EQ(1, GetFileVersionA(path.c_str(), out, sizeof out)) << c.what;
        EXPECT_STREQ("", out) << c.what;
    }
}

TEST_F(FileVersionTest, TableKeysAreComparedWithoutCase) {
    // The key is spelled with a capital B, while the translation is given as numbers, so a match
    // must not depend on how the hex digits are written.
    const std::string path =
        Write("upper.exe", pe_image::Image(pe_image::VersionBlock(u"3.1", 0x0409, 0x04B0, true, u"040904B0")));
    char out[16];
    EXPECT_EQ(1, GetFileVersionA(path.c_str(), out, sizeof out));
    EXPECT_STREQ("3.1", out);
}

TEST_F(FileVersionTest, FilesWithoutVersionInformation) {
    std::string paths[] = {
        Write("text.txt", pe_image::Bytes{'h', 'e', 'l', 'l', 'o'}),
        Write("empty.bin", {}),
        Write("noversion.exe", pe_image::Image({})),
        Write("short.exe", pe_image::Bytes{'M', 'Z'}),
        (mFolder / "missing.exe").u8string(),
        mFolder.u8string(),
    };
    for (const std::string& path : paths) {
        // A return of 0 must leave the buffer untouched, unlike a missing version string, which
        // returns 1 and clears it.
        char out[16] = "keep";
        EXPECT_EQ(0, GetFileVersionA(path.c_str(), out, sizeof out)) << path;
        EXPECT_STREQ("keep", out) << path;
    }
    EXPECT_EQ(0, GetFileVersionA(nullptr, nullptr, 0));
}

// Every prefix of a valid image, and images whose offsets point past their end, are
// rejected without reading outside the bytes given.
TEST(PeVersionParser, TruncatedAndCorruptImagesAreRejected) {
    const pe_image::Bytes image = pe_image::Image(pe_image::VersionBlock(u"1.0"));
    norb::detail::wstring16 value;
    bool hasValue;
    // Shows that the unmodified image parses, so the cut and altered copies below start from a
    // good one.
    ASSERT_TRUE(norb::detail::PeFileVersionFromMemory(image.data(), image.size(), &value, &hasValue));
    for (size_t n = 0; n < image.size(); n += 7) {
        // A heap copy of exactly n bytes, so AddressSanitizer sees any read past it.
        std::vector<uint8_t> prefix(image.begin(), image.begin() + static_cast<ptrdiff_t>(n));
        // Lengths run 0, 7, 14 and so on, which puts cuts at varying places within the fields. The
        // loop looks for stray reads, so the result is not compared.
        norb::detail::PeFileVersionFromMemory(prefix.data(), prefix.size(), &value, &hasValue);
    }
    // Positions within the layout that pe_image::Image builds, so they have to follow if that
    // layout changes. 0x3C is where a DOS header keeps the offset of the PE header. The image must
    // reach at least 0x25A + 4 bytes, as the writes below are not range-checked.
    const size_t offsets[] = {0x3C,         0x46,       0x54,         0x58 + 128,   0x58 + 132,
                              0x148 + 16,   0x148 + 20, 0x200 + 0x14, 0x200 + 0x2C, 0x200 + 0x48,
                              0x200 + 0x4C, 0x258,      0x25A};
    for (size_t at : offsets) {
        for (uint8_t v : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}}) {
            // Starts again from the good image, so each run has one damaged place.
            std::vector<uint8_t> bad(image);
            // Four equal bytes make a 32-bit field 0, 0x7F7F7F7F or 0xFFFFFFFF; adding to the last
            // wraps around in 32 bits, which a plain end-of-range check could miss.
            for (size_t i = 0; i < 4; ++i) bad[at + i] = v;
            norb::detail::PeFileVersionFromMemory(bad.data(), bad.size(), &value, &hasValue);
        }
    }
}

#if defined(NORB_TEST_MINGW_EXE)
TEST(PeVersionMingw, ReadsTheVersionOfAToolchainBuiltExecutable) {
    char out[64] = {};
    // The expected text has to match the version built into that executable.
    ASSERT_EQ(1, GetFileVersionA(NORB_TEST_MINGW_EXE, out, sizeof out));
    EXPECT_STREQ("5.6.7.8", out);
}
#endif

}  // namespace
