// Descriptions of the serial ports present, for callers that let a user pick one.
//
// Each record is one caller array: the structure followed by its texts, so one
// release frees it all.
#include <norb/serial.h>

#include "base/caller_array.h"
#include "platform/serial_port.h"
#include "serial/port_text.h"

#include <string.h>

#include <new>

using namespace norb::detail;

namespace {

template <class Info, class Char>
const Info* NewRecord(const SerialPortDetail& port, const std::basic_string<Char>* texts) {
    // The texts, in the order of the structure's fields.
    constexpr int kTexts = 5;
    size_t units = 0;
    for (int i = 0; i < kTexts; ++i) units += texts[i].size() + 1;
    char* block = NewCallerArray<char>(sizeof(Info) + units * sizeof(Char));
    Char* out = reinterpret_cast<Char*>(block + sizeof(Info));
    const Char* fields[kTexts];
    for (int i = 0; i < kTexts; ++i) {
        memcpy(out, texts[i].c_str(), (texts[i].size() + 1) * sizeof(Char));
        fields[i] = out;
        out += texts[i].size() + 1;
    }
    return new (block) Info{fields[0], fields[1], fields[2], fields[3], fields[4], port.vendorId, port.productId};
}

template <class Info, class Char, class Convert>
void EnumInfo(CPtrCtrl* pList, Convert convert) {
    if (!pList) return;
    for (const SerialPortDetail& port : SerialListPorts()) {
        if (port.bluetooth) continue;
        const std::basic_string<Char> texts[] = {convert(port.portName), convert(port.devicePath),
                                                 convert(port.description), convert(port.manufacturer),
                                                 convert(port.serialNumber)};
        pList->AddData(NewRecord<Info, Char>(port, texts), -1);
    }
}

}  // namespace

void EnumSerialPortInfoA(CPtrCtrl* pList) { EnumInfo<SERIALPORTINFOA, char>(pList, PortTextA); }
void EnumSerialPortInfoW(CPtrCtrl* pList) { EnumInfo<SERIALPORTINFOW, wchar16>(pList, PortTextW); }
// Records and name texts are both caller arrays, released the same way.
void FreeSerialPortInfoA(CPtrCtrl* pList) { FreeSerialPortNameA(pList); }
void FreeSerialPortInfoW(CPtrCtrl* pList) { FreeSerialPortNameA(pList); }
