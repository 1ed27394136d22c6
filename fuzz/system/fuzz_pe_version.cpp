// Version-resource parsing of arbitrary bytes: as a whole PE file and as a bare
// VS_VERSIONINFO block. Nothing may be read outside the input.
#include <cstddef>
#include <cstdint>

#include "base/pe_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    norb::detail::wstring16 value;
    bool hasValue = false;
    norb::detail::PeFileVersionFromMemory(data, size, &value, &hasValue);
    norb::detail::VersionBlockFileVersion(data, size, &value, &hasValue);
    return 0;
}
