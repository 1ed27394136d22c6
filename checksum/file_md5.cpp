// MD5 of a whole file, read in 1 MiB chunks.
#include <norb/checksum.h>

#include "platform/stdio_file.h"

#include <memory>
#include <string.h>

namespace {
const size_t kChunk = 0x100000;
}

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
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunk]);
        int64_t total = 0;
        while (total < size) {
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
        buffer.reset();
        memcpy(out, md5.digest(), 16);
    }
    return fclose(file);
}

}  // extern "C"
