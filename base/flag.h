// Flags that one thread raises and another polls, kept as plain 32-bit values for the
// interfaces that hand them around by pointer: the raise is a release, the poll an
// acquire, so what the raiser wrote before is seen by the thread that stops for it.
#pragma once

#include <norb/types.h>

namespace norb::detail {

inline int32_t LoadFlag(const int32_t* flag) { return __atomic_load_n(flag, __ATOMIC_ACQUIRE); }
inline void StoreFlag(int32_t* flag, int32_t value) { __atomic_store_n(flag, value, __ATOMIC_RELEASE); }

// A flag the caller may leave out: true only when it is given and raised.
inline bool FlagRaised(const int32_t* flag) { return flag && LoadFlag(flag) != 0; }

}  // namespace norb::detail
