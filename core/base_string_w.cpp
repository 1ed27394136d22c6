// CBaseStringA: UTF-16 text; narrow input is converted on the way in.
#include <norb/core.h>

#include <stdarg.h>

#include "base/format.h"
#include "core/string_core.h"

using norb::detail::StringCore;
using norb::detail::TextIn;

namespace {

using Ch = wchar16;

// Implements the UTF-16 string, in which UTF-16 input goes straight to StringCore and narrow input
// is converted first. mLength counts 16-bit units, not characters. Constructors, assignment,
// single characters, string objects and formatted text all lead to Set() or Append() with pointer
// and length, so that is where a change to storing text takes effect. Comparisons convert a narrow
// argument as well and leave the object as it is.
norb::detail::wstring16 ToWide(const std::string& text) {
    return norb::detail::NarrowToWide(text.data(), static_cast<ptrdiff_t>(text.size()));
}

norb::detail::wstring16 FormatAs(const char* format, va_list args) {
    // The narrow result is widened only once it is complete, so the bytes of a UTF-8 character are
    // joined before conversion even when format and arguments each supply a part.
    return format ? ToWide(norb::detail::FormatNarrowV(norb::detail::kSystemTextWidths, format, args))
                  : norb::detail::wstring16();
}

norb::detail::wstring16 FormatAs(const wchar16* format, va_list args) {
    // A null format counts as empty text: Format() then empties the string, and AppendFormat()
    // adds nothing to it.
    return format ? norb::detail::FormatWideV(norb::detail::kSystemTextWidths, format, args)
                  : norb::detail::wstring16();
}

}  // namespace

// The three members are matched by position, so their order must follow what StringCore expects.
#define NORB_STRING_CORE \
    StringCore<Ch> { mpData, mLength, mCapability }

CBaseStringW::CBaseStringW() : mpData(nullptr), mLength(0), mCapability(0) {}
CBaseStringW::CBaseStringW(const char* pText, int32_t length) : CBaseStringW() { Set(pText, length); }
CBaseStringW::CBaseStringW(const wchar16* pText, int32_t length) : CBaseStringW() { Set(pText, length); }
CBaseStringW::CBaseStringW(const CBaseStringW* pOther) : CBaseStringW() { Set(pOther); }
CBaseStringW::CBaseStringW(const CBaseStringA* pOther) : CBaseStringW() { Set(pOther); }
// Goes through Set() because a copied pointer would be freed by both destructors.
CBaseStringW::CBaseStringW(const CBaseStringW& other) : CBaseStringW() { Set(&other); }
CBaseStringW::CBaseStringW(const CBaseStringA& other) : CBaseStringW() { Set(&other); }
CBaseStringW::~CBaseStringW() { Free(); }

CBaseStringW& CBaseStringW::operator=(const CBaseStringW& other) {
    Set(&other);
    return *this;
}

void CBaseStringW::Free() { NORB_STRING_CORE.Free(); }

// An object that has no storage has length 0, so the EmptyText() result and GetLength() still fit
// together.
const wchar16* CBaseStringW::GetString() const { return mpData ? mpData : norb::detail::EmptyText<Ch>(); }
int32_t CBaseStringW::GetLength() const { return mLength; }

void CBaseStringW::Set(const char* pText, int32_t length) {
    TextIn<Ch> in(pText, length);
    // in.Length() counts UTF-16 units, whereas length counted bytes: the two UTF-8 bytes C3 A9
    // become the one unit 0x00E9.
    NORB_STRING_CORE.Set(in.Text(), in.Length());
}
void CBaseStringW::Set(const wchar16* pText, int32_t length) {
    // The text already has the right form, so no TextIn is needed and only the length has to be
    // settled.
    NORB_STRING_CORE.Set(pText, norb::detail::ResolveLength(pText, length));
}
// The byte is converted on its own, so it must be a whole character. The bytes of a longer UTF-8
// sequence belong together in one call with pointer and length.
void CBaseStringW::Set(char ch) { Set(&ch, 1); }
void CBaseStringW::Set(wchar16 ch) { Set(&ch, 1); }
void CBaseStringW::Set(const CBaseStringW* pOther) {
    // A null string object counts as empty text, like a null text pointer.
    if (pOther)
        Set(pOther->GetString(), pOther->GetLength());
    else
        Free();
}
void CBaseStringW::Set(const CBaseStringA* pOther) {
    if (pOther)
        Set(pOther->GetString(), pOther->GetLength());
    else
        Free();
}

