// Device-independent bitmaps on Windows: a GDI DIB section.
#include "platform/bitmap.h"

namespace norb::detail {

HBITMAP CreateDibSection(const BITMAPINFOHEADER* pInfo, bool paletteIndices, void** ppBits) {
    if (!pInfo) return nullptr;
    // A memory DC needs no display, and gives palette indices something to refer to.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(pInfo),
                                      paletteIndices ? DIB_PAL_COLORS : DIB_RGB_COLORS, ppBits, nullptr, 0);
    if (dc) DeleteDC(dc);
    return bitmap;
}

}  // namespace norb::detail
