// The classic and version-5 BMP info blocks that the file writers and
// CreateHBitmap build.
#pragma once

#include <stdint.h>

#include <vector>

namespace norb::detail {

// Row size in bytes, rounded up to 4, for a width in pixels; 0 when the
// picture is too large for the 32-bit sizes of the format.
uint32_t BmpRowSize(int32_t width, int32_t bitsPerPixel, int32_t height);

// Info header and palette. Classic form: 40 bytes; height -h (top-down) for
// h > 0, |h| otherwise; bit fields for 16/32 bits with a palette; the default
// grey ramp for 8 bits or fewer without one. Empty when the sizes are unusable.
std::vector<uint8_t> ClassicBmpInfo(int32_t width, int32_t height, int32_t bitsPerPixel, const void* pPalette,
                                    int32_t paletteEntries);

// The grey ramp of 2^n entries (blue, green, red, 0) that stands in for the
// system palette.
std::vector<uint8_t> DefaultBmpPalette(int32_t bitsPerPixel);

}  // namespace norb::detail
