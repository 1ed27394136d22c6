// Records and text types shared by every norb interface.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The export macro, the UTF-16 text type and the records whose form depends on
// the operating system.
#if defined(_WIN32)
#include <norb/platform_win32.h>
#else
#include <norb/platform_posix.h>
#endif

// Results and the endless time-out of the waits, as the Windows names have them.

// WaitMultiEvent's result when the time-out passed first.
constexpr uint32_t NORB_WAIT_TIMEOUT = 258;
// WaitMultiEvent's result when it cannot wait (no events, more than 64, a null one).
constexpr uint32_t NORB_WAIT_FAILED = 0xFFFFFFFFu;
// The time-out that never passes.
constexpr uint32_t NORB_INFINITE = 0xFFFFFFFFu;
