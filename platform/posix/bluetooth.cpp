// Bluetooth on Linux. RFCOMM sockets are the kernel's own (AF_BLUETOOTH); device
// inquiry, remote names and the SDP lookup come from libbluetooth, loaded at run time
// because it is GPL-licensed and norb does not link it. The ABI pieces used are
// declared here.
#include "platform/bluetooth.h"

#include "base/ascii_case.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

namespace norb::detail {

namespace {

constexpr int kAfBluetooth = 31;

// Packed to exactly 6 bytes, since it is embedded in structures whose layout the kernel and the
// library fix.
struct __attribute__((packed)) BdAddr {
    uint8_t b[6];
};

// Family at offset 0, address at 2, channel at 8; padding brings the size to 10, and that is the
// length given to connect and bind.
struct SockaddrRc {
    uint16_t family;
    BdAddr address;
    uint8_t channel;
};

// 14 bytes without padding. The library returns an array of these, so a wrong size would misplace
// every entry after the first.
struct __attribute__((packed)) InquiryInfo {
    BdAddr address;
    uint8_t pscanRepMode;
    uint8_t pscanPeriodMode;
    uint8_t pscanMode;
    uint8_t deviceClass[3];
    uint16_t clockOffset;
};

struct Uuid {
    uint8_t type;
    union {
        uint16_t uuid16;
        uint32_t uuid32;
        uint8_t uuid128[16];
    } value;
};

struct SdpList {
    SdpList* next;
    void* data;
};

constexpr long kInquiryFlushCache = 0x0001;
constexpr uint16_t kSerialPortProfile = 0x1101;
constexpr int kRfcommUuid = 0x0003;
constexpr int kSdpAttrRequestRange = 2;
constexpr uint32_t kSdpRetryIfBusy = 0x01;

// Entry points resolved at run time. They may be called only when loaded is true; otherwise some
// or all of them are null.
struct BlueZ {
    int (*hci_get_route)(BdAddr*);
    int (*hci_open_dev)(int);
    int (*hci_close_dev)(int);
    int (*hci_inquiry)(int, int, int, const uint8_t*, InquiryInfo**, long);
    int (*hci_read_remote_name)(int, const BdAddr*, int, char*, int);
    void* (*sdp_connect)(const BdAddr*, const BdAddr*, uint32_t);
    int (*sdp_close)(void*);
    Uuid* (*sdp_uuid16_create)(Uuid*, uint16_t);
    SdpList* (*sdp_list_append)(SdpList*, void*);
    void (*sdp_list_free)(SdpList*, void (*)(void*));
    int (*sdp_service_search_attr_req)(void*, const SdpList*, int, const SdpList*, SdpList**);
    int (*sdp_get_access_protos)(const void*, SdpList**);
    int (*sdp_get_proto_port)(const SdpList*, int);
    void (*sdp_record_free)(void*);
    bool loaded = false;
};

template <class F>
bool Bind(void* lib, const char* name, F*& fn) {
    fn = reinterpret_cast<F*>(dlsym(lib, name));
    return fn != nullptr;
}

// Resolved once, on the first call, and the outcome is kept: a failed load is not tried again. The
// library handle is never closed, which keeps the pointers valid for the life of the process.
const BlueZ& Library() {
    static const BlueZ lib = [] {
        BlueZ z{};
        void* h = dlopen("libbluetooth.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!h) return z;
        // The chain stops at the first missing symbol, so loaded is true only when every one was
        // found.
        z.loaded = Bind(h, "hci_get_route", z.hci_get_route) && Bind(h, "hci_open_dev", z.hci_open_dev) &&
                   Bind(h, "hci_close_dev", z.hci_close_dev) && Bind(h, "hci_inquiry", z.hci_inquiry) &&
                   Bind(h, "hci_read_remote_name", z.hci_read_remote_name) && Bind(h, "sdp_connect", z.sdp_connect) &&
                   Bind(h, "sdp_close", z.sdp_close) && Bind(h, "sdp_uuid16_create", z.sdp_uuid16_create) &&
                   Bind(h, "sdp_list_append", z.sdp_list_append) && Bind(h, "sdp_list_free", z.sdp_list_free) &&
                   Bind(h, "sdp_service_search_attr_req", z.sdp_service_search_attr_req) &&
                   Bind(h, "sdp_get_access_protos", z.sdp_get_access_protos) &&
                   Bind(h, "sdp_get_proto_port", z.sdp_get_proto_port) && Bind(h, "sdp_record_free", z.sdp_record_free);
        return z;
    }();
    return lib;
}

// Runs an inquiry, then asks each device that answered for its name until one matches without
// regard to case. This blocks for the whole inquiry plus up to 5 seconds per name request. On
// failure found is left unchanged.
bool FindDevice(const BlueZ& z, const char* name, BdAddr* found) {
    int device = z.hci_get_route(nullptr);
    if (device < 0) return false;
    int hci = z.hci_open_dev(device);
    if (hci < 0) return false;
    // Null makes the library allocate the result array, which is released with free below. A
    // failed inquiry gives a negative count, so the loop is skipped and the cleanup still runs.
    InquiryInfo* info = nullptr;
    // 8 × 1.28 s of inquiry, as long as a Windows device search takes.
    int count = z.hci_inquiry(device, 8, 255, nullptr, &info, kInquiryFlushCache);
    bool ok = false;
    for (int i = 0; i < count && !ok; ++i) {
        char remote[248] = "";
        if (z.hci_read_remote_name(hci, &info[i].address, sizeof remote, remote, 5000) == 0 &&
            EqualIgnoringCase(remote, name)) {
            *found = info[i].address;
            ok = true;
        }
    }
    free(info);
    z.hci_close_dev(hci);
    return ok;
}

// Asks the device's SDP server for its serial port services and takes the RFCOMM channel from the
// access protocols of a returned record. Gives -1 when there is no session or no usable channel.
int SerialPortChannel(const BlueZ& z, const BdAddr& device) {
    BdAddr any{};
    void* session = z.sdp_connect(&any, &device, kSdpRetryIfBusy);
    if (!session) return -1;
    Uuid service{};
    z.sdp_uuid16_create(&service, kSerialPortProfile);
    // An attribute range packs the first id in the upper 16 bits and the last in the lower 16:
    // 0x0000FFFF asks for 0 through 0xFFFF, all attributes.
    uint32_t range = 0x0000FFFF;
    // The list nodes point at the local variables service and range, which therefore must outlive
    // the request.
    SdpList* search = z.sdp_list_append(nullptr, &service);
    SdpList* attributes = z.sdp_list_append(nullptr, &range);
    SdpList* records = nullptr;
    int channel = -1;
    if (z.sdp_service_search_attr_req(session, search, kSdpAttrRequestRange, attributes, &records) == 0) {
        // The walk goes on after a channel is found, because each record still has to be freed.
        for (SdpList* r = records; r; r = r->next) {
            SdpList* protocols = nullptr;
            if (channel < 0 && z.sdp_get_access_protos(r->data, &protocols) == 0) {
                channel = z.sdp_get_proto_port(protocols, kRfcommUuid);
                // The result is a list of lists. The inner nodes go first, then the outer ones;
                // the null callback leaves the elements alone, as they belong to the record freed
                // afterwards.
                for (SdpList* p = protocols; p; p = p->next) z.sdp_list_free(static_cast<SdpList*>(p->data), nullptr);
                z.sdp_list_free(protocols, nullptr);
            }
            z.sdp_record_free(r->data);
        }
        z.sdp_list_free(records, nullptr);
    }
    z.sdp_list_free(search, nullptr);
    z.sdp_list_free(attributes, nullptr);
    z.sdp_close(session);
    // Valid RFCOMM channels start at 1, so a 0 from the lookup, meaning no such protocol, becomes
    // -1 as well.
    return channel > 0 ? channel : -1;
}

}  // namespace

// Needs an RFCOMM socket from the caller, who keeps it whether or not this succeeds. Name, address
// and channel are resolved in that order, and any step that fails ends the attempt before connect.
bool BluetoothConnectByName(SocketHandle s, const char* deviceName) {
    const BlueZ& z = Library();
    if (!z.loaded || !deviceName) {
        errno = ENOSYS;
        return false;
    }
    BdAddr device{};
    if (!FindDevice(z, deviceName, &device)) return false;
    int channel = SerialPortChannel(z, device);
    if (channel < 0) return false;
    SockaddrRc to{kAfBluetooth, device, static_cast<uint8_t>(channel)};
    return connect(static_cast<int>(s), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

// Needs no libbluetooth, only the kernel's sockets. The zero address stands for any local adapter,
// and channel 0 leaves the choice of a channel to the kernel.
bool BluetoothBindChannel(SocketHandle s, uint8_t channel) {
    SockaddrRc at{kAfBluetooth, BdAddr{}, channel};
    return bind(static_cast<int>(s), reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
}

}  // namespace norb::detail
