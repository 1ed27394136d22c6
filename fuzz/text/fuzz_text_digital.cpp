// Digital value strings of every type code, and the text written back.
#include <norb/norb.h>

#include "fuzz/text/fuzz_input.h"

#include <ctype.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t type = data[0] % 13;  // 11 and 12 are not types
    FuzzText in(data + 1, size - 1);
    uint8_t one[8];
    DigtalStringToValue(in.counted.get(), in.size, one, type);
    DigtalStringToValue(in.terminated.get(), -1, one, type);
    DigtalStringToValueChecked(in.counted.get(), in.size, one, type);
    // Where the checked hex reader reads a number, the plain one reads the same, unless
    // white space before it stops the plain one at once.
    uint64_t hex = 0;
    if (HexStringToUint64CheckedA(in.counted.get(), in.size, &hex) &&
        !isspace(static_cast<unsigned char>(in.counted.get()[0])) &&
        hex != HexStringToUint64A(in.counted.get(), in.size))
        __builtin_trap();

    const char separators[] = {',', ';', ' '};
    int32_t count = ParseDigitalArrayValue(in.counted.get(), in.size, separators, 3, data[0] & 0x10,
                                           static_cast<int32_t>(type), nullptr, 0);
    std::vector<uint8_t> values(static_cast<size_t>(count) * 8 + 1);
    ParseDigitalArrayValue(in.counted.get(), in.size, separators, 3, data[0] & 0x10, static_cast<int32_t>(type),
                           values.data(), 0);
    CBaseStringA text;
    AppendDigitalArrayValue(&text, ";", static_cast<int32_t>(type), values.data(), count);
    // The checked form reads at most as many pieces, and all of them or none.
    int32_t checked = -1;
    if (ParseDigitalArrayValueChecked(in.counted.get(), in.size, separators, 3, data[0] & 0x10,
                                      static_cast<int32_t>(type), values.data(), 0, &checked)) {
        if (checked != count) __builtin_trap();
    } else if (checked != 0) {
        __builtin_trap();
    }
    return 0;
}
