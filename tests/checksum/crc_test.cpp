// CRC-16 and CRC-32 engines: catalogue check values, presets, incremental use, and random
// parameter sets against a bit-at-a-time reference.
#include <norb/checksum.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The nine ASCII digits are the usual input for CRC check values. Callers pass the length 9, so
// the terminator is not included.
const uint8_t* Check() { return reinterpret_cast<const uint8_t*>("123456789"); }

// ---------------------------------------------------------------- references

uint16_t Rev16(uint16_t v) {
    // Bit i moves to bit 15 - i, so 0x8005 becomes 0xA001.
    uint16_t r = 0;
    for (int i = 0; i < 16; ++i)
        if (v & (1u << i)) r = static_cast<uint16_t>(r | (1u << (15 - i)));
    return r;
}

// The 32-bit form of the same reversal: 0x04C11DB7 becomes 0xEDB88320. The references use it for
// polynomials, table entries and results.
uint32_t Rev32(uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i)
        if (v & (1u << i)) r |= 1u << (31 - i);
    return r;
}

// The widened byte sits in bits 0 to 7, which the reversal moves to bits 31 to 24; the shift
// brings them down again. So 0x01 gives 0x80.
uint8_t Rev8(uint8_t v) { return static_cast<uint8_t>(Rev32(v) >> 24); }

// Shift-register CRC-16, one bit at a time.
uint16_t RefCrc16(uint16_t poly, uint16_t init, int keepInit, int reflected, uint16_t xorOut,
                  const std::vector<uint8_t>& data) {
    // Unless keepInit is set, the starting value is reversed first: RIELLO's 0xB2AA becomes
    // 0x554D. This does not depend on the reflected flag.
    uint16_t r = keepInit ? init : Rev16(init);
    const uint16_t rp = Rev16(poly);
    for (uint8_t b : data) {
        if (reflected) {
            r ^= b;
            // In the reflected form the low bit leaves first, so the register moves right and
            // takes the reversed polynomial.
            for (int k = 0; k < 8; ++k) r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ rp) : r >> 1;
        } else {
            r ^= static_cast<uint16_t>(b << 8);
            // The shift is done in int, so the bit pushed out at the top would remain in bit 16.
            // The cast removes it.
            for (int k = 0; k < 8; ++k) r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ poly : r << 1);
        }
    }
    return static_cast<uint16_t>(r ^ xorOut);
}

// The CRC-32 rule as defined: right-shift update over an entry worked out bit by bit per byte.
uint32_t RefCrc32(uint32_t poly, uint32_t init, uint32_t xorOut, int reverseInput, int reverseOutput,
                  const std::vector<uint8_t>& data) {
    // This works out one table entry, highest bit first. For x = 1 seven shifts bring the bit to
    // the top and the eighth applies the polynomial, so the entry is the polynomial itself; for x
    // = 0 it is 0.
    auto n = [poly](uint32_t x) {
        uint32_t v = x << 24;
        for (int k = 0; k < 8; ++k) v = (v & 0x80000000u) ? (v << 1) ^ poly : v << 1;
        return v;
    };
    uint32_t r = init;
    for (uint8_t b : data) {
        // With reverseInput the register is the mirror image of one that shifts left, so the byte,
        // the index and the entry are all mirrored. The starting value is not: it is taken as the
        // register stands. Without the flag the plain entry still goes into a right shift.
        const uint8_t in = reverseInput ? Rev8(b) : b;
        const uint8_t i = static_cast<uint8_t>((r ^ in) & 0xFF);
        const uint32_t entry = reverseInput ? Rev32(n(Rev8(i))) : n(i);
        r = (r >> 8) ^ entry;
    }
    // The final XOR comes after the optional reversal, so xorOut is applied as given and is never
    // mirrored.
    return (reverseOutput ? Rev32(r) : r) ^ xorOut;
}

// The generator is passed by reference, so each call continues its sequence. With the fixed seeds
// of the tests, a failing case comes back on every run.
std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// ---------------------------------------------------------------- CRC-16 presets

struct Preset {
    const char* name;
    // A pointer to the member function lets one loop call each preset's own setter.
    void (CCRC16::*set)();
    uint16_t poly, init;
    int32_t keepInit, reflected;
    // registerAfterSet is the register before any data and without the final XOR; check is the
    // finished result for the nine digits.
    uint16_t xorOut, registerAfterSet, check;
};

