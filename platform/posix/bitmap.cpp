// The in-memory bitmap that stands in for a GDI DIB section.
#include "platform/bitmap.h"

// This backend defines the exported functions that read and free its bitmaps.
#include <norb/imaging.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

struct NorbBitmap {
    BITMAPINFOHEADER header;
    std::vector<RGBQUAD> colors;  // palette entries, or three bit-field masks
    std::vector<uint8_t> bits;
};

namespace norb::detail {

HBITMAP CreateDibSection(const BITMAPINFOHEADER* pInfo, bool, void** ppBits) {
    if (!pInfo) return nullptr;
    auto* bitmap = new (std::nothrow) NorbBitmap;
    if (!bitmap) return nullptr;
    std::memcpy(&bitmap->header, pInfo, sizeof(BITMAPINFOHEADER));
    const BITMAPINFOHEADER& h = bitmap->header;
    size_t entries = h.biClrUsed;
    if (h.biCompression == 3 && entries < 3) entries = 3;
    const auto* colors = reinterpret_cast<const uint8_t*>(pInfo) + h.biSize;
    try {
        bitmap->colors.resize(entries);
        if (entries) std::memcpy(bitmap->colors.data(), colors, entries * sizeof(RGBQUAD));
        bitmap->bits.assign(h.biSizeImage, 0);
    } catch (const std::bad_alloc&) {
        // A bitmap the memory cannot hold is a failure to create it, as on Windows.
        delete bitmap;
        return nullptr;
    }
    if (ppBits) *ppBits = bitmap->bits.data();
    return bitmap;
}

}  // namespace norb::detail

extern "C" {

int32_t NorbGetBitmapInfo(HBITMAP hBitmap, BITMAPINFOHEADER* pHeader, RGBQUAD* pPalette, int32_t maxEntries) {
    if (!hBitmap) return -1;
    if (pHeader) *pHeader = hBitmap->header;
    const int32_t held = int32_t(hBitmap->colors.size());
    if (pPalette && maxEntries > 0 && held > 0)
        std::memcpy(pPalette, hBitmap->colors.data(), sizeof(RGBQUAD) * size_t(std::min(held, maxEntries)));
    return held;
}

void* NorbGetBitmapBits(HBITMAP hBitmap) { return hBitmap ? hBitmap->bits.data() : nullptr; }

void NorbDeleteBitmap(HBITMAP hBitmap) { delete hBitmap; }

}  // extern "C"
