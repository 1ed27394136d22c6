// Files of 4 GiB or more go in with zip64 records, so peers read a sound archive.
#include "tests/archive/archive_test_util.h"

#include <unistd.h>

// Takes a file just over 4 GiB and a small one after it through a whole round trip. The zipper
// writes both, Python's zipfile checks sizes, last bytes and CRCs on its own, and CUnzipper then
// extracts them for a second comparison. The marker "end" sits in the last three bytes, so a size
// cut to 32 bits would miss it.
TEST(LargeFileTest, FourGiBEntryUsesZip64) {
    TempFolder tmp;
    std::string big = tmp / "big.bin";
    // 4294967299 bytes, which is 3 when cut to 32 bits.
    int64_t size = (int64_t(1) << 32) + 3;
    {
        std::ofstream(big, std::ios::binary) << "";
        ASSERT_EQ(truncate(big.c_str(), size), 0);  // sparse: zeros without disk blocks
        // Opening for both reading and writing keeps the file's length; output alone would empty
        // it.
        std::fstream f(big, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(size - 3);
        f.write("end", 3);
    }
    std::string small = tmp / "small.txt";
    std::ofstream(small, std::ios::binary) << "after";
    std::string archive = tmp / "big.zip";
    {
        CZipper zipper(archive.c_str());
        ASSERT_TRUE(zipper.AddFileToZip(big.c_str(), false));
        EXPECT_TRUE(zipper.AddFileToZip(small.c_str(), "again"));  // its header lies past 4 GiB
        Z_FileInfo info;
        zipper.GetFileInfo(info);
        // The total of both files is 2^32 + 3 + 5, which leaves 8.
        EXPECT_EQ(info.dwUncompressedSize, 8u);  // modulo 2^32
    }
    // Reads blocks of 16 MiB, so the big entry never sits in memory whole, and keeps just the last
    // three bytes.
    RunResult listing = Python(R"(
import sys, zipfile, zlib
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        with z.open(i) as f:
            crc, n, tail = 0, 0, b''
            while True:
                block = f.read(1 << 24)
                if not block: break
                crc = zlib.crc32(block, crc); n += len(block); tail = (tail + block)[-3:]
        print(i.filename, i.file_size, n, tail.decode(), crc == i.CRC)
)",
                               {archive});
    ASSERT_EQ(listing.status, 0) << listing.output;
    std::string s = std::to_string(size);
    // "ter" is the end of "after".
    EXPECT_EQ(listing.output, "big.bin " + s + " " + s + " end True\nagain/small.txt 5 5 ter True\n");

    // Extracted in full, although the system's minizip loses the zip64 sizes.
    CUnzipper unzipper(archive.c_str());
    std::string out = tmp / "out";
    for (const char* name : {"big.bin", "again/small.txt"}) {
        ASSERT_TRUE(unzipper.GotoFile(NativePath(name).c_str(), false)) << name;
        ASSERT_TRUE(unzipper.UnzipFile(out.c_str(), false)) << name;
    }
    std::string extracted = out + NativePath("/big.bin");
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(extracted)), size);
    std::ifstream in(extracted, std::ios::binary);
    in.seekg(size - 3);
    // The fourth byte stays zero and ends the string for the comparison.
    char tail[4] = {};
    in.read(tail, 3);
    EXPECT_STREQ(tail, "end");
    std::ifstream after(out + NativePath("/again/small.txt"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), "after");
}