// 0xFFFF and 0x0000 read the same in both directions, so keepInit makes no difference for them.
// Only DDS110 (0x800D, kept) and RIELLO (0xB2AA, reversed) show that the flag is obeyed.
const Preset kPresets[] = {
    {"USB", &CCRC16::SetPolyParameter_USB, 0x8005, 0xFFFF, 1, 1, 0xFFFF, 0xFFFF, 0xB4C8},
    {"MODBUS", &CCRC16::SetPolyParameter_MODBUS, 0x8005, 0xFFFF, 1, 1, 0x0000, 0xFFFF, 0x4B37},
    {"DDS110", &CCRC16::SetPolyParameter_DDS110, 0x8005, 0x800D, 1, 0, 0x0000, 0x800D, 0x9ECF},
    {"CCITT_FALSE", &CCRC16::SetPolyParameter_CCITT_FALSE, 0x1021, 0xFFFF, 0, 0, 0x0000, 0xFFFF, 0x29B1},
    {"RIELLO", &CCRC16::SetPolyParameter_RIELLO, 0x1021, 0xB2AA, 0, 1, 0x0000, 0x554D, 0x63D0},
    {"CDMA2000", &CCRC16::SetPolyParameter_CDMA2000, 0xC867, 0xFFFF, 0, 0, 0x0000, 0xFFFF, 0x4C06},
    {"DECT_R", &CCRC16::SetPolyParameter_DECT_R, 0x0589, 0x0000, 0, 0, 0x0001, 0x0000, 0x007E},
    {"DECT_X", &CCRC16::SetPolyParameter_DECT_X, 0x0589, 0x0000, 0, 0, 0x0000, 0x0000, 0x007F},
    {"DNP", &CCRC16::SetPolyParameter_DNP, 0x3D65, 0x0000, 1, 1, 0xFFFF, 0x0000, 0xEA82},
    {"EN_13757", &CCRC16::SetPolyParameter_EN_13757, 0x3D65, 0x0000, 0, 0, 0xFFFF, 0x0000, 0xC2B7},
    {"T10_DIF", &CCRC16::SetPolyParameter_T10_DIF, 0x8BB7, 0x0000, 0, 0, 0x0000, 0x0000, 0xD0DB},
    {"TELEDISK", &CCRC16::SetPolyParameter_TELEDISK, 0xA097, 0x0000, 0, 0, 0x0000, 0x0000, 0x0FB3},
    {"XMODEM", &CCRC16::SetPolyParameter_XMODEM, 0x1021, 0x0000, 1, 0, 0x0000, 0x0000, 0x31C3},
    {"KERMIT", &CCRC16::SetPolyParameter_KERMIT, 0x1021, 0x0000, 1, 1, 0x0000, 0x0000, 0x2189},
    {"ARC", &CCRC16::SetPolyParameter_ARC, 0x8005, 0x0000, 1, 1, 0x0000, 0x0000, 0xBB3D},
};

TEST(Crc16, PresetsGiveCatalogueChecks) {
    for (const Preset& p : kPresets) {
        SCOPED_TRACE(p.name);
        CCRC16 preset;
        (preset.*p.set)();
        // GetResult includes the final XOR, and applying it again uncovers the register. For USB
        // the result is 0, and 0 ^ 0xFFFF = 0xFFFF.
        EXPECT_EQ(preset.GetResult() ^ p.xorOut, p.registerAfterSet);
        preset.AppendData(Check(), 9);
        EXPECT_EQ(preset.GetResult(), p.check);

        // The same parameters given by hand leave an engine that behaves identically.
        CCRC16 manual;
        manual.SetPolyParameter(p.poly, p.init, p.keepInit, p.reflected, p.xorOut);
        manual.AppendData(Check(), 9);
        EXPECT_EQ(manual.GetResult(), p.check);
        preset.Reset();
        manual.Reset();
        // Reset goes back to the starting register but keeps the parameters, so both objects must
        // agree again.
        EXPECT_EQ(preset.GetResult(), manual.GetResult());

        uint16_t table[256];
        // The free functions use a table owned by the caller, which must be built with the same
        // polynomial and reflected flag that go with the calculation.
        InitCRC16Table(p.poly, p.reflected, table);
        EXPECT_EQ(CalculateCRC16(table, p.init, p.keepInit, p.reflected, p.xorOut, Check(), 9), p.check);
        // With no data the result is the prepared starting value with the final XOR applied, the
        // same as from a fresh object.
        EXPECT_EQ(CalculateCRC16(table, p.init, p.keepInit, p.reflected, p.xorOut, Check(), 0),
                  p.registerAfterSet ^ p.xorOut);
    }
}

