// PE version resources, parsed from the documented file layout (the same on every
// platform, so POSIX builds can read version texts of Windows files).
#include "base/pe_version.h"

#include <string.h>

#include "base/ascii_case.h"

namespace norb::detail {

namespace {

// Finds the version resource of a PE image and takes the FileVersion text out of it. PeFile does
// the first half through a read callback: ReadHeaders records the resource table and the sections,
// and VersionResource, which depends on both, walks the resource directories and copies the block
// out. The second half works on that block alone: ParseNode decodes one node of the version tree,
// FindChild searches a node's children by key, and VersionBlockFileVersion chains them from the
// root to the string. Damaged or absent structures end in a false return.
constexpr uint32_t kResourceTypeVersion = 16;
constexpr uint32_t kVersionInfoId = 1;
constexpr uint32_t kMaxSections = 96;           // the PE loader's own limit
constexpr uint32_t kMaxVersionBlock = 0x10000;  // wLength is 16 bits
// Bounds the scan in FindEntry, where the two counts taken from the file could add up to 131070.
constexpr uint32_t kDirectoryEntryLimit = 4096;

// Assembling the value from bytes works for unaligned positions and on hosts of either byte order.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

struct Section {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawSize;
    uint32_t rawOffset;
};

// ReadHeaders must succeed before VersionResource is called. The context pointer is only stored,
// so what it points to must outlive this object.
class PeFile {
public:
    PeFile(PeReader read, void* context) : mRead(read), mContext(context) {}

    bool Read(uint64_t offset, void* buffer, size_t count) const { return mRead(mContext, offset, buffer, count); }

    // Follows the DOS header to the PE header, then reads the optional header and the section
    // table. A file without a resource table also returns false, as there is nothing further to
    // look up.
    bool ReadHeaders() {
        uint8_t dos[64];
        if (!Read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
        const uint32_t peOffset = Le32(dos + 0x3C);
        uint8_t pe[24];
        if (!Read(peOffset, pe, sizeof pe) || memcmp(pe, "PE\0\0", 4) != 0) return false;
        const uint32_t sectionCount = Le16(pe + 6);
        const uint32_t optionalSize = Le16(pe + 20);
        if (sectionCount == 0 || sectionCount > kMaxSections) return false;

        const uint64_t optionalOffset = static_cast<uint64_t>(peOffset) + sizeof pe;
        // Fields past the standard 240 bytes are not needed.
        uint8_t optional[240];
        // The optional header may be shorter than the buffer, so only the size it declares is
        // read; the checks below then use readSize, not the buffer's size.
        const uint32_t readSize = optionalSize < sizeof optional ? optionalSize : sizeof optional;
        if (readSize < 2 || !Read(optionalOffset, optional, readSize)) return false;
        const uint16_t magic = Le16(optional);
        uint32_t countAt, directoriesAt;
        // 0x10B marks PE32 and 0x20B PE32+, whose wider fields push the directory count and the
        // directories 16 bytes further on.
        if (magic == 0x10B) {
            countAt = 92;
            directoriesAt = 96;
        } else if (magic == 0x20B) {
            countAt = 108;
            directoriesAt = 112;
        } else {
            return false;
        }
        // Data directory 2 is the resource table.
        const uint32_t resourceAt = directoriesAt + 2 * 8;
        // Entry 2 exists only if the count is at least 3 and its 8 bytes were read: 120 bytes for
        // PE32, 136 for PE32+.
        if (readSize < resourceAt + 8 || Le32(optional + countAt) < 3) return false;
        mResourceRva = Le32(optional + resourceAt);
        mResourceSize = Le32(optional + resourceAt + 4);
        if (mResourceRva == 0 || mResourceSize == 0) return false;

        // Uses the declared size rather than readSize, because the section table follows the whole
        // optional header even when that is longer than 240 bytes.
        const uint64_t sectionsOffset = optionalOffset + optionalSize;
        mSections.reserve(sectionCount);
        for (uint32_t i = 0; i < sectionCount; ++i) {
            uint8_t s[40];
            if (!Read(sectionsOffset + 40ull * i, s, sizeof s)) return false;
            mSections.push_back(Section{Le32(s + 12), Le32(s + 8), Le32(s + 16), Le32(s + 20)});
        }
        return true;
    }

    // File offset of count bytes at an address of the loaded image, all inside one
    // section's file data.
    bool RvaToOffset(uint32_t rva, uint32_t count, uint64_t* offset) const {
        // With a section at address 0x3000 and file offset 0x1200, address 0x3010 maps to 0x1210.
        // The limit is rawSize because bytes beyond it exist only in the loaded image, not in the
        // file. The sum is done in 64 bits so that a large count can't wrap past the test.
        for (const Section& s : mSections) {
            if (rva < s.virtualAddress) continue;
            const uint64_t into = static_cast<uint64_t>(rva) - s.virtualAddress;
            if (into + count > s.rawSize) continue;
            *offset = static_cast<uint64_t>(s.rawOffset) + into;
            return true;
        }
        return false;
    }

    // Reads count bytes at a position inside the resource table.
    bool ReadResource(uint32_t at, void* buffer, uint32_t count) const {
        if (static_cast<uint64_t>(at) + count > mResourceSize) return false;
        uint64_t offset;
        return RvaToOffset(mResourceRva + at, count, &offset) && Read(offset, buffer, count);
    }

    // The entry of a resource directory with the wanted id, or its first entry when
    // anyId is set and the id is absent. Returns the entry's target word.
    bool FindEntry(uint32_t directoryAt, uint32_t id, bool anyId, uint32_t* target) const {
        uint8_t header[16];
        if (!ReadResource(directoryAt, header, sizeof header)) return false;
        // Named entries come first and id entries follow in the same array, so one loop over the
        // sum covers both.
        const uint32_t named = Le16(header + 12);
        const uint32_t ids = Le16(header + 14);
        const uint32_t count = named + ids;
        if (count == 0 || count > kDirectoryEntryLimit) return false;
        bool haveFirst = false;
        uint32_t first = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t entry[8];
            if (!ReadResource(directoryAt + 16 + 8 * i, entry, sizeof entry)) return false;
            const uint32_t name = Le32(entry);
            const uint32_t to = Le32(entry + 4);
            if (!haveFirst) {
                first = to;
                haveFirst = true;
            }
            // A set high bit means the name word points at a string, so such an entry can't match
            // an id. It can still be the first entry that anyId falls back to.
            if (!(name & 0x80000000u) && name == id) {
                *target = to;
                return true;
            }
        }
        if (!anyId) return false;
        *target = first;
        return true;
    }

