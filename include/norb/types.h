// Records and text types shared by every norb interface.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(NORB_STATIC)
#    define NORB_API
#  elif defined(NORB_BUILDING)
#    define NORB_API __declspec(dllexport)
#  else
#    define NORB_API __declspec(dllimport)
#  endif
#else
// Marks an exported name: default visibility here; dllexport while norb builds and dllimport for its users on Windows.
#  define NORB_API __attribute__((visibility("default")))
#endif

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
// std::min / std::max stay usable in code that includes norb.
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
// On Windows the 16-bit text type and the time and geometry records are the system's own.
typedef wchar_t wchar16;
#  define W16(s) L##s
#else
// UTF-16 text unit of every W function.
typedef char16_t wchar16;
// A UTF-16 literal of wchar16 units: W16("text").
#  define W16(s) u##s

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
#endif