TEST(Crc16, DefaultIsModbus) {
    CCRC16 crc;
    EXPECT_EQ(crc.GetResult(), 0xFFFF);
    crc.AppendData(Check(), 9);
    EXPECT_EQ(crc.GetResult(), 0x4B37);
    crc.Reset();
    EXPECT_EQ(crc.GetResult(), 0xFFFF);
    // Two appends of 4 and 5 bytes must end where the single append of 9 did.
    crc.AppendData(Check(), 4);
    crc.AppendData(Check() + 4, 5);
    EXPECT_EQ(crc.GetResult(), 0x4B37);
}

TEST(Crc16, EmptyAndNegativeLengthsChangeNothing) {
    CCRC16 crc;
    // Three bytes go in first, so the register is away from its starting value and an unwanted
    // reset would be noticed.
    crc.AppendData(Check(), 3);
    const uint16_t before = crc.GetResult();
    crc.AppendData(Check(), 0);
    crc.AppendData(Check(), -5);
    crc.AppendData(nullptr, 9);
    EXPECT_EQ(crc.GetResult(), before);
}

// The answer is a plain 0. The final XOR with 0xFFFF is not applied to it.
TEST(Crc16, NullTableGivesZero) { EXPECT_EQ(CalculateCRC16(nullptr, 0xFFFF, 1, 1, 0xFFFF, Check(), 9), 0); }

TEST(Crc16, CopyCarriesParametersAndTable) {
    CCRC16 riello;
    riello.SetPolyParameter_RIELLO();
    riello.AppendData(Check(), 4);
    CCRC16 copy;
    // The target already holds the default MODBUS set, so the assignment has to replace
    // everything. It is made after four bytes, so the register must come along too for the last
    // five to complete the check value.
    copy = riello;
    copy.AppendData(Check() + 4, 5);
    EXPECT_EQ(copy.GetResult(), 0x63D0);
}

// ---------------------------------------------------------------- CRC-32

struct Crc32Case {
    const char* name;
    uint32_t poly, init, xorOut;
    int32_t reverseInput, reverseOutput;
    // The expected result for the nine digits, after both the optional reversal and the final XOR.
    uint32_t check;
};

// With both flags set the mirrored register is turned back at the end, which gives the catalogue
// values of variants that take the highest bit first. The last row has neither flag and shows the
// plain right shift over unmirrored entries.
const Crc32Case kCrc32Cases[] = {
    {"MPEG-2 (default)", 0x04C11DB7, 0xFFFFFFFF, 0x00000000, 1, 1, 0x0376E6E7},
    {"BZIP2", 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 0xFC891918},
    {"POSIX", 0x04C11DB7, 0x00000000, 0xFFFFFFFF, 1, 1, 0x765E7680},
    {"CRC-32Q", 0x814141AB, 0x00000000, 0x00000000, 1, 1, 0x3010BF7F},
    {"XFER", 0x000000AF, 0x00000000, 0x00000000, 1, 1, 0xBD0BE338},
    {"MSB table, right shift", 0x04C11DB7, 0xFFFFFFFF, 0x00000000, 0, 0, 0x8152A388},
};

TEST(Crc32, CheckValues) {
    for (const Crc32Case& c : kCrc32Cases) {
        SCOPED_TRACE(c.name);
        CCRC32 crc;
        crc.SetPolyParameter(c.poly, c.init, c.xorOut, c.reverseInput, c.reverseOutput);
        crc.AppendData(Check(), 9);
        EXPECT_EQ(crc.GetResult(), c.check);
    }
}

