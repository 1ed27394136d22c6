// Splitting, item lookup, integer lists, rectangles, clock times and date-times.
#include <norb/norb.h>

#include "fuzz/text/fuzz_input.h"

// Each call drives the parsers once over a single input; the sanitizer finds bad reads, and the
// traps find results that break a rule.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two bytes are used up before the text, so size - 2 cannot wrap; an input of exactly two
    // bytes tests empty text.
    if (size < 2) return 0;
    // The first byte picks the options, the second is a separator.
    const uint8_t options = data[0];
    const char sep[2] = {static_cast<char>(data[1]), ','};
    FuzzText in(data + 2, size - 2);
    const char* a = in.counted.get();

    CPtrArrayCtrl list;
    // The option bits overlap on purpose of variety only in their effect: options 7 sets the flag
    // and also passes (7 >> 1) % 4 = 3.
    char* pieces = DevideStringByCharListA(a, in.size, sep, 2, options & 1, &list, (options >> 1) % 4);
    Internal_DelArrayA(pieces);
    const wchar16 wsep[2] = {static_cast<wchar16>(data[1]), u';'};
    CPtrListCtrl wideList;
    wchar16* widePieces = DevideStringByCharListW(in.wide.get(), in.wideSize, wsep, 2, options & 2, &wideList, 0);
    Internal_DelArrayW(widePieces);

    const char sepText[2] = {sep[0], 0};
    // The set holds a null, an empty string and "--" beside its own prefix "-"; sepText is empty
    // too when the separator byte is zero.
    const char* strings[] = {"--", sepText, nullptr, "-", ""};
    list.DeleteAll();
    pieces = DevideStringByStringListA(a, in.size, strings, 5, &list);
    Internal_DelArrayA(pieces);
    const wchar16 dash[] = {u'-', 0}, dashes[] = {u'-', u'-', 0};
    const wchar16* wideStrings[] = {dash, dashes};
    wideList.DeleteAll();
    widePieces = DevideStringByStringListW(in.wide.get(), in.wideSize, wideStrings, 2, &wideList);
    Internal_DelArrayW(widePieces);

    // The second half of the text serves as the item to look up and as the search pattern, so the
    // pattern does occur in the text.
    int32_t half = in.size / 2;
    FindStringFromStringWithSepratorA(a, in.size, a + half, in.size - half, sep, 1, options & 4);
    FindStringFromStringWithSepratorW(in.wide.get(), in.wideSize, in.wide.get() + in.wideSize / 2,
                                      in.wideSize - in.wideSize / 2, wsep, 2, options & 8);
    GetStringLinesA(a, in.size);

    // The table search and the plain search both give the first match.
    const int32_t m = half < 24 ? half : 24;
    // half is never more than size - half, so m bytes from a + half stay inside the copy; the
    // extra element keeps the table non-empty when m is 0.
    std::vector<int32_t> next(static_cast<size_t>(m) + 1);
    CreateKMPPatternA(next.data(), a + half, m);
    if (BufFindPatternA(a, in.size, a + half, m, next.data()) != MemFindBufA(a, in.size, a + half, m)) __builtin_trap();
    CreateKMPPatternNoCaseA(next.data(), a + half, m);
    BufFindPatternNoCaseA(a, in.size, a + half, m, next.data());

    int32_t values[8];
    // options % 9 gives 0 to 8, so the count asked for never exceeds the array.
    ParseIntValues(in.terminated.get(), values, options % 9);
    // Starting at -1 makes the check below trap if the count is never written.
    int32_t checkedCount = -1;
    ParseIntValuesChecked(in.terminated.get(), values, options % 9, &checkedCount);
    if (checkedCount < 0 || checkedCount > static_cast<int32_t>(options % 9)) __builtin_trap();
    RECT rect;
    ParseRectFromString(in.terminated.get(), &rect);
    TimeStringToInt_HMS(a, in.size);
    TimeStringToInt_MS(a, in.size);
    // Where the checked forms read a time, the original ones read the same.
    uint32_t ms = 0;
    if (TimeStringToInt_HMSChecked(a, in.size, &ms) && ms != TimeStringToInt_HMS(a, in.size)) __builtin_trap();
    if (TimeStringToInt_MSChecked(a, in.size, &ms) && ms != TimeStringToInt_MS(a, in.size)) __builtin_trap();
    ParseRectFromStringChecked(in.terminated.get(), &rect);
    // The length -1 goes with the terminated copy, as the counted one has no zero to stop at.
    TimeStringToInt_HMS(in.terminated.get(), -1);
    SYSTEMTIME st;
    StringToSystemTimeA(in.terminated.get(), &st);
    StringToSystemTimeW(in.wideTerminated.get(), &st);
    return 0;
}
