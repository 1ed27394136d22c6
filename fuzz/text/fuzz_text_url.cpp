// URL decoding and HTML character references; encoding must round-trip.
#include <norb/norb.h>

#include <string.h>

#include "fuzz/text/fuzz_input.h"

// Decodes arbitrary bytes as URL text and as HTML, then encodes them and decodes the result, which
// must equal the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzText in(data, size);
    CBaseStringA plain, coded, back;
    DecodeURL(in.counted.get(), in.size, &plain);
    DecodeURL(in.terminated.get(), -1, &plain);
    CBaseStringW wide;
    HtmlCodeToString(in.counted.get(), in.size, &wide);
    HtmlCodeToString(in.terminated.get(), -1, &wide);

    EncodeURL(in.counted.get(), in.size, &coded);
    DecodeURL(coded.GetString(), coded.GetLength(), &back);
    // Lengths are compared first, so memcmp reads size bytes only when back holds that many.
    if (back.GetLength() != in.size || memcmp(back.GetString(), data, size) != 0) __builtin_trap();
    return 0;
}