TEST(Crc32, DefaultIsMpeg2) {
    CCRC32 crc;
    EXPECT_EQ(crc.GetResult(), 0xFFFFFFFFu);
    crc.AppendData(Check(), 4);
    crc.AppendData(Check() + 4, 5);
    EXPECT_EQ(crc.GetResult(), 0x0376E6E7u);
    crc.Reset();
    EXPECT_EQ(crc.GetResult(), 0xFFFFFFFFu);
    // A negative length and a null pointer are ignored, so the result stays at the starting value.
    crc.AppendData(Check(), -1);
    crc.AppendData(nullptr, 9);
    EXPECT_EQ(crc.GetResult(), 0xFFFFFFFFu);
}

// The catalogue's reflected CRC, one bit at a time.
uint32_t RefReflectedCrc32(uint32_t poly, uint32_t init, uint32_t xorOut, const std::vector<uint8_t>& data) {
    // Here only the polynomial is reversed and the bytes go in unchanged at the low end. RefCrc32
    // with reverseInput reverses the bytes instead, so it cannot stand in for this reference.
    const uint32_t rp = Rev32(poly);
    uint32_t r = init;
    for (uint8_t b : data) {
        r ^= b;
        for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ rp : r >> 1;
    }
    return r ^ xorOut;
}

// There is no starting value or final XOR in a row because both presets use 0xFFFFFFFF for each.
struct ReflectedPreset {
    const char* name;
    void (CCRC32::*set)();
    uint32_t poly, check;
};

// zip's CRC-32 (which zlib's crc32 computes) and CRC-32C, short and long enough to fold, whole
// and in two pieces.
TEST(Crc32, ReflectedPresetsMatchTheCatalogue) {
    const ReflectedPreset presets[] = {
        {"ISO-HDLC", &CCRC32::SetPolyParameter_ISO_HDLC, 0x04C11DB7, 0xCBF43926},
        {"ISCSI", &CCRC32::SetPolyParameter_ISCSI, 0x1EDC6F41, 0xE3069283},
    };
    std::mt19937 rng(4);
    for (const ReflectedPreset& p : presets) {
        SCOPED_TRACE(p.name);
        CCRC32 crc;
        (crc.*p.set)();
        // With no data the starting value and the final XOR cancel out: 0xFFFFFFFF ^ 0xFFFFFFFF =
        // 0.
        EXPECT_EQ(crc.GetResult(), 0u);
        crc.AppendData(Check(), 9);
        EXPECT_EQ(crc.GetResult(), p.check);
        for (size_t len : {size_t{1000}, size_t{40000}, size_t{1} << 20}) {
            const std::vector<uint8_t> data = RandomBytes(rng, len);
            // The remainder lies between 0 and len - 1, so the first piece may be empty but the
            // second never is.
            const size_t split = rng() % len;
            crc.Reset();
            crc.AppendData(data.data(), static_cast<int32_t>(split));
            crc.AppendData(data.data() + split, static_cast<int32_t>(len - split));
            EXPECT_EQ(crc.GetResult(), RefReflectedCrc32(p.poly, 0xFFFFFFFF, 0xFFFFFFFF, data)) << len;
        }
    }
}

// ---------------------------------------------------------------- random parameter sets

// Lengths around the slicing block sizes and the one-shot threshold, plus random ones.
std::vector<size_t> Lengths(std::mt19937& rng) {
    std::vector<size_t> lengths = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 4095, 4096, 4097, 10007};
    for (int i = 0; i < 6; ++i) lengths.push_back(rng() % 600);
    return lengths;
}

