// CBaseStringA: narrow text (UTF-8 on POSIX); UTF-16 input is converted on the way in.
#include <norb/core.h>

#include <stdarg.h>

#include "base/format.h"
#include "core/string_core.h"

using norb::detail::StringCore;
using norb::detail::TextIn;

namespace {

using Ch = char;

// Implements a narrow string whose state is the three members mpData, mLength and mCapability,
// with the length counted in bytes. Methods that change the text wrap these members in a temporary
// StringCore, while comparisons pass pointer and length to shared text functions. Overloads for
// single characters and string objects lead back to those taking pointer and length. UTF-16
// arguments become narrow text on the way, through TextIn or, for formatted text, through
// FormatAs().
std::string FormatAs(const char* format, va_list args) {
    return format ? norb::detail::FormatNarrowV(norb::detail::kSystemTextWidths, format, args) : std::string();
}

std::string FormatAs(const wchar16* format, va_list args) {
    if (!format) return std::string();
    // Formatting is finished in UTF-16 before the result is narrowed, so a surrogate pair is
    // converted as a whole even if format and arguments each supply one half.
    const auto wide = norb::detail::FormatWideV(norb::detail::kSystemTextWidths, format, args);
    return norb::detail::WideToNarrow(wide.data(), static_cast<ptrdiff_t>(wide.size()));
}

}  // namespace

// Built anew for each call and gone at the end of the statement. No method copies anything back
// from it, so changes reach the object only through the members named here.
#define NORB_STRING_CORE \
    StringCore<Ch> { mpData, mLength, mCapability }

CBaseStringA::CBaseStringA() : mpData(nullptr), mLength(0), mCapability(0) {}
// Delegating first gives Set() empty members to work on, and it means that the destructor runs if
// Set() throws.
CBaseStringA::CBaseStringA(const char* pText, int32_t length) : CBaseStringA() { Set(pText, length); }
CBaseStringA::CBaseStringA(const wchar16* pText, int32_t length) : CBaseStringA() { Set(pText, length); }
CBaseStringA::CBaseStringA(const CBaseStringA* pOther) : CBaseStringA() { Set(pOther); }
CBaseStringA::CBaseStringA(const CBaseStringW* pOther) : CBaseStringA() { Set(pOther); }
// Needed besides the pointer form: a memberwise copy would leave two objects freeing the same
// mpData.
CBaseStringA::CBaseStringA(const CBaseStringA& other) : CBaseStringA() { Set(&other); }
CBaseStringA::CBaseStringA(const CBaseStringW& other) : CBaseStringA() { Set(&other); }
CBaseStringA::~CBaseStringA() { Free(); }

// Self-assignment isn't singled out: StringCore::Set() then gets this object's own text as its
// source.
CBaseStringA& CBaseStringA::operator=(const CBaseStringA& other) {
    Set(&other);
    return *this;
}

void CBaseStringA::Free() { NORB_STRING_CORE.Free(); }

// Falls back to EmptyText() while there is no storage, so the comparisons below can use the result
// without a test of their own.
const char* CBaseStringA::GetString() const { return mpData ? mpData : norb::detail::EmptyText<Ch>(); }
int32_t CBaseStringA::GetLength() const { return mLength; }

void CBaseStringA::Set(const char* pText, int32_t length) {
    NORB_STRING_CORE.Set(pText, norb::detail::ResolveLength(pText, length));
}
void CBaseStringA::Set(const wchar16* pText, int32_t length) {
    // A named local, so that text it has converted still exists while the core reads from Text().
    TextIn<Ch> in(pText, length);
    NORB_STRING_CORE.Set(in.Text(), in.Length());
}
void CBaseStringA::Set(char ch) { Set(&ch, 1); }
// Converts a single UTF-16 unit. A character beyond U+FFFF takes two units, which must go through
// the pointer overload together to be converted as a pair.
void CBaseStringA::Set(wchar16 ch) { Set(&ch, 1); }
void CBaseStringA::Set(const CBaseStringA* pOther) {
    // A null string object counts as empty text, like a null text pointer.
    if (pOther)
        Set(pOther->GetString(), pOther->GetLength());
    else
        Free();
}
void CBaseStringA::Set(const CBaseStringW* pOther) {
    if (pOther)
        Set(pOther->GetString(), pOther->GetLength());
    else
        Free();
}

void CBaseStringA::Append(const char* pText, int32_t length) {
    NORB_STRING_CORE.Append(pText, norb::detail::ResolveLength(pText, length));
}
void CBaseStringA::Append(const wchar16* pText, int32_t length) {
    TextIn<Ch> in(pText, length);
    NORB_STRING_CORE.Append(in.Text(), in.Length());
}
void CBaseStringA::Append(char ch) { Append(&ch, 1); }
void CBaseStringA::Append(wchar16 ch) { Append(&ch, 1); }

void CBaseStringA::Format(const char* pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    const auto text = FormatAs(pFormat, args);
    va_end(args);
    // The new text is complete before the object changes, so arguments may point to this string's
    // own text, as in s.Format("%s!", s.GetString()).
    Set(text.data(), static_cast<int32_t>(text.size()));
}
void CBaseStringA::Format(const wchar16* pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    const auto text = FormatAs(pFormat, args);
    va_end(args);
    Set(text.data(), static_cast<int32_t>(text.size()));
}
// Arguments after the format carry no type information, so a string object has to be passed as its
// GetString() pointer. A null format yields empty text and adds nothing.
void CBaseStringA::AppendFormat(const char* pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    const auto text = FormatAs(pFormat, args);
    va_end(args);
    Append(text.data(), static_cast<int32_t>(text.size()));
}
void CBaseStringA::AppendFormat(const wchar16* pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    const auto text = FormatAs(pFormat, args);
    va_end(args);
    Append(text.data(), static_cast<int32_t>(text.size()));
}

