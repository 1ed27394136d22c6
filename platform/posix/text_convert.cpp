// Narrow text is UTF-8 on POSIX; both directions replace invalid input with U+FFFD.
#include "platform/text_convert.h"

#include "base/text_length.h"

namespace norb::detail {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A negative length means the text ends at its first zero. Otherwise the length is taken as given,
// so zeros inside the text are converted like other characters.
size_t NarrowLength(const char* text, ptrdiff_t length) {
    if (length >= 0) return static_cast<size_t>(length);
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Decodes one code point at s[i], advancing i; malformed sequences give U+FFFD
// and consume one byte, as the WHATWG decoder does for a bad lead byte.
char32_t DecodeUtf8(const unsigned char* s, size_t n, size_t& i) {
    unsigned char c = s[i];
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra;
    char32_t cp;
    char32_t min;
    // C0 and C1 could only start overlong forms and F5 upwards would pass 0x10FFFF, so they end in
    // the last branch together with stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    size_t j = i + 1;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= n || (s[j] & 0xC0) != 0x80) {
            // The byte that broke the sequence is left unread and decoded afresh on the next call:
            // E2 82 41 gives one U+FFFD and then "A".
            i = j;
            return kReplacement;
        }
        cp = (cp << 6) | (s[j] & 0x3F);
    }
    i = j;
    // Checked only once i is past the whole sequence, so an overlong E0 80 80 (value 0, below
    // 0x800) or an encoded surrogate ED A0 80 gives a single U+FFFD.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

// Does no checking of its own; callers must have replaced surrogates already. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

wstring16 NarrowToWide(const char* text, ptrdiff_t length) {
    wstring16 out;
    if (!text) return out;
    size_t n = NarrowLength(text, length);
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(n);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < n;) {
        char32_t cp = DecodeUtf8(s, n, i);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here, whose upper bits 0x3D and lower ten bits 0x200 give the
            // pair D83D DE00.
            cp -= 0x10000;
            out += static_cast<wchar16>(0xD800 + (cp >> 10));
            out += static_cast<wchar16>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<wchar16>(cp);
        }
    }
    return out;
}

std::string WideToNarrow(const wchar16* text, ptrdiff_t length) {
    std::string out;
    if (!text) return out;
    size_t n = length >= 0 ? static_cast<size_t>(length) : TextLength(text);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char32_t u = text[i];
        // The i + 1 < n test keeps the look-ahead inside the given length; a high surrogate in
        // last place therefore counts as unpaired and is replaced below.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = kReplacement;
        }
        AppendUtf8(out, u);
    }
    return out;
}

}  // namespace norb::detail
