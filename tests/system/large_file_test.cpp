// Files past 4 GiB: sized, copied and compared with 64-bit offsets. The file is sparse,
// so the test costs little disk space; the copy keeps it sparse.
#include "system_test_util.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const int64_t kSize = (int64_t(4) << 30) + 3 * 1024 * 1024 + 123;

// Data at the start, across the 4 GiB mark and at the very end; holes between.
const int64_t kPieces[] = {0, (int64_t(4) << 30) - 1000, kSize - 700};

void PutPiece(int fd, int64_t offset, const std::string& data) {
    ASSERT_EQ(pwrite(fd, data.data(), data.size(), offset), static_cast<ssize_t>(data.size()));
}

std::string PieceAt(const std::string& path, int64_t offset, size_t size) {
    std::string data(size, 0);
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(pread(fd, data.data(), size, offset), static_cast<ssize_t>(size));
    close(fd);
    return data;
}

class Progress : public IFileCopyProgressListener {
public:
    int32_t OnFileCopyProgress(uint64_t, int64_t copied, int64_t total) override {
        if (copied < last || total != kSize) ordered = false;
        last = copied;
        ++calls;
        return 0;
    }
    int64_t last = 0;
    int64_t calls = 0;
    bool ordered = true;
};

}  // namespace

TEST(LargeFile, SizedCopiedAndComparedPastFourGiB) {
    TempFolder root;
    const std::string source = root / "big.bin", copy = root / "copy.bin";
    int fd = open(source.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kSize), 0);
    for (int64_t offset : kPieces) PutPiece(fd, offset, Pattern(700, static_cast<uint32_t>(offset)));
    close(fd);

    EXPECT_EQ(ReadFileDataA(source.c_str(), nullptr), kSize);
    EXPECT_EQ(ReadFileDataW(T<wchar16>(source).c_str(), nullptr), kSize);

    Progress progress;
    ASSERT_EQ(CopyFileWithCallback(source.c_str(), copy.c_str(), &progress, 0), 1);
    EXPECT_TRUE(progress.ordered);
    EXPECT_EQ(progress.last, kSize);
    EXPECT_EQ(progress.calls, 1 + (kSize + 0xFFFFF) / 0x100000);
    struct stat st;
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, kSize);
    EXPECT_LT(st.st_blocks * 512, int64_t(64) << 20) << "holes were written out";
    for (int64_t offset : kPieces) {
        EXPECT_EQ(PieceAt(copy, offset, 700), Pattern(700, static_cast<uint32_t>(offset))) << offset;
    }

    EXPECT_EQ(IsFileDataEqual(source.c_str(), copy.c_str()), 1);
    // One byte changed past 4 GiB is seen.
    fd = open(copy.c_str(), O_WRONLY);
    PutPiece(fd, kPieces[2] + 10, "?");
    close(fd);
    EXPECT_EQ(IsFileDataEqual(source.c_str(), copy.c_str()), 0);
}
