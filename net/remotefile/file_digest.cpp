// File digests for the server and for the copies' update checks.
#include "net/remotefile/file_digest.h"

#include <norb/checksum.h>

#include "platform/stdio_file.h"

#include <string.h>

#include <memory>

namespace norb::detail {

bool DigestRegularFile(const wchar16* path, uint8_t digest[16], uint64_t* size, const std::atomic<bool>* cancel) {
    return DigestRegularFile(ConfinedFolder(), path, digest, size, cancel);
}

bool DigestRegularFile(const ConfinedFolder& folder, const wstring16& path, uint8_t digest[16], uint64_t* size,
                       const std::atomic<bool>* cancel) {
    constexpr size_t kChunk = 1 << 20;
    memset(digest, 0, 16);
    if (size) *size = 0;
    FILE* file = OpenRegularStdioFile(folder, path, "rb");
    if (!file) return false;
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunk]);
    MD5 md5;
    uint64_t total = 0;
    size_t n;
    bool cancelled = false;
    while (!(cancelled = cancel && cancel->load()) && (n = fread(chunk.get(), 1, kChunk, file)) > 0) {
        md5.update(chunk.get(), n);
        total += n;
    }
    const bool read = !cancelled && ferror(file) == 0;
    fclose(file);
    if (!read) return false;
    if (total) memcpy(digest, md5.digest(), 16);
    if (size) *size = total;
    return true;
}

}  // namespace norb::detail
