// Device-independent bitmaps on Windows: a GDI DIB section.
#include "platform/bitmap.h"

namespace norb::detail {

HBITMAP CreateDibSection(const BITMAPINFOHEADER* pInfo, bool paletteIndices, void** ppBits) {
    if (!pInfo) return nullptr;
    // A memory DC needs no display, and gives palette indices something to refer to.
    HDC dc = CreateCompatibleDC(nullptr);
    // Palette indices stand for colour-table entries: above 8 bits per pixel there is no
    // colour table (what follows the header are bit-field masks), and the system
    // refuses indices there.
    const bool indices = paletteIndices && pInfo->biBitCount <= 8;
    HBITMAP bitmap = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(pInfo),
                                      indices ? DIB_PAL_COLORS : DIB_RGB_COLORS, ppBits, nullptr, 0);
    if (dc) DeleteDC(dc);
    return bitmap;
}

}  // namespace norb::detail