void CBaseStringW::Append(const char* pText, int32_t length) {
    TextIn<Ch> in(pText, length);
    NORB_STRING_CORE.Append(in.Text(), in.Length());
}
void CBaseStringW::Append(const wchar16* pText, int32_t length) {
    NORB_STRING_CORE.Append(pText, norb::detail::ResolveLength(pText, length));
}
void CBaseStringW::Append(char ch) { Append(&ch, 1); }
// Units are stored without conversion, so a surrogate pair may be appended in two calls, high unit
// first.
void CBaseStringW::Append(wchar16 ch) { Append(&ch, 1); }

void CBaseStringW::Format(const char* pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    const auto text = FormatAs(pFormat, args);
    va_end(args);
    // FormatAs() has returned a string of its own, so the arguments are no longer needed and the
    // old contents stayed readable for any that pointed into them.
    Set(text.data(), static_cast<int32_t>(text.size()));
}
void CBaseStringW::Format(const wchar16* pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    const auto text = FormatAs(pFormat, args);
    va_end(args);
    Set(text.data(), static_cast<int32_t>(text.size()));
}
void CBaseStringW::AppendFormat(const char* pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    const auto text = FormatAs(pFormat, args);
    va_end(args);
    // Existing text isn't formatted again, so percent signs already in the string stay as they
    // are.
    Append(text.data(), static_cast<int32_t>(text.size()));
}
void CBaseStringW::AppendFormat(const wchar16* pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    const auto text = FormatAs(pFormat, args);
    va_end(args);
    Append(text.data(), static_cast<int32_t>(text.size()));
}

int32_t CBaseStringW::Equal(const char* pText, int32_t length, int32_t bIgnoreCase) const {
    TextIn<Ch> in(pText, length);
    // The argument is converted rather than this string, so both lengths are in UTF-16 units when
    // they are compared.
    return norb::detail::EqualText(GetString(), mLength, in.Text(), in.Length(), bIgnoreCase != 0);
}
int32_t CBaseStringW::Equal(const wchar16* pText, int32_t length, int32_t bIgnoreCase) const {
    TextIn<Ch> in(pText, length);
    return norb::detail::EqualText(GetString(), mLength, in.Text(), in.Length(), bIgnoreCase != 0);
}
int32_t CBaseStringW::Equal(char ch, int32_t bIgnoreCase) const { return Equal(&ch, 1, bIgnoreCase); }
int32_t CBaseStringW::Equal(wchar16 ch, int32_t bIgnoreCase) const { return Equal(&ch, 1, bIgnoreCase); }
int32_t CBaseStringW::Equal(const CBaseStringW* pOther, int32_t bIgnoreCase) const {
    if (!pOther) return 0;
    // The same object counts as equal without a look at its text. A null object is equal to
    // nothing, not even to an empty string.
    return pOther == this || Equal(pOther->GetString(), pOther->GetLength(), bIgnoreCase);
}
int32_t CBaseStringW::Equal(const CBaseStringA* pOther, int32_t bIgnoreCase) const {
    return pOther ? Equal(pOther->GetString(), pOther->GetLength(), bIgnoreCase) : 0;
}

