// Hex and binary text: bytes and integers to and from their digits.
#include <norb/core.h>
#include <norb/text.h>

#include <string>
#include <vector>

#include "platform/last_error.h"
#include "text/text_chars.h"
#include "text/whole_number.h"

namespace norb::detail {
namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

// Separators stand between bytes and none follows the last. Bytes 1, 2 and 3 at two per line give
// "01 02\r\n03". Callers pass a positive count.
template <class C>
std::basic_string<C> HexDump(const uint8_t* data, int32_t count, int32_t bytesPerLine, bool upper) {
    const char* digits = upper ? kUpperDigits : kLowerDigits;
    // Zero or less means a single line. Replacing it with count also keeps the modulo below from
    // dividing by zero.
    if (bytesPerLine <= 0) bytesPerLine = count;
    std::basic_string<C> text;
    // Two digits and a separator per byte; line breaks take one character more, so this is only a
    // first estimate.
    text.reserve(static_cast<size_t>(count) * 3);
    for (int32_t i = 0; i < count; ++i) {
        text += static_cast<C>(digits[data[i] >> 4]);
        text += static_cast<C>(digits[data[i] & 15]);
        if (i == count - 1) break;
        if ((i + 1) % bytesPerLine == 0) {
            text += static_cast<C>('\r');
            text += static_cast<C>('\n');
        } else {
            text += static_cast<C>(' ');
        }
    }
    return text;
}

// A length of zero or less counts as hex and is answered before the null test, so a null text of
// length 0 gives 1. A length of -1 does not search for a terminator.
template <class C>
int32_t IsHexText(const C* text, int32_t length) {
    if (length <= 0) return 1;
    if (!text) return 0;
    // The prefix is dropped only when something follows it. A bare "0x" is checked as digits and
    // fails on the "x".
    if (length > 2 && IsHexPrefix(text)) {
        text += 2;
        length -= 2;
    }
    for (int32_t i = 0; i < length; ++i)
        if (HexDigitValue(text[i]) < 0) return 0;
    return 1;
}

// Writes exactly two characters and no terminator, and returns the first: 0x3F writes "3f" and
// returns "3". A null out returns 0.
template <class C>
C ByteToHex(uint8_t value, C* out) {
    if (!out) return 0;
    out[0] = static_cast<C>(kLowerDigits[value >> 4]);
    out[1] = static_cast<C>(kLowerDigits[value & 15]);
    return out[0];
}

// Digits run together with no separators. A length of zero or less gives an empty text.
template <class C>
std::basic_string<C> PlainHex(const uint8_t* data, int32_t length) {
    std::basic_string<C> text;
    for (int32_t i = 0; i < length; ++i) {
        text += static_cast<C>(kLowerDigits[data[i] >> 4]);
        text += static_cast<C>(kLowerDigits[data[i] & 15]);
    }
    return text;
}

// Scans a hex number in the width of T; the first non-digit ends it.
template <class T, class C>
T HexNumber(const C* text, int32_t length) {
    if (!text) return 0;
    // Only -1 means "up to the terminator"; other negative lengths read nothing and give 0.
    size_t n = length == -1 ? TextLength(text) : length < 0 ? 0 : static_cast<size_t>(length);
    size_t i = n > 1 && IsHexPrefix(text) ? 2 : 0;
    T value = 0;
    for (; i < n; ++i) {
        int d = HexDigitValue(text[i]);
        if (d < 0) break;
        // Digits beyond the width of T push the first ones out, so "123" read as a byte ends as
        // 0x23.
        value = static_cast<T>(value * 16u + static_cast<unsigned>(d));
    }
    return value;
}

// The digital value type of each result width.
template <class T>
constexpr uint32_t kHexResultType = sizeof(T) == 1   ? 0
                                    : sizeof(T) == 4 ? 6
                                                     : 8;

// The whole text as one hex number of T's width (any negative length measures).
template <class T, class C>
int32_t HexNumberChecked(const C* text, int32_t length, T* out) {
    ClearLastError();
    if (out) *out = 0;
    if (!text || !out) return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "hex number: no text or output");
    const size_t n = ResolveLength(text, length);
    // Hex digits are ASCII: other characters become one that is no digit.
    std::string narrow(n, '?');
    for (size_t i = 0; i < n; ++i)
        if (CharCode(text[i]) < 0x80) narrow[i] = static_cast<char>(CharCode(text[i]));
    return ReadWholeNumber(narrow.data(), n, kHexResultType<T>, NumberForm::kHex, out, "hex number") ? 1 : 0;
}

