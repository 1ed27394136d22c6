// Whole-number reading for the checked text functions.
#include "text/whole_number.h"

#include <norb/text.h>

#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "platform/last_error.h"
#include "text/text_chars.h"

namespace norb::detail {
namespace {

// Type codes run from 0 to 10 and index gDigitalTypeSize, so a code must be tested against this
// before any lookup.
constexpr uint32_t kTypeCount = 11;
// A failure text shows this much of the text it could not read.
constexpr size_t kShownChars = 40;

// The remaining codes below 9 are unsigned; 9 and 10 are floating and never reach this test.
bool IsSignedType(uint32_t type) { return type == 1 || type == 2 || type == 3 || type == 5 || type == 7; }

// Records a message such as: value 1 "x": not a number. Its result is returned straight on by the
// readers.
bool Fail(int32_t code, const std::string& label, const char* text, size_t n, const char* reason) {
    std::string shown(text, n < kShownChars ? n : kShownChars);
    if (n > kShownChars) shown += "...";
    return RecordFailure(code, label + " \"" + shown + "\": " + reason);
}

bool AllDigits(const char* text, size_t n, int (*digit)(char)) {
    // No digits is a failure, which is what refuses a lone sign or a bare "0x".
    if (n == 0) return false;
    for (size_t i = 0; i < n; ++i)
        if (digit(text[i]) < 0) return false;
    return true;
}

int DecimalDigit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }
int HexDigit(char c) { return HexDigitValue(c); }

// The magnitude of digits in base (16 or 10), false when it passes 64 bits.
bool Magnitude(const char* digits, size_t n, uint64_t base, int (*digit)(char), uint64_t* value) {
    // The digits must have passed AllDigits with the same digit function, since a -1 would turn
    // into a huge unsigned value here.
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t d = static_cast<uint64_t>(digit(digits[i]));
        // Tests v * base + d against the limit without computing it, as the product itself could
        // wrap.
        if (v > (UINT64_MAX - d) / base) return false;
        v = v * base + d;
    }
    *value = v;
    return true;
}

// Copies with memcpy, so out needs no particular alignment.
void Store(void* out, uint32_t type, uint64_t bits) {
    // Little- and big-endian alike: the low bytes of the value are the element.
    switch (gDigitalTypeSize[type]) {
    case 1: {
        const uint8_t v = static_cast<uint8_t>(bits);
        memcpy(out, &v, 1);
        break;
    }
    case 2: {
        const uint16_t v = static_cast<uint16_t>(bits);
        memcpy(out, &v, 2);
        break;
    }
    case 4: {
        const uint32_t v = static_cast<uint32_t>(bits);
        memcpy(out, &v, 4);
        break;
    }
    default: memcpy(out, &bits, 8); break;
    }
}

bool ReadInteger(const char* text, size_t n, uint32_t type, NumberForm form, void* out, const std::string& label) {
    const unsigned width = static_cast<unsigned>(gDigitalTypeSize[type]) * 8;
    // Shifting a 64-bit value by 64 is undefined, hence the separate case. For one byte the result
    // is 255.
    const uint64_t allBits = width == 64 ? UINT64_MAX : (uint64_t{1} << width) - 1;
    const bool prefixed = n >= 2 && IsHexPrefix(text);
    if (form == NumberForm::kHex || (form == NumberForm::kDecimalOrHex && prefixed)) {
        const size_t skip = prefixed ? 2 : 0;
        uint64_t bits = 0;
        if (!AllDigits(text + skip, n - skip, HexDigit))
            return Fail(NORB_ERROR_BAD_NUMBER, label, text, n, "not a number");
        // Hex digits are a bit pattern, so the sign of the type plays no part: "0xFF" fits a
        // signed byte and is stored as -1.
        if (!Magnitude(text + skip, n - skip, 16, HexDigit, &bits) || bits > allBits)
            return Fail(NORB_ERROR_OUT_OF_RANGE, label, text, n, "too large for its type");
        Store(out, type, bits);
        return true;
    }
    const bool negative = n > 0 && text[0] == '-';
    const size_t signs = n > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    uint64_t magnitude = 0;
    if (!AllDigits(text + signs, n - signs, DecimalDigit))
        return Fail(NORB_ERROR_BAD_NUMBER, label, text, n, "not a number");
    // For a signed byte the limit is 127, or 128 after a minus. For unsigned types a minus leaves
    // a limit of 0, so "-0" is accepted and "-1" is out of range.
    const uint64_t limit = IsSignedType(type) ? (negative ? (allBits >> 1) + 1 : allBits >> 1) : negative ? 0 : allBits;
    if (!Magnitude(text + signs, n - signs, 10, DecimalDigit, &magnitude) || magnitude > limit)
        return Fail(NORB_ERROR_OUT_OF_RANGE, label, text, n, "out of range for its type");
    // Negation in unsigned arithmetic gives the two's complement bits, which Store cuts to the
    // element's width.
    Store(out, type, negative ? 0 - magnitude : magnitude);
    return true;
}

bool ReadReal(const char* text, size_t n, uint32_t type, void* out, const std::string& label) {
    // strtod needs a terminated string, while the text may run on past n.
    const std::string copy(text, n);
    char* end = nullptr;
    const double d = strtod(copy.c_str(), &end);
    // Stopping short of the end means something other than a number follows, as in "1.5x".
    if (n == 0 || end != copy.c_str() + n) return Fail(NORB_ERROR_BAD_NUMBER, label, text, n, "not a number");
    // Catches overflow, which strtod returns as infinity, and the words "inf" and "nan". For type
    // 9 the float range is tested before the cast below.
    if (!isfinite(d) || (type == 9 && fabs(d) > FLT_MAX))
        return Fail(NORB_ERROR_OUT_OF_RANGE, label, text, n, "out of range for its type");
    if (type == 9) {
        const float f = static_cast<float>(d);
        memcpy(out, &f, 4);
    } else {
        memcpy(out, &d, 8);
    }
    return true;
}

}  // namespace

bool ReadWholeNumber(const char* text, size_t n, uint32_t type, NumberForm form, void* out, const std::string& label) {
    if (type >= kTypeCount) return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, label + ": type code out of range");
    while (n > 0 && IsSpaceChar(text[0])) ++text, --n;
    while (n > 0 && IsSpaceChar(text[n - 1])) --n;
    // Tested after trimming, so a text of nothing but white space counts as empty.
    if (n == 0) return Fail(NORB_ERROR_BAD_NUMBER, label, text, n, "empty");
    return type >= 9 ? ReadReal(text, n, type, out, label) : ReadInteger(text, n, type, form, out, label);
}

}  // namespace norb::detail
