// One package as it goes on the wire, and the release of one received package.
#pragma once

#include <norb/net.h>

#include <vector>

namespace norb::detail {

// Header (tag, the process's match code, target, length) and body in one buffer.
std::vector<uint8_t> FramePackage(int64_t target, const void* pData, uint32_t length);

// Releases the body and zero-fills the record, ready for the next package.
void ReleasePackage(tagSOCKETPACKAGE& package);

}  // namespace norb::detail
