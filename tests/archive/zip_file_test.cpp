// CZipFile: the closed object, reopening, round trips and seeking.
#include <norb/archive.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/temp_folder.h"

namespace {

// Binary mode keeps the compressed bytes unchanged. A file that can't be opened gives an empty
// string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is destroyed at the end of the statement, so the data is flushed and the
// file closed before the function returns.
void WriteText(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

}  // namespace

TEST(ZipFileTest, ClosedObject) {
    CZipFile file;
    char buffer[4];
    EXPECT_EQ(file.IsOpen(), 0);
    EXPECT_EQ(file.Read(buffer, 4), 0);
    EXPECT_EQ(file.Write("abcd", 4), 0);
    EXPECT_EQ(file.Eof(), 1);
    EXPECT_EQ(file.Seek(0, SEEK_SET), -1);
    EXPECT_EQ(file.GetZipFileHandle(), nullptr);
    EXPECT_EQ(file.Open("/nonexistent/folder/x.gz", "wb"), 0);
    EXPECT_EQ(file.IsOpen(), 0);
}

TEST(ZipFileTest, MissingArgumentsAreRefused) {
    TempFolder tmp;
    const std::string path = tmp / "x.gz";
    CZipFile file;
    EXPECT_EQ(file.Open(nullptr, "wb"), 0);
    EXPECT_EQ(file.Open(path.c_str(), nullptr), 0);
    ASSERT_EQ(file.Open(path.c_str(), "wb"), 1);
    EXPECT_EQ(file.Write(nullptr, 4), 0);
    EXPECT_EQ(file.Write(nullptr, 0), 0);
    file.Close();
    ASSERT_EQ(file.Open(path.c_str(), "rb"), 1);
    // With a stream open, a null buffer with a nonzero size is an error, -1, while a closed
    // object's Read gives 0.
    EXPECT_EQ(file.Read(nullptr, 4), -1);
    EXPECT_EQ(file.Read(nullptr, 0), 0);
    EXPECT_EQ(file.Eof(), 0);
}

TEST(ZipFileTest, RoundTripReopenAndSeek) {
    TempFolder tmp;
    std::string first = tmp / "first.gz";
    std::string second = tmp / "second.gz";
    CZipFile file;
    ASSERT_EQ(file.Open(first.c_str(), "wb"), 1);
    EXPECT_EQ(file.Write("0123456789", 10), 10);
    // Reopening closes the first stream, writing out what it buffered.
    ASSERT_EQ(file.Open(second.c_str(), "wb"), 1);
    EXPECT_NE(file.GetZipFileHandle(), nullptr);
    EXPECT_EQ(file.Write("abc", 3), 3);
    file.Close();
    EXPECT_EQ(file.IsOpen(), 0);
    EXPECT_EQ(ReadText(first).substr(0, 2), "\x1f\x8b");

    ASSERT_EQ(file.Open(first.c_str(), "rb"), 1);
    // Zero-filled so that the 3-byte read below leaves a terminator for the string comparison.
    char buffer[16] = {};
    EXPECT_EQ(file.Seek(4, SEEK_SET), 4);
    EXPECT_EQ(file.Read(buffer, 3), 3);
    EXPECT_STREQ(buffer, "456");
    // Reading 3 bytes from offset 4 left the position at 7, so skipping 2 more lands on 9, the
    // last digit.
    EXPECT_EQ(file.Seek(2, SEEK_CUR), 9);
    EXPECT_EQ(file.Eof(), 0);
    EXPECT_EQ(file.Read(buffer, 16), 1);
    EXPECT_EQ(buffer[0], '9');
    EXPECT_EQ(file.Read(buffer, 16), 0);
    EXPECT_EQ(file.Eof(), 1);
    EXPECT_EQ(file.Read(nullptr, 4), -1);
    EXPECT_EQ(file.Read(buffer, -1), -1);
}

TEST(ZipFileTest, CorruptStreamReportsError) {
    TempFolder tmp;
    std::string path = tmp / "bad.gz";
    std::string data(50000, 'z');
    {
        // The inner scope destroys the object, which must finish the gzip stream on disk before
        // ReadText loads it.
        CZipFile file;
        ASSERT_EQ(file.Open(path.c_str(), "wb"), 1);
        file.Write(data.data(), static_cast<int32_t>(data.size()));
    }
    std::string bytes = ReadText(path);
    // A gzip trailer is 8 bytes, a 4-byte CRC then a 4-byte length, so size - 6 is the third CRC
    // byte. The XOR flips one bit, so the stored value is sure to differ.
    bytes[bytes.size() - 6] ^= 0x40;  // the CRC in the trailer
    WriteText(path, bytes);
    CZipFile file;
    ASSERT_EQ(file.Open(path.c_str(), "rb"), 1);
    std::string read(60000, 0);
    int32_t total = 0, got;
    while ((got = file.Read(read.data(), static_cast<int32_t>(read.size()))) > 0) total += got;
    EXPECT_EQ(got, -1);
    EXPECT_LE(total, 50000);
}