int32_t CBaseStringW::StartWith(const char* pText, int32_t length, int32_t bIgnoreCase) const {
    TextIn<Ch> in(pText, length);
    return norb::detail::StartsWithText(GetString(), mLength, in.Text(), in.Length(), bIgnoreCase != 0);
}
int32_t CBaseStringW::StartWith(const wchar16* pText, int32_t length, int32_t bIgnoreCase) const {
    TextIn<Ch> in(pText, length);
    return norb::detail::StartsWithText(GetString(), mLength, in.Text(), in.Length(), bIgnoreCase != 0);
}
int32_t CBaseStringW::StartWith(char ch, int32_t bIgnoreCase) const {
    return mLength > 0 && StartWith(&ch, 1, bIgnoreCase);
}
int32_t CBaseStringW::StartWith(wchar16 ch, int32_t bIgnoreCase) const {
    return mLength > 0 && StartWith(&ch, 1, bIgnoreCase);
}
int32_t CBaseStringW::StartWith(const CBaseStringW* pOther, int32_t bIgnoreCase) const {
    if (!pOther) return 0;
    // A string starts with itself even when empty, whereas the single-character forms give 0 for
    // an empty string.
    return pOther == this || StartWith(pOther->GetString(), pOther->GetLength(), bIgnoreCase);
}
int32_t CBaseStringW::StartWith(const CBaseStringA* pOther, int32_t bIgnoreCase) const {
    return pOther ? StartWith(pOther->GetString(), pOther->GetLength(), bIgnoreCase) : 0;
}

void CBaseStringW::Replace(const char* pFind, int32_t findLength, const char* pReplace, int32_t replaceLength,
                           int32_t bIgnoreCase) {
    // Both locals must live until Replace() returns, as the core gets only pointers and lengths
    // from them.
    TextIn<Ch> find(pFind, findLength);
    TextIn<Ch> rep(pReplace, replaceLength);
    NORB_STRING_CORE.Replace(find.Text(), find.Length(), rep.Text(), rep.Length(), bIgnoreCase != 0);
}
void CBaseStringW::Replace(const wchar16* pFind, int32_t findLength, const wchar16* pReplace, int32_t replaceLength,
                           int32_t bIgnoreCase) {
    TextIn<Ch> find(pFind, findLength);
    TextIn<Ch> rep(pReplace, replaceLength);
    NORB_STRING_CORE.Replace(find.Text(), find.Length(), rep.Text(), rep.Length(), bIgnoreCase != 0);
}

void CBaseStringW::RemoveCharList(const char* pList, int32_t length, int32_t bIgnoreCase) {
    // The list is converted as one text, so a multi-byte character in it reaches the core as
    // UTF-16 units and not as separate bytes.
    TextIn<Ch> list(pList, length);
    NORB_STRING_CORE.RemoveCharList(list.Text(), list.Length(), bIgnoreCase != 0);
}
void CBaseStringW::RemoveCharList(const wchar16* pList, int32_t length, int32_t bIgnoreCase) {
    TextIn<Ch> list(pList, length);
    NORB_STRING_CORE.RemoveCharList(list.Text(), list.Length(), bIgnoreCase != 0);
}

void CBaseStringW::Trunk(int32_t length) { NORB_STRING_CORE.Trunk(length); }
void CBaseStringW::Revert() { NORB_STRING_CORE.Revert(); }
void CBaseStringW::ToLower() { NORB_STRING_CORE.ChangeEach(norb::detail::AsciiLower<Ch>); }
void CBaseStringW::ToUpper() { NORB_STRING_CORE.ChangeEach(norb::detail::AsciiUpper<Ch>); }
// The pointer may be null here, together with a length of 0, so AllOf() has to go by the length.
int32_t CBaseStringW::IsDigit() const { return norb::detail::AllOf(mpData, mLength, norb::detail::IsAsciiDigit<Ch>); }
int32_t CBaseStringW::IsAlpha() const { return norb::detail::AllOf(mpData, mLength, norb::detail::IsAsciiAlpha<Ch>); }
