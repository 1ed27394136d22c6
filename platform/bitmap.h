// Device-independent bitmaps: a GDI DIB section on Windows, an in-memory
// bitmap of norb's own elsewhere.
#pragma once

#include <norb/types.h>

namespace norb::detail {

// pInfo: a classic info header followed by its palette or bit-field masks.
// paletteIndices: the colour table holds palette indices (DIB_PAL_COLORS)
// rather than colours. *ppBits receives the bitmap's pixel memory. Null on failure.
HBITMAP CreateDibSection(const BITMAPINFOHEADER* pInfo, bool paletteIndices, void** ppBits);

}  // namespace norb::detail
