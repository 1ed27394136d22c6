// Digital value strings: separated lists of numbers stored in a chosen element type.
#include <norb/core.h>
#include <norb/text.h>

#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/last_error.h"
#include "text/split.h"
#include "text/text_chars.h"
#include "text/whole_number.h"

// Element size in bytes, indexed by type number. StoreValue picks its write width from this table
// while AppendElement picks a C type by the same number, so the two must stay in step. Types 2 and
// 5 are both signed 32-bit; 9 is float and 10 is double.
extern "C" const int32_t gDigitalTypeSize[11] = {1, 1, 4, 2, 2, 4, 4, 8, 8, 4, 8};

namespace norb::detail {
namespace {

// Must equal the table's length, since it is the bound checked before the table is indexed.
constexpr uint32_t kTypeCount = 11;

bool HasHexPrefix(const char* text, size_t n) {
    // The test looks at two characters, so the loop stops one short of the end.
    for (size_t i = 0; i + 1 < n; ++i)
        if (IsHexPrefix(text + i)) return true;
    return false;
}

// Hex digits from the third character on (a second prefix there is skipped),
// kept to the low 64 bits; the caller cuts them to the element.
uint64_t HexAfterPrefix(const char* text, size_t n) {
    size_t i = 2;
    if (i + 1 < n && IsHexPrefix(text + i)) i += 2;
    uint64_t value = 0;
    for (; i < n; ++i) {
        int d = HexDigitValue(text[i]);
        if (d < 0) break;
        value = value * 16 + static_cast<uint64_t>(d);
    }
    return value;
}

// Decimal in the full unsigned 64-bit range ("-1" is all ones), saturating.
uint64_t ParseUnsigned64(const char* text, size_t n) {
    // The copy supplies a terminator, which ends the scans below even when the caller's text has
    // none.
    std::string copy(text, n);
    const char* p = copy.c_str();
    while (IsSpaceChar(*p)) ++p;
    if (*p == '-') return static_cast<uint64_t>(ParseDecimal(p, copy.size()));
    uint64_t value = 0;
    if (*p == '+') ++p;
    for (; *p >= '0' && *p <= '9'; ++p) {
        uint64_t d = static_cast<uint64_t>(*p - '0');
        // Tested before multiplying, as the product could already have wrapped. With value
        // 1844674407370955161, a next digit of 5 gives exactly UINT64_MAX, while 6 saturates.
        if (value > (UINT64_MAX - d) / 10) return UINT64_MAX;
        value = value * 10 + d;
    }
    return value;
}

// strtod needs a terminated string, hence the copy. Text with no number in it gives 0.
double Atof(const char* text, size_t n) {
    std::string copy(text, n);
    return strtod(copy.c_str(), nullptr);
}

// The float nearest to d, without the undefined conversion of out-of-range values.
float NearestFloat(double d) {
    // NaN and infinities skip this branch and convert directly.
    if (isfinite(d) && fabs(d) > FLT_MAX) {
        const double overflow = 0x1.ffffffp127;  // halfway between FLT_MAX and the next power of two
        float f = fabs(d) >= overflow ? INFINITY : FLT_MAX;
        return d < 0 ? -f : f;
    }
    return static_cast<float>(d);
}

// The caller must have checked type, because it indexes the size table. Empty text stores a zero
// of the element's size.
void StoreValue(const char* text, size_t n, void* out, uint32_t type) {
    uint64_t bits = 0;
    double real = 0;
    if (type <= 6) {
        // Small types are read as 32 bits and cut to size below without a range check: "300"
        // stored as type 0 becomes 44, and "0x1FF" becomes 255.
        if (n > 0) bits = HasHexPrefix(text, n) ? HexAfterPrefix(text, n) : static_cast<uint32_t>(AtoiN(text, n));
    } else if (type <= 8) {
        // Decimal text is read in the element's full 64-bit range.
        if (n > 0)
            bits = HasHexPrefix(text, n) ? HexStringToUint64A(text + 2, static_cast<int32_t>(n - 2))
                   : type == 7           ? static_cast<uint64_t>(ParseDecimal(text, n))
                                         : ParseUnsigned64(text, n);
    } else {
        real = Atof(text, n);
    }
    switch (gDigitalTypeSize[type]) {
    case 1: {
        uint8_t v = static_cast<uint8_t>(bits);
        memcpy(out, &v, 1);
        break;
    }
    case 2: {
        uint16_t v = static_cast<uint16_t>(bits);
        memcpy(out, &v, 2);
        break;
    }
    case 4:
        // Size alone does not settle the format: float shares four bytes with the 32-bit integers,
        // as double shares eight with the 64-bit ones.
        if (type == 9) {
            float f = NearestFloat(real);
            memcpy(out, &f, 4);
        } else {
            uint32_t v = static_cast<uint32_t>(bits);
            memcpy(out, &v, 4);
        }
        break;
    default:
        if (type == 10)
            memcpy(out, &real, 8);
        else
            memcpy(out, &bits, 8);
        break;
    }
}

// memcpy lets data be unaligned, and the size_t product keeps a large index from overflowing 32
// bits.
template <class T>
T Load(const void* data, int32_t index) {
    T v;
    memcpy(&v, static_cast<const uint8_t*>(data) + static_cast<size_t>(index) * sizeof(T), sizeof(T));
    return v;
}

// Each case must load the type that StoreValue wrote for that number. Reals print with six
// decimals, so 0.5 becomes "0.500000" and smaller fractions are rounded away. An unknown type adds
// nothing.
void AppendElement(CBaseStringA* out, int32_t type, const void* data, int32_t i) {
    switch (type) {
    case 0: out->AppendFormat("%u", static_cast<unsigned>(Load<uint8_t>(data, i))); break;
    case 1: out->AppendFormat("%d", static_cast<int>(Load<int8_t>(data, i))); break;
    case 2:
    case 5: out->AppendFormat("%d", Load<int32_t>(data, i)); break;
    case 3: out->AppendFormat("%d", static_cast<int>(Load<int16_t>(data, i))); break;
    case 4: out->AppendFormat("%u", static_cast<unsigned>(Load<uint16_t>(data, i))); break;
    case 6: out->AppendFormat("%u", Load<uint32_t>(data, i)); break;
    case 7: out->AppendFormat("%lld", static_cast<long long>(Load<int64_t>(data, i))); break;
    case 8: out->AppendFormat("%llu", static_cast<unsigned long long>(Load<uint64_t>(data, i))); break;
    case 9: out->AppendFormat("%f", static_cast<double>(Load<float>(data, i))); break;
    case 10: out->AppendFormat("%f", Load<double>(data, i)); break;
    default: break;
    }
}

// The pieces of text, read whole; out (may be null) receives them only when all of them
// are numbers.
bool ParsePiecesChecked(const char* text, size_t n, const char* separators, int32_t separatorCount, bool skipEmpty,
                        uint32_t type, void* out, int32_t maxPieces, int32_t* count) {
    std::string copy(text, n);
    PieceList<char> list;
    SplitByChars(&copy[0], n, separators, separatorCount, skipEmpty, maxPieces, list);
    const size_t size = static_cast<size_t>(gDigitalTypeSize[type]);
    std::string elements(size * list.pieces.size(), '\0');
    for (size_t i = 0; i < list.pieces.size(); ++i) {
        const char* piece = list.pieces[i];
        if (!ReadWholeNumber(piece, strlen(piece), type, NumberForm::kDecimalOrHex, &elements[i * size],
                             "piece " + std::to_string(i)))
            return false;
    }
    if (out) memcpy(out, elements.data(), elements.size());
    *count = list.Count();
    return true;
}

}  // namespace
}  // namespace norb::detail

