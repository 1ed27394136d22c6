// Files past 4 GiB: sized, copied and compared with 64-bit offsets. The file is sparse,
// so the test costs little disk space; the copy keeps it sparse.
#include "tests/system/system_test_util.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

const int64_t kSize = (int64_t(4) << 30) + 3 * 1024 * 1024 + 123;

// Data at the start, across the 4 GiB mark and at the very end; holes between.
const int64_t kPieces[] = {0, (int64_t(4) << 30) - 1000, kSize - 700};

// Writes data at offset; a write past the end leaves a hole before it.
void PutPiece(std::fstream& file, int64_t offset, const std::string& data) {
    file.seekp(offset);
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(file.good()) << offset;
}

std::string PieceAt(const std::string& path, int64_t offset, size_t size) {
    std::string data(size, 0);
    std::ifstream file(FsPath(path), std::ios::binary);
    file.seekg(offset);
    file.read(data.data(), static_cast<std::streamsize>(size));
    EXPECT_EQ(file.gcount(), static_cast<std::streamsize>(size));
    return data;
}

// Bytes the file system has allocated for the file.
int64_t AllocatedBytes(const std::string& path) {
#if defined(_WIN32)
    HANDLE h =
        CreateFileW(FsPath(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FILE_STANDARD_INFO info{};
    bool ok = h != INVALID_HANDLE_VALUE && GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return ok ? info.AllocationSize.QuadPart : -1;
#else
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_blocks) * 512 : -1;
#endif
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
    {
        // The last piece ends the file.
        std::fstream file(FsPath(source), std::ios::binary | std::ios::out | std::ios::trunc);
        ASSERT_TRUE(file.is_open());
        for (int64_t offset : kPieces) PutPiece(file, offset, Pattern(700, static_cast<uint32_t>(offset)));
    }
    ASSERT_EQ(static_cast<int64_t>(fs::file_size(FsPath(source))), kSize);

    EXPECT_EQ(ReadFileDataA(source.c_str(), nullptr), kSize);
    EXPECT_EQ(ReadFileDataW(T<wchar16>(source).c_str(), nullptr), kSize);

    Progress progress;
    ASSERT_EQ(CopyFileWithCallback(source.c_str(), copy.c_str(), &progress, 0), 1);
    EXPECT_TRUE(progress.ordered);
    EXPECT_EQ(progress.last, kSize);
    EXPECT_EQ(progress.calls, 1 + (kSize + 0xFFFFF) / 0x100000);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(FsPath(copy))), kSize);
    int64_t allocated = AllocatedBytes(copy);
    EXPECT_GE(allocated, 0);
    EXPECT_LT(allocated, int64_t(64) << 20) << "holes were written out";
    for (int64_t offset : kPieces) {
        EXPECT_EQ(PieceAt(copy, offset, 700), Pattern(700, static_cast<uint32_t>(offset))) << offset;
    }

    EXPECT_EQ(IsFileDataEqual(source.c_str(), copy.c_str()), 1);
    // One byte changed past 4 GiB is seen.
    {
        std::fstream file(FsPath(copy), std::ios::binary | std::ios::in | std::ios::out);
        PutPiece(file, kPieces[2] + 10, "?");
    }
    EXPECT_EQ(IsFileDataEqual(source.c_str(), copy.c_str()), 0);
}
