// norb serial list, norb serial cat, norb adapters.
#include "console.h"
#include "tool_common.h"

#include <norb/net.h>
#include <norb/serial.h>

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdio>
#include <memory>

namespace norbtool {

namespace {

// Lists serial ports, copies a port's input to stdout and lists network adapters, each as a
// callback that AddDeviceCommands registers. Both lists come from the library and are handed back
// to it after printing. RunSerialCat shares gStop and gPort with OnStopRequest: the handler sets
// the flag and cancels the read through the pointer, and the loop tests the flag between reads.
// The pointer is set only while the port is usable.
void RunSerialList() {
    CPtrArrayCtrl ports;
    EnumSerialPortInfoA(&ports);
    // Not an error: the message goes to stderr, stdout stays empty and the list is still freed
    // below.
    if (ports.GetCount() == 0) {
        std::fprintf(stderr, "norb: no serial ports found\n");
    }
    for (int32_t i = 0; i < ports.GetCount(); ++i) {
        const auto* info = static_cast<const SERIALPORTINFOA*>(ports.GetAt(i));
        std::printf("%-12s %-20s %s", info->pszPortName, info->pszDevicePath, info->pszDescription);
        if (info->wVendorId || info->wProductId) std::printf(" [%04x:%04x]", info->wVendorId, info->wProductId);
        if (info->pszManufacturer[0]) std::printf(" %s", info->pszManufacturer);
        if (info->pszSerialNumber[0]) std::printf(" s/n %s", info->pszSerialNumber);
        std::printf("\n");
    }
    FreeSerialPortInfoA(&ports);
}

std::atomic<bool> gStop{false};
std::atomic<CSerialUtil*> gPort{nullptr};

// A read in progress ends within about 10 ms of the cancel.
void OnStopRequest() {
    // Set before the cancel, so the loop sees the request as soon as the read returns.
    gStop = true;
    if (CSerialUtil* port = gPort.load()) port->CancelRead();
}

struct SerialCatOptions {
    std::string name;
    uint32_t baud = 115200;
};

// Copies what the port receives to stdout until the port goes away or Ctrl-C.
void RunSerialCat(const SerialCatOptions& options) {
    CSerialUtil port;
    if (!port.OpenSerial(options.name.c_str(), options.baud)) {
        throw ToolError("cannot open serial port " + options.name);
    }
    gPort = &port;
    // Installed after gPort is set, so that an interrupt finds the port to cancel.
    InterruptHook interrupts(OnStopRequest);
    char buffer[4096];
    while (!gStop && port.IsOpened()) {
        uint32_t got = port.ReadData(buffer, sizeof buffer, 200, 0);
        if (got > 0) {
            std::fwrite(buffer, 1, got, stdout);
            // Shows data as it arrives, even when stdout is a pipe.
            std::fflush(stdout);
        }
    }
    // Withdrawn before the port closes, so a late interrupt finds null instead of a closed port.
    gPort = nullptr;
    // The loop ends on a stop request or a closed port; without the request, the port was lost.
    bool lost = !gStop;
    port.CloseSerial();
    if (lost) throw ToolError("serial port " + options.name + " went away");
}

const char* AdapterType(uint32_t type) {
    if (type == NORB_ADAPTER_TYPE_ETHERNET) return "ethernet";
    if (type == NORB_ADAPTER_TYPE_IEEE80211) return "wireless";
    return "other";
}

void RunAdapters() {
    tagNORBADAPTERINFO* list = MyGetAdaptersInfo();
    if (!list) throw ToolError("no network adapters found");
    std::printf("%-16s %-9s %-17s %-15s %s\n", "NAME", "TYPE", "MAC", "IPV4", "UP");
    for (tagNORBADAPTERINFO* adapter = list; adapter; adapter = adapter->Next) {
        char mac[32] = "-";
        // A shorter hardware address keeps the "-".
        if (adapter->AddressLength >= 6) {
            std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", adapter->Address[0], adapter->Address[1],
                          adapter->Address[2], adapter->Address[3], adapter->Address[4], adapter->Address[5]);
        }
        std::printf("%-16s %-9s %-17s %-15s %s\n", adapter->AdapterName, AdapterType(adapter->Type), mac,
                    adapter->IpAddress, IsNetworkAvailable(adapter->AdapterName) ? "yes" : "no");
    }
    // Takes the head of the list, which is why the loop walks with a pointer of its own.
    MyFreeAdaptersInfo(list);
}

}  // namespace

void AddDeviceCommands(CLI::App& app) {
    CLI::App* serial = app.add_subcommand("serial", "Serial ports");
    // Exactly one of list and cat must follow.
    serial->require_subcommand(1);
    serial->add_subcommand("list", "The serial ports of this machine")->callback(RunSerialList);
    auto cat = std::make_shared<SerialCatOptions>();
    CLI::App* catCommand = serial->add_subcommand("cat", "Print what a serial port receives (Ctrl-C ends)");
    catCommand->add_option("NAME", cat->name, "Port name from 'norb serial list', or a device path")->required();
    catCommand->add_option("--baud", cat->baud, "Baud rate")->capture_default_str()->check(CLI::PositiveNumber);
    catCommand->callback([cat] { RunSerialCat(*cat); });

    app.add_subcommand("adapters", "Network adapters with their addresses")->callback(RunAdapters);
}

}  // namespace norbtool
