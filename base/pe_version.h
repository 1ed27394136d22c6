// Version resources of PE files (executables and DLLs), read straight from the file
// format: the resource directory, then the VS_VERSIONINFO tree inside it. Every
// offset the file gives is checked against what was read; nothing outside the file
// or outside a block is ever touched.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "base/text_widths.h"

namespace norb::detail {

// Reads count bytes at offset; false when any of them lies outside the file.
using PeReader = bool (*)(void* context, uint64_t offset, void* buffer, size_t count);

// The bytes of the file's version resource (resource type 16); false when the file is
// not a PE file or has none.
bool PeReadVersionResource(PeReader read, void* context, std::vector<uint8_t>* block);

// In a VS_VERSIONINFO block: the first translation's "FileVersion" string. False when
// the block has no translation of at least 4 bytes; *hasValue tells whether the
// string exists (value is empty otherwise).
bool VersionBlockFileVersion(const uint8_t* block, size_t size, wstring16* value, bool* hasValue);

// Both steps over a file image in memory.
bool PeFileVersionFromMemory(const uint8_t* data, size_t size, wstring16* value, bool* hasValue);

}  // namespace norb::detail
