// Bluetooth on Windows: the system's RFCOMM sockets (AF_BTH). A device is found by
// name with a fresh inquiry through the Bluetooth name space (WSALookupServiceBegin),
// and the connect names the Serial Port profile instead of a channel, so that the
// system finds the channel by service discovery.
#include "platform/bluetooth.h"

#include "base/ascii_case.h"

#include <winsock2.h>
#include <ws2bth.h>

#include <string.h>

#include <memory>

namespace norb::detail {

namespace {

// {00001101-0000-1000-8000-00805F9B34FB}: the Serial Port profile.
const GUID kSerialPortProfile = {0x00001101, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

bool FindDevice(const char* name, SOCKADDR_BTH* found) {
    // The answers carry their texts and addresses behind the record: the call says
    // how much room it wants when the buffer is short.
    DWORD size = sizeof(WSAQUERYSETA) + 1024;
    std::unique_ptr<uint64_t[]> buffer(new uint64_t[size / 8 + 1]());
    auto* query = reinterpret_cast<WSAQUERYSETA*>(buffer.get());
    query->dwSize = sizeof(WSAQUERYSETA);
    query->dwNameSpace = NS_BTH;
    HANDLE lookup = nullptr;
    if (WSALookupServiceBeginA(query, LUP_CONTAINERS | LUP_RETURN_NAME | LUP_RETURN_ADDR | LUP_FLUSHCACHE, &lookup) !=
        0)
        return false;
    bool ok = false;
    for (;;) {
        DWORD room = size;
        if (WSALookupServiceNextA(lookup, LUP_RETURN_NAME | LUP_RETURN_ADDR, &room, query) == 0) {
            if (query->lpszServiceInstanceName && EqualIgnoringCase(query->lpszServiceInstanceName, name) &&
                query->lpcsaBuffer && query->lpcsaBuffer->RemoteAddr.lpSockaddr &&
                query->lpcsaBuffer->RemoteAddr.iSockaddrLength >= static_cast<INT>(sizeof(SOCKADDR_BTH))) {
                memcpy(found, query->lpcsaBuffer->RemoteAddr.lpSockaddr, sizeof *found);
                ok = true;
                break;
            }
            continue;
        }
        if (WSAGetLastError() != WSAEFAULT || room <= size) break;
        size = room;
        buffer.reset(new uint64_t[size / 8 + 1]());
        query = reinterpret_cast<WSAQUERYSETA*>(buffer.get());
    }
    WSALookupServiceEnd(lookup);
    return ok;
}

}  // namespace

bool BluetoothConnectByName(SocketHandle s, const char* deviceName) {
    if (!deviceName) {
        WSASetLastError(WSAEINVAL);
        return false;
    }
    SOCKADDR_BTH to{};
    if (!FindDevice(deviceName, &to)) return false;
    to.addressFamily = AF_BTH;
    to.serviceClassId = kSerialPortProfile;
    to.port = 0;
    return connect(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

bool BluetoothBindChannel(SocketHandle s, uint8_t channel) {
    SOCKADDR_BTH at{};
    at.addressFamily = AF_BTH;
    at.port = channel;
    return bind(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
}

}  // namespace norb::detail
