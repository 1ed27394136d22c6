// Little-endian field writer for BMP headers.
#pragma once

#include <stdint.h>

#include <vector>

namespace norb::detail {

struct ByteWriter {
    std::vector<uint8_t> bytes;
    void U16(uint32_t v) { bytes.insert(bytes.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); }
    void U32(uint32_t v) {
        bytes.insert(bytes.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                                   static_cast<uint8_t>(v >> 24)});
    }
};

}  // namespace norb::detail
