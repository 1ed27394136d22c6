// Chinese numerals: GBK bytes for the narrow form, UTF-16 for the wide one.
#include <norb/text.h>

#include <string>
#include <vector>

namespace norb::detail {
namespace {

enum Glyph { kTen = 10, kHundred, kThousand, kTenThousand, kHundredMillion };

// Indexed by digit 0..9, then the units above.
constexpr char16_t kWideGlyphs[] = {0x96F6, 0x4E00, 0x4E8C, 0x4E09, 0x56DB, 0x4E94, 0x516D, 0x4E03,
                                    0x516B, 0x4E5D, 0x5341, 0x767E, 0x5343, 0x4E07, 0x4EBF};
constexpr unsigned char kGbkGlyphs[][2] = {{0xC1, 0xE3}, {0xD2, 0xBB}, {0xB6, 0xFE}, {0xC8, 0xFD}, {0xCB, 0xC4},
                                           {0xCE, 0xE5}, {0xC1, 0xF9}, {0xC6, 0xDF}, {0xB0, 0xCB}, {0xBE, 0xC5},
                                           {0xCA, 0xAE}, {0xB0, 0xD9}, {0xC7, 0xA7}, {0xCD, 0xF2}, {0xD2, 0xDA}};

// Positions below the hundred millions, from the ten millions down to the hundreds.
struct Position {
    int32_t divisor;
    Glyph unit;
};
constexpr Position kPositions[] = {{10000000, kThousand}, {1000000, kHundred}, {100000, kTen},
                                   {10000, kTenThousand}, {1000, kThousand},   {100, kHundred}};

int Digit(int32_t n, int32_t divisor) { return (n / divisor) % 10; }

// The wide form writes a zero glyph where a run of zero positions is skipped.
std::vector<int> WideGlyphs(int32_t n) {
    std::vector<int> g;
    if (n < 0) return g;
    if (n / 100000000 > 0) g.insert(g.end(), {Digit(n, 100000000), kHundredMillion});
    bool previousZero = false;
    for (const Position& pos : kPositions) {
        int d = Digit(n, pos.divisor);
        if (d == 0) {
            previousZero = true;
            continue;
        }
        if (previousZero && !g.empty()) g.push_back(0);
        g.insert(g.end(), {d, pos.unit});
        previousZero = false;
    }
    int tens = Digit(n, 10);
    if (tens > 0) {
        if (previousZero && !g.empty()) g.push_back(0);
        if (!(g.empty() && tens == 1)) g.push_back(tens);
        g.push_back(kTen);
    }
    int units = n % 10;
    if (tens == 0 && !g.empty()) g.push_back(0);
    if (units > 0 || g.empty()) g.push_back(units);
    return g;
}

// The narrow form skips zero positions silently.
std::vector<int> NarrowGlyphs(int32_t n) {
    std::vector<int> g;
    if (n < 0) return g;
    if (n / 100000000 > 0) g.insert(g.end(), {Digit(n, 100000000), kHundredMillion});
    for (const Position& pos : kPositions) {
        int d = Digit(n, pos.divisor);
        if (d > 0) g.insert(g.end(), {d, pos.unit});
    }
    int tens = Digit(n, 10);
    if (tens > 0) {
        if (tens != 1) g.push_back(tens);
        g.push_back(kTen);
    }
    int units = n % 10;
    if (units > 0 || g.empty()) g.push_back(units);
    return g;
}

}  // namespace
}  // namespace norb::detail

using namespace norb::detail;

extern "C" {

void ConvertNumberToChineseNumberA(int32_t value, char* out, int32_t size) {
    if (!out || size < 1) return;
    std::string text;
    for (int glyph : NarrowGlyphs(value)) {
        text += static_cast<char>(kGbkGlyphs[glyph][0]);
        text += static_cast<char>(kGbkGlyphs[glyph][1]);
    }
    // A size below 2 gives an empty text; a cut may split a two-byte character.
    size_t n = size < 2 ? 0 : text.size() < static_cast<size_t>(size) - 1 ? text.size() : static_cast<size_t>(size) - 1;
    text.copy(out, n);
    out[n] = 0;
}

void ConvertNumberToChineseNumberW(int32_t value, wchar16* out, int32_t size) {
    if (!out || size < 1) return;
    size_t n = 0;
    for (int glyph : WideGlyphs(value)) {
        if (n + 1 >= static_cast<size_t>(size)) break;
        out[n++] = static_cast<wchar16>(kWideGlyphs[glyph]);
    }
    out[n] = 0;
}

}  // extern "C"
