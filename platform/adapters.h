// The machine's network adapters.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace norb::detail {

struct AdapterRecord {
    std::string name;
    std::vector<uint8_t> hardwareAddress;
    uint32_t type;          // 6 Ethernet, 71 IEEE 802.11, 24 loopback, 1 other
    std::string firstIpv4;  // "0.0.0.0" when the adapter has none
};

// false when the list cannot be read.
bool ListAdapters(std::vector<AdapterRecord>* adapters);

}  // namespace norb::detail
