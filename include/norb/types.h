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
#  define W16(s) u##s

// Calendar time with milliseconds, laid out as on Windows.
typedef struct _SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
} SYSTEMTIME;

// 100-nanosecond intervals since 1601-01-01 UTC, split in two halves.
typedef struct _FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
} FILETIME;

typedef struct tagRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} RECT;

typedef struct tagPOINT {
    int32_t x;
    int32_t y;
} POINT;
#endif
