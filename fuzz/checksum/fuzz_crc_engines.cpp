// Any CRC-32 parameter set, register, alignment, split and message: every engine the processor
// runs must give the table engine's result, without a sanitizer report.
#include <norb/checksum.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "checksum/crc_fold.h"

namespace {

using norb::detail::CrcFold;

struct Input {
    uint32_t poly, init, xorOut;
    int32_t reverseInput, reverseOutput;
    size_t offset, cut;
    std::vector<uint8_t> bytes;  // offset bytes of padding, then the message
};

uint32_t Crc(const Input& in, CrcFold widest) {
    norb::detail::LimitCrcFold(widest);
    CCRC32 crc;
    crc.SetPolyParameter(in.poly, in.init, in.xorOut, in.reverseInput, in.reverseOutput);
    // Long enough that the folding keys are worked out, so that short messages fold as well.
    static const std::vector<uint8_t> zeros(64 * 1024);
    crc.AppendData(zeros.data(), static_cast<int32_t>(zeros.size()));
    crc.Reset();
    const uint8_t* message = in.bytes.data() + in.offset;
    const size_t n = in.bytes.size() - in.offset;
    crc.AppendData(message, static_cast<int32_t>(in.cut));
    crc.AppendData(message + in.cut, static_cast<int32_t>(n - in.cut));
    const uint32_t result = crc.GetResult();
    norb::detail::LimitCrcFold(CrcFold::kAvx512);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    Input in;
    in.poly = data.ConsumeIntegral<uint32_t>();
    in.init = data.ConsumeIntegral<uint32_t>();
    in.xorOut = data.ConsumeIntegral<uint32_t>();
    in.reverseInput = data.ConsumeBool();
    in.reverseOutput = data.ConsumeBool();
    in.offset = data.ConsumeIntegralInRange<size_t>(0, 63);
    const uint16_t cutSeed = data.ConsumeIntegral<uint16_t>();
    in.bytes.assign(in.offset, 0);
    const std::vector<uint8_t> message = data.ConsumeRemainingBytes<uint8_t>();
    in.bytes.insert(in.bytes.end(), message.begin(), message.end());
    in.cut = message.empty() ? 0 : cutSeed % (message.size() + 1);

    const uint32_t expected = Crc(in, CrcFold::kTable);
    if (Crc(in, CrcFold::kPclmul) != expected || Crc(in, CrcFold::kAvx512) != expected) __builtin_trap();
    return 0;
}
