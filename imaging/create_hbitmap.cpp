// CreateHBitmap: a platform bitmap over a copy of (or in place of) the caller's pixels.
#include <norb/imaging.h>

#include "imaging/bmp_layout.h"
#include "platform/bitmap.h"

#include <cstdlib>
#include <cstring>

using namespace norb::detail;

extern "C" {

HBITMAP CreateHBitmap(void** ppPixels, int32_t width, int32_t height, int32_t bitsPerPixel, const void* pPalette,
                      int32_t paletteEntries) {
    const std::vector<uint8_t> info = ClassicBmpInfo(width, height, bitsPerPixel, pPalette, paletteEntries);
    // An empty header block means that no usable layout came back, and no bitmap is created.
    if (info.empty()) return nullptr;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDibSection(reinterpret_cast<const BITMAPINFOHEADER*>(info.data()), bitsPerPixel != 8, &bits);
    if (!bitmap || !bits) return bitmap;
    if (ppPixels) {
        // ppPixels works both ways. If it points to a non-null pointer, those pixels are copied
        // in; if to a null one, it receives the address of the bitmap's own memory, usable only
        // while the bitmap exists.
        if (*ppPixels) {
            // The height may be negative, so its magnitude is taken, in 64 bits so that the
            // smallest int32_t is handled. The caller's buffer must hold this many bytes, row
            // padding included.
            const size_t bytes = static_cast<size_t>(BmpRowSize(width, bitsPerPixel, height)) *
                                 static_cast<size_t>(std::abs(static_cast<int64_t>(height)));
            std::memcpy(bits, *ppPixels, bytes);
        } else {
            *ppPixels = bits;
        }
    }
    return bitmap;
}

}  // extern "C"
