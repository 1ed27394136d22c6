// Digests of whole files, for the kinds a download can be checked with.
#pragma once

#include <norb/types.h>

#include "platform/text_convert.h"

#include <string>
#include <vector>

namespace norb::detail {

// Bytes of a digest of that kind (NORB_DIGEST_*); 0 for a kind norb does not compute.
size_t DigestSize(int32_t kind);
// "MD5" or "SHA-256".
const char* DigestName(int32_t kind);
// The digest of the whole file; false when it cannot be read to its end.
bool DigestOfFile(const wstring16& path, int32_t kind, std::vector<uint8_t>* digest);
// Lower-case hexadecimal text of bytes.
std::string HexText(const std::vector<uint8_t>& bytes);

}  // namespace norb::detail
