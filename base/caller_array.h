// Arrays that norb functions hand to their callers. They are raw storage from the
// array allocator, so Internal_DelArrayA/W and FreeFormatStringA/W can release any
// of them whatever element type the caller sees.
#pragma once

#include <stddef.h>

#include <new>
#include <type_traits>

namespace norb::detail {

// Uninitialised room for count elements of a trivial type T; release with Internal_DelArrayA.
template <class T>
T* NewCallerArray(size_t count) {
    static_assert(std::is_trivial<T>::value, "caller arrays hold plain data");
    return static_cast<T*>(::operator new[](count * sizeof(T)));
}

}  // namespace norb::detail
