// Values read from delimited text: integer lists, rectangles, clock times, date-times.
#include <norb/text.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "text/text_chars.h"
#include "text/whole_number.h"

namespace norb::detail {
namespace {

// Position of the first c in text[from, n), or n.
size_t FindChar(const char* text, size_t from, size_t n, char c) {
    // The guard matters because callers search from one past an earlier hit. When that search
    // found nothing, from is n + 1, and n - from would wrap to a huge count for memchr.
    if (from >= n) return n;
    const void* hit = memchr(text + from, c, n - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text) : n;
}

// The fraction after a separator at sep adds milliseconds by its number of
// digits (1 to 3); any other count makes the whole time invalid.
bool AddFraction(const char* text, size_t n, size_t sep, uint32_t& result) {
    // FindChar returns n when there is no separator, so a time without a fraction passes here
    // unchanged.
    if (sep >= n) return true;
    size_t k = n - (sep + 1);
    // The digit count sets the weight: ".5" adds 5 * 100 = 500, ".05" adds 5 * 10 = 50 and ".005"
    // adds 5. Entry 0 just keeps the index equal to the count.
    static const uint32_t kScale[] = {0, 100, 10, 1};
    if (k < 1 || k > 3) return false;
    result += static_cast<uint32_t>(AtoiN(text + sep + 1, k)) * kScale[k];
    return true;
}

// Reads up to width characters of a decimal field the way scanf's %hd does.
template <class C>
bool ScanShort(const C*& p, int width, uint16_t& out) {
    while (IsSpaceChar(*p)) ++p;
    // White space is skipped before start is taken, so it does not use up the width.
    const C* start = p;
    int used = 0;
    // A sign counts against the width, as in scanf: with width 2, "-12" reads as -1 and leaves the
    // "2" for what follows.
    if (used < width && (CharCode(*p) == '-' || CharCode(*p) == '+')) ++p, ++used;
    const C* digits = p;
    while (used < width && CharCode(*p) >= '0' && CharCode(*p) <= '9') ++p, ++used;
    // A field without digits leaves out untouched, although p may have moved past white space and
    // a sign.
    if (p == digits) return false;
    // The read begins at start so that the sign is included. A negative number wraps into the
    // unsigned field: -1 is stored as 65535.
    out = static_cast<uint16_t>(AtoiN(start, static_cast<size_t>(p - start)));
    return true;
}

// "%04hd/%02hd/%02hd %02hd:%02hd:%02hd" into the record.
template <class C>
int32_t ScanSystemTime(const C* text, SYSTEMTIME* out) {
    // The results follow sscanf: -1 when input ends before the first field, otherwise the number
    // of fields stored.
    if (!text) return -1;
    if (!out) return 0;
    // The order is that of the text, not of the record, whose wDayOfWeek stands between month and
    // day. wDayOfWeek and wMilliseconds are not written.
    uint16_t* fields[] = {&out->wYear, &out->wMonth, &out->wDay, &out->wHour, &out->wMinute, &out->wSecond};
    static const int kWidths[] = {4, 2, 2, 2, 2, 2};
    // What follows field f. A space matches any run of white space, even an empty one, and the
    // final 0 means that text after the seconds is not looked at.
    static const char kAfter[] = {'/', '/', ' ', ':', ':', 0};
    const C* p = text;
    int32_t read = 0;
    for (int f = 0; f < 6; ++f) {
        // A separate pointer looks past white space for the end of the text, because running out
        // of input and meeting a wrong character give different results when nothing has been read
        // yet.
        const C* q = p;
        while (IsSpaceChar(*q)) ++q;
        if (!*q) return read == 0 ? -1 : read;  // input ends before the conversion
        // Fields read before a mismatch stay in the record: "2024/xx" sets wYear and returns 1.
        if (!ScanShort(p, kWidths[f], *fields[f])) return read;
        ++read;
        if (kAfter[f] == ' ') {
            while (IsSpaceChar(*p)) ++p;
        } else if (kAfter[f]) {
            // A literal separator must follow at once: "2024 /05" stops after the year and returns
            // 1.
            if (CharCode(*p) != static_cast<uint32_t>(kAfter[f])) return read;
            ++p;
        }
    }
    return read;
}

// A clock time of fieldCount (2 or 3) ':'-separated decimal fields, the last of
// hours, minutes and seconds, read whole, with an optional fraction of 1 to 3 digits
// after the first fractionSeparators[0] after the last ':' (else the first
// fractionSeparators[1]), into milliseconds that must fit in 32 bits.
bool ReadClockTime(const char* text, size_t n, int fieldCount, const char* fractionSeparators, uint32_t* ms) {
    static const char* const kNames[] = {"hours", "minutes", "seconds"};
    static const uint64_t kScale[] = {3600000, 60000, 1000};
    // Both tables above run from hours to seconds, so a two-field time starts at index 1, minutes,
    // and a three-field one at 0.
    const int first = 3 - fieldCount;
    uint64_t total = 0;
    size_t start = 0, fraction = n;
    for (int f = first; f < 3; ++f) {
        // For the last field this end is replaced below. A surplus ':' then stays inside the
        // seconds, and ReadWholeNumber refuses a field such as "3:4".
        size_t end = FindChar(text, start, n, ':');
        if (f == 2) {
            fraction = FindChar(text, start, n, fractionSeparators[0]);
            if (fraction >= n) fraction = FindChar(text, start, n, fractionSeparators[1]);
            end = fraction;
        } else if (end >= n) {
            return RecordFailure(NORB_ERROR_BAD_NUMBER, "clock time: too few fields");
        }
        uint32_t value = 0;
        // Type 6 is unsigned, so "-1" fails as out of range. The failure is already recorded, with
        // the field's name as its label.
        if (!ReadWholeNumber(text + start, end - start, 6, NumberForm::kDecimal, &value, kNames[f])) return false;
        // The sum is kept in 64 bits: even a field of 4294967295 hours stays far below the 64-bit
        // limit. Minutes and seconds may pass 59, so "0:90:00" gives 5400000.
        total += value * kScale[f];
        start = end + 1;
    }
    if (fraction < n) {
        size_t k = n - start;
        static const uint32_t kFractionScale[] = {0, 100, 10, 1};
        // A character that is not a digit sets k to 0, which sends it to the same refusal as a
        // fraction that is empty or too long.
        for (size_t i = start; i < n; ++i)
            if (text[i] < '0' || text[i] > '9') k = 0;
        if (k < 1 || k > 3)
            return RecordFailure(NORB_ERROR_BAD_NUMBER, "clock time: the fraction is not 1 to 3 digits");
        total += static_cast<uint64_t>(AtoiN(text + start, k)) * kFractionScale[k];
    }
    // The largest time that fits is 1193:02:47.295, which is 4294967295 milliseconds.
    if (total > UINT32_MAX) return RecordFailure(NORB_ERROR_OUT_OF_RANGE, "clock time: past 32 bits of milliseconds");
    *ms = static_cast<uint32_t>(total);
    return true;
}

// Does the work of both exported checked forms, which differ in the number of fields and in the
// separator tried first.
int32_t ReadClockTimeChecked(const char* text, int32_t length, int fieldCount, const char* fractionSeparators,
                             uint32_t* ms) {
    ClearLastError();
    // Zeroed before any test, and ReadClockTime writes it just on success, so a failed call leaves
    // 0 there.
    if (ms) *ms = 0;
    if (!text || !ms) return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "clock time: no text or output");
    // The text ends at its terminator, as for the original forms.
    const size_t n = FindChar(text, 0, ResolveLength(text, length), 0);
    return ReadClockTime(text, n, fieldCount, fractionSeparators, ms) ? 1 : 0;
}

}  // namespace
}  // namespace norb::detail

