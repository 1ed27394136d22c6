// minizip's file functions over norb's file seam. minizip reads the directory and the
// local headers a few bytes at a time and seeks between them; here every read is served
// from a few cached blocks of the file read by position, so a walk over the directory
// costs a read per block, not several system calls per entry.
#pragma once

#include <minizip/unzip.h>

#include <stdint.h>

#include <memory>

#include "platform/file_system.h"

namespace norb::detail {

class ArchiveReader {
public:
    // file stays the caller's and must outlive the reader.
    explicit ArchiveReader(FileHandle file);
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // minizip's open on the reader: null when the file is no zip archive.
    unzFile Open();
    // The archive's size in bytes, as found when the reader was made (negative when unknown).
    int64_t Size() const { return mSize; }

private:
    static constexpr int kBlocks = 4;
    static constexpr int64_t kBlockSize = 1 << 15;
    struct Block {
        int64_t start = -1;
        int64_t length = 0;
        uint64_t used = 0;  // when it last served a read
        std::unique_ptr<unsigned char[]> data{new unsigned char[kBlockSize]};
    };

    // The cached block that holds the byte at offset, read in when missing; null when the
    // file cannot be read there.
    const Block* BlockAt(int64_t offset);
    uLong Read(void* buffer, uLong size);
    long Seek(ZPOS64_T offset, int origin);

    static voidpf OpenFunction(voidpf opaque, const void* filename, int mode);
    static uLong ReadFunction(voidpf opaque, voidpf stream, void* buffer, uLong size);
    static uLong WriteFunction(voidpf opaque, voidpf stream, const void* buffer, uLong size);
    static ZPOS64_T TellFunction(voidpf opaque, voidpf stream);
    static long SeekFunction(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
    static int CloseFunction(voidpf opaque, voidpf stream);
    static int ErrorFunction(voidpf opaque, voidpf stream);

    const FileHandle mFile;
    const int64_t mSize;
    int64_t mPosition = 0;
    bool mFailed = false;
    uint64_t mReads = 0;
    Block mBlocks[kBlocks];
};

}  // namespace norb::detail