// One byte from two characters: "0x" is 0, a non-digit ends the byte early.
template <class C>
uint8_t HexPair(const C* pair) {
    if (IsHexPrefix(pair)) return 0;
    unsigned value = 0;
    for (int k = 0; k < 2; ++k) {
        int d = HexDigitValue(pair[k]);
        // A digit already read stays in the low half: "4z" gives 4, not 0x40.
        if (d < 0) break;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return static_cast<uint8_t>(value);
}

// Pairs are taken at fixed positions after an optional prefix, and separators are not skipped, so
// a spaced dump from HexDump does not read back. Callers check text for null first.
template <class C>
std::vector<uint8_t> HexBytes(const C* text, int32_t length) {
    std::vector<uint8_t> bytes;
    int64_t n = length == -1 ? static_cast<int64_t>(TextLength(text)) : length;
    // The prefix test reads two characters only when the length holds them.
    if (n >= 2 && IsHexPrefix(text)) {
        text += 2;
        n -= 2;
    }
    // Fewer than two characters give no bytes. An odd last digit is dropped by the division below,
    // so "ABC" yields the single byte 0xAB.
    if (n < 2) return bytes;
    bytes.resize(static_cast<size_t>(n / 2));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = HexPair(text + 2 * i);
    return bytes;
}

// Reads exactly length characters, so -1 gives 0. "101" gives 5.
template <class T, class C>
T BinNumber(const C* text, int32_t length) {
    if (!text) return 0;
    T value = 0;
    for (int32_t i = 0; i < length; ++i) {
        // The narrow character is signed, as on the reference platform.
        int32_t code = sizeof(C) == 1 ? static_cast<signed char>(text[i]) : static_cast<int32_t>(CharCode(text[i]));
        // Characters are not checked: each adds its code minus 48, so "12" gives 1 * 2 + 2 = 4.
        // Digits beyond the width of T are shifted out at the top.
        value = static_cast<T>(value * 2u + static_cast<T>(static_cast<int64_t>(code) - 48));
    }
    return value;
}

}  // namespace
}  // namespace norb::detail

using namespace norb::detail;

