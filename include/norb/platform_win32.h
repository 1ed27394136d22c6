// norb's interface on Windows: the export macro, the UTF-16 text type, and the
// system records that its functions take, which are the system's own (time,
// geometry, bitmaps and window handles come with <windows.h>). Include
// <norb/types.h>, which picks this header or platform_posix.h.
#pragma once

#if defined(NORB_STATIC)
#define NORB_API
#elif defined(NORB_BUILDING)
#define NORB_API __declspec(dllexport)
#else
#define NORB_API __declspec(dllimport)
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// std::min / std::max stay usable in code that includes norb.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

typedef wchar_t wchar16;
#define W16(s) L##s

typedef CRITICAL_SECTION NORB_CRITICAL_SECTION;
// The register record of a thread, as GetThreadContext fills it.
typedef CONTEXT NORB_THREAD_CONTEXT;
