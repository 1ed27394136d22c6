// Loads arbitrary bytes as a GIF and plays every frame, past the wrap-around.
#include <norb/imaging.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // Big screens only cost time clearing buffers; the decoding is the same.
    if (size >= 10 && uint32_t(data[6] | data[7] << 8) * uint32_t(data[8] | data[9] << 8) > (1u << 20)) return 0;
    CGifDecoder decoder;
    if (!decoder.LoadFromGifData(data, int32_t(size))) return 0;
    const int32_t steps = (decoder.GetFrameCount() > 0 ? decoder.GetFrameCount() : 1) + 1;
    for (int32_t i = 0; i < steps && i < 64; ++i) decoder.DecNextFrame(i % 2 == 0);
    decoder.ResetGifFrameIndex();
    decoder.DecNextFrame(false);
    return 0;
}
