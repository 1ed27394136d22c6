// One serial port with time-limited reads, packet writes and purges.
//
// The port lock is held for the whole of every call but CancelRead and IsOpened.
// A read or write that finds the port gone from the machine closes the handle
// itself and keeps the name and baud rate, so the caller can see it with
// IsOpened and come back with ReOpen.
#include <norb/serial.h>

#include "base/flag.h"
#include "platform/serial_port.h"

#include <algorithm>
#include <string>

using namespace norb::detail;

namespace {
// Handles are logged with "%08x", as 32-bit numbers.
unsigned HandleText(intptr_t h) { return static_cast<unsigned>(h); }

// The Windows call whose step of the port's set-up failed, as the log names it.
const char* SetupCallName(SerialSetupStep step) {
    switch (step) {
    case SerialSetupStep::kApplySettings: return "SetCommState";
    case SerialSetupStep::kQueueSizes: return "SetupComm";
    case SerialSetupStep::kClearErrors: return "ClearCommError";
    default: return "BuildCommDCBA";
    }
}

// Whether the port goes after the operation what: the driver reports it gone, or the
// operation moved nothing and the port's name is no longer there. Logs why.
bool PortLost(const char* what, SerialIoStatus status, bool movedNothing, const char* portName, intptr_t handle) {
    const bool gone = status == SerialIoStatus::kGone;
    if ((gone || movedNothing) && !IsSerialPortNameExistA(portName)) {
        DbgOutputA(2, "%s Failed, Serial Port(%s) NOT found, CloseSerial: mSerialFile=0x%08x\r\n", what, portName,
                   HandleText(handle));
        return true;
    }
    if (gone) DbgOutputA(2, "%s Failed with EINVAL, CloseSerial: mSerialFile=0x%08x\r\n", what, HandleText(handle));
    return gone;
}
}  // namespace

CSerialUtil::CSerialUtil() : mBaudRate(256000), mSerialFile(kInvalidSerial), mCancel(0) {}

CSerialUtil::~CSerialUtil() { CloseSerial(); }

int32_t CSerialUtil::OpenSerial(int32_t port, uint32_t baudRate) {
    CAutoBaseLock guard(&mLock);
    mPortName.Format("COM%d", port);
    mBaudRate = baudRate;
    return Open();
}

int32_t CSerialUtil::OpenSerial(const char* portName, uint32_t baudRate) {
    CAutoBaseLock guard(&mLock);
    mPortName.Set(portName);
    mBaudRate = baudRate;
    return Open();
}

int32_t CSerialUtil::ReOpen() {
    CAutoBaseLock guard(&mLock);
    return Open();
}

int32_t CSerialUtil::Open() {
    CAutoBaseLock guard(&mLock);
    const std::string path = SerialDevicePath(mPortName.GetString());
    CloseSerial();
    DbgOutputA(2, "Prepare Open Serial: Com=%s BaudRate=%d\r\n", path.c_str(), static_cast<int>(mBaudRate));

    uint32_t error = 0;
    intptr_t handle = SerialOpen(path.c_str(), &error);
    bool ok = handle != kInvalidSerial;
    if (!ok) {
        DbgOutputA(2, "Open %s failed:%d\r\n", path.c_str(), static_cast<int>(error));
    } else {
        mSerialFile.store(handle);
        const SerialSetupStep failed = SerialConfigure(handle, mBaudRate, 4096, &error);
        if (failed == SerialSetupStep::kBuildSettings) {
            CBaseStringA settings;
            settings.Format("baud=%d parity=N data=8 stop=1", static_cast<int>(mBaudRate));
            DbgOutputA(2, "BuildCommDCBA %s failed:%d\r\n", settings.GetString(), static_cast<int>(error));
        } else if (failed != SerialSetupStep::kDone) {
            DbgOutputA(2, "%s failed:%d\r\n", SetupCallName(failed), static_cast<int>(error));
        }
        ok = failed == SerialSetupStep::kDone;
    }
    DbgOutputA(2, "OpenSerial: Com=%s BaudRate=%d, Success=%d, mSerialFile=0x%08x\r\n", path.c_str(),
               static_cast<int>(mBaudRate), ok ? 1 : 0, HandleText(mSerialFile.load()));
    if (!ok) CloseSerial();
    return ok ? 1 : 0;
}

void CSerialUtil::CloseSerial() {
    CAutoBaseLock guard(&mLock);
    intptr_t handle = mSerialFile.load();
    DbgOutputA(2, "CloseSerial: mSerialFile=0x%08x\r\n", HandleText(handle));
    if (handle != kInvalidSerial) SerialClose(handle);
    mSerialFile.store(kInvalidSerial);
}

