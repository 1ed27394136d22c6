// Digests as servers publish them: bare hexadecimal text, or what md5sum and sha256sum
// write ("HASH  NAME" or "HASH *NAME", one line per file).
#pragma once

#include <norb/types.h>

#include <string>
#include <vector>

namespace norb::detail {

// The digest of size bytes for fileName in text: the line naming that file (by its last
// path element), else the only line. False when no line gives one.
bool DigestForFile(const std::string& text, const std::string& fileName, size_t size, std::vector<uint8_t>* digest);

// The bytes of exactly size * 2 hexadecimal digits; false for anything else.
bool DecodeHexDigest(const std::string& hex, size_t size, std::vector<uint8_t>* digest);

// The last path element of a URL (without query or fragment) or of a local path.
std::string LastPathElement(const std::string& path);

}  // namespace norb::detail
