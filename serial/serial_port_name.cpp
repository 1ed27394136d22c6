// Names of the serial ports present, and the presence test by name.
#include <norb/serial.h>

#include "base/caller_array.h"
#include "platform/serial_port.h"
#include "platform/text_convert.h"
#include "serial/port_text.h"

#include <string.h>

using namespace norb::detail;

namespace {

// Only A to Z change: 'C' (67) becomes 67 - 65 + 97 = 99, 'c'. Any other character must match
// exactly.
template <class Char>
Char FoldAscii(Char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <class Char>
int32_t SameNameIgnoringCase(const void* pStored, const void* pKey) {
    const Char* a = static_cast<const Char*>(pStored);
    const Char* b = static_cast<const Char*>(pKey);
    // Two nulls match; a null never matches a text.
    if (!a || !b) return a == b;
    // The end is tested only after the characters agree, so "COM3" against "COM31" stops at
    // terminator versus '1' and gives 0.
    for (; FoldAscii(*a) == FoldAscii(*b); ++a, ++b)
        if (!*a) return 1;
    return 0;
}

template <class Char>
const Char* CopyText(const std::basic_string<Char>& text) {
    Char* copy = NewCallerArray<Char>(text.size() + 1);
    memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(Char));
    return copy;
}

template <class Char, class Convert>
void EnumNames(CPtrCtrl* pList, Convert convert) {
    if (!pList) return;
    for (const SerialPortDetail& port : SerialListPorts()) {
        if (port.bluetooth) continue;
        std::basic_string<Char> name = convert(port.portName);
        // The list itself is the record of names seen, so entries present before the call also
        // suppress duplicates; they must be texts of the same Char width.
        if (pList->FindFirst(name.c_str(), SameNameIgnoringCase<Char>) >= 0) continue;
        pList->AddData(CopyText(name), -1);
    }
}

void FreeTexts(CPtrCtrl* pList) {
    if (!pList) return;
    // Texts are released while the list still holds their addresses; both widths go through the
    // same array release.
    for (int32_t i = 0; i < pList->GetCount(); ++i) Internal_DelArrayA(const_cast<void*>(pList->GetAt(i)));
    pList->DeleteAll();
}

}  // namespace

void EnumSerialPortNameA(CPtrCtrl* pList) { EnumNames<char>(pList, PortTextA); }

void EnumSerialPortNameW(CPtrCtrl* pList) { EnumNames<wchar16>(pList, PortTextW); }

int32_t IsSerialPortNameExistA(const char* pName) { return SerialPortPresent(pName) ? 1 : 0; }

int32_t IsSerialPortNameExistW(const wchar16* pName) {
    // Null is stopped here because WideToNarrow would turn it into an empty name.
    return pName && SerialPortPresent(WideToNarrow(pName).c_str()) ? 1 : 0;
}

void FreeSerialPortNameA(CPtrCtrl* pList) { FreeTexts(pList); }
void FreeSerialPortNameW(CPtrCtrl* pList) { FreeTexts(pList); }
