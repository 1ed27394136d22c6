// The formatting engine: conversions are parsed here, numbers are handed one at a
// time to the C library's snprintf, and text arguments are converted between widths
// as the legacy rules ask.
#include "base/format.h"

#include <limits.h>
#include <stdio.h>

#include <vector>

namespace norb::detail {

namespace {

// Holds the argument list in a struct so that FormatImpl can take it by reference: where va_list
// is an array type, a plain parameter would decay to a pointer. Every va_arg advances this one
// list, so arguments must be read in the order the format names them.
struct Args {
    const TextWidths& widths;
    va_list ap;
};

// The size modifier of a conversion. For numbers it decides which type va_arg reads, not what
// snprintf is told.
enum class Length { None, hh, h, l, ll, L, j, z, t };

// Widens the ASCII text of a formatted number to the output width, unit by unit. Going through
// unsigned char keeps a negative char from being sign-extended.
template <class Char>
void AppendAscii(std::basic_string<Char>& out, const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) out += static_cast<Char>(static_cast<unsigned char>(s[i]));
}

// Formats one value with a complete single-conversion directive. The value is a parameter because
// a long result needs a second snprintf call, and an argument can be taken from the list only
// once.
template <class T>
void AppendNumber(std::string& out, const std::string& directive, T value) {
    char small[128];
    int n = snprintf(small, sizeof small, directive.c_str(), value);
    // A directive the C library rejects adds nothing to the output.
    if (n < 0) return;
    // snprintf returns the length without the terminator, so 127 characters still fit in the
    // buffer, while 128 take the second pass with 129 bytes.
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    snprintf(big.data(), big.size(), directive.c_str(), value);
    out.append(big.data(), static_cast<size_t>(n));
}

// Text of one %s / %c argument in the output width, with precision and width applied.
template <class Char>
void AppendText(std::basic_string<Char>& out, std::basic_string<Char> text, bool leftAlign, int width) {
    // Width counts units of the output text, after conversion: "ab" with width 5 gets 3 spaces. A
    // longer text is never cut here, and a zero or negative width adds no padding.
    size_t pad = width > 0 && static_cast<size_t>(width) > text.size() ? static_cast<size_t>(width) - text.size() : 0;
    if (!leftAlign) out.append(pad, static_cast<Char>(' '));
    out += text;
    if (leftAlign) out.append(pad, static_cast<Char>(' '));
}

// The unnamed last pointer is always null and only selects the overload by output type. Text
// already in the output width is copied; the rest goes through the conversions with an explicit
// length, because a text cut by precision may have no terminator where it ends.
std::string ToOutput(const TextWidths&, const char* s, size_t n, char*) { return std::string(s, n); }
std::string ToOutput(const TextWidths& widths, const wchar16* s, size_t n, char*) {
    return widths.toNarrow(s, static_cast<ptrdiff_t>(n));
}
wstring16 ToOutput(const TextWidths& widths, const char* s, size_t n, wchar16*) {
    return widths.toWide(s, static_cast<ptrdiff_t>(n));
}
wstring16 ToOutput(const TextWidths&, const wchar16* s, size_t n, wchar16*) { return wstring16(s, n); }

// Measures a text argument, then converts it. Precision counts units of the argument, not of the
// output. It is tested before s[n] is read, so with a precision of 4 a four-unit buffer needs no
// terminator.
template <class Src, class Char>
std::basic_string<Char> StringArgument(const TextWidths& widths, const Src* s, int precision) {
    static const Src kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    // A null text prints as "(null)", which precision cuts like any other text: "%.3s" gives
    // "(nu".
    if (!s) s = kNull;
    size_t n = 0;
    while ((precision < 0 || n < static_cast<size_t>(precision)) && s[n]) ++n;
    return ToOutput(widths, s, n, static_cast<Char*>(nullptr));
}

// Walks the format once. Each numeric conversion is rebuilt as a narrow directive for snprintf,
// whereas text is converted and padded here. A null format gives an empty result.
template <class Char>
std::basic_string<Char> FormatImpl(const Char* format, Args& a) {
    std::basic_string<Char> out;
    if (!format) return out;
    constexpr bool kWide = sizeof(Char) != 1;
    std::string number;  // narrow scratch for numbers
    const Char* p = format;
    while (*p) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const Char* start = p++;
        // Only a percent sign directly after the first is an escape; something like "%5%" reaches
        // the default case and stays as written.
        if (*p == '%') {
            out += static_cast<Char>('%');
            ++p;
            continue;
        }
        // Rebuilt piece by piece in the order snprintf expects: flags, width, precision, size,
        // conversion. For example, "%-8I64d" becomes "%-8lld".
        std::string directive = "%";
        bool leftAlign = false;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0' || *p == '\'') {
            if (*p == '-') leftAlign = true;
            directive += static_cast<char>(*p++);
        }
        int width = -1;
        // A starred width is taken from the list before a starred precision and before the value.
        // A negative one means left alignment, so -8 is written as "-8".
        if (*p == '*') {
            width = va_arg(a.ap, int);
            if (width < 0) {
                leftAlign = true;
                directive += '-';
                // INT_MIN has no positive int: its magnitude is only written out, and text
                // conversions get no padding for it.
                const unsigned magnitude = 0u - static_cast<unsigned>(width);
                directive += std::to_string(magnitude);
                width = magnitude > static_cast<unsigned>(INT_MAX) ? 0 : static_cast<int>(magnitude);
            } else {
                directive += std::to_string(width);
            }
            ++p;
        } else if (*p >= '0' && *p <= '9') {
            width = 0;
            while (*p >= '0' && *p <= '9') {
                width = width * 10 + (*p - '0');
                directive += static_cast<char>(*p++);
            }
        }
        // -1 means no precision. A lone "." means 0, and a negative starred precision counts as
        // none, so it is left out of the directive.
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            if (*p == '*') {
                precision = va_arg(a.ap, int);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
            }
            if (precision >= 0) directive += "." + std::to_string(precision);
        }
        Length len = Length::None;
        bool wideFlag = false, narrowFlag = false;  // l / w and h for text conversions
        // Longer modifiers are tested before their prefixes, or "I64" would be taken as "I" and
        // "hh" as "h". The tests stop at the first mismatch, so none reads past the format's
        // terminator.
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            len = Length::ll, p += 3;
        } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
            // The length stays None, so the value is read as a plain 32-bit int.
            p += 3;
        } else if (p[0] == 'I') {
            len = Length::z, ++p;
        } else if (p[0] == 'h' && p[1] == 'h') {
            len = Length::hh, p += 2;
        } else if (p[0] == 'h') {
            len = Length::h, narrowFlag = true, ++p;
        } else if (p[0] == 'l' && p[1] == 'l') {
            len = Length::ll, p += 2;
        } else if (p[0] == 'l' || p[0] == 'w') {
            len = Length::l, wideFlag = true, ++p;
        } else if (p[0] == 'L' || p[0] == 'q') {
            len = p[0] == 'L' ? Length::L : Length::ll, ++p;
        } else if (p[0] == 'j') {
            len = Length::j, ++p;
        } else if (p[0] == 'z') {
            len = Length::z, ++p;
        } else if (p[0] == 't') {
            len = Length::t, ++p;
        }
        Char conv = *p;
        // The format ended inside a conversion: what was written of it is copied as text, and no
        // value is read.
        if (!conv) {
            out.append(start, p);
            break;
        }
        ++p;
        number.clear();
        // Which width a text argument has: the format's own for %s and %c, the other for
        // %S and %C; h and l / w name it outright.
        const bool textArgWide = wideFlag || (!narrowFlag && (conv == 's' || conv == 'c') == kWide);
        switch (conv) {
        case 'd':
        case 'i':
            // Signed values are all widened to long long and printed with "ll", so modifiers such
            // as I64, which the C library may not know, never reach it.
            directive += 'l', directive += 'l', directive += static_cast<char>(conv);
            switch (len) {
            case Length::l: AppendNumber(number, directive, static_cast<long long>(va_arg(a.ap, long))); break;
            case Length::ll: AppendNumber(number, directive, va_arg(a.ap, long long)); break;
            case Length::j: AppendNumber(number, directive, static_cast<long long>(va_arg(a.ap, intmax_t))); break;
            case Length::z:
            case Length::t: AppendNumber(number, directive, static_cast<long long>(va_arg(a.ap, ptrdiff_t))); break;
            // Small types arrive promoted to int and are narrowed again first: 300 with "%hhd"
            // prints 44.
            case Length::hh:
                AppendNumber(number, directive, static_cast<long long>(static_cast<signed char>(va_arg(a.ap, int))));
                break;
            case Length::h:
                AppendNumber(number, directive, static_cast<long long>(static_cast<short>(va_arg(a.ap, int))));
                break;
            default: AppendNumber(number, directive, static_cast<long long>(va_arg(a.ap, int))); break;
            }
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            // Same scheme as for signed values, but widened without sign: -1 prints as ffffffff
            // with "%x" and as ff with "%hhx".
            directive += 'l', directive += 'l', directive += static_cast<char>(conv);
            switch (len) {
            case Length::l:
                AppendNumber(number, directive, static_cast<unsigned long long>(va_arg(a.ap, unsigned long)));
                break;
            case Length::ll: AppendNumber(number, directive, va_arg(a.ap, unsigned long long)); break;
            case Length::j:
                AppendNumber(number, directive, static_cast<unsigned long long>(va_arg(a.ap, uintmax_t)));
                break;
            case Length::z:
            case Length::t:
                AppendNumber(number, directive, static_cast<unsigned long long>(va_arg(a.ap, size_t)));
                break;
            case Length::hh:
                AppendNumber(number, directive,
                             static_cast<unsigned long long>(static_cast<unsigned char>(va_arg(a.ap, unsigned))));
                break;
            case Length::h:
                AppendNumber(number, directive,
                             static_cast<unsigned long long>(static_cast<unsigned short>(va_arg(a.ap, unsigned))));
                break;
            default: AppendNumber(number, directive, static_cast<unsigned long long>(va_arg(a.ap, unsigned))); break;
            }
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // A long double must be read as its own type; float arguments arrive promoted to
            // double, so every other length reads a double.
            if (len == Length::L) {
                directive += 'L', directive += static_cast<char>(conv);
                AppendNumber(number, directive, va_arg(a.ap, long double));
            } else {
                directive += static_cast<char>(conv);
                AppendNumber(number, directive, va_arg(a.ap, double));
            }
            break;
        case 'p':
            directive += 'p';
            AppendNumber(number, directive, va_arg(a.ap, void*));
            break;
        // The pointer is still taken from the list, so that later conversions get their own
        // arguments. The number stays empty and nothing is printed.
        case 'n':
            // Writing through a format argument is never wanted from a log line.
            (void)va_arg(a.ap, void*);
            break;
        case 's':
        case 'S': {
            // Only the chosen branch runs, so exactly one pointer is read, with the type the
            // format names.
            std::basic_string<Char> text =
                textArgWide ? StringArgument<wchar16, Char>(a.widths, va_arg(a.ap, const wchar16*), precision)
                            : StringArgument<char, Char>(a.widths, va_arg(a.ap, const char*), precision);
            AppendText(out, std::move(text), leftAlign, width);
            continue;
        }
        case 'c':
        case 'C': {
            // Characters of both widths arrive as int. Precision has no effect on them, and the
            // length of 1 makes a zero character count as text rather than as an end.
            int value = va_arg(a.ap, int);
            std::basic_string<Char> text;
            if (textArgWide) {
                wchar16 c = static_cast<wchar16>(value);
                text = ToOutput(a.widths, &c, 1, static_cast<Char*>(nullptr));
            } else {
                char c = static_cast<char>(value);
                text = ToOutput(a.widths, &c, 1, static_cast<Char*>(nullptr));
            }
            AppendText(out, std::move(text), leftAlign, width);
            continue;
        }
        default:
            // Not a conversion: keep the text as it stands.
            out.append(start, p);
            continue;
        }
        // Reached by numeric conversions and %n; the text and default cases have already written
        // their output and continued the loop.
        AppendAscii(out, number.data(), number.size());
    }
    return out;
}

}  // namespace

// Works on a copy of the list, so the caller's args is not advanced and remains the caller's to
// end.
std::string FormatNarrowV(const TextWidths& widths, const char* format, va_list args) {
    Args a{widths, {}};
    va_copy(a.ap, args);
    std::string out = FormatImpl(format, a);
    va_end(a.ap);
    return out;
}

wstring16 FormatWideV(const TextWidths& widths, const wchar16* format, va_list args) {
    Args a{widths, {}};
    va_copy(a.ap, args);
    wstring16 out = FormatImpl(format, a);
    va_end(a.ap);
    return out;
}

}  // namespace norb::detail