int32_t CSerialUtil::IsOpened() { return mSerialFile.load() != kInvalidSerial ? 1 : 0; }

void CSerialUtil::DropHandle() {
    SerialClose(mSerialFile.load());
    mSerialFile.store(kInvalidSerial);
}

uint32_t CSerialUtil::ReadOnce(char* pBuffer, uint32_t size, uint32_t timeoutMs, bool untilFull, bool cancellable) {
    if (size == 0) return 0;
    const intptr_t handle = mSerialFile.load();
    uint32_t got = 0;
    SerialIoStatus status =
        SerialRead(handle, pBuffer, size, timeoutMs, untilFull, cancellable ? &mCancel : nullptr, &got);
    bool waitedInVain = got == 0 && timeoutMs > 0 && !(cancellable && mCancel.load());
    if (PortLost("ReadData", status, waitedInVain, mPortName.GetString(), handle)) DropHandle();
    return got;
}

uint32_t CSerialUtil::ReadData(void* pBuffer, uint32_t size, uint32_t timeoutMs, int32_t bMode) {
    CAutoBaseLock guard(&mLock);
    if (!IsOpened()) return 0;
    mCancel.store(0);
    const uint32_t start = MS_GetTime();
    char* out = static_cast<char*>(pBuffer);
    uint32_t total = 0;
    if (bMode) {
        for (;;) {
            uint32_t passed = MS_GetTime() - start;
            uint32_t remaining = passed < timeoutMs ? timeoutMs - passed : 0;
            total += ReadOnce(out + total, size - total, remaining, true, false);
            if (total >= size || remaining == 0 || !IsOpened()) break;
        }
    } else {
        // First what is waiting already, then wait for the first data in slices
        // short enough to notice CancelRead.
        total = ReadOnce(out, size, 0, false, false);
        uint32_t passed = MS_GetTime() - start;
        if (total == 0 && !mCancel.load() && IsOpened() && passed < timeoutMs)
            total = ReadOnce(out, size, timeoutMs - passed, false, true);
    }
    return total;
}

void CSerialUtil::CancelRead() {
    DbgOutputA(2, "Cancel Read Data\r\n");
    mCancel.store(1);
}

uint32_t CSerialUtil::WriteOnePacket(const char* pData, uint32_t length, uint32_t timeoutMs) {
    const intptr_t handle = mSerialFile.load();
    uint32_t put = 0;
    SerialIoStatus status = SerialWrite(handle, pData, length, timeoutMs, &put);
    if (PortLost("WriteOnePacket", status, put == 0, mPortName.GetString(), handle)) DropHandle();
    return put;
}

uint32_t CSerialUtil::WriteData(const void* pData, uint32_t length, uint32_t timeoutMs, uint32_t packetSize,
                                uint32_t packetTimeoutMs, const int32_t* pCancel) {
    CAutoBaseLock guard(&mLock);
    if (!IsOpened()) return 0;
    const uint32_t start = MS_GetTime();
    const char* in = static_cast<const char*>(pData);
    const uint32_t packet = packetSize ? packetSize : length;
    const uint32_t packetTimeout = packetTimeoutMs ? packetTimeoutMs : timeoutMs;
    uint32_t written = 0;
    // The flag belongs to the caller and may be set from another thread.
    while (written < length && MS_GetTime() - start < timeoutMs && !FlagRaised(pCancel)) {
        uint32_t put = WriteOnePacket(in + written, std::min(length - written, packet), packetTimeout);
        if (put == 0) {
            DbgOutputA(2, "WriteOnePacket write 0 bytes, total need write %d, has write %d\r\n",
                       static_cast<int>(length), static_cast<int>(written));
            break;
        }
        written += put;
    }
    return written;
}

void CSerialUtil::ResetInputBuffer(uint32_t drainMs) {
    CAutoBaseLock guard(&mLock);
    if (!IsOpened()) return;
    SerialPurge(mSerialFile.load(), true, false);
    const uint32_t start = MS_GetTime();
    char scratch[4096];
    while (IsOpened() && MS_GetTime() - start < drainMs)
        if (ReadData(scratch, sizeof scratch, 0, 0) == 0) HQ_Sleep(10);
}

void CSerialUtil::ResetOutputBuffer() {
    CAutoBaseLock guard(&mLock);
    if (!IsOpened()) return;
    SerialPurge(mSerialFile.load(), false, true);
}
