// norb's interface off Windows: the export macro, the UTF-16 text type, and norb's
// own forms of the system records that its functions take. Include <norb/types.h>,
// which picks this header or platform_win32.h.
#pragma once

#include <pthread.h>
#include <stdint.h>

// Marks an exported name: default visibility here; dllexport while norb builds and dllimport for its users on Windows.
#define NORB_API __attribute__((visibility("default")))

// UTF-16 text unit of every W function.
typedef char16_t wchar16;
// A UTF-16 literal of wchar16 units: W16("text").
#define W16(s) u##s

// ---------------------------------------------------------------- time and geometry

// Calendar time with milliseconds, laid out as on Windows.
typedef struct _SYSTEMTIME {
    uint16_t wYear;          // 1601 to 30827
    uint16_t wMonth;         // 1 (January) to 12
    uint16_t wDayOfWeek;     // 0 (Sunday) to 6
    uint16_t wDay;           // 1 to 31
    uint16_t wHour;          // 0 to 23
    uint16_t wMinute;        // 0 to 59
    uint16_t wSecond;        // 0 to 59
    uint16_t wMilliseconds;  // 0 to 999
} SYSTEMTIME;

// 100-nanosecond intervals since 1601-01-01 UTC, split in two halves.
typedef struct _FILETIME {
    uint32_t dwLowDateTime;   // low 32 bits of the count
    uint32_t dwHighDateTime;  // high 32 bits of the count
} FILETIME;

// A rectangle by its edges; right and bottom lie just outside it.
typedef struct tagRECT {
    int32_t left;    // x of the left edge
    int32_t top;     // y of the top edge
    int32_t right;   // x just past the right edge
    int32_t bottom;  // y just past the bottom edge
} RECT;

// A point in a plane whose y grows downwards.
typedef struct tagPOINT {
    int32_t x;  // horizontal position
    int32_t y;  // vertical position
} POINT;

// ---------------------------------------------------------------- locks and stack dumps

// The platform lock record inside CBaseLock: a recursive mutex here, CRITICAL_SECTION on Windows.
typedef pthread_mutex_t NORB_CRITICAL_SECTION;

// The register record of a thread, as a signal handler receives it (ucontext_t).
typedef struct ucontext_t NORB_THREAD_CONTEXT;

// ---------------------------------------------------------------- bitmaps

// The platform bitmap off Windows: an in-memory bitmap norb allocates (see
// NorbGetBitmapInfo, NorbGetBitmapBits, NorbDeleteBitmap). On Windows it is the
// GDI's own handle.
typedef struct NorbBitmap* HBITMAP;

#pragma pack(push, 2)
// BMP file header, laid out as in the file.
typedef struct tagBITMAPFILEHEADER {
    uint16_t bfType;
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;
} BITMAPFILEHEADER;
#pragma pack(pop)

// Classic (40-byte) bitmap info header.
typedef struct tagBITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} BITMAPINFOHEADER;

// One palette entry: blue, green, red, reserved.
typedef struct tagRGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
} RGBQUAD;

// ---------------------------------------------------------------- window messages

// A window handle: on Windows the system's own, elsewhere one of norb's message targets.
typedef struct HWND__* HWND;

// One message taken from a target's queue.
typedef struct tagTARGETMSG {
    HWND hWnd;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    uint32_t time;  // MS_GetTime() when it was posted
} TARGETMSG;
