// URL percent-coding and numeric HTML character references.
#include <norb/core.h>
#include <norb/text.h>

#include <string.h>

#include <string>

#include "text/text_chars.h"

namespace norb::detail {
namespace {

bool KeptInUrl(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '/';
}

// strtoul(text, 16) over exactly two characters: white space, a sign, a 0x
// prefix and digits, as the C library reads them; the low byte of the result.
unsigned char PercentByte(const char* two) {
    size_t i = 0;
    while (i < 2 && IsSpaceChar(two[i])) ++i;
    bool negative = false;
    if (i < 2 && (two[i] == '-' || two[i] == '+')) negative = two[i++] == '-';
    unsigned long value = 0;
    for (; i < 2; ++i) {
        int d = HexDigitValue(two[i]);
        if (d < 0) break;
        value = value * 16 + static_cast<unsigned long>(d);
    }
    return static_cast<unsigned char>(negative ? 0 - value : value);
}

// Position of the next "&#" in text[from, n), or n.
size_t NextReference(const char* text, size_t from, size_t n) {
    for (size_t i = from; i + 1 < n; ++i)
        if (text[i] == '&' && text[i + 1] == '#') return i;
    return n;
}

// Value of the reference text[begin, end) after "&#", kept in 16 bits.
uint16_t ReferenceValue(const char* text, size_t begin, size_t end) {
    if (begin < end && text[begin] == 'x') {
        size_t i = begin + 1;
        if (i + 1 < end && IsHexPrefix(text + i)) i += 2;
        uint32_t value = 0;
        for (; i < end; ++i) {
            int d = HexDigitValue(text[i]);
            if (d < 0) break;
            value = (value * 16 + static_cast<uint32_t>(d)) & 0xFFFF;
        }
        return static_cast<uint16_t>(value);
    }
    return static_cast<uint16_t>(AtoiN(text + begin, end - begin));
}

}  // namespace
}  // namespace norb::detail

using namespace norb::detail;

extern "C" {

void EncodeURL(const char* text, int32_t length, CBaseStringA* out) {
    if (!text || !out) return;
    static const char kDigits[] = "0123456789ABCDEF";
    size_t n = ResolveLength(text, length);
    std::string coded;
    coded.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (KeptInUrl(c)) {
            coded += static_cast<char>(c);
        } else if (c == ' ') {
            coded += '+';
        } else {
            coded += '%';
            coded += kDigits[c >> 4];
            coded += kDigits[c & 15];
        }
    }
    out->Append(coded.data(), static_cast<int32_t>(coded.size()));
}

void DecodeURL(const char* text, int32_t length, CBaseStringA* out) {
    if (!text || !out) return;
    size_t n = ResolveLength(text, length);
    std::string plain;
    plain.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '%') {
            // A "%" without two characters after it is dropped with what follows.
            if (i + 2 < n) plain += static_cast<char>(PercentByte(text + i + 1));
            i += 2;
        } else {
            plain += text[i] == '+' ? ' ' : text[i];
        }
    }
    out->Append(plain.data(), static_cast<int32_t>(plain.size()));
}

void HtmlCodeToString(const char* text, int32_t length, CBaseStringW* out) {
    if (!text || !out || length == 0) return;
    size_t n = ResolveLength(text, length);
    const void* zero = memchr(text, 0, n);  // the text ends at its terminator
    if (zero) n = static_cast<size_t>(static_cast<const char*>(zero) - text);
    for (size_t pos = 0; pos < n;) {
        size_t ref = NextReference(text, pos, n);
        if (ref > pos) {
            out->Append(text + pos, static_cast<int32_t>(ref - pos));
            pos = ref;
            continue;
        }
        const void* semicolon = memchr(text + ref + 2, ';', n - ref - 2);
        if (!semicolon) return;  // an unterminated reference ends the text
        size_t end = static_cast<size_t>(static_cast<const char*>(semicolon) - text);
        out->Append(static_cast<wchar16>(ReferenceValue(text, ref + 2, end)));
        pos = end + 1;
    }
}

}  // extern "C"
