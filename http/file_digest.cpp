/*
 * Computes the MD5 or SHA-256 of a file and turns digests into lengths, names and text.
 * DigestOfFile picks the hash by kind, and ReadWholeFile feeds it chunk by chunk, so memory use
 * does not grow with the file. The digest counts only when the call returned true, because the
 * vector is filled with zeros beforehand.
 */
#include "http/file_digest.h"

#include <norb/checksum.h>
#include <norb/http.h>

#include "checksum/sha256.h"
#include "platform/stdio_file.h"

#include <memory>

namespace norb::detail {

size_t DigestSize(int32_t kind) {
    switch (kind) {
    case NORB_DIGEST_MD5: return 16;
    case NORB_DIGEST_SHA256: return 32;
    default: return 0;
    }
}

const char* DigestName(int32_t kind) { return kind == NORB_DIGEST_SHA256 ? "SHA-256" : "MD5"; }

namespace {

// Feeds every byte of the file to update: false when it cannot be read to its end.
template <typename Update>
bool ReadWholeFile(const wstring16& path, Update update) {
    FILE* file = OpenStdioFile(path.c_str(), "rb");
    if (!file) return false;
    constexpr size_t kChunk = 1 << 20;
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunk]);
    size_t n;
    while ((n = fread(chunk.get(), 1, kChunk, file)) > 0) update(chunk.get(), n);
    // fread gives 0 at the end of the file and on an error alike. Without this test the digest of
    // a half-read file would pass for that of the whole.
    const bool whole = ferror(file) == 0;
    fclose(file);
    return whole;
}

}  // namespace

bool DigestOfFile(const wstring16& path, int32_t kind, std::vector<uint8_t>* digest) {
    // Gives Finish its 32 bytes to write into; the MD5 branch replaces the contents.
    digest->assign(DigestSize(kind), 0);
    if (kind == NORB_DIGEST_MD5) {
        MD5 md5;
        if (!ReadWholeFile(path, [&](const uint8_t* data, size_t n) { md5.update(data, n); })) return false;
        const uint8_t* bytes = md5.digest();
        digest->assign(bytes, bytes + 16);
        return true;
    }
    if (kind == NORB_DIGEST_SHA256) {
        Sha256 sha;
        if (!sha.Ok()) return false;
        if (!ReadWholeFile(path, [&](const uint8_t* data, size_t n) { sha.Update(data, n); })) return false;
        return sha.Finish(digest->data());
    }
    return false;
}

std::string HexText(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        // The high half comes first: 0x3f gives "3", then "f".
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

}  // namespace norb::detail
