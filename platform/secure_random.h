// Random bytes from the operating system's cryptographic generator.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace norb::detail {

// Fills data with length unpredictable bytes; false when the system cannot.
bool SecureRandomBytes(void* data, size_t length);

}  // namespace norb::detail
