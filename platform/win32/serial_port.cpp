// Serial ports on Windows: overlapped ReadFile/WriteFile on \\.\COMn with one
// manual-reset event per direction, comm time-outs for every wait, and the SetupAPI
// device database for discovery.
//
// A port handle points to the record below, which keeps the file handle, both
// events and the time-outs last applied (so that a loop of short reads does not
// set them again each time).
#include "platform/serial_port.h"

#include <norb/types.h>

#include <setupapi.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "platform/text_convert.h"

namespace norb::detail {

namespace {

// The COM-port device interface class: {86E0D1E0-8089-11D0-9CE4-08003E301F73}.
const GUID kComPortInterface = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

struct Port {
    HANDLE file;
    HANDLE readEvent;
    HANDLE writeEvent;
    COMMTIMEOUTS applied;
    bool timeoutsKnown;
};

Port* P(SerialHandle port) { return reinterpret_cast<Port*>(port); }

bool SetTimeouts(Port* p, const COMMTIMEOUTS& t) {
    if (p->timeoutsKnown && memcmp(&p->applied, &t, sizeof t) == 0) return true;
    if (!SetCommTimeouts(p->file, const_cast<COMMTIMEOUTS*>(&t))) return false;
    p->applied = t;
    p->timeoutsKnown = true;
    return true;
}

// Read time-outs: what waits, at once.
COMMTIMEOUTS ReadAtOnce() {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    return t;
}

// Returns as soon as a byte has come, or after ms with nothing.
COMMTIMEOUTS ReadFirstBytes(uint32_t ms) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = ms;
    return t;
}

// Returns once the buffer is full or after ms.
COMMTIMEOUTS ReadUntilFull(uint32_t ms) {
    COMMTIMEOUTS t{};
    t.ReadTotalTimeoutConstant = ms;
    return t;
}

// One overlapped transfer that is always waited for.
SerialIoStatus Transfer(Port* p, bool reading, void* data, uint32_t size, uint32_t* moved) {
    *moved = 0;
    HANDLE event = reading ? p->readEvent : p->writeEvent;
    OVERLAPPED o{};
    o.hEvent = event;
    ResetEvent(event);
    DWORD n = 0;
    BOOL done = reading ? ReadFile(p->file, data, size, &n, &o) : WriteFile(p->file, data, size, &n, &o);
    if (!done) {
        DWORD error = GetLastError();
        // The driver of a port that has gone refuses every request this way.
        if (error == ERROR_BAD_COMMAND) return SerialIoStatus::kGone;
        if (error != ERROR_IO_PENDING) return SerialIoStatus::kFailed;
    }
    if (!GetOverlappedResult(p->file, &o, &n, TRUE)) {
        DWORD error = GetLastError();
        *moved = n;
        return error == ERROR_BAD_COMMAND || error == ERROR_DEVICE_REMOVED || error == ERROR_ACCESS_DENIED
                   ? SerialIoStatus::kGone
                   : SerialIoStatus::kFailed;
    }
    *moved = n;
    return SerialIoStatus::kOk;
}

uint64_t NowMs() { return GetTickCount64(); }

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return i == a.size() && !b[i];
}

bool StartsWithIgnoreCase(const std::string& text, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || FoldAscii(text[i]) != FoldAscii(prefix[i])) return false;
    return true;
}

// A text property of the device, empty when it has none.
std::string DeviceText(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property) {
    wchar16 text[256] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, nullptr, reinterpret_cast<BYTE*>(text),
                                           sizeof text - sizeof(wchar16), nullptr))
        return std::string();
    return WideToNarrow(text);
}

// The hexadecimal number after key ("VID_") in a hardware id, 0 when absent.
uint16_t HardwareId(const std::string& ids, const char* key) {
    size_t at = ids.find(key);
    if (at == std::string::npos) return 0;
    unsigned value = 0;
    return sscanf(ids.c_str() + at + strlen(key), "%4x", &value) == 1 ? static_cast<uint16_t>(value) : 0;
}