    // The type must be 16, while name 1 and language 0 are only preferred and give way to the
    // first entry. The high bit of a target marks a subdirectory and the rest is its position in
    // the table: 0x80000018 is the directory at 0x18.
    bool VersionResource(std::vector<uint8_t>* block) const {
        // Three levels: type, name, language; the first two point at directories, the
        // last at a data entry.
        uint32_t target;
        if (!FindEntry(0, kResourceTypeVersion, false, &target) || !(target & 0x80000000u)) return false;
        if (!FindEntry(target & 0x7FFFFFFFu, kVersionInfoId, true, &target) || !(target & 0x80000000u)) {
            return false;
        }
        if (!FindEntry(target & 0x7FFFFFFFu, 0, true, &target) || (target & 0x80000000u)) return false;
        uint8_t data[16];
        if (!ReadResource(target, data, sizeof data)) return false;
        // The data entry holds an image address, not a position in the resource table, so it goes
        // straight to RvaToOffset.
        const uint32_t rva = Le32(data);
        const uint32_t size = Le32(data + 4);
        // The size comes from the file and is limited before it decides the allocation.
        if (size == 0 || size > kMaxVersionBlock) return false;
        uint64_t offset;
        if (!RvaToOffset(rva, size, &offset)) return false;
        block->resize(size);
        return Read(offset, block->data(), size);
    }

private:
    PeReader mRead;
    void* mContext;
    uint32_t mResourceRva = 0;
    uint32_t mResourceSize = 0;
    std::vector<Section> mSections;
};

// One node of the VS_VERSIONINFO tree: wLength, wValueLength, wType, a terminated
// UTF-16 key, the value and the children, each 32-bit aligned from the block start.
struct VersionNode {
    // Positions are byte offsets from the start of the block, not from the node.
    size_t begin = 0;
    size_t end = 0;
    size_t keyBegin = 0;
    size_t keyLength = 0;  // in UTF-16 units
    size_t valueBegin = 0;
    size_t valueBytes = 0;
    // May lie past end after alignment; FindChild's loop then finds no children.
    size_t childrenBegin = 0;
};

// Rounds up to a multiple of 4: 30 becomes 32, and 32 stays.
size_t Align4(size_t at) { return (at + 3) & ~static_cast<size_t>(3); }

// limit is the end of the enclosing node, or the block size for the root, so a child can't reach
// beyond its parent. The minimum length of 6 also guarantees that FindChild moves forward with
// each sibling.
bool ParseNode(const uint8_t* block, size_t limit, size_t at, VersionNode* node) {
    if (at + 6 > limit) return false;
    const size_t length = Le16(block + at);
    const size_t valueLength = Le16(block + at + 2);
    const uint16_t type = Le16(block + at + 4);
    if (length < 6 || at + length > limit) return false;
    node->begin = at;
    node->end = at + length;
    node->keyBegin = at + 6;
    size_t p = node->keyBegin;
    for (;;) {
        if (p + 2 > node->end) return false;
        if (Le16(block + p) == 0) break;
        p += 2;
    }
    node->keyLength = (p - node->keyBegin) / 2;
    // Skips the key's terminator, then aligns. For a node at 0 with the key "FileVersion", the key
    // starts at 6, its terminator is at 28, and the value starts at 32.
    node->valueBegin = Align4(p + 2);
    // Text values count UTF-16 units, binary values bytes.
    size_t bytes = type == 1 ? valueLength * 2 : valueLength;
    // A node without a value may end before the aligned position; it gets an empty value at its
    // end.
    if (node->valueBegin > node->end) {
        node->valueBegin = node->end;
        bytes = 0;
    }
    // A declared value longer than the node is cut to what the node holds: 10 units ask for 20
    // bytes, but get 12 if only 12 remain.
    if (bytes > node->end - node->valueBegin) bytes = node->end - node->valueBegin;
    node->valueBytes = bytes;
    node->childrenBegin = Align4(node->valueBegin + bytes);
    return true;
}

bool KeyIs(const uint8_t* block, const VersionNode& node, const char* key) {
    const size_t n = strlen(key);
    if (node.keyLength != n) return false;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t c = Le16(block + node.keyBegin + 2 * i);
        // The range test comes before the narrowing cast, which would turn 0x0146 into 'F' and
        // report a false match.
        if (c > 0x7F || AsciiLower(static_cast<char>(c)) != AsciiLower(key[i])) return false;
    }
    return true;
}

// The child of parent whose key matches, compared without regard to ASCII case.
bool FindChild(const uint8_t* block, const VersionNode& parent, const char* key, VersionNode* child) {
    size_t at = parent.childrenBegin;
    while (at + 6 <= parent.end) {
        // One malformed child ends the search, since its length is needed to find the next. The
        // child argument is overwritten for each sibling, so it is meaningful only after a true
        // return.
        if (!ParseNode(block, parent.end, at, child)) return false;
        if (KeyIs(block, *child, key)) return true;
        at = Align4(child->end);
    }
    return false;
}

bool ReadBlock(void* context, uint64_t offset, void* buffer, size_t count) {
    const auto* image = static_cast<const std::pair<const uint8_t*, size_t>*>(context);
    // Subtracting instead of adding avoids overflow: in a 100-byte image, offset 90 with count 20
    // fails because only 10 bytes remain.
    if (offset > image->second || count > image->second - offset) return false;
    memcpy(buffer, image->first + offset, count);
    return true;
}

}  // namespace

