// Narrow text is the active code page (CP_ACP); the system converts.
//
// Invalid input: with a UTF-8 active code page the system replaces malformed
// sequences and lone surrogates with U+FFFD (the number of U+FFFD for one broken
// sequence is the system's choice). Other code pages have no U+FFFD: characters
// they cannot hold become their default character ('?'), without best-fit
// look-alikes, and undefined bytes map as the code page's table says.
#include "platform/text_convert.h"

#include <norb/types.h>

#include <string.h>

#include "base/text_length.h"

namespace norb::detail {

namespace {

// UTF-8, UTF-7 and a few stateful code pages take no conversion flags.
bool TakesNoFlags(UINT codePage) {
    return codePage == CP_UTF8 || codePage == CP_UTF7 || codePage == 42 || codePage == 54936 ||
           (codePage >= 50220 && codePage <= 50229) || (codePage >= 57002 && codePage <= 57011);
}

// The system takes lengths as int; longer texts go in pieces of this size, cut
// where no character of the code page is split.
constexpr size_t kPiece = size_t(1) << 30;

size_t NarrowCut(UINT codePage, const char* text, size_t n) {
    if (n <= kPiece) return n;
    size_t cut = kPiece;
    if (codePage == CP_UTF8) {
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    } else {
        // A cut after a lead byte splits a double-byte character.
        size_t i = 0;
        while (i < kPiece) i += IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[i])) ? 2 : 1;
        cut = i > kPiece ? i - 2 : i;
    }
    return cut ? cut : kPiece;
}

size_t WideCut(const wchar16* text, size_t n) {
    if (n <= kPiece) return n;
    return text[kPiece - 1] >= 0xD800 && text[kPiece - 1] <= 0xDBFF ? kPiece - 1 : kPiece;
}

}  // namespace

wstring16 NarrowToWide(const char* text, ptrdiff_t length) {
    wstring16 out;
    if (!text) return out;
    size_t n = length >= 0 ? static_cast<size_t>(length) : strlen(text);
    const UINT codePage = GetACP();
    while (n > 0) {
        const size_t piece = NarrowCut(codePage, text, n);
        const int in = static_cast<int>(piece);
        const int need = MultiByteToWideChar(CP_ACP, 0, text, in, nullptr, 0);
        if (need > 0) {
            const size_t at = out.size();
            out.resize(at + static_cast<size_t>(need));
            MultiByteToWideChar(CP_ACP, 0, text, in, &out[at], need);
        }
        text += piece;
        n -= piece;
    }
    return out;
}

std::string WideToNarrow(const wchar16* text, ptrdiff_t length) {
    std::string out;
    if (!text) return out;
    size_t n = length >= 0 ? static_cast<size_t>(length) : TextLength(text);
    const UINT codePage = GetACP();
    const DWORD flags = TakesNoFlags(codePage) ? 0 : WC_NO_BEST_FIT_CHARS;
    while (n > 0) {
        const size_t piece = WideCut(text, n);
        const int in = static_cast<int>(piece);
        const int need = WideCharToMultiByte(CP_ACP, flags, text, in, nullptr, 0, nullptr, nullptr);
        if (need > 0) {
            const size_t at = out.size();
            out.resize(at + static_cast<size_t>(need));
            WideCharToMultiByte(CP_ACP, flags, text, in, &out[at], need, nullptr, nullptr);
        }
        text += piece;
        n -= piece;
    }
    return out;
}

}  // namespace norb::detail
