/*
 * Feeds minizip from a file handle through a small block cache. Open registers the static
 * functions with the reader as opaque; OpenFunction hands that pointer back as the stream, so
 * later calls reach the same object. Seek only moves mPosition, and Read copies from the blocks
 * that BlockAt finds or loads. The reader must outlive the unzFile, and its position and cache
 * have no lock, so calls must not overlap.
 */
#include "archive/archive_reader.h"

#include <string.h>

#include <algorithm>

namespace norb::detail {

ArchiveReader::ArchiveReader(FileHandle file) : mFile(file), mSize(FsFileSize(file)) {}

unzFile ArchiveReader::Open() {
    if (mSize < 0) return nullptr;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenFunction;
    functions.zread_file = ReadFunction;
    functions.zwrite_file = WriteFunction;
    functions.ztell64_file = TellFunction;
    functions.zseek64_file = SeekFunction;
    functions.zclose_file = CloseFunction;
    functions.zerror_file = ErrorFunction;
    functions.opaque = this;
    // minizip wants a name; the reader already has its file.
    return unzOpen2_64("", &functions);
}

// The offset must lie within the file, which the loop in Read ensures. A miss replaces the block
// with the lowest used count; blocks not yet filled have 0 and go first.
const ArchiveReader::Block* ArchiveReader::BlockAt(int64_t offset) {
    Block* oldest = &mBlocks[0];
    for (Block& block : mBlocks) {
        if (block.start >= 0 && offset >= block.start && offset < block.start + block.length) {
            block.used = ++mReads;
            return &block;
        }
        if (block.used < oldest->used) oldest = &block;
    }
    // Blocks start on their own size, so that neighbouring reads share them.
    const int64_t start = offset - offset % kBlockSize;
    // In a file of 110000 bytes, offset 100000 gives start 98304 and want 11696.
    const int64_t want = std::min(kBlockSize, mSize - start);
    int64_t length = 0;
    while (length < want) {
        int64_t got = FsReadAt(mFile, start + length, oldest->data.get() + length, want - length);
        if (got <= 0) break;
        length += got;
    }
    // A short read still serves if it reaches offset. Otherwise the old bytes may be partly
    // overwritten, so the block is marked empty to keep it from matching.
    if (offset >= start + length) {
        oldest->start = -1;
        return nullptr;
    }
    oldest->start = start;
    oldest->length = length;
    oldest->used = ++mReads;
    return oldest;
}

uLong ArchiveReader::Read(void* buffer, uLong size) {
    auto* out = static_cast<unsigned char*>(buffer);
    uLong done = 0;
    while (done < size && mPosition < mSize) {
        const Block* block = BlockAt(mPosition);
        if (!block) {
            // Stays set from here on, so ErrorFunction keeps reporting it; reaching the end of the
            // file does not set it.
            mFailed = true;
            break;
        }
        const int64_t at = mPosition - block->start;
        // A read of 20 bytes at 32760 takes 8 from the first block and 12 from the next.
        const uLong piece =
            static_cast<uLong>(std::min<int64_t>(static_cast<int64_t>(size - done), block->length - at));
        memcpy(out + done, block->data.get() + at, piece);
        done += piece;
        mPosition += static_cast<int64_t>(piece);
    }
    return done;
}

long ArchiveReader::Seek(ZPOS64_T offset, int origin) {
    int64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = mPosition; break;
    case ZLIB_FILEFUNC_SEEK_END: base = mSize; break;
    default: return -1;
    }
    // minizip hands negative offsets from the end as their unsigned form.
    const int64_t target = base + static_cast<int64_t>(offset);
    // An offset of -22 from the end of 1000 bytes gives 978. A target past the end is accepted,
    // and Read then returns 0.
    if (target < 0) return -1;
    mPosition = target;
    return 0;
}

voidpf ArchiveReader::OpenFunction(voidpf opaque, const void*, int mode) {
    return (mode & ZLIB_FILEFUNC_MODE_WRITE) ? nullptr : opaque;
}

uLong ArchiveReader::ReadFunction(voidpf, voidpf stream, void* buffer, uLong size) {
    return static_cast<ArchiveReader*>(stream)->Read(buffer, size);
}

uLong ArchiveReader::WriteFunction(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ArchiveReader::TellFunction(voidpf, voidpf stream) {
    return static_cast<ZPOS64_T>(static_cast<ArchiveReader*>(stream)->mPosition);
}

long ArchiveReader::SeekFunction(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    return static_cast<ArchiveReader*>(stream)->Seek(offset, origin);
}

// The file belongs to the caller, so it stays open here.
int ArchiveReader::CloseFunction(voidpf, voidpf) { return 0; }

int ArchiveReader::ErrorFunction(voidpf, voidpf stream) { return static_cast<ArchiveReader*>(stream)->mFailed ? 1 : 0; }

}  // namespace norb::detail
