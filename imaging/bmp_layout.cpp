// BMP info blocks shared by the file writers and CreateHBitmap.
#include "imaging/bmp_layout.h"

#include "imaging/bmp_bytes.h"

#include <cstdlib>

namespace norb::detail {

uint32_t BmpRowSize(int32_t width, int32_t bitsPerPixel, int32_t height) {
    switch (bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return 0;
    }
    const uint64_t w = static_cast<uint64_t>(std::abs(static_cast<int64_t>(width))),
                   h = static_cast<uint64_t>(std::abs(static_cast<int64_t>(height)));
    const uint64_t row = ((w * static_cast<uint64_t>(bitsPerPixel) + 31) >> 5) << 2;
    // The file size field must hold headers and every row.
    if (w == 0 || h == 0 || row * h > 0xFFFFFFFFull - 0x10000) return 0;
    return static_cast<uint32_t>(row);
}

std::vector<uint8_t> DefaultBmpPalette(int32_t bitsPerPixel) {
    const uint32_t entries = 1u << bitsPerPixel;
    std::vector<uint8_t> palette;
    palette.reserve(entries * 4);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t grey = static_cast<uint8_t>(i * 255 / (entries - 1));
        palette.insert(palette.end(), {grey, grey, grey, 0});
    }
    return palette;
}

std::vector<uint8_t> ClassicBmpInfo(int32_t width, int32_t height, int32_t bitsPerPixel, const void* pPalette,
                                    int32_t paletteEntries) {
    const uint32_t row = BmpRowSize(width, bitsPerPixel, height);
    if (row == 0) return {};
    std::vector<uint8_t> palette;
    if (pPalette && paletteEntries > 0) {
        const auto* p = static_cast<const uint8_t*>(pPalette);
        palette.assign(p, p + static_cast<size_t>(paletteEntries) * 4);
    } else if (bitsPerPixel <= 8) {
        palette = DefaultBmpPalette(bitsPerPixel);
    }
    const uint32_t entries = static_cast<uint32_t>(palette.size() / 4);
    const bool bitFields = (bitsPerPixel == 16 || bitsPerPixel == 32) && entries > 0;
    const uint32_t rows = static_cast<uint32_t>(std::abs(static_cast<int64_t>(height)));
    ByteWriter info;
    info.U32(40);
    info.U32(static_cast<uint32_t>(std::abs(static_cast<int64_t>(width))));
    info.U32(height > 0 ? static_cast<uint32_t>(-static_cast<int64_t>(height)) : rows);
    info.U16(1);
    info.U16(static_cast<uint16_t>(bitsPerPixel));
    info.U32(bitFields ? 3 : 0);
    info.U32(rows * row);
    info.U32(0);
    info.U32(0);
    info.U32(entries);
    info.U32(0);
    info.bytes.insert(info.bytes.end(), palette.begin(), palette.end());
    return std::move(info.bytes);
}

}  // namespace norb::detail
