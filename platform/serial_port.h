// Serial ports of the operating system, behind one interface.
//
// A port handle is a pointer-sized value (-1 when there is none). Every call
// blocks its caller for at most the time it is given.
#pragma once

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

namespace norb::detail {

using SerialHandle = intptr_t;
constexpr SerialHandle kInvalidSerial = -1;

// The device path that a port name opens.
std::string SerialDevicePath(const char* portName);

// Opens the device for reading and writing, shared with nobody. kInvalidSerial
// and the platform error in *error on failure.
SerialHandle SerialOpen(const char* devicePath, uint32_t* error);
void SerialClose(SerialHandle port);

// The step of SerialConfigure that failed.
enum class SerialSetupStep { kDone, kBuildSettings, kApplySettings, kQueueSizes, kClearErrors };

// Raw 8 data bits, no parity, 1 stop bit at the baud rate, driver queues of
// queueSize bytes each, error state cleared, both directions purged.
SerialSetupStep SerialConfigure(SerialHandle port, uint32_t baudRate, uint32_t queueSize, uint32_t* error);

// Clears the error state and discards what waits in the chosen directions.
void SerialPurge(SerialHandle port, bool input, bool output);

// kGone: the device has failed or left the machine (unplugged, hung up).
enum class SerialIoStatus { kOk, kGone, kFailed };

// Reads up to size bytes; *got receives the count.
// untilFull: waits until size bytes have come or timeoutMs has passed.
// Otherwise: takes what is waiting; when nothing is, waits up to timeoutMs for
// the first bytes. A set *cancel (may be null) ends the wait within 10 ms.
SerialIoStatus SerialRead(SerialHandle port, void* buffer, uint32_t size, uint32_t timeoutMs, bool untilFull,
                          const std::atomic<int32_t>* cancel, uint32_t* got);

// Writes up to size bytes within timeoutMs; *put receives the count written.
SerialIoStatus SerialWrite(SerialHandle port, const void* data, uint32_t size, uint32_t timeoutMs, uint32_t* put);

// One serial port present on the machine.
struct SerialPortDetail {
    std::string portName;  // as the open calls take it
    std::string devicePath;
    std::string description;
    std::string manufacturer;
    std::string serialNumber;
    uint16_t vendorId = 0;  // USB ids, 0 for other buses
    uint16_t productId = 0;
    bool bluetooth = false;  // a Bluetooth virtual port
};

// The serial ports present, in the device database's order.
std::vector<SerialPortDetail> SerialListPorts();

// True when a present port has this name (ASCII case ignored).
bool SerialPortPresent(const char* portName);

#if !defined(_WIN32)
// SerialListPorts on the sysfs tree mounted at sysfsRoot ("/sys" on a live system).
std::vector<SerialPortDetail> SerialListPortsIn(const std::string& sysfsRoot);
#endif

}  // namespace norb::detail
