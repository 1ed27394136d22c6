// Radix text: base 36 and fixed-width digits in bases up to 36.
#include <norb/core.h>
#include <norb/text.h>

#include "text/text_chars.h"

namespace norb::detail {
namespace {

// Writes unsigned 64-bit values in base 36 and reads them back, and writes 32-bit values as a
// fixed number of digits in base 2 to 36. Output uses capital letters, while reading takes either
// case. Base 36 text is appended to the caller's string object; fixed digits go into the caller's
// buffer, which needs width + 1 characters.
constexpr char kRadixDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Digits of value in base 36, most significant first; returns how many.
int Radix36Digits(uint64_t value, char (&digits)[16]) {
    // The largest 64-bit value takes 13 digits, so 16 are enough.
    char reversed[16];
    int n = 0;
    // The body runs before the test so that 0 still gives one digit. 46 gives 'A', then '1',
    // reversed below to "1A".
    do {
        reversed[n++] = kRadixDigits[value % 36];
        value /= 36;
    } while (value);
    for (int k = 0; k < n; ++k) digits[k] = reversed[n - 1 - k];
    return n;
}

template <class C>
uint64_t Radix36Value(const C* text, int32_t length) {
    size_t n = ResolveLength(text, length);
    uint64_t value = 0;  // wraps, as the sum of digit * 36^k does
    for (size_t i = 0; i < n; ++i) {
        // Any other character counts as digit 0 but still takes a place: "1-2" is 1 * 1296 + 0 + 2
        // = 1298.
        uint32_t v = CharCode(text[i]), d = 0;
        if (v >= '0' && v <= '9')
            d = v - '0';
        else if (v >= 'A' && v <= 'Z')
            d = v - 'A' + 10;
        else if (v >= 'a' && v <= 'z')
            d = v - 'a' + 10;
        value = value * 36 + d;
    }
    return value;
}

template <class C>
void FixedDigits(int32_t value, C* out, int32_t width, int32_t base) {
    if (!out || width < 0) return;
    if (base < 2 || base > 36) {  // no digit set for it: an empty text
        out[0] = 0;
        return;
    }
    // Fills from the right, so short values get leading zeros and high digits that do not fit are
    // dropped: 255 in base 16 is "00FF" at width 4 and "F" at width 1.
    for (int32_t k = width - 1; k >= 0; --k) {
        int32_t digit = value % base;
        value /= base;
        out[k] = static_cast<C>(digit < 10 ? '0' + digit : 'A' + digit - 10);
    }
    out[width] = 0;
}

}  // namespace
}  // namespace norb::detail

using namespace norb::detail;

extern "C" {

void ConvertNumberToRadix36StringA(uint64_t value, CBaseStringA* out) {
    if (!out) return;
    char digits[16];
    // digits is filled while the arguments are evaluated, before Append reads it.
    out->Append(digits, Radix36Digits(value, digits));
}

void ConvertNumberToRadix36StringW(uint64_t value, CBaseStringW* out) {
    if (!out) return;
    char digits[16];
    int n = Radix36Digits(value, digits);
    wchar16 wide[16];
    for (int k = 0; k < n; ++k) wide[k] = static_cast<wchar16>(digits[k]);
    out->Append(wide, n);
}

uint64_t ConvertRadix36StringToNumberA(const char* text, int32_t length) { return Radix36Value(text, length); }
uint64_t ConvertRadix36StringToNumberW(const wchar16* text, int32_t length) { return Radix36Value(text, length); }

void ConvertLongToCharA(int32_t value, char* out, int32_t width, int32_t base) { FixedDigits(value, out, width, base); }
void ConvertLongToCharW(int32_t value, wchar16* out, int32_t width, int32_t base) {
    FixedDigits(value, out, width, base);
}

}  // extern "C"