using namespace norb::detail;

extern "C" {

// Stores the comma-separated fields in order and returns how many were stored. An empty field
// between commas takes a place, but one after the last comma does not: "1,2," stores two values.
int32_t ParseIntValues(const char* text, int32_t* values, int32_t maxCount) {
    if (!text || !values || maxCount <= 0) return 0;
    int32_t stored = 0;
    const char* field = text;
    for (;;) {
        const char* comma = strchr(field, ',');
        if (!comma) {
            // There is room for this value: maxCount is at least 1, and the loop returns as soon
            // as the array is full.
            if (*field) values[stored++] = Atoi(field);
            return stored;
        }
        values[stored++] = AtoiN(field, static_cast<size_t>(comma - field));
        // Text beyond the last place is ignored without notice: "1,2,3" with maxCount 2 stores 1
        // and 2.
        if (stored == maxCount) return stored;
        field = comma + 1;
    }
}

int32_t ParseIntValuesChecked(const char* text, int32_t* values, int32_t maxCount, int32_t* pCount) {
    ClearLastError();
    if (pCount) *pCount = 0;
    if (!text || !values || !pCount || maxCount <= 0)
        return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "integer list: no text, room or count");
    // Values gather here first, so a bad field or one value too many leaves the caller's array as
    // it was.
    std::vector<int32_t> read;
    const char* field = text;
    // As ParseIntValues: the field after the last comma counts only when it is not empty.
    while (*field) {
        const char* comma = strchr(field, ',');
        const size_t n = comma ? static_cast<size_t>(comma - field) : strlen(field);
        // Tested before the field is read, so "1,2," still fits a maxCount of 2, while "1,2,3"
        // fails.
        if (read.size() == static_cast<size_t>(maxCount))
            return RecordFailure(NORB_ERROR_INCOMPLETE,
                                 "integer list: more than " + std::to_string(maxCount) + " values");
        int32_t value = 0;
        // An empty field between commas is an error here: "1,,3" fails at "value 1", counted from
        // 0.
        if (!ReadWholeNumber(field, n, 2, NumberForm::kDecimal, &value, "value " + std::to_string(read.size())))
            return 0;
        read.push_back(value);
        if (!comma) break;
        field = comma + 1;
    }
    std::copy(read.begin(), read.end(), values);
    *pCount = static_cast<int32_t>(read.size());
    // An empty text is a success with a count of 0.
    return 1;
}