bool PeReadVersionResource(PeReader read, void* context, std::vector<uint8_t>* block) {
    PeFile file(read, context);
    return file.ReadHeaders() && file.VersionResource(block);
}

bool VersionBlockFileVersion(const uint8_t* block, size_t size, wstring16* value, bool* hasValue) {
    // Both outputs are reset first, so a false return leaves an empty value and hasValue false.
    value->clear();
    *hasValue = false;
    VersionNode root;
    if (!ParseNode(block, size, 0, &root) || !KeyIs(block, root, "VS_VERSION_INFO")) return false;

    VersionNode varInfo, translation;
    if (!FindChild(block, root, "VarFileInfo", &varInfo) || !FindChild(block, varInfo, "Translation", &translation) ||
        translation.valueBytes < 4) {
        return false;
    }
    const uint16_t language = Le16(block + translation.valueBegin);
    const uint16_t codePage = Le16(block + translation.valueBegin + 2);
    static const char kHex[] = "0123456789abcdef";
    char tableKey[9];
    // The string table is keyed by language and code page as eight hex digits, highest first:
    // 0x0409 and 0x04B0 give "040904b0". Lowercase digits suffice because KeyIs ignores case.
    const uint32_t both = (static_cast<uint32_t>(language) << 16) | codePage;
    for (int i = 0; i < 8; ++i) tableKey[i] = kHex[(both >> (28 - 4 * i)) & 0xF];
    tableKey[8] = 0;

    VersionNode stringInfo, table, entry;
    if (FindChild(block, root, "StringFileInfo", &stringInfo) && FindChild(block, stringInfo, tableKey, &table) &&
        FindChild(block, table, "FileVersion", &entry)) {
        *hasValue = true;
        // Stops at the first zero unit and ignores an odd last byte. An empty string still counts
        // as present.
        for (size_t i = 0; i + 1 < entry.valueBytes; i += 2) {
            const wchar16 c = static_cast<wchar16>(Le16(block + entry.valueBegin + i));
            if (c == 0) break;
            value->push_back(c);
        }
    }
    return true;
}

bool PeFileVersionFromMemory(const uint8_t* data, size_t size, wstring16* value, bool* hasValue) {
    value->clear();
    *hasValue = false;
    // Passed as the context, so its type must match the cast in ReadBlock. The image itself isn't
    // copied, only its version block.
    std::pair<const uint8_t*, size_t> image{data, size};
    std::vector<uint8_t> block;
    if (!PeReadVersionResource(&ReadBlock, &image, &block)) return false;
    return VersionBlockFileVersion(block.data(), block.size(), value, hasValue);
}

}  // namespace norb::detail
