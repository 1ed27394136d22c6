// Builds small PE images byte by byte: one .rsrc section whose resource directory
// holds a VS_VERSIONINFO block, laid out as the PE and version-resource formats say.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pe_image {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
inline void Pad4(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
}

// One version node: header, key, value (text values are counted in UTF-16 units), children.
inline Bytes Node(const std::u16string& key, uint16_t type, const Bytes& value, uint16_t valueLength,
                  const std::vector<Bytes>& children) {
    Bytes b(6, 0);
    for (char16_t c : key) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(static_cast<uint8_t>(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    Pad4(b);
    b.insert(b.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        Pad4(b);
        b.insert(b.end(), child.begin(), child.end());
    }
    Put16(b, 0, static_cast<uint32_t>(b.size()));
    Put16(b, 2, valueLength);
    Put16(b, 4, type);
    return b;
}

inline Bytes Text(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(static_cast<uint8_t>(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    return b;
}

// A VS_VERSIONINFO block with one translation; the string table "%04x%04x" of it holds
// FileVersion unless withFileVersion is false. An empty tableKey means the translation's.
inline Bytes VersionBlock(const std::u16string& fileVersion, uint16_t language = 0x0409, uint16_t codePage = 0x04B0,
                          bool withFileVersion = true, std::u16string tableKey = u"") {
    if (tableKey.empty()) {
        char key[9];
        snprintf(key, sizeof key, "%04x%04x", language, codePage);
        tableKey.assign(key, key + 8);
    }
    Bytes fixed(52, 0);
    Put32(fixed, 0, 0xFEEF04BD);
    std::vector<Bytes> strings{Node(u"CompanyName", 1, Text(u"norb"), 5, {})};
    if (withFileVersion) {
        strings.push_back(
            Node(u"FileVersion", 1, Text(fileVersion), static_cast<uint16_t>(fileVersion.size() + 1), {}));
    }
    Bytes translation(4, 0);
    Put16(translation, 0, language);
    Put16(translation, 2, codePage);
    return Node(u"VS_VERSION_INFO", 0, fixed, 52,
                {Node(u"StringFileInfo", 1, {}, 0, {Node(tableKey, 1, {}, 0, strings)}),
                 Node(u"VarFileInfo", 1, {}, 0, {Node(u"Translation", 0, translation, 4, {})})});
}

// A PE32+ image with one .rsrc section; an empty block leaves the resource table with
// only an icon-type entry (no version resource).
inline Bytes Image(const Bytes& versionBlock) {
    constexpr uint32_t kRsrcRva = 0x1000, kRsrcFile = 0x200;
    Bytes rsrc(0x58, 0);
    auto directory = [&](size_t at, uint32_t id, uint32_t target) {
        Put16(rsrc, at + 14, 1);  // one id entry
        Put32(rsrc, at + 16, id);
        Put32(rsrc, at + 20, target);
    };
    directory(0x00, versionBlock.empty() ? 3 : 16, 0x80000000u | 0x18);
    directory(0x18, 1, 0x80000000u | 0x30);
    directory(0x30, 0x409, 0x48);
    Put32(rsrc, 0x48, kRsrcRva + 0x58);
    Put32(rsrc, 0x4C, static_cast<uint32_t>(versionBlock.empty() ? 4 : versionBlock.size()));
    rsrc.insert(rsrc.end(), versionBlock.begin(), versionBlock.end());
    if (versionBlock.empty()) rsrc.resize(rsrc.size() + 4);
    while (rsrc.size() % 0x200) rsrc.push_back(0);

    Bytes b(kRsrcFile + rsrc.size(), 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, 0x40);
    b[0x40] = 'P';
    b[0x41] = 'E';
    Put16(b, 0x44, 0x8664);  // machine
    Put16(b, 0x46, 1);       // sections
    Put16(b, 0x54, 240);     // optional header size
    Put16(b, 0x56, 0x22);    // characteristics
    const size_t opt = 0x58;
    Put16(b, opt, 0x20B);     // PE32+
    Put32(b, opt + 108, 16);  // data directories
    Put32(b, opt + 112 + 16, kRsrcRva);
    Put32(b, opt + 112 + 20, static_cast<uint32_t>(rsrc.size()));
    const size_t section = opt + 240;
    memcpy(&b[section], ".rsrc", 5);
    Put32(b, section + 8, static_cast<uint32_t>(rsrc.size()));
    Put32(b, section + 12, kRsrcRva);
    Put32(b, section + 16, static_cast<uint32_t>(rsrc.size()));
    Put32(b, section + 20, kRsrcFile);
    std::copy(rsrc.begin(), rsrc.end(), b.begin() + kRsrcFile);
    return b;
}

}  // namespace pe_image
