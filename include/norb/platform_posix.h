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
    uint16_t bfType;       // "BM" (0x4D42)
    uint32_t bfSize;       // size of the whole file in bytes
    uint16_t bfReserved1;  // 0
    uint16_t bfReserved2;  // 0
    uint32_t bfOffBits;    // offset of the pixel rows from the start of the file
} BITMAPFILEHEADER;
#pragma pack(pop)

// Classic (40-byte) bitmap info header.
typedef struct tagBITMAPINFOHEADER {
    uint32_t biSize;          // size of this header in bytes: 40
    int32_t biWidth;          // pixels per row
    int32_t biHeight;         // rows; above 0 the bottom row comes first, below 0 the top row
    uint16_t biPlanes;        // 1
    uint16_t biBitCount;      // bits per pixel (1, 4, 8, 16, 24 or 32)
    uint32_t biCompression;   // 0 plain pixels, 3 bit fields (three masks follow the header)
    uint32_t biSizeImage;     // bytes of pixel rows, each row padded to 4 bytes
    int32_t biXPelsPerMeter;  // horizontal resolution, 0 when unknown
    int32_t biYPelsPerMeter;  // vertical resolution, 0 when unknown
    uint32_t biClrUsed;       // palette entries that follow the header
    uint32_t biClrImportant;  // palette entries needed to show the image, 0 for all
} BITMAPINFOHEADER;

// One palette entry: blue, green, red, reserved.
typedef struct tagRGBQUAD {
    uint8_t rgbBlue;      // blue intensity, 0 to 255
    uint8_t rgbGreen;     // green intensity, 0 to 255
    uint8_t rgbRed;       // red intensity, 0 to 255
    uint8_t rgbReserved;  // 0
} RGBQUAD;

// ---------------------------------------------------------------- window messages

// A window handle: on Windows the system's own, elsewhere one of norb's message targets.
typedef struct HWND__* HWND;

// One message taken from a target's queue.
typedef struct tagTARGETMSG {
    HWND hWnd;         // the target it was posted to
    uint32_t message;  // the message id
    uint64_t wParam;   // first parameter, as posted
    int64_t lParam;    // second parameter, as posted
    uint32_t time;     // MS_GetTime() when it was posted
} TARGETMSG;
