// Every CRC-32 engine this processor runs (AVX-512 folding, PCLMULQDQ folding, tables) gives the
// table result for every parameter set form, length, alignment, starting value and split.
#include <norb/checksum.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "checksum/crc_fold.h"

namespace {

using norb::detail::CrcFold;

struct Set {
    const char* name;
    uint32_t poly, init, xorOut;
    int32_t reverseInput, reverseOutput;
    bool reflected = false;  // SetReflectedPolyParameter (both flags 0)
};

void Apply(CCRC32& crc, const Set& s) {
    if (s.reflected)
        crc.SetReflectedPolyParameter(s.poly, s.init, s.xorOut);
    else
        crc.SetPolyParameter(s.poly, s.init, s.xorOut, s.reverseInput, s.reverseOutput);
}

// The catalogued CRC-32 variants with their reflection flags as given, each also with the
// input flag the other way round, so that every polynomial runs through both folding forms.
std::vector<Set> Sets() {
    const Set catalogue[] = {
        {"ISO-HDLC", 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1},
        {"MPEG-2", 0x04C11DB7, 0xFFFFFFFF, 0x00000000, 0, 0},
        {"BZIP2", 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
        {"CKSUM", 0x04C11DB7, 0x00000000, 0xFFFFFFFF, 0, 0},
        {"ISCSI (C)", 0x1EDC6F41, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1},
        {"BASE91-D (D)", 0xA833982B, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1},
        {"AIXM (Q)", 0x814141AB, 0x00000000, 0x00000000, 0, 0},
        {"JAMCRC", 0x04C11DB7, 0xFFFFFFFF, 0x00000000, 1, 1},
        {"XFER", 0x000000AF, 0x00000000, 0x00000000, 0, 0},
        {"AUTOSAR", 0xF4ACFB13, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1},
        // Degenerate ones: x^32 alone (only the last four bytes count) and no x^0 term.
        {"x^32", 0x00000000, 0xFFFFFFFF, 0x00000000, 1, 1},
        {"even", 0x04C11DB6, 0x89ABCDEF, 0x00000000, 1, 0},
    };
    std::vector<Set> sets;
    for (Set s : catalogue) {
        sets.push_back(s);
        s.reverseInput = !s.reverseInput;
        sets.push_back(s);
    }
    for (const Set& s : catalogue) sets.push_back({s.name, s.poly, s.init, s.xorOut, 0, 0, true});
    std::mt19937 rng(2025);
    for (int i = 0; i < 8; ++i)
        sets.push_back({"random", static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()),
                        static_cast<uint32_t>(rng()), static_cast<int32_t>(i & 1), static_cast<int32_t>((i >> 1) & 1)});
    return sets;
}

// Runs the engines no wider than one, for as long as it lives.
class EngineCap {
public:
    explicit EngineCap(CrcFold widest) { norb::detail::LimitCrcFold(widest); }
    ~EngineCap() { norb::detail::LimitCrcFold(CrcFold::kAvx512); }
    EngineCap(const EngineCap&) = delete;
    EngineCap& operator=(const EngineCap&) = delete;
};

CrcFold Running(const Set& s) {
    return s.reverseInput ? norb::detail::MsbFoldAvailable() : norb::detail::PlaneFoldAvailable();
}

// The distinct engines the processor runs for this set form, the tables first.
std::vector<CrcFold> Engines(const Set& s) {
    std::vector<CrcFold> engines;
    for (CrcFold cap : {CrcFold::kTable, CrcFold::kPclmul, CrcFold::kAvx512}) {
        EngineCap scoped(cap);
        if (engines.empty() || engines.back() != Running(s)) engines.push_back(Running(s));
    }
    return engines;
}

const char* Name(CrcFold e) {
    return e == CrcFold::kAvx512 ? "AVX-512" : e == CrcFold::kPclmul ? "PCLMULQDQ" : "tables";
}

// Random bytes starting on a 64-byte boundary, so that an offset is the alignment.
class Buffer {
public:
    explicit Buffer(size_t n) : mBytes(n + 64) {
        std::mt19937 rng(static_cast<uint32_t>(n));
        for (auto& b : mBytes) b = static_cast<uint8_t>(rng());
        mStart = (64 - reinterpret_cast<uintptr_t>(mBytes.data()) % 64) % 64;
    }
    const uint8_t* At(size_t offset) const { return mBytes.data() + mStart + offset; }

private:
    std::vector<uint8_t> mBytes;
    size_t mStart;
};

// One input: where it starts, how long it is, and where the appends are cut.
struct Piece {
    size_t offset, length;
    std::vector<size_t> cuts;
};

// Engines work out their folding keys only for a long input and keep them: after this the
// shorter inputs below fold as well.
void WorkOutKeys(CCRC32& crc) {
    const std::vector<uint8_t> zeros(64 * 1024);
    crc.AppendData(zeros.data(), static_cast<int32_t>(zeros.size()));
    crc.Reset();
}

uint32_t Run(CCRC32& crc, const Buffer& buffer, const Piece& piece) {
    crc.Reset();
    size_t at = 0;
    for (size_t cut : piece.cuts) {
        crc.AppendData(buffer.At(piece.offset + at), static_cast<int32_t>(cut - at));
        at = cut;
    }
    crc.AppendData(buffer.At(piece.offset + at), static_cast<int32_t>(piece.length - at));
    return crc.GetResult();
}

// Each engine against the tables over the pieces, every set.
void ExpectEnginesAgree(const Buffer& buffer, const std::vector<Piece>& pieces) {
    for (const Set& s : Sets()) {
        SCOPED_TRACE(testing::Message() << s.name << std::hex << " poly " << s.poly << " flags " << s.reverseInput
                                        << s.reverseOutput << (s.reflected ? " reflected" : ""));
        std::vector<uint32_t> expected;
        for (CrcFold engine : Engines(s)) {
            SCOPED_TRACE(Name(engine));
            EngineCap cap(engine);
            CCRC32 crc;
            Apply(crc, s);
            WorkOutKeys(crc);
            for (size_t i = 0; i < pieces.size(); ++i) {
                const uint32_t got = Run(crc, buffer, pieces[i]);
                if (engine == CrcFold::kTable) {
                    expected.push_back(got);
                    continue;
                }
                ASSERT_EQ(got, expected[i]) << "offset " << pieces[i].offset << " length " << pieces[i].length
                                            << " pieces " << pieces[i].cuts.size() + 1;
            }
        }
    }
}

TEST(CrcEngines, EveryLengthToOverAKilobyteAndEveryAlignment) {
    const size_t kLongest = 1100;
    const Buffer buffer(4097 + 64);
    std::vector<Piece> pieces;
    for (size_t n = 0; n <= kLongest; ++n) pieces.push_back({(n * 37) % 64, n, {}});
    // Around where each engine changes its step, up to where four wide accumulators start.
    for (size_t offset = 0; offset < 64; ++offset)
        for (size_t n : {16, 127, 255, 256, 511, 512, 1024, 4095, 4096, 4097}) pieces.push_back({offset, n, {}});
    ExpectEnginesAgree(buffer, pieces);
}

TEST(CrcEngines, SplitAppendsContinueFromAnyRegister) {
    const size_t kLongest = 1100;
    const Buffer buffer(kLongest + 64);
    std::mt19937 rng(11);
    std::vector<Piece> pieces;
    for (size_t n = 1; n <= kLongest; n += 3) {
        Piece p{rng() % 64, n, {}};
        for (size_t k = rng() % 4; k > 0; --k) p.cuts.push_back(rng() % (n + 1));
        std::sort(p.cuts.begin(), p.cuts.end());
        pieces.push_back(p);
    }
    ExpectEnginesAgree(buffer, pieces);
}

TEST(CrcEngines, LargeInputsWholeAndInPieces) {
    const size_t kLongest = (size_t{1} << 20) + 77;
    const Buffer buffer(kLongest + 64);
    const std::vector<Piece> pieces = {
        {0, kLongest, {}},
        {5, kLongest - 5, {}},
        {63, (size_t{1} << 16) + 129, {}},
        {1, kLongest - 1, {1, 256, 4096 + 3, 300000, 300001}},
        {32, size_t{1} << 20, {size_t{1} << 19}},
    };
    ExpectEnginesAgree(buffer, pieces);
}

// The folding keys live in the object: a copy takes them along, new parameters replace them.
TEST(CrcEngines, CopiesAndNewParametersKeepFoldingRight) {
    const size_t n = 70000;
    const Buffer buffer(n);
    for (int32_t reverseInput = 0; reverseInput < 2; ++reverseInput) {
        SCOPED_TRACE(reverseInput);
        CCRC32 tables;
        {
            EngineCap cap(CrcFold::kTable);
            tables.SetPolyParameter(0x1EDC6F41, 0x01234567, 0, reverseInput, 1);
            tables.AppendData(buffer.At(0), static_cast<int32_t>(n));
        }
        CCRC32 folded;
        folded.SetPolyParameter(0x04C11DB7, 0, 0, !reverseInput, 0);
        folded.AppendData(buffer.At(0), static_cast<int32_t>(n));  // keys for the first ones
        folded.SetPolyParameter(0x1EDC6F41, 0x01234567, 0, reverseInput, 1);
        folded.AppendData(buffer.At(0), static_cast<int32_t>(n - 2000));  // keys for these
        CCRC32 copy = folded;
        copy.AppendData(buffer.At(n - 2000), 2000);  // folds with the keys the copy brought
        EXPECT_EQ(copy.GetResult(), tables.GetResult());
        folded.Reset();
        folded.AppendData(buffer.At(0), static_cast<int32_t>(n));
        EXPECT_EQ(folded.GetResult(), tables.GetResult());
    }
}

}  // namespace
