// norb's interface on Windows: the export macro, the UTF-16 text type, and the
// system records that its functions take, which are the system's own (time,
// geometry, bitmaps and window handles come with <windows.h>). Include
// <norb/types.h>, which picks this header or platform_posix.h.
#pragma once

#if defined(NORB_STATIC)
// A static build exports nothing.
#define NORB_API
#elif defined(NORB_BUILDING)
// norb.dll itself exports the name.
#define NORB_API __declspec(dllexport)
#else
// Marks a name that norb.dll exports (dllimport for its users).
#define NORB_API __declspec(dllimport)
#endif

#ifndef WIN32_LEAN_AND_MEAN
// <windows.h> leaves out the rarely used system headers.
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
// std::min / std::max stay usable in code that includes norb.
#define NOMINMAX
#endif
#include <windows.h>

// UTF-16 text unit of every W function (the system's WCHAR).
typedef wchar_t wchar16;
// A UTF-16 literal of wchar16 units: W16("text").
#define W16(s) L##s

// The platform lock record inside CBaseLock.
typedef CRITICAL_SECTION NORB_CRITICAL_SECTION;
// The register record of a thread, as GetThreadContext fills it.
typedef CONTEXT NORB_THREAD_CONTEXT;
