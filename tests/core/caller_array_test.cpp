// Arrays handed to callers are released by any of the four release functions
// (ASan checks that allocation and release match).
#include <norb/core.h>

#include <gtest/gtest.h>

#include "base/caller_array.h"

namespace {

TEST(CallerArray, EveryReleaseFunctionReleasesEveryKind) {
    using Release = void (*)(void*);
    const Release releases[] = {Internal_DelArrayA, Internal_DelArrayW, FreeFormatStringA, FreeFormatStringW};
    for (Release release : releases) {
        char* text = norb::detail::NewCallerArray<char>(16);
        text[15] = 0;
        release(text);
        release(norb::detail::NewCallerArray<wchar16>(8));
        release(norb::detail::NewCallerArray<uint8_t>(0));
        release(nullptr);
    }
}

}  // namespace