// The four numbers are left, top, width and height: "10,20,100,50" becomes the rectangle 10, 20,
// 110, 70.
int32_t ParseRectFromString(const char* text, RECT* out) {
    if (!out) return 0;
    *out = RECT{0, 0, 0, 0};
    if (!text) return 0;
    // Just the first 31 characters take part; a number cut off there is read from the digits that
    // remain.
    char copy[32];
    size_t n = 0;
    while (n < 31 && text[n]) copy[n] = text[n], ++n;
    copy[n] = 0;
    int32_t v[4];
    int found = 0;
    // Commas are stepped over one at a time, so empty fields take no place, and reading stops
    // after the fourth value.
    for (size_t i = 0; i < n && found < 4;) {
        if (copy[i] == ',') {
            ++i;
            continue;
        }
        size_t end = FindChar(copy, i, n, ',');
        v[found++] = AtoiN(copy + i, end - i);
        i = end;
    }
    if (found < 4) return 0;
    // Wraps instead of overflowing for extreme values.
    *out = RECT{v[0], v[1], static_cast<int32_t>(static_cast<uint32_t>(v[0]) + static_cast<uint32_t>(v[2])),
                static_cast<int32_t>(static_cast<uint32_t>(v[1]) + static_cast<uint32_t>(v[3]))};
    return 1;
}

