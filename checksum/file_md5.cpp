// MD5 of a whole file, read in 1 MiB chunks.
#include <norb/checksum.h>

#include "platform/last_error.h"
#include "platform/stdio_file.h"

#include <memory>
#include <string.h>

namespace {

const size_t kChunk = 0x100000;

// Digests the file's bytes, up to limit or to the end when limit is negative; false when
// a read fails.
bool DigestChunks(FILE* file, int64_t limit, MD5& md5) {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunk]);
    int64_t total = 0;
    while (limit < 0 || total < limit) {
        size_t filled = 0;
        while (filled < kChunk) {
            const size_t got = fread(buffer.get() + filled, 1, kChunk - filled, file);
            if (got == 0) break;
            filled += got;
        }
        if (filled == 0) break;
        md5.update(buffer.get(), filled);
        total += static_cast<int64_t>(filled);
    }
    return ferror(file) == 0;
}

}  // namespace

extern "C" {

int32_t GetFileMD5(const wchar16* path, uint8_t out[16]) {
    if (!out) return 0;
    memset(out, 0, 16);
    if (!path) return 0;
    FILE* file = norb::detail::OpenStdioFile(path, "rb");
    if (!file) return 0;

    // Size 0 (or a stream that cannot seek) leaves the zero digest: peers read it as "empty".
    const int64_t size = norb::detail::StdioFileSize(file);
    if (size > 0) {
        MD5 md5;
        DigestChunks(file, size, md5);
        memcpy(out, md5.digest(), 16);
    }
    return fclose(file);
}

int32_t TryGetFileMD5(const wchar16* path, uint8_t out[16]) {
    using namespace norb::detail;
    ClearLastError();
    if (!out) return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "digest file", path, "no output");
    memset(out, 0, 16);
    if (!path) return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "digest file", path, "no path");
    FILE* file = OpenStdioFile(path, "rb");
    if (!file) return RecordSystemFailure("open file", path);
    MD5 md5;
    const bool whole = DigestChunks(file, -1, md5) || RecordSystemFailure("read file", path);
    fclose(file);
    if (!whole) return 0;
    memcpy(out, md5.digest(), 16);
    return 1;
}

}  // extern "C"
