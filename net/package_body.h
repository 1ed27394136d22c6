// Bodies of the packages that the library's own receive paths take in. A large body is
// kept for the next package when it is given back, since fresh memory costs a page fault
// per page and a bulk transfer would otherwise fault in every byte it receives.
#pragma once

#include <stdint.h>

namespace norb::detail {

// A body of at least length bytes (length > 0), or null when memory is short.
uint8_t* TakeBody(uint32_t length);
// Gives back what TakeBody gave (null does nothing).
void GiveBackBody(uint8_t* body);
// The bytes kept now, for the next packages.
uint64_t KeptBodyBytes();

}  // namespace norb::detail
