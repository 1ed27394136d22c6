// Single-instance markers: a check that keeps nothing, and a hold for the process's life.
#include <norb/process.h>

#include "platform/process.h"

using norb::detail::MarkerState;

namespace {

// Tests or takes a named marker. Both overloads give 16-bit text, so the A and W calls reach the
// same marker functions with the same kind of name. A null name counts as the empty one.
norb::detail::wstring16 WideName(const char* name) { return norb::detail::NarrowToWide(name ? name : ""); }
norb::detail::wstring16 WideName(const wchar16* name) {
    return name ? norb::detail::wstring16(name) : norb::detail::wstring16();
}

}  // namespace

extern "C" {

int32_t CheckSingleInstanceA(const char* name) {
    // Each state other than Free gives 0, not just a marker that is held.
    return norb::detail::MarkerProbe(WideName(name)) == MarkerState::Free ? 1 : 0;
}

int32_t CheckSingleInstanceW(const wchar16* name) {
    return norb::detail::MarkerProbe(WideName(name)) == MarkerState::Free ? 1 : 0;
}

int32_t HoldSingleInstanceA(const char* name) { return norb::detail::MarkerHold(WideName(name)) ? 1 : 0; }

int32_t HoldSingleInstanceW(const wchar16* name) { return norb::detail::MarkerHold(WideName(name)) ? 1 : 0; }

}  // extern "C"