extern "C" {

// A null data or a count of zero or less returns early and leaves the old contents of out in
// place.
void FormatBufferToHexStringA(const uint8_t* data, int32_t count, int32_t bytesPerLine, int32_t upperCase,
                              CBaseStringA* out) {
    if (!data || !out || count <= 0) return;
    std::string text = HexDump<char>(data, count, bytesPerLine, upperCase != 0);
    out->Set(text.data(), static_cast<int32_t>(text.size()));
}

void FormatBufferToHexStringW(const uint8_t* data, int32_t count, int32_t bytesPerLine, int32_t upperCase,
                              CBaseStringW* out) {
    if (!data || !out || count <= 0) return;
    std::basic_string<wchar16> text = HexDump<wchar16>(data, count, bytesPerLine, upperCase != 0);
    out->Set(text.data(), static_cast<int32_t>(text.size()));
}

int32_t IsHexCharA(char c) { return HexDigitValue(c) >= 0 ? 1 : 0; }
int32_t IsHexCharW(wchar16 c) { return HexDigitValue(c) >= 0 ? 1 : 0; }
int32_t IsHexStringA(const char* text, int32_t length) { return IsHexText(text, length); }
int32_t IsHexStringW(const wchar16* text, int32_t length) { return IsHexText(text, length); }
char ByteToHexA(uint8_t value, char* out) { return ByteToHex(value, out); }
wchar16 ByteToHexW(uint8_t value, wchar16* out) { return ByteToHex(value, out); }

// Only null pointers return early here; with a length of zero or less, out is still set, from an
// empty text.
void BufferToHexStringA(const uint8_t* data, int32_t length, CBaseStringA* out) {
    if (!data || !out) return;
    std::string text = PlainHex<char>(data, length);
    out->Set(text.data(), static_cast<int32_t>(text.size()));
}

void BufferToHexStringW(const uint8_t* data, int32_t length, CBaseStringW* out) {
    if (!data || !out) return;
    std::basic_string<wchar16> text = PlainHex<wchar16>(data, length);
    out->Set(text.data(), static_cast<int32_t>(text.size()));
}

// The result width decides what survives: "1FF" gives 0xFF here and 0x1FF through the 32-bit form.
uint8_t HexStringToByteA(const char* text, int32_t length) { return HexNumber<uint8_t>(text, length); }
uint8_t HexStringToByteW(const wchar16* text, int32_t length) { return HexNumber<uint8_t>(text, length); }
uint32_t HexStringToUint32A(const char* text, int32_t length) { return HexNumber<uint32_t>(text, length); }
uint32_t HexStringToUint32W(const wchar16* text, int32_t length) { return HexNumber<uint32_t>(text, length); }
uint64_t HexStringToUint64A(const char* text, int32_t length) { return HexNumber<uint64_t>(text, length); }
uint64_t HexStringToUint64W(const wchar16* text, int32_t length) { return HexNumber<uint64_t>(text, length); }

int32_t HexStringToByteCheckedA(const char* text, int32_t length, uint8_t* out) {
    return HexNumberChecked(text, length, out);
}
int32_t HexStringToByteCheckedW(const wchar16* text, int32_t length, uint8_t* out) {
    return HexNumberChecked(text, length, out);
}
int32_t HexStringToUint32CheckedA(const char* text, int32_t length, uint32_t* out) {
    return HexNumberChecked(text, length, out);
}
int32_t HexStringToUint32CheckedW(const wchar16* text, int32_t length, uint32_t* out) {
    return HexNumberChecked(text, length, out);
}
int32_t HexStringToUint64CheckedA(const char* text, int32_t length, uint64_t* out) {
    return HexNumberChecked(text, length, out);
}
int32_t HexStringToUint64CheckedW(const wchar16* text, int32_t length, uint64_t* out) {
    return HexNumberChecked(text, length, out);
}

void HexStringToBufferA(const char* text, int32_t length, CBaseBuffer* out) {
    if (!text || !out) return;
    std::vector<uint8_t> bytes = HexBytes(text, length);
    // An empty vector may have a null data pointer, so SetBuffer gets a real address together with
    // size 0.
    static const uint8_t kNone = 0;
    out->SetBuffer(bytes.empty() ? &kNone : bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void HexStringToBufferW(const wchar16* text, int32_t length, CBaseBuffer* out) {
    if (!text || !out) return;
    std::vector<uint8_t> bytes = HexBytes(text, length);
    static const uint8_t kNone = 0;
    out->SetBuffer(bytes.empty() ? &kNone : bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The decoded bytes become the string's characters as they are, with no text conversion. The size
// is passed explicitly, so a zero byte among them does not shorten the count.
void HexStringToStringA(const char* text, int32_t length, CBaseStringA* out) {
    if (!text || !out) return;
    std::vector<uint8_t> bytes = HexBytes(text, length);
    out->Set(reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

// Only the hex digits are wide; the result is still a narrow string of raw bytes.
void HexStringToStringW(const wchar16* text, int32_t length, CBaseStringA* out) {
    if (!text || !out) return;
    std::vector<uint8_t> bytes = HexBytes(text, length);
    out->Set(reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

// Writes length / 2 bytes, which out must have room for. An odd length, or one of zero or less,
// writes nothing. No prefix is skipped: "0x41" gives the two bytes 0 and 0x41.
void StringFromHexA(const char* hex, int32_t length, uint8_t* out) {
    if (!hex || !out || length <= 0 || length % 2 != 0) return;
    for (int32_t i = 0; i < length / 2; ++i) out[i] = HexPair(hex + 2 * i);
}

// With nine digits the byte form loses the first, so "100000001" gives 1, while the 64-bit form
// gives 257.
uint8_t BinStringToByteA(const char* text, int32_t length) { return BinNumber<uint8_t>(text, length); }
uint8_t BinStringToByteW(const wchar16* text, int32_t length) { return BinNumber<uint8_t>(text, length); }
uint64_t BinStringToUINT64A(const char* text, int32_t length) { return BinNumber<uint64_t>(text, length); }
uint64_t BinStringToUINT64W(const wchar16* text, int32_t length) { return BinNumber<uint64_t>(text, length); }

}  // extern "C"
