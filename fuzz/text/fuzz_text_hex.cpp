// Hex and binary text readers over arbitrary bytes.
#include <norb/norb.h>

#include "fuzz/text/fuzz_input.h"

// Runs the hex, binary and radix-36 readers over the same bytes, as counted and as zero-terminated
// text, then turns the raw bytes into hex text and sets and reads bit fields in them. No result is
// compared, so only a crash or a sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzText in(data, size);
    const char* a = in.counted.get();
    const wchar16* w = in.wide.get();
    HexStringToByteA(a, in.size);
    HexStringToUint32A(a, in.size);
    HexStringToUint64A(in.terminated.get(), -1);
    HexStringToUint64W(w, in.wideSize);
    HexStringToUint32W(in.wideTerminated.get(), -1);
    IsHexStringA(a, in.size);
    IsHexStringW(w, in.wideSize);
    BinStringToUINT64A(a, in.size);
    BinStringToByteW(w, in.wideSize);
    ConvertRadix36StringToNumberA(a, in.size);
    ConvertRadix36StringToNumberW(w, in.wideSize);

    CBaseBuffer buffer;
    HexStringToBufferA(a, in.size, &buffer);
    HexStringToBufferW(in.wideTerminated.get(), -1, &buffer);
    CBaseStringA text;
    HexStringToStringA(in.terminated.get(), -1, &text);
    HexStringToStringW(w, in.wideSize, &text);
    // Two digits make a byte, with one byte to spare: 5 characters get 3 bytes.
    std::vector<uint8_t> bytes(static_cast<size_t>(in.size) / 2 + 1);
    StringFromHexA(a, in.size, bytes.data());

    // The bytes back as hex text and bit fields over them.
    CBaseStringW dump;
    // The third argument runs from -4 to 35, so negative and zero values are tried too.
    FormatBufferToHexStringW(data, in.size, size ? data[0] % 40 - 4 : 0, 1, &dump);
    BufferToHexStringA(data, in.size, &text);
    if (size >= 8) {
        int32_t first = data[0] | data[1] << 8, last = data[2] | data[3] << 8;
        // The bit field is written into a copy, because the fuzzer's input must stay unchanged.
        std::vector<uint8_t> field(data + 4, data + size);
        SetBufferValueByBit(field.data(), static_cast<int32_t>(field.size()), first, last, static_cast<int32_t>(size));
        GetBufferValueByBit(field.data(), static_cast<int32_t>(field.size()), first - 100, last);
    }
    return 0;
}
