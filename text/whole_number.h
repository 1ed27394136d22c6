// Numbers read whole, for the checked forms of the text functions: where the original
// forms read what atoi or the hex scanner makes of a text ("x" as 0, "300" as 44 in a byte),
// these accept only text that is wholly one number that the element type can hold.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace norb::detail {

enum class NumberForm {
    kDecimal,       // an optional sign and decimal digits
    kDecimalOrHex,  // also "0x" or "0X" and hex digits, a bit pattern of the element's width
    kHex,           // hex digits only, after an optional "0x" or "0X"
};

// Reads text[0, n) (white space around the number allowed) as one element of digital value
// type 0..10 into out (gDigitalTypeSize[type] bytes; integer types take form, floating ones
// what strtod reads). False, with out untouched and the last error set to
// "<label> \"<text>\": <reason>" (NORB_ERROR_BAD_NUMBER, NORB_ERROR_OUT_OF_RANGE, or
// NORB_ERROR_INVALID_ARGUMENT for a type code outside the table), otherwise.
bool ReadWholeNumber(const char* text, size_t n, uint32_t type, NumberForm form, void* out, const std::string& label);

}  // namespace norb::detail
