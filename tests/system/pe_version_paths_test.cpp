// Version resources of 32-bit images and of version entries cut short at their key.
#include "base/pe_version.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>

#include "tests/system/pe_image.h"

namespace {

using namespace norb::detail;

constexpr size_t kOptionalHeader = 0x58;

// The PE32+ image turned into a PE32 one: the 32-bit optional header keeps its data
// directories 16 bytes nearer its start.
pe_image::Bytes Image32(const pe_image::Bytes& versionBlock) {
    pe_image::Bytes b = pe_image::Image(versionBlock);
    pe_image::Put16(b, kOptionalHeader, 0x10B);
    std::copy(b.begin() + kOptionalHeader + 108, b.begin() + kOptionalHeader + 112 + 16 * 8,
              b.begin() + kOptionalHeader + 92);
    return b;
}

std::string Version(const pe_image::Bytes& image, bool* hasValue) {
    wstring16 value;
    *hasValue = false;
    if (!PeFileVersionFromMemory(image.data(), image.size(), &value, hasValue)) return "(none)";
    return std::string(value.begin(), value.end());
}

TEST(PeVersionPaths, ThirtyTwoBitImageHasItsVersionRead) {
    bool hasValue = false;
    EXPECT_EQ(Version(Image32(pe_image::VersionBlock(u"5.6.7.8")), &hasValue), "5.6.7.8");
    EXPECT_TRUE(hasValue);
    // A PE32 image whose header is too short for the resource directory has none.
    pe_image::Bytes shortHeader = Image32(pe_image::VersionBlock(u"5.6.7.8"));
    pe_image::Put32(shortHeader, kOptionalHeader + 92, 2);
    EXPECT_EQ(Version(shortHeader, &hasValue), "(none)");
}

// Only the PE32 and PE32+ layouts are known: a ROM image (0x107) has no version to find.
TEST(PeVersionPaths, OptionalHeaderOfAnotherKindHasNoVersion) {
    pe_image::Bytes rom = pe_image::Image(pe_image::VersionBlock(u"1.0"));
    pe_image::Put16(rom, kOptionalHeader, 0x107);
    bool hasValue = true;
    EXPECT_EQ(Version(rom, &hasValue), "(none)");
    EXPECT_FALSE(hasValue);
}

// The entry's length ends with its key, before the aligned start of its value: the
// string is there, with no text.
TEST(PeVersionPaths, EntryEndingAtItsKeyHasAnEmptyValue) {
    pe_image::Bytes block = pe_image::VersionBlock(u"1.2");
    const std::u16string key = u"FileVersion";
    const auto* keyBytes = reinterpret_cast<const uint8_t*>(key.data());
    auto at = std::search(block.begin(), block.end(), keyBytes, keyBytes + key.size() * 2);
    ASSERT_NE(at, block.end());
    const size_t node = static_cast<size_t>(at - block.begin()) - 6;
    // Header, key and its terminator: 30 bytes, two short of where the value would start.
    pe_image::Put16(block, node, 6 + static_cast<uint32_t>(key.size() + 1) * 2);
    bool hasValue = false;
    EXPECT_EQ(Version(pe_image::Image(block), &hasValue), "");
    EXPECT_TRUE(hasValue);
}

}  // namespace