int32_t CBaseStringA::Equal(const char* pText, int32_t length, int32_t bIgnoreCase) const {
    TextIn<Ch> in(pText, length);
    return norb::detail::EqualText(GetString(), mLength, in.Text(), in.Length(), bIgnoreCase != 0);
}
int32_t CBaseStringA::Equal(const wchar16* pText, int32_t length, int32_t bIgnoreCase) const {
    TextIn<Ch> in(pText, length);
    return norb::detail::EqualText(GetString(), mLength, in.Text(), in.Length(), bIgnoreCase != 0);
}
int32_t CBaseStringA::Equal(char ch, int32_t bIgnoreCase) const { return Equal(&ch, 1, bIgnoreCase); }
int32_t CBaseStringA::Equal(wchar16 ch, int32_t bIgnoreCase) const { return Equal(&ch, 1, bIgnoreCase); }
int32_t CBaseStringA::Equal(const CBaseStringA* pOther, int32_t bIgnoreCase) const {
    // Unlike in Set(), a null object doesn't count as empty text here: even an empty string is
    // unequal to it.
    if (!pOther) return 0;
    return pOther == this || Equal(pOther->GetString(), pOther->GetLength(), bIgnoreCase);
}
int32_t CBaseStringA::Equal(const CBaseStringW* pOther, int32_t bIgnoreCase) const {
    return pOther ? Equal(pOther->GetString(), pOther->GetLength(), bIgnoreCase) : 0;
}

int32_t CBaseStringA::StartWith(const char* pText, int32_t length, int32_t bIgnoreCase) const {
    TextIn<Ch> in(pText, length);
    return norb::detail::StartsWithText(GetString(), mLength, in.Text(), in.Length(), bIgnoreCase != 0);
}
int32_t CBaseStringA::StartWith(const wchar16* pText, int32_t length, int32_t bIgnoreCase) const {
    TextIn<Ch> in(pText, length);
    return norb::detail::StartsWithText(GetString(), mLength, in.Text(), in.Length(), bIgnoreCase != 0);
}
int32_t CBaseStringA::StartWith(char ch, int32_t bIgnoreCase) const {
    return mLength > 0 && StartWith(&ch, 1, bIgnoreCase);
}
// The unit may become several bytes: U+00E9 is C3 A9 in UTF-8, and both must stand at the front.
// An empty string gives 0 before any conversion.
int32_t CBaseStringA::StartWith(wchar16 ch, int32_t bIgnoreCase) const {
    return mLength > 0 && StartWith(&ch, 1, bIgnoreCase);
}
int32_t CBaseStringA::StartWith(const CBaseStringA* pOther, int32_t bIgnoreCase) const {
    if (!pOther) return 0;
    return pOther == this || StartWith(pOther->GetString(), pOther->GetLength(), bIgnoreCase);
}
int32_t CBaseStringA::StartWith(const CBaseStringW* pOther, int32_t bIgnoreCase) const {
    return pOther ? StartWith(pOther->GetString(), pOther->GetLength(), bIgnoreCase) : 0;
}

void CBaseStringA::Replace(const char* pFind, int32_t findLength, const char* pReplace, int32_t replaceLength,
                           int32_t bIgnoreCase) {
    TextIn<Ch> find(pFind, findLength);
    TextIn<Ch> rep(pReplace, replaceLength);
    NORB_STRING_CORE.Replace(find.Text(), find.Length(), rep.Text(), rep.Length(), bIgnoreCase != 0);
}
void CBaseStringA::Replace(const wchar16* pFind, int32_t findLength, const wchar16* pReplace, int32_t replaceLength,
                           int32_t bIgnoreCase) {
    TextIn<Ch> find(pFind, findLength);
    TextIn<Ch> rep(pReplace, replaceLength);
    // Passes on the lengths after conversion, not findLength and replaceLength: the single unit
    // U+20AC becomes three bytes in UTF-8.
    NORB_STRING_CORE.Replace(find.Text(), find.Length(), rep.Text(), rep.Length(), bIgnoreCase != 0);
}

void CBaseStringA::RemoveCharList(const char* pList, int32_t length, int32_t bIgnoreCase) {
    TextIn<Ch> list(pList, length);
    NORB_STRING_CORE.RemoveCharList(list.Text(), list.Length(), bIgnoreCase != 0);
}
void CBaseStringA::RemoveCharList(const wchar16* pList, int32_t length, int32_t bIgnoreCase) {
    TextIn<Ch> list(pList, length);
    NORB_STRING_CORE.RemoveCharList(list.Text(), list.Length(), bIgnoreCase != 0);
}

void CBaseStringA::Trunk(int32_t length) { NORB_STRING_CORE.Trunk(length); }
void CBaseStringA::Revert() { NORB_STRING_CORE.Revert(); }
void CBaseStringA::ToLower() { NORB_STRING_CORE.ChangeEach(norb::detail::AsciiLower<Ch>); }
void CBaseStringA::ToUpper() { NORB_STRING_CORE.ChangeEach(norb::detail::AsciiUpper<Ch>); }
// Takes mpData itself and not GetString(), so for a string without storage AllOf() gets a null
// pointer with length 0.
int32_t CBaseStringA::IsDigit() const { return norb::detail::AllOf(mpData, mLength, norb::detail::IsAsciiDigit<Ch>); }
int32_t CBaseStringA::IsAlpha() const { return norb::detail::AllOf(mpData, mLength, norb::detail::IsAsciiAlpha<Ch>); }