// Walks the present COM-port devices with their "PortName" values; visit returns
// false to stop.
template <class Visit>
void WalkPorts(Visit visit) {
    HDEVINFO set = SetupDiGetClassDevsW(&kComPortInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar16 name[256] = {};
        DWORD size = sizeof name - sizeof(wchar16);
        LONG read = RegQueryValueExW(key, L"PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size);
        RegCloseKey(key);
        if (read != ERROR_SUCCESS) continue;
        if (!visit(set, &device, WideToNarrow(name))) break;
    }
    SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

// ---------------------------------------------------------------- names

std::string SerialDevicePath(const char* portName) {
    if (!portName) portName = "";
    // A name that is a device path already is used as it is.
    if (portName[0] == '\\' && portName[1] == '\\') return portName;
    return std::string("\\\\.\\") + portName;
}

std::vector<SerialPortDetail> SerialListPorts() {
    std::vector<SerialPortDetail> ports;
    WalkPorts([&](HDEVINFO set, SP_DEVINFO_DATA* device, const std::string& name) {
        // Printer and other ports of the class are no COM ports.
        if (!StartsWithIgnoreCase(name, "COM")) return true;
        SerialPortDetail port;
        port.portName = name;
        port.devicePath = SerialDevicePath(name.c_str());
        std::string object = DeviceText(set, device, SPDRP_PHYSICAL_DEVICE_OBJECT_NAME);
        std::string folded = object;
        for (char& c : folded) c = FoldAscii(c);
        port.bluetooth = folded.size() >= 3 && folded.find("bth") != std::string::npos;
        port.description = DeviceText(set, device, SPDRP_FRIENDLYNAME);
        if (port.description.empty()) port.description = DeviceText(set, device, SPDRP_DEVICEDESC);
        if (port.description.empty()) port.description = name;
        port.manufacturer = DeviceText(set, device, SPDRP_MFG);
        std::string ids = DeviceText(set, device, SPDRP_HARDWAREID);
        port.vendorId = HardwareId(ids, "VID_");
        port.productId = HardwareId(ids, "PID_");
        // A USB device's instance id ends with its serial number.
        wchar16 instance[256] = {};
        if (port.vendorId && SetupDiGetDeviceInstanceIdW(set, device, instance, 255, nullptr)) {
            std::string id = WideToNarrow(instance);
            size_t slash = id.rfind('\\');
            // Windows makes up ids with '&' for devices that have no serial number.
            if (slash != std::string::npos && id.find('&', slash) == std::string::npos)
                port.serialNumber = id.substr(slash + 1);
        }
        ports.push_back(std::move(port));
        return true;
    });
    return ports;
}

bool SerialPortPresent(const char* portName) {
    if (!portName || !portName[0]) return false;
    bool found = false;
    WalkPorts([&](HDEVINFO, SP_DEVINFO_DATA*, const std::string& name) {
        found = EqualsIgnoreCase(name, portName);
        return !found;
    });
    return found;
}

// ---------------------------------------------------------------- open and settings

SerialHandle SerialOpen(const char* devicePath, uint32_t* error) {
    HANDLE file = CreateFileW(NarrowToWide(devicePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return kInvalidSerial;
    }
    auto* p = new Port{file, CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr),
                       COMMTIMEOUTS{}, false};
    if (!p->readEvent || !p->writeEvent) {
        *error = GetLastError();
        SerialClose(reinterpret_cast<SerialHandle>(p));
        return kInvalidSerial;
    }
    *error = 0;
    return reinterpret_cast<SerialHandle>(p);
}

void SerialClose(SerialHandle port) {
    if (port == kInvalidSerial) return;
    Port* p = P(port);
    CloseHandle(p->file);
    if (p->readEvent) CloseHandle(p->readEvent);
    if (p->writeEvent) CloseHandle(p->writeEvent);
    delete p;
}

SerialSetupStep SerialConfigure(SerialHandle port, uint32_t baudRate, uint32_t queueSize, uint32_t* error) {
    *error = 0;
    Port* p = P(port);
    char text[64];
    snprintf(text, sizeof text, "baud=%d parity=N data=8 stop=1", static_cast<int>(baudRate));
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // A rate of 0 is no rate, whatever the text parser makes of it.
    if (baudRate == 0 || !BuildCommDCBA(text, &dcb)) {
        *error = baudRate == 0 ? ERROR_INVALID_PARAMETER : GetLastError();
        return SerialSetupStep::kBuildSettings;
    }
    if (!SetCommState(p->file, &dcb)) {
        *error = GetLastError();
        return SerialSetupStep::kApplySettings;
    }
    if (!SetupComm(p->file, queueSize, queueSize)) {
        *error = GetLastError();
        return SerialSetupStep::kQueueSizes;
    }
    DWORD errors = 0;
    COMSTAT status;
    if (!ClearCommError(p->file, &errors, &status)) {
        *error = GetLastError();
        return SerialSetupStep::kClearErrors;
    }
    PurgeComm(p->file, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    return SerialSetupStep::kDone;
}

void SerialPurge(SerialHandle port, bool input, bool output) {
    if (port == kInvalidSerial || (!input && !output)) return;
    Port* p = P(port);
    DWORD errors = 0;
    COMSTAT status;
    ClearCommError(p->file, &errors, &status);
    PurgeComm(p->file, (input ? PURGE_RXABORT | PURGE_RXCLEAR : 0) | (output ? PURGE_TXABORT | PURGE_TXCLEAR : 0));
}

// ---------------------------------------------------------------- transfer

SerialIoStatus SerialRead(SerialHandle port, void* buffer, uint32_t size, uint32_t timeoutMs, bool untilFull,
                          const std::atomic<int32_t>* cancel, uint32_t* got) {
    *got = 0;
    if (port == kInvalidSerial) return SerialIoStatus::kFailed;
    Port* p = P(port);
    char* out = static_cast<char*>(buffer);
    const uint64_t deadline = NowMs() + timeoutMs;
    auto readOnce = [&](const COMMTIMEOUTS& t) {
        if (!SetTimeouts(p, t)) return SerialIoStatus::kFailed;
        uint32_t n = 0;
        SerialIoStatus status = Transfer(p, true, out + *got, size - *got, &n);
        *got += n;
        return status;
    };
    if (untilFull) {
        // One read at least: with no time left it takes what waits.
        for (;;) {
            uint64_t now = NowMs();
            uint32_t left = now < deadline ? static_cast<uint32_t>(deadline - now) : 0;
            SerialIoStatus status = readOnce(left ? ReadUntilFull(left) : ReadAtOnce());
            if (status != SerialIoStatus::kOk || *got >= size || left == 0) return status;
        }
    }
    SerialIoStatus status = readOnce(ReadAtOnce());
    // Nothing waited: wait for the first bytes, in slices of 10 ms when a cancel
    // flag must be looked at between them.
    while (status == SerialIoStatus::kOk && *got == 0) {
        uint64_t now = NowMs();
        if (now >= deadline || (cancel && cancel->load(std::memory_order_relaxed))) break;
        uint64_t slice = std::min<uint64_t>(deadline - now, cancel ? 10 : MAXDWORD - 1);
        status = readOnce(ReadFirstBytes(static_cast<uint32_t>(slice)));
    }
    return status;
}

SerialIoStatus SerialWrite(SerialHandle port, const void* data, uint32_t size, uint32_t timeoutMs, uint32_t* put) {
    *put = 0;
    if (port == kInvalidSerial) return SerialIoStatus::kFailed;
    Port* p = P(port);
    COMMTIMEOUTS t = p->timeoutsKnown ? p->applied : COMMTIMEOUTS{};
    if (!p->timeoutsKnown && !GetCommTimeouts(p->file, &t)) return SerialIoStatus::kFailed;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = timeoutMs;
    if (!SetTimeouts(p, t)) return SerialIoStatus::kFailed;
    return Transfer(p, false, const_cast<void*>(data), size, put);
}

}  // namespace norb::detail
