// MD5: RFC 1321 vectors, digests between updates, and whole files through GetFileMD5.
#include <norb/checksum.h>

#include "platform/stdio_file.h"
#include "tests/last_error_expect.h"
#include "platform/text_convert.h"

#include <gtest/gtest.h>

#include <errno.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks MD5 and the file digest functions by comparing digests as lower-case hex text. Published
// vectors anchor the in-memory tests; random data is then digested in pieces and compared with the
// same bytes hashed in one construction. The file tests write bytes into a fresh folder for each
// test, digest them by path, and expect the in-memory result, a known digest or sixteen zero
// bytes.
std::string Hex(const uint8_t* d) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        // The high nibble comes first: 0xd4 gives 13, "d", and then 4, "4".
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

// The hex text is built while md5 is alive, because digest() hands back a pointer.
std::string OneShot(const std::vector<uint8_t>& data) {
    MD5 md5(data.data(), data.size());
    return Hex(md5.digest());
}

// The standard fixes the output of mt19937 for a given seed, so a failing case can be repeated
// with the same bytes.
std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

struct Vector {
    const char* message;
    const char* digest;
};

const Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321Vectors) {
    for (const Vector& v : kRfc1321) {
        SCOPED_TRACE(v.message);
        const size_t n = std::string(v.message).size();
        MD5 withData(v.message, n);
        EXPECT_EQ(Hex(withData.digest()), v.digest);
        MD5 byUpdate;
        byUpdate.update(v.message, n);
        EXPECT_EQ(Hex(byUpdate.digest()), v.digest);
    }
}

TEST(Md5, RepeatedDigestIsStable) {
    MD5 md5("abc", 3);
    const uint8_t* first = md5.digest();
    const std::string hex = Hex(first);
    // This compares addresses: both calls must return the same buffer. The text was saved
    // beforehand, since the second call could rewrite what first points to.
    EXPECT_EQ(md5.digest(), first);
    EXPECT_EQ(Hex(md5.digest()), hex);
}

