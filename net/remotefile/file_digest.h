// The MD5 of a file that a peer names, read without ever waiting on a FIFO or device.
#pragma once

#include <norb/types.h>

#include "platform/confined_folder.h"

#include <stdint.h>

#include <atomic>

namespace norb::detail {

// digest gets the MD5 of the regular file at path, 16 zero bytes when it cannot be read
// or is empty (as GetFileMD5 gives); size (may be null) its length. False when it cannot
// be read. A set cancel flag (may be null) ends the reading, as a failure.
bool DigestRegularFile(const wchar16* path, uint8_t digest[16], uint64_t* size,
                       const std::atomic<bool>* cancel = nullptr);
// The same for a path below folder.
bool DigestRegularFile(const ConfinedFolder& folder, const wstring16& path, uint8_t digest[16], uint64_t* size,
                       const std::atomic<bool>* cancel);

}  // namespace norb::detail
