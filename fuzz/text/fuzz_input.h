// Fuzz input in the shapes the text functions take: counted copies with no
// terminator (so reading past the length trips the sanitizer) and terminated ones.
#pragma once

#include <norb/types.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

struct FuzzText {
    std::unique_ptr<char[]> counted;     // exactly size bytes
    std::unique_ptr<char[]> terminated;  // the bytes up to the first zero, then a zero
    std::unique_ptr<wchar16[]> wide;     // bytes pairs as UTF-16 units, exactly wideSize units
    std::unique_ptr<wchar16[]> wideTerminated;
    int32_t size = 0, wideSize = 0;

    FuzzText(const uint8_t* data, size_t n) {
        size = static_cast<int32_t>(n);
        counted.reset(new char[n ? n : 1]);
        if (n) memcpy(counted.get(), data, n);
        terminated.reset(new char[n + 1]);
        memcpy(terminated.get(), data, n);
        terminated[n] = 0;
        wideSize = static_cast<int32_t>(n / 2);
        wide.reset(new wchar16[wideSize ? wideSize : 1]);
        wideTerminated.reset(new wchar16[wideSize + 1]);
        for (int32_t i = 0; i < wideSize; ++i)
            wide[i] = wideTerminated[i] = static_cast<wchar16>(data[2 * i] | data[2 * i + 1] << 8);
        wideTerminated[wideSize] = 0;
    }
};
