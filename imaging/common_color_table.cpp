// The exported table of named colours, 0x00BBGGRR.
#include <norb/imaging.h>

// Red goes in the lowest byte, the opposite of the ARGB pixels used by the drawing functions:
// NORB_RGB(255, 128, 0) is 0x000080FF. The top byte stays 0, so an entry needs its red and blue
// swapped and an alpha added before it can be drawn as an opaque ARGB pixel.
#define NORB_RGB(r, g, b) (uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16))

// The extern "C" prefix also gives this const array external linkage, which a plain const at
// namespace scope lacks in C++. Callers index by family, then position, so reordering changes
// their colours, and a row with fewer than ten entries would be filled up with 0, black.
extern "C" const uint32_t gCommonColorTable[5][10] = {
    // whites
    {NORB_RGB(255, 250, 240), NORB_RGB(255, 222, 173), NORB_RGB(250, 235, 215), NORB_RGB(250, 255, 240),
     NORB_RGB(255, 250, 250), NORB_RGB(245, 245, 245), NORB_RGB(255, 245, 238), NORB_RGB(255, 255, 205),
     NORB_RGB(252, 230, 201), NORB_RGB(255, 255, 255)},
    // yellows and oranges
    {NORB_RGB(227, 207, 87), NORB_RGB(255, 153, 18), NORB_RGB(255, 215, 0), NORB_RGB(218, 165, 105),
     NORB_RGB(255, 128, 0), NORB_RGB(237, 145, 33), NORB_RGB(245, 222, 179), NORB_RGB(240, 230, 140),
     NORB_RGB(244, 164, 96), NORB_RGB(255, 255, 0)},
    // greens
    {NORB_RGB(124, 252, 0), NORB_RGB(127, 255, 212), NORB_RGB(64, 224, 208), NORB_RGB(127, 255, 0),
     NORB_RGB(61, 145, 64), NORB_RGB(0, 201, 87), NORB_RGB(34, 139, 34), NORB_RGB(189, 252, 201), NORB_RGB(0, 255, 127),
     NORB_RGB(0, 255, 0)},
    // reds and pinks
    {NORB_RGB(255, 99, 71), NORB_RGB(255, 192, 203), NORB_RGB(250, 128, 114), NORB_RGB(227, 23, 13),
     NORB_RGB(255, 127, 80), NORB_RGB(178, 34, 34), NORB_RGB(255, 69, 0), NORB_RGB(221, 160, 221),
     NORB_RGB(255, 125, 64), NORB_RGB(255, 0, 0)},
    // blues
    {NORB_RGB(135, 206, 235), NORB_RGB(65, 105, 225), NORB_RGB(106, 90, 205), NORB_RGB(30, 144, 255),
     NORB_RGB(51, 161, 201), NORB_RGB(100, 149, 237), NORB_RGB(176, 196, 222), NORB_RGB(240, 248, 255),
     NORB_RGB(0, 0, 128), NORB_RGB(0, 0, 255)},
};