using namespace norb::detail;

extern "C" {

// out needs room for gDigitalTypeSize[type] bytes; an unknown type leaves it untouched.
void DigtalStringToValue(const char* text, int32_t length, void* out, uint32_t type) {
    if (!text || !out || type >= kTypeCount) return;
    StoreValue(text, ResolveLength(text, length), out, type);
}

int32_t DigtalStringToValueChecked(const char* text, int32_t length, void* out, uint32_t type) {
    ClearLastError();
    if (!text || !out) return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "number: no text or output");
    return ReadWholeNumber(text, ResolveLength(text, length), type, NumberForm::kDecimalOrHex, out, "number") ? 1 : 0;
}

// Appends to out without clearing it. Separators go between elements only, and a null separator
// runs the numbers together.
void AppendDigitalArrayValue(CBaseStringA* out, const char* separator, int32_t type, const void* data, int32_t count) {
    if (!out || !data) return;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0 && separator) out->Append(separator, -1);
        AppendElement(out, type, data, i);
    }
}

// Returns the number of pieces even when out is null or type is unknown, so a caller can count
// first and then allocate. When storing, out must have room for one element per piece.
int32_t ParseDigitalArrayValue(const char* text, int32_t length, const char* separators, int32_t separatorCount,
                               int32_t skipEmpty, int32_t type, void* out, int32_t maxPieces) {
    if (!text) return 0;
    size_t n = length == -1 ? TextLength(text) : length < 0 ? 0 : static_cast<size_t>(length);
    if (n == 0) return 0;
    // The pieces point into this copy, so it has to outlive the list.
    std::string copy(text, n);
    PieceList<char> list;
    SplitByChars(&copy[0], n, separators, separatorCount, skipEmpty != 0, maxPieces, list);
    if (out && type >= 0 && static_cast<uint32_t>(type) < kTypeCount) {
        uint8_t* element = static_cast<uint8_t*>(out);
        for (char* piece : list.pieces) {
            DigtalStringToValue(piece, -1, element, static_cast<uint32_t>(type));
            // Elements are packed by their size: "1,2,3" split at commas as type 3 is written at
            // offsets 0, 2 and 4.
            element += gDigitalTypeSize[type];
        }
    }
    return list.Count();
}

int32_t ParseDigitalArrayValueChecked(const char* text, int32_t length, const char* separators, int32_t separatorCount,
                                      int32_t skipEmpty, int32_t type, void* out, int32_t maxPieces, int32_t* pCount) {
    ClearLastError();
    if (pCount) *pCount = 0;
    if (!text || !pCount) return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "number list: no text or count");
    if (type < 0 || static_cast<uint32_t>(type) >= kTypeCount)
        return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "number list: type code out of range");
    return ParsePiecesChecked(text, ResolveLength(text, length), separators, separatorCount, skipEmpty != 0,
                              static_cast<uint32_t>(type), out, maxPieces, pCount)
               ? 1
               : 0;
}

}  // extern "C"
