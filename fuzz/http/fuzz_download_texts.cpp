// The texts a download reads from outside: a digest file (bare or md5sum/sha256sum lines)
// and the state file beside its target. The first byte picks which; whatever is accepted
// must be what the text says.
#include "http/digest_text.h"
#include "http/download_state_file.h"

#include <stdlib.h>

#include <cctype>
#include <string>

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void CheckDigest(const std::string& text, size_t size) {
    std::vector<uint8_t> digest;
    if (!norb::detail::DigestForFile(text, "data.bin", size, &digest)) return;
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : digest) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    if (digest.size() != size || Lower(text).find(hex) == std::string::npos) abort();
}

void CheckState(const std::string& text) {
    norb::detail::DownloadState state;
    if (!norb::detail::ParseDownloadState(text, "/d/out.bin", &state)) return;
    if (state.part.compare(0, 11, "/d/out.bin.") != 0 || state.part.find('/', 11) != std::string::npos) abort();
    for (const auto& block : state.blocks) {
        if (block.start < 0 || block.end < block.start || static_cast<uint64_t>(block.end) > state.size ||
            block.copied > static_cast<uint64_t>(block.end - block.start)) {
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: CheckDigest(text, 16); break;
    case 1: CheckDigest(text, 32); break;
    default: CheckState(text); break;
    }
    return 0;
}
