// Reading and writing one RGB pixel in the 24-bit, 5-6-5 and 5-5-5 layouts.
#pragma once

#include <stdint.h>

namespace norb::detail {

// RedHigh: red in the most significant position (24-bit bytes blue, green, red;
// 16-bit red in the top field); otherwise red in the least significant one.
struct Rgb888 {
    static constexpr int kBytes = 3;
    template <bool RedHigh>
    static void Read(const uint8_t* p, int32_t& r, int32_t& g, int32_t& b) {
        r = RedHigh ? p[2] : p[0];
        g = p[1];
        b = RedHigh ? p[0] : p[2];
    }
    template <bool RedHigh>
    static void Write(uint8_t* p, uint8_t r, uint8_t g, uint8_t b) {
        p[0] = RedHigh ? b : r;
        p[1] = g;
        p[2] = RedHigh ? r : b;
    }
};

// A little-endian 16-bit pixel; Fields gives the bit layout (Top, Green, Bottom, Pack).
template <class Fields>
struct Packed16 : Fields {
    static constexpr int kBytes = 2;
    static uint32_t Load(const uint8_t* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }
    static void Store(uint8_t* p, uint32_t v) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
    template <bool RedHigh>
    static void Read(const uint8_t* p, int32_t& r, int32_t& g, int32_t& b) {
        const uint32_t v = Load(p);
        r = RedHigh ? Fields::Top(v) : Fields::Bottom(v);
        g = Fields::Green(v);
        b = RedHigh ? Fields::Bottom(v) : Fields::Top(v);
    }
    template <bool RedHigh>
    static void Write(uint8_t* p, uint8_t r, uint8_t g, uint8_t b) {
        Store(p, RedHigh ? Fields::Pack(r, g, b) : Fields::Pack(b, g, r));
    }
};

struct Fields565 {
    static int32_t Top(uint32_t v) { return (v >> 8) & 0xF8; }
    static int32_t Green(uint32_t v) { return (v >> 3) & 0xFC; }
    static int32_t Bottom(uint32_t v) { return (v << 3) & 0xF8; }
    static uint32_t Pack(uint32_t top, uint32_t green, uint32_t bottom) {
        return ((top >> 3) << 11) | ((green >> 2) << 5) | (bottom >> 3);
    }
};

struct Fields555 {
    static int32_t Top(uint32_t v) { return (v >> 7) & 0xF8; }
    static int32_t Green(uint32_t v) { return (v >> 2) & 0xF8; }
    static int32_t Bottom(uint32_t v) { return (v << 3) & 0xF8; }
    static uint32_t Pack(uint32_t top, uint32_t green, uint32_t bottom) {
        return ((top >> 3) << 10) | ((green >> 3) << 5) | (bottom >> 3);
    }
};

using Rgb565 = Packed16<Fields565>;
using Rgb555 = Packed16<Fields555>;

}  // namespace norb::detail