TEST(Crc16, RandomParametersMatchBitwiseReference) {
    std::mt19937 rng(1604);
    for (int set = 0; set < 64; ++set) {
        // Setting the lowest bit makes sure that the polynomial has its x^0 term, as usual CRC
        // polynomials do.
        const uint16_t poly = static_cast<uint16_t>(rng() | 1);
        const uint16_t init = static_cast<uint16_t>(rng());
        const uint16_t xorOut = static_cast<uint16_t>(rng());
        const int32_t keepInit = static_cast<int32_t>(rng() % 2);
        const int32_t reflected = static_cast<int32_t>(rng() % 2);
        CCRC16 crc;
        crc.SetPolyParameter(poly, init, keepInit, reflected, xorOut);
        uint16_t table[256];
        InitCRC16Table(poly, reflected, table);
        for (size_t len : Lengths(rng)) {
            SCOPED_TRACE(testing::Message() << "poly " << poly << " reflected " << reflected << " length " << len);
            const std::vector<uint8_t> data = RandomBytes(rng, len);
            const uint16_t expected = RefCrc16(poly, init, keepInit, reflected, xorOut, data);
            // The free function takes the data whole and the object takes it in two pieces. Both
            // are held against the reference, so an error in either one shows by itself.
            EXPECT_EQ(CalculateCRC16(table, init, keepInit, reflected, xorOut, data.data(), static_cast<uint32_t>(len)),
                      expected);
            // The object serves all the lengths of a parameter set, so the register left by the
            // previous one has to go.
            crc.Reset();
            // For length 0 there is nothing to divide by, so the split is fixed at 0 and both
            // appends are empty.
            const size_t split = len ? rng() % len : 0;
            crc.AppendData(data.data(), static_cast<int32_t>(split));
            crc.AppendData(data.data() + split, static_cast<int32_t>(len - split));
            EXPECT_EQ(crc.GetResult(), expected);
        }
    }
}

TEST(Crc32, RandomParametersMatchBitwiseReference) {
    std::mt19937 rng(3204);
    for (int set = 0; set < 64; ++set) {
        const uint32_t poly = rng() | 1;
        const uint32_t init = rng();
        const uint32_t xorOut = rng();
        // Each flag is drawn separately, so all four combinations can occur, including those that
        // reverse only one side.
        const int32_t reverseInput = static_cast<int32_t>(rng() % 2);
        const int32_t reverseOutput = static_cast<int32_t>(rng() % 2);
        CCRC32 crc;
        crc.SetPolyParameter(poly, init, xorOut, reverseInput, reverseOutput);
        for (size_t len : Lengths(rng)) {
            SCOPED_TRACE(testing::Message()
                         << "poly " << poly << " flags " << reverseInput << reverseOutput << " length " << len);
            const std::vector<uint8_t> data = RandomBytes(rng, len);
            crc.Reset();
            const size_t split = len ? rng() % len : 0;
            crc.AppendData(data.data(), static_cast<int32_t>(split));
            crc.AppendData(data.data() + split, static_cast<int32_t>(len - split));
            EXPECT_EQ(crc.GetResult(), RefCrc32(poly, init, xorOut, reverseInput, reverseOutput, data));
        }
    }
}

// Every split point of a buffer that spans many slicing blocks and the length from which long
// inputs are folded differently, for every preset and every CRC-32 flag combination: the pieces
// give what one append gives.
TEST(Crc, EverySplitEqualsOneAppend) {
    std::mt19937 rng(77);
    const std::vector<uint8_t> data = RandomBytes(rng, 300);
    const int32_t n = static_cast<int32_t>(data.size());
    for (const Preset& p : kPresets) {
        SCOPED_TRACE(p.name);
        CCRC16 whole;
        (whole.*p.set)();
        // The copy is made before any data is appended, so it carries the parameters and the
        // starting register.
        CCRC16 pieces = whole;
        whole.AppendData(data.data(), n);
        // The cuts run from 0 to 300, both included, so at each end one of the two appends is
        // empty.
        for (int32_t cut = 0; cut <= n; ++cut) {
            pieces.Reset();
            pieces.AppendData(data.data(), cut);
            pieces.AppendData(data.data() + cut, n - cut);
            ASSERT_EQ(pieces.GetResult(), whole.GetResult()) << "cut " << cut;
        }
    }
    // Bit 0 is reverseInput and bit 1 is reverseOutput: 2, for example, means plain input and
    // reversed output.
    for (int flags = 0; flags < 4; ++flags) {
        SCOPED_TRACE(flags);
        CCRC32 whole;
        // The starting value differs from its own mirror image, so a register reversed by mistake
        // between two pieces would change the result.
        whole.SetPolyParameter(0x1EDC6F41, 0x12345678, 0x0F0F0F0F, flags & 1, flags >> 1);
        CCRC32 pieces = whole;
        whole.AppendData(data.data(), n);
        for (int32_t cut = 0; cut <= n; ++cut) {
            pieces.Reset();
            pieces.AppendData(data.data(), cut);
            pieces.AppendData(data.data() + cut, n - cut);
            ASSERT_EQ(pieces.GetResult(), whole.GetResult()) << "cut " << cut;
        }
    }
}

}  // namespace
