// Serial ports: one port with time-limited reads and packet writes, and the ports present.
#pragma once

#include <norb/core.h>
#include <norb/foundation.h>

#include <atomic>

// One serial port at 8 data bits, no parity, 1 stop bit. Every call blocks its caller.
class NORB_API CSerialUtil {
public:
    CSerialUtil();
    virtual ~CSerialUtil();
    CSerialUtil(const CSerialUtil&) = delete;
    CSerialUtil& operator=(const CSerialUtil&) = delete;

    // Opens "COM<port>"; 1 on success.
    int32_t OpenSerial(int32_t port, uint32_t baudRate);
    // Opens the named port; 1 on success.
    int32_t OpenSerial(const char* portName, uint32_t baudRate);
    // Opens again with the stored name and baud rate.
    int32_t ReOpen();
    // Closes the port; the name and baud rate stay for ReOpen.
    void CloseSerial();
    // 1 while the port is open, 0 after CloseSerial or once the port has left the
    // machine. Any thread may ask; it never waits for a running read or write.
    int32_t IsOpened();

    // bMode non-zero: waits until the buffer is full or timeoutMs has passed.
    // bMode 0: returns with the first data, after timeoutMs, or after CancelRead.
    virtual uint32_t ReadData(void* pBuffer, uint32_t size, uint32_t timeoutMs, int32_t bMode);
    // Ends a waiting mode-0 ReadData in another thread within about 10 ms.
    virtual void CancelRead();
    // Writes in packets of packetSize bytes (0: all at once), each within packetTimeoutMs
    // (0: timeoutMs), all within timeoutMs, until *pCancel (may be null) is non-zero.
    virtual uint32_t WriteData(const void* pData, uint32_t length, uint32_t timeoutMs, uint32_t packetSize = 0,
                               uint32_t packetTimeoutMs = 0, const int32_t* pCancel = nullptr);
    // Discards received data, then whatever arrives during drainMs.
    virtual void ResetInputBuffer(uint32_t drainMs);
    // Discards data not yet sent.
    virtual void ResetOutputBuffer();

private:
    int32_t Open();
    uint32_t ReadOnce(char* pBuffer, uint32_t size, uint32_t timeoutMs, bool untilFull, bool cancellable)
        NORB_REQUIRES(mLock);
    uint32_t WriteOnePacket(const char* pData, uint32_t length, uint32_t timeoutMs) NORB_REQUIRES(mLock);
    // Closes the handle of a port that has left the machine; the name stays for ReOpen.
    void DropHandle() NORB_REQUIRES(mLock);

    CBaseLock mLock;
    uint32_t mBaudRate NORB_GUARDED_BY(mLock);
    CBaseStringA mPortName NORB_GUARDED_BY(mLock);
    std::atomic<intptr_t> mSerialFile;
    std::atomic<int32_t> mCancel;
};

// One present serial port, as EnumSerialPortInfoA/W describe it.
typedef struct tagSERIALPORTINFOA {
    const char* pszPortName;      // the name OpenSerial takes
    const char* pszDevicePath;    // the device the name opens
    const char* pszDescription;   // product or driver name
    const char* pszManufacturer;  // empty when the device does not tell
    const char* pszSerialNumber;  // empty when the device does not tell
    uint16_t wVendorId;           // USB vendor id, 0 for other buses
    uint16_t wProductId;          // USB product id, 0 for other buses
} SERIALPORTINFOA;

// SERIALPORTINFOA with UTF-16 texts.
typedef struct tagSERIALPORTINFOW {
    const wchar16* pszPortName;      // the name OpenSerial takes
    const wchar16* pszDevicePath;    // the device the name opens
    const wchar16* pszDescription;   // product or driver name
    const wchar16* pszManufacturer;  // empty when the device does not tell
    const wchar16* pszSerialNumber;  // empty when the device does not tell
    uint16_t wVendorId;              // USB vendor id, 0 for other buses
    uint16_t wProductId;             // USB product id, 0 for other buses
} SERIALPORTINFOW;

extern "C" {
// Appends the names of the present serial ports that are not already in the container,
// leaving out Bluetooth virtual ports; release them with FreeSerialPortNameA/W.
NORB_API void EnumSerialPortNameA(CPtrCtrl* pList);
// As EnumSerialPortNameA, with UTF-16 names.
NORB_API void EnumSerialPortNameW(CPtrCtrl* pList);
// 1 when a present port has the name (ASCII case ignored).
NORB_API int32_t IsSerialPortNameExistA(const char* pName);
// As IsSerialPortNameExistA, with a UTF-16 name.
NORB_API int32_t IsSerialPortNameExistW(const wchar16* pName);
// Releases every text in the container and empties it; null is accepted.
NORB_API void FreeSerialPortNameA(CPtrCtrl* pList);
// As FreeSerialPortNameA, for the UTF-16 names of EnumSerialPortNameW.
NORB_API void FreeSerialPortNameW(CPtrCtrl* pList);

// Appends one record per present serial port (Bluetooth virtual ports left out);
// release them with FreeSerialPortInfoA/W.
NORB_API void EnumSerialPortInfoA(CPtrCtrl* pList);
// As EnumSerialPortInfoA, with SERIALPORTINFOW records.
NORB_API void EnumSerialPortInfoW(CPtrCtrl* pList);
// Releases every record in the container and empties it; null is accepted.
NORB_API void FreeSerialPortInfoA(CPtrCtrl* pList);
// As FreeSerialPortInfoA, for the records of EnumSerialPortInfoW.
NORB_API void FreeSerialPortInfoW(CPtrCtrl* pList);
}
