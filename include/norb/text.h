// Text and number conversion: hex and binary text, pattern search, radix 36 and
// Chinese numerals, delimited text, digital value strings, configuration
// attribute strings, URL and HTML text coding. Stateless plain functions.
#pragma once

#include <norb/last_error.h>
#include <norb/types.h>

#include <stdarg.h>

class CBaseBuffer;
class CBaseStringA;
class CBaseStringW;
class CPtrCtrl;

extern "C" {

// ---------------------------------------------------------------- hex and binary text

// Hex dump: two digits per byte, one space between bytes, CR LF after each line but the last.
NORB_API void FormatBufferToHexStringA(const uint8_t* data, int32_t count, int32_t bytesPerLine, int32_t upperCase,
                                       CBaseStringA* out);
// As FormatBufferToHexStringA, into a UTF-16 string.
NORB_API void FormatBufferToHexStringW(const uint8_t* data, int32_t count, int32_t bytesPerLine, int32_t upperCase,
                                       CBaseStringW* out);
// Hex dump into the debug log at level 2, one line per bytesPerLine bytes.
NORB_API void PrintHexBuffer(const uint8_t* data, uint32_t length, uint32_t bytesPerLine);

// 1 when c is a hex digit (0-9, a-f, A-F), else 0.
NORB_API int32_t IsHexCharA(char c);
// As IsHexCharA for a UTF-16 unit.
NORB_API int32_t IsHexCharW(wchar16 c);
// 1 when all length characters (after an optional 0x prefix) are hex digits.
NORB_API int32_t IsHexStringA(const char* text, int32_t length);
// As IsHexStringA for UTF-16 text.
NORB_API int32_t IsHexStringW(const wchar16* text, int32_t length);
// Writes two lowercase digits into out[0..1] (no terminator); returns out[0].
NORB_API char ByteToHexA(uint8_t value, char* out);
// As ByteToHexA, into two UTF-16 units.
NORB_API wchar16 ByteToHexW(uint8_t value, wchar16* out);
// Lowercase digits of the bytes, no separators.
NORB_API void BufferToHexStringA(const uint8_t* data, int32_t length, CBaseStringA* out);
// As BufferToHexStringA, into a UTF-16 string.
NORB_API void BufferToHexStringW(const uint8_t* data, int32_t length, CBaseStringW* out);

// Hex number of the text (length -1: up to the terminator), in the result's width.
NORB_API uint8_t HexStringToByteA(const char* text, int32_t length);
// As HexStringToByteA for UTF-16 text.
NORB_API uint8_t HexStringToByteW(const wchar16* text, int32_t length);
// As HexStringToByteA, in 32 bits.
NORB_API uint32_t HexStringToUint32A(const char* text, int32_t length);
// As HexStringToUint32A for UTF-16 text.
NORB_API uint32_t HexStringToUint32W(const wchar16* text, int32_t length);
// As HexStringToByteA, in 64 bits.
NORB_API uint64_t HexStringToUint64A(const char* text, int32_t length);
// As HexStringToUint64A for UTF-16 text.
NORB_API uint64_t HexStringToUint64W(const wchar16* text, int32_t length);
// Checked forms (any negative length measures): 1 when the whole text (white space around
// it allowed) is hex digits after an optional "0x" and the number fits the result's width,
// with it in *out; 0, with *out 0 and the last error set, for text such as "zz", "", "0x",
// "12 34" or "100" as a byte, which the forms above read as 0 or cut to their width.
NORB_API int32_t HexStringToByteCheckedA(const char* text, int32_t length, uint8_t* out);
// As HexStringToByteCheckedA for UTF-16 text.
NORB_API int32_t HexStringToByteCheckedW(const wchar16* text, int32_t length, uint8_t* out);
// As HexStringToByteCheckedA, for a number of 32 bits.
NORB_API int32_t HexStringToUint32CheckedA(const char* text, int32_t length, uint32_t* out);
// As HexStringToUint32CheckedA for UTF-16 text.
NORB_API int32_t HexStringToUint32CheckedW(const wchar16* text, int32_t length, uint32_t* out);
// As HexStringToByteCheckedA, for a number of 64 bits.
NORB_API int32_t HexStringToUint64CheckedA(const char* text, int32_t length, uint64_t* out);
// As HexStringToUint64CheckedA for UTF-16 text.
NORB_API int32_t HexStringToUint64CheckedW(const wchar16* text, int32_t length, uint64_t* out);
// Bytes of hex text, two digits each (length -1: up to the terminator).
NORB_API void HexStringToBufferA(const char* text, int32_t length, CBaseBuffer* out);
// As HexStringToBufferA for UTF-16 text.
NORB_API void HexStringToBufferW(const wchar16* text, int32_t length, CBaseBuffer* out);
// As HexStringToBufferA, the bytes into a narrow string.
NORB_API void HexStringToStringA(const char* text, int32_t length, CBaseStringA* out);
// As HexStringToStringA for UTF-16 text; the bytes still go into a narrow string.
NORB_API void HexStringToStringW(const wchar16* text, int32_t length, CBaseStringA* out);
// Decodes length / 2 bytes into out; an odd length writes nothing.
NORB_API void StringFromHexA(const char* hex, int32_t length, uint8_t* out);

// Binary digits, most significant first.
NORB_API uint8_t BinStringToByteA(const char* text, int32_t length);
// As BinStringToByteA for UTF-16 text.
NORB_API uint8_t BinStringToByteW(const wchar16* text, int32_t length);
// As BinStringToByteA, in 64 bits.
NORB_API uint64_t BinStringToUINT64A(const char* text, int32_t length);
// As BinStringToUINT64A for UTF-16 text.
NORB_API uint64_t BinStringToUINT64W(const wchar16* text, int32_t length);

// Bit fields: bit p is bit p % 8 of byte p / 8.
NORB_API void SetBufferValueByBit(uint8_t* buffer, int32_t bufferLength, int32_t firstBit, int32_t lastBit,
                                  int32_t value);
// The bits firstBit..lastBit as a number, firstBit its lowest bit; bits past the first
// bufferLength bytes read as 0. 0 for a null buffer or a negative firstBit.
NORB_API uint32_t GetBufferValueByBit(const uint8_t* buffer, int32_t bufferLength, int32_t firstBit, int32_t lastBit);

// ---------------------------------------------------------------- pattern search

// Builds the skip table (patternLength entries) of a Knuth-Morris-Pratt search; returns
// patternLength, or 0 for a null pointer or a length below 1.
NORB_API int32_t CreateKMPPatternA(int32_t* next, const char* pattern, int32_t patternLength);
// As CreateKMPPatternA for UTF-16 text.
NORB_API int32_t CreateKMPPatternW(int32_t* next, const wchar16* pattern, int32_t patternLength);
// As CreateKMPPatternA, for a search that ignores the case of ASCII letters
// (BufFindPatternNoCaseA).
NORB_API int32_t CreateKMPPatternNoCaseA(int32_t* next, const char* pattern, int32_t patternLength);
// As CreateKMPPatternNoCaseA for UTF-16 text.
NORB_API int32_t CreateKMPPatternNoCaseW(int32_t* next, const wchar16* pattern, int32_t patternLength);
// First match of the pattern in the text, using a table built for it; null when none.
NORB_API const char* BufFindPatternA(const char* text, int32_t textLength, const char* pattern, int32_t patternLength,
                                     const int32_t* next);
// As BufFindPatternA for UTF-16 text.
NORB_API const wchar16* BufFindPatternW(const wchar16* text, int32_t textLength, const wchar16* pattern,
                                        int32_t patternLength, const int32_t* next);
// As BufFindPatternA, ASCII letters compared without case, with a table from
// CreateKMPPatternNoCaseA.
NORB_API const char* BufFindPatternNoCaseA(const char* text, int32_t textLength, const char* pattern,
                                           int32_t patternLength, const int32_t* next);
// As BufFindPatternNoCaseA for UTF-16 text.
NORB_API const wchar16* BufFindPatternNoCaseW(const wchar16* text, int32_t textLength, const wchar16* pattern,
                                              int32_t patternLength, const int32_t* next);
// First occurrence of the needle (negative lengths: up to the terminator).
NORB_API const void* MemFindBufA(const void* haystack, int32_t haystackLength, const void* needle,
                                 int32_t needleLength);
// As MemFindBufA for UTF-16 text (lengths in UTF-16 units).
NORB_API const wchar16* MemFindBufW(const wchar16* haystack, int32_t haystackLength, const wchar16* needle,
                                    int32_t needleLength);
// First of count characters equal to the low 8 / 16 bits of ch.
NORB_API const char* MemFindChrA(const char* data, int32_t ch, int32_t count);
// As MemFindChrA for UTF-16 text.
NORB_API const wchar16* MemFindChrW(const wchar16* data, int32_t ch, int32_t count);
// Length of the longest common run of characters of two terminated strings.
NORB_API int32_t StrMaxSameLengthA(const char* first, const char* second, int32_t noCase);
// As StrMaxSameLengthA for UTF-16 text.
NORB_API int32_t StrMaxSameLengthW(const wchar16* first, const wchar16* second, int32_t noCase);

// ---------------------------------------------------------------- number spelling and radix

// Appends the base-36 digits (0-9, A-Z) of value.
NORB_API void ConvertNumberToRadix36StringA(uint64_t value, CBaseStringA* out);
// As ConvertNumberToRadix36StringA, into a UTF-16 string.
NORB_API void ConvertNumberToRadix36StringW(uint64_t value, CBaseStringW* out);
// The number of base-36 text (negative length: up to the terminator), letters of either
// case; any other character counts as the digit 0 and the value wraps past 64 bits.
NORB_API uint64_t ConvertRadix36StringToNumberA(const char* text, int32_t length);
// As ConvertRadix36StringToNumberA for UTF-16 text.
NORB_API uint64_t ConvertRadix36StringToNumberW(const wchar16* text, int32_t length);
// Exactly width digits in base 2..36 and a terminator (out holds width + 1 characters).
NORB_API void ConvertLongToCharA(int32_t value, char* out, int32_t width, int32_t base);
// As ConvertLongToCharA for UTF-16 text.
NORB_API void ConvertLongToCharW(int32_t value, wchar16* out, int32_t width, int32_t base);
// Chinese numerals: GBK bytes for A, UTF-16 for W; at most size - 1 characters and a terminator.
NORB_API void ConvertNumberToChineseNumberA(int32_t value, char* out, int32_t size);
// As ConvertNumberToChineseNumberA, in UTF-16 (size in UTF-16 units).
NORB_API void ConvertNumberToChineseNumberW(int32_t value, wchar16* out, int32_t size);

// ---------------------------------------------------------------- delimited text

// Splits a copy of the text at separator characters into out; returns the copy,
// released with Internal_DelArrayA / W.
NORB_API char* DevideStringByCharListA(const char* text, int32_t length, const char* separators, int32_t separatorCount,
                                       int32_t skipEmpty, CPtrCtrl* out, int32_t maxPieces);
// As DevideStringByCharListA for UTF-16 text.
NORB_API wchar16* DevideStringByCharListW(const wchar16* text, int32_t length, const wchar16* separators,
                                          int32_t separatorCount, int32_t skipEmpty, CPtrCtrl* out, int32_t maxPieces);
// Splits a copy of the text at separator strings into out; returns the copy.
NORB_API char* DevideStringByStringListA(const char* text, int32_t length, const char* const* separators,
                                         int32_t separatorCount, CPtrCtrl* out);
// As DevideStringByStringListA for UTF-16 text.
NORB_API wchar16* DevideStringByStringListW(const wchar16* text, int32_t length, const wchar16* const* separators,
                                            int32_t separatorCount, CPtrCtrl* out);
// 1 when the word stands in the text as a whole item between separators.
NORB_API int32_t FindStringFromStringWithSepratorA(const char* text, int32_t textLength, const char* word,
                                                   int32_t wordLength, const char* separators, int32_t separatorCount,
                                                   int32_t noCase);
// As FindStringFromStringWithSepratorA for UTF-16 text.
NORB_API int32_t FindStringFromStringWithSepratorW(const wchar16* text, int32_t textLength, const wchar16* word,
                                                   int32_t wordLength, const wchar16* separators,
                                                   int32_t separatorCount, int32_t noCase);
// 1 plus the number of line feeds.
NORB_API int32_t GetStringLinesA(const char* text, int32_t length);
// As GetStringLinesA for UTF-16 text.
NORB_API int32_t GetStringLinesW(const wchar16* text, int32_t length);
// Comma-separated integers; returns how many were stored.
NORB_API int32_t ParseIntValues(const char* text, int32_t* values, int32_t maxCount);
// Checked form: 1 when every field is wholly one decimal 32-bit integer (white space around
// it allowed) and all of them fit in maxCount; values then holds them and *pCount their
// number. 0, with values untouched, *pCount 0 and the last error set, for a field such as
// "x", "" between two commas, "1.5", "0x10" or "9999999999", and for more than maxCount
// values. A comma at the end is allowed, as above.
NORB_API int32_t ParseIntValuesChecked(const char* text, int32_t* values, int32_t maxCount, int32_t* pCount);
// "left,top,width,height" into a rectangle; 0 (and an empty rectangle) on failure.
NORB_API int32_t ParseRectFromString(const char* text, RECT* out);
// Checked form, reading the whole text (not only its first 31 characters): 1 when it holds
// exactly four values, each wholly a decimal 32-bit integer (empty fields between commas
// are skipped, as above), and right and bottom fit in 32 bits. 0, with an empty rectangle
// and the last error set, otherwise.
NORB_API int32_t ParseRectFromStringChecked(const char* text, RECT* out);
// "h:m:s[,fff]" (or "h:m:s.fff") as milliseconds; 0 on failure.
NORB_API uint32_t TimeStringToInt_HMS(const char* text, int32_t length);
// "m:s[.fff]" (or "m:s,fff") as milliseconds; 0 on failure.
NORB_API uint32_t TimeStringToInt_MS(const char* text, int32_t length);
// Checked forms (any negative length measures): 1 when every field is wholly a decimal
// number, a fraction has 1 to 3 digits and the milliseconds fit in 32 bits, with the
// result in *pMilliseconds; 0, with it 0 and the last error set, otherwise. So "0:0:0"
// (1, 0 ms) is told from "x:0:0" and "1:2" (0) as TimeStringToInt_HMS cannot.
NORB_API int32_t TimeStringToInt_HMSChecked(const char* text, int32_t length, uint32_t* pMilliseconds);
// As TimeStringToInt_HMSChecked, for the form TimeStringToInt_MS reads.
NORB_API int32_t TimeStringToInt_MSChecked(const char* text, int32_t length, uint32_t* pMilliseconds);
// "yyyy/mm/dd hh:mm:ss"; returns the number of fields read, -1 on empty input.
NORB_API int32_t StringToSystemTimeA(const char* text, SYSTEMTIME* out);
// As StringToSystemTimeA for UTF-16 text.
NORB_API int32_t StringToSystemTimeW(const wchar16* text, SYSTEMTIME* out);
// printf-style text in a new buffer, released with FreeFormatStringA / W.
NORB_API char* FormatStringA(int32_t* outLength, const char* format, ...);
// As FormatStringA with a UTF-16 format and result.
NORB_API wchar16* FormatStringW(int32_t* outLength, const wchar16* format, ...);
// As FormatStringA, with the arguments in args.
NORB_API char* FormatStringValistA(int32_t* outLength, const char* format, va_list args);
// As FormatStringW, with the arguments in args.
NORB_API wchar16* FormatStringValistW(int32_t* outLength, const wchar16* format, va_list args);

// ---------------------------------------------------------------- digital value strings

// Element size of each digital value type code 0..10.
NORB_API extern const int32_t gDigitalTypeSize[11];
// Reads one element of the given type from text (negative length: up to the terminator).
NORB_API void DigtalStringToValue(const char* text, int32_t length, void* out, uint32_t type);
// Checked form: 1 when the text (white space around it allowed) is wholly one number that
// the type holds: decimal with an optional sign, or "0x" and hex digits (the element's bit
// pattern); what strtod reads, finite, for the floating types. 0, with out untouched and
// the last error set, for text such as "x", "", "12abc", "0x" or "300" as type 0, and for a
// type code above 10.
NORB_API int32_t DigtalStringToValueChecked(const char* text, int32_t length, void* out, uint32_t type);
// Appends count elements, separated, as text.
NORB_API void AppendDigitalArrayValue(CBaseStringA* out, const char* separator, int32_t type, const void* data,
                                      int32_t count);
// Reads a separated list into out (may be null); returns the number of elements in the text.
NORB_API int32_t ParseDigitalArrayValue(const char* text, int32_t length, const char* separators,
                                        int32_t separatorCount, int32_t skipEmpty, int32_t type, void* out,
                                        int32_t maxPieces);
// Checked form (any negative length measures): 1 when every piece is a number as
// DigtalStringToValueChecked reads it; out (may be null) then receives the elements and
// *pCount their number. 0, with out untouched, *pCount 0 and the last error naming the
// first bad piece, otherwise (with maxPieces, a last piece that holds the rest of a longer
// list is such a piece).
NORB_API int32_t ParseDigitalArrayValueChecked(const char* text, int32_t length, const char* separators,
                                               int32_t separatorCount, int32_t skipEmpty, int32_t type, void* out,
                                               int32_t maxPieces, int32_t* pCount);

// ---------------------------------------------------------------- configuration attribute strings

// Value of the first item that starts with key; 1 when found.
NORB_API int32_t GetAttrValueFromConfig(const CBaseStringA* config, const char* separator, const char* key,
                                        CBaseStringA* value);
// Checked form: as above, but a missing key empties value (instead of leaving what it held)
// and sets the last error (NORB_ERROR_NOT_FOUND), as do null arguments.
NORB_API int32_t GetAttrValueFromConfigChecked(const CBaseStringA* config, const char* separator, const char* key,
                                               CBaseStringA* value);
// Sets the value of that item, or appends separator + key + value.
NORB_API void SetAttrValueToConfig(CBaseStringA* config, const char* separator, const char* key, const char* value);

// ---------------------------------------------------------------- URL and HTML text coding

// Percent-encoding (space as "+"), appended to out.
NORB_API void EncodeURL(const char* text, int32_t length, CBaseStringA* out);
// Undoes EncodeURL, appended to out: "+" becomes a space, "%" and the two characters
// after it one byte (their hex value); a "%" with fewer than two after it ends the text.
NORB_API void DecodeURL(const char* text, int32_t length, CBaseStringA* out);
// Numeric character references decoded into wide text, appended to out.
NORB_API void HtmlCodeToString(const char* text, int32_t length, CBaseStringW* out);
}