// A digest taken after the first piece must not disturb the message; the first pieces leave
// every buffered count from 0 to 63, the 56..63 tails included, and cross block boundaries.
TEST(Md5, DigestBetweenUpdatesKeepsTheMessage) {
    // The split {200, 100} uses all 300 bytes; a longer one needs more data here, or the ranges
    // below run past the end.
    const std::vector<uint8_t> data = RandomBytes(300, 5);
    struct Split {
        size_t first, second;
    };
    // For example, {60, 10} crosses the 64-byte block boundary in the second update, while {120,
    // 8} leaves 56 bytes buffered and then ends exactly on 128.
    std::vector<Split> splits = {{1, 2}, {60, 10}, {64, 64}, {120, 8}, {200, 100}};
    // At first = 0 the first update gets no bytes, perhaps with a null pointer, and the digest
    // must be that of the empty message.
    for (size_t first = 0; first < 64; ++first) splits.push_back({first, 70});
    for (const Split& s : splits) {
        SCOPED_TRACE(testing::Message() << s.first << " + " << s.second);
        const std::vector<uint8_t> a(data.begin(), data.begin() + s.first);
        const std::vector<uint8_t> ab(data.begin(), data.begin() + s.first + s.second);
        MD5 md5;
        md5.update(a.data(), a.size());
        EXPECT_EQ(Hex(md5.digest()), OneShot(a));
        md5.update(ab.data() + s.first, s.second);
        EXPECT_EQ(Hex(md5.digest()), OneShot(ab));
    }
    MD5 abc;
    abc.update("a", 1);
    // The result is dropped on purpose: the call itself must leave the buffered "a" usable for the
    // next update.
    abc.digest();
    abc.update("bc", 2);
    EXPECT_EQ(Hex(abc.digest()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, ResetStartsANewMessage) {
    // 75 bytes are one full block and 11 buffered bytes, so reset has to discard both the running
    // state and the partial block.
    MD5 md5("some earlier message that spans more than one block of sixty-four bytes....", 75);
    md5.digest();
    md5.reset();
    md5.update("abc", 3);
    EXPECT_EQ(Hex(md5.digest()), "900150983cd24fb0d6963f7d28e17f72");
}

// ---------------------------------------------------------------- files

class FileMd5 : public testing::Test {
protected:
    // A fresh folder in the system's temporary folder; paths are kept as UTF-8.
    void SetUp() override {
        namespace fs = std::filesystem;
        std::random_device seed;
        std::error_code ec;
        // create_directory returns false for a folder that already exists, so a name in use leads
        // to another attempt and never to sharing a folder.
        for (int attempt = 0; attempt < 100 && mDir.empty(); ++attempt) {
            const fs::path dir = fs::temp_directory_path() / ("norb_md5_" + std::to_string(seed()));
            if (fs::create_directory(dir, ec)) mDir = dir.u8string();
        }
        // A fatal failure here skips the test body, which would otherwise build paths such as
        // "/absent.bin" in the root folder.
        ASSERT_FALSE(mDir.empty());
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing; the error is ignored.
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::u8path(mDir), ec);
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& data) {
        const std::string path = mDir + "/" + name;
        FILE* f = norb::detail::OpenStdioFile(norb::detail::NarrowToWide(path.c_str()).c_str(), "wb");
        EXPECT_NE(f, nullptr);
        // An empty vector may have a null data pointer, so the write is skipped; opening with "wb"
        // has already created the empty file.
        if (!data.empty()) {
            EXPECT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
        }
        fclose(f);
        return path;
    }
    static std::string Digest(const std::string& path) {
        uint8_t out[16];
        // Filled with a value other than zero, so that a result of zeros proves the function wrote
        // them.
        memset(out, 0xAA, sizeof out);
        GetFileMD5(norb::detail::NarrowToWide(path.c_str()).c_str(), out);
        return Hex(out);
    }

    std::string mDir;
};

const char kZero[] = "00000000000000000000000000000000";

TEST_F(FileMd5, MissingEmptyAndFolderGiveZeros) {
    EXPECT_EQ(Digest(mDir + "/absent.bin"), kZero);
    // An empty file gives zeros too, not the empty message's d41d... digest, so this output alone
    // cannot tell it from a missing file.
    EXPECT_EQ(Digest(Write("empty.bin", {})), kZero);
    EXPECT_EQ(Digest(mDir), kZero);
    uint8_t out[16];
    memset(out, 0xAA, sizeof out);
    EXPECT_EQ(GetFileMD5(nullptr, out), 0);
    EXPECT_EQ(Hex(out), kZero);
}

// Sizes around the 1 MiB read chunk: one partial chunk, exactly one, one plus a byte, several
// with a partial last one.
TEST_F(FileMd5, ChunkedReadingEqualsOneUpdate) {
    const size_t mib = 0x100000;
    // The last size is three full chunks and 12345 bytes over.
    for (size_t size : {size_t(1), size_t(63), mib - 1, mib, mib + 1, 3 * mib + 12345}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> data = RandomBytes(size, static_cast<unsigned>(size));
        EXPECT_EQ(Digest(Write("data_" + std::to_string(size), data)), OneShot(data));
    }
}

TEST_F(FileMd5, NonAsciiNameAndKnownDigest) {
    // The name holds two-byte and three-byte UTF-8 characters, so it must survive the conversion
    // to wide text both when written and when read.
    const std::string path = Write("r\xC3\xA9sum\xC3\xA9 \xE6\x96\x87.txt", {'a', 'b', 'c'});
    EXPECT_EQ(Digest(path), "900150983cd24fb0d6963f7d28e17f72");
    uint8_t out[16];
    // A null path returns 0 as well, so this value does not signal success; the digest has to be
    // checked separately.
    EXPECT_EQ(GetFileMD5(norb::detail::NarrowToWide(path.c_str()).c_str(), out), 0);
}

// The checked variant tells a file it could not read from an empty one, and otherwise gives
// what GetFileMD5 gives.
TEST_F(FileMd5, CheckedVariantTellsUnreadableFromEmpty) {
    const std::vector<uint8_t> big = RandomBytes(2 * 0x100000 + 7, 99);
    struct Case {
        std::string path;
        int32_t read;
        std::string digest;
    };
    // The last check of this test uses cases[3], the readable abc.txt, so the order matters.
    const std::vector<Case> cases = {
        {mDir + "/absent.bin", 0, kZero},
        {mDir, 0, kZero},
        {Write("empty.bin", {}), 1, "d41d8cd98f00b204e9800998ecf8427e"},
        {Write("abc.txt", {'a', 'b', 'c'}), 1, "900150983cd24fb0d6963f7d28e17f72"},
        {Write("big.bin", big), 1, OneShot(big)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        uint8_t out[16];
        memset(out, 0xAA, sizeof out);
        // The return value is 1 for a file that was read, even an empty one, and 0 otherwise; on
        // failure the output must still be zeroed.
        EXPECT_EQ(TryGetFileMD5(norb::detail::NarrowToWide(c.path.c_str()).c_str(), out), c.read);
        EXPECT_EQ(Hex(out), c.digest);
    }
    uint8_t out[16];
    memset(out, 0xAA, sizeof out);
    EXPECT_EQ(TryGetFileMD5(nullptr, out), 0);
    EXPECT_EQ(Hex(out), kZero);
    // The file itself is readable, so the 0 can only come from the null output.
    EXPECT_EQ(TryGetFileMD5(norb::detail::NarrowToWide(cases[3].path.c_str()).c_str(), nullptr), 0);
}

// Why the checked form failed: a missing file, a path below a file, a folder.
TEST_F(FileMd5, CheckedVariantRecordsWhy) {
    const std::string file = Write("abc.txt", {'a', 'b', 'c'});
    // The path below abc.txt fails with ENOTDIR because its parent is a regular file. The folder
    // is expected to fail as "open file", not at a later read.
    const struct {
        std::string path;
        const char* operation;
        int posixErrno;
    } cases[] = {
        {mDir + "/absent.bin", "open file", ENOENT},
        {file + "/below", "open file", ENOTDIR},
        {mDir, "open file", EISDIR},
    };
    uint8_t out[16];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(TryGetFileMD5(norb::detail::NarrowToWide(c.path.c_str()).c_str(), out), 0);
        // Checked right after the failing call, before another call can replace the recorded
        // error.
        ExpectSystemError(c.operation, c.path, c.posixErrno);
    }
    EXPECT_EQ(TryGetFileMD5(nullptr, out), 0);
    ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "digest file");
    // The null path has just left an error behind, so this also shows that a success leaves none.
    EXPECT_EQ(TryGetFileMD5(norb::detail::NarrowToWide(file.c_str()).c_str(), out), 1);
    ExpectNoLastError();
}

}  // namespace
