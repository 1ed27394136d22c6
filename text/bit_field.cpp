// Bit fields inside a byte buffer: bit p is bit p % 8 of byte p / 8.
#include <norb/text.h>

extern "C" {

// Both ends are inclusive, and bit 0 of value lands on firstBit. Bits 4 to 11 with value 0xAB put
// B in the high half of byte 0 and A in the low half of byte 1.
void SetBufferValueByBit(uint8_t* buffer, int32_t bufferLength, int32_t firstBit, int32_t lastBit, int32_t value) {
    if (!buffer || firstBit < 0) return;
    // The 64-bit counter can step past a lastBit of INT32_MAX without overflowing.
    for (int64_t p = firstBit; p <= lastBit; ++p) {
        if (p / 8 >= bufferLength) return;
        uint32_t bit = (static_cast<uint32_t>(value) >> ((p - firstBit) % 32)) & 1u;
        uint8_t mask = static_cast<uint8_t>(1u << (p % 8));
        buffer[p / 8] = static_cast<uint8_t>(bit ? buffer[p / 8] | mask : buffer[p / 8] & ~mask);
    }
}

uint32_t GetBufferValueByBit(const uint8_t* buffer, int32_t bufferLength, int32_t firstBit, int32_t lastBit) {
    uint32_t result = 0;
    if (!buffer || firstBit < 0) return 0;
    for (int64_t p = firstBit; p <= lastBit; ++p) {
        if (p / 8 >= bufferLength) break;
        uint32_t shift = static_cast<uint32_t>((p - firstBit) % 32);
        uint32_t bit = (buffer[p / 8] >> (p % 8)) & 1u;
        // Past 32 bits the shift starts again at 0, so later bits replace earlier ones.
        result = (result & ~(1u << shift)) | (bit << shift);
    }
    return result;
}

}  // extern "C"