int32_t ParseRectFromStringChecked(const char* text, RECT* out) {
    ClearLastError();
    // Cleared first, so the rectangle is all zeros after any failure.
    if (out) *out = RECT{0, 0, 0, 0};
    if (!text || !out) return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "rectangle: no text or output");
    int32_t v[4];
    int found = 0;
    // As ParseRectFromString, empty fields between commas are skipped.
    for (const char* field = text; *field;) {
        const char* comma = strchr(field, ',');
        const size_t n = comma ? static_cast<size_t>(comma - field) : strlen(field);
        // Just a truly empty field is skipped; one made of spaces goes to ReadWholeNumber, which
        // refuses it as empty.
        if (n > 0) {
            if (found == 4) return RecordFailure(NORB_ERROR_INCOMPLETE, "rectangle: more than 4 values");
            if (!ReadWholeNumber(field, n, 2, NumberForm::kDecimal, &v[found], "value " + std::to_string(found)))
                return 0;
            ++found;
        }
        // With a comma this steps past it; without one it lands on the terminator and ends the
        // loop.
        field += comma ? n + 1 : n;
    }
    if (found < 4) return RecordFailure(NORB_ERROR_INCOMPLETE, "rectangle: fewer than 4 values");
    // Added in 64 bits so that the range test sees the true sum: 2147483647 + 1 is refused here,
    // where the unchecked form wraps.
    const int64_t right = static_cast<int64_t>(v[0]) + v[2], bottom = static_cast<int64_t>(v[1]) + v[3];
    if (right < INT32_MIN || right > INT32_MAX || bottom < INT32_MIN || bottom > INT32_MAX)
        return RecordFailure(NORB_ERROR_OUT_OF_RANGE, "rectangle: right or bottom past 32 bits");
    *out = RECT{v[0], v[1], static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
    return 1;
}

// Returns milliseconds, with 0 for a null or badly formed text, so a caller cannot tell such a
// text from midnight.
uint32_t TimeStringToInt_HMS(const char* text, int32_t length) {
    if (!text) return 0;
    size_t n = ResolveLength(text, length);
    n = FindChar(text, 0, n, 0);  // the text ends at its terminator
    size_t c1 = FindChar(text, 0, n, ':');
    // If the first ':' is missing, c1 is n and this search yields n too, so one test of c2 covers
    // both.
    size_t c2 = FindChar(text, c1 + 1, n, ':');
    if (c2 >= n) return 0;
    // "1:02:03" gives 3600000 + 120000 + 3000 = 3723000. The unsigned arithmetic wraps when the
    // hours are too large.
    uint32_t result = static_cast<uint32_t>(AtoiN(text, n)) * 3600000u +
                      static_cast<uint32_t>(AtoiN(text + c1 + 1, n - c1 - 1)) * 60000u +
                      static_cast<uint32_t>(AtoiN(text + c2 + 1, n - c2 - 1)) * 1000u;
    size_t sep = FindChar(text, c2 + 1, n, ',');
    if (sep >= n) sep = FindChar(text, c2 + 1, n, '.');
    return AddFraction(text, n, sep, result) ? result : 0;
}

uint32_t TimeStringToInt_MS(const char* text, int32_t length) {
    if (!text) return 0;
    size_t n = ResolveLength(text, length);
    n = FindChar(text, 0, n, 0);
    size_t c = FindChar(text, 0, n, ':');
    if (c >= n) return 0;
    uint32_t result =
        static_cast<uint32_t>(AtoiN(text, n)) * 60000u + static_cast<uint32_t>(AtoiN(text + c + 1, n - c - 1)) * 1000u;
    // '.' is tried before ',' here, the reverse of TimeStringToInt_HMS. "2:03.5" gives 120000 +
    // 3000 + 500 = 123500.
    size_t sep = FindChar(text, c + 1, n, '.');
    if (sep >= n) sep = FindChar(text, c + 1, n, ',');
    return AddFraction(text, n, sep, result) ? result : 0;
}

int32_t TimeStringToInt_HMSChecked(const char* text, int32_t length, uint32_t* pMilliseconds) {
    return ReadClockTimeChecked(text, length, 3, ",.", pMilliseconds);
}

int32_t TimeStringToInt_MSChecked(const char* text, int32_t length, uint32_t* pMilliseconds) {
    return ReadClockTimeChecked(text, length, 2, ".,", pMilliseconds);
}

// A result of 6 means that all fields were read. The numbers are not checked against a calendar,
// so a month of 13 is stored as it stands.
int32_t StringToSystemTimeA(const char* text, SYSTEMTIME* out) { return ScanSystemTime(text, out); }
int32_t StringToSystemTimeW(const wchar16* text, SYSTEMTIME* out) { return ScanSystemTime(text, out); }

}  // extern "C"
