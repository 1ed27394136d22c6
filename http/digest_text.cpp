/*
 * Finds a file's digest in published checksum text and turns it into bytes. DigestForFile splits
 * the text into lines, parses each into a hash word and an optional name, and picks one by name or
 * because it stands alone. Parsing accepts any first word as the hash; only DecodeHexDigest, run
 * on the chosen line, checks its length and digits.
 */
#include "http/digest_text.h"

#include <cctype>
#include <sstream>

namespace norb::detail {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct DigestLine {
    std::string hex;
    std::string name;  // empty for a bare digest
};

// "HASH", "HASH  NAME" or "HASH *NAME"; false for a line of another kind.
bool ParseLine(std::string line, DigestLine* parsed) {
    // The cast matters because isspace is undefined for negative char values.
    while (!line.empty() && (line.back() == '\r' || std::isspace(static_cast<unsigned char>(line.back())))) {
        line.pop_back();
    }
    size_t start = 0;
    while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) ++start;
    const size_t end = line.find_first_of(" \t", start);
    parsed->hex = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (parsed->hex.empty()) return false;
    parsed->name.clear();
    if (end == std::string::npos) return true;
    size_t name = line.find_first_not_of(" \t", end);
    // One asterisk is dropped as the marker before the name: "ab12 *a.bin" gives the name "a.bin".
    if (name != std::string::npos && line[name] == '*') ++name;
    if (name != std::string::npos) parsed->name = line.substr(name);
    return true;
}

}  // namespace

bool DecodeHexDigest(const std::string& hex, size_t size, std::vector<uint8_t>* digest) {
    if (hex.size() != size * 2) return false;
    // Decoding into a local vector leaves the caller's digest unchanged when a digit is bad.
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        const int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    *digest = std::move(bytes);
    return true;
}

std::string LastPathElement(const std::string& path) {
    const std::string bare = path.substr(0, path.find_first_of("?#"));
    // Both slash kinds count, so "dir\a.bin" and "dir/a.bin?x=1" both give "a.bin"; a path ending
    // in a slash gives an empty string.
    const size_t slash = bare.find_last_of("/\\");
    return slash == std::string::npos ? bare : bare.substr(slash + 1);
}

bool DigestForFile(const std::string& text, const std::string& fileName, size_t size, std::vector<uint8_t>* digest) {
    std::istringstream lines(text);
    std::string line;
    std::vector<DigestLine> parsed;
    while (std::getline(lines, line)) {
        DigestLine one;
        if (ParseLine(line, &one)) parsed.push_back(one);
    }
    for (const DigestLine& one : parsed) {
        // The first line with the name decides: if its hash is malformed the result is false, and
        // no other line is tried.
        if (!one.name.empty() && LastPathElement(one.name) == fileName) return DecodeHexDigest(one.hex, size, digest);
    }
    // Blank lines were not kept, so they do not count here. A single line is used even if it names
    // another file.
    return parsed.size() == 1 && DecodeHexDigest(parsed[0].hex, size, digest);
}

}  // namespace norb::detail
