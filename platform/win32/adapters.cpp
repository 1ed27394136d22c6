// Adapters on Windows: the IP helper's adapter list (GetAdaptersInfo), which gives
// names, hardware addresses, the interface type and the IPv4 addresses directly.
#include "platform/adapters.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <algorithm>
#include <memory>

namespace norb::detail {

bool ListAdapters(std::vector<AdapterRecord>* adapters) {
    // One record's room first; the call tells the size it needs when that is short.
    ULONG size = sizeof(IP_ADAPTER_INFO);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    ULONG result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get()), &size);
    if (result == ERROR_BUFFER_OVERFLOW) {
        buffer.reset(new uint8_t[size]);
        result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get()), &size);
    }
    // A machine without adapters has an empty list, not a failed one.
    if (result == ERROR_NO_DATA) return true;
    if (result != ERROR_SUCCESS) return false;
    for (auto* a = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get()); a; a = a->Next) {
        AdapterRecord r;
        r.name = a->AdapterName;
        r.hardwareAddress.assign(a->Address, a->Address + std::min<UINT>(a->AddressLength, 8));
        switch (a->Type) {
        case MIB_IF_TYPE_ETHERNET: r.type = 6; break;
        case IF_TYPE_IEEE80211: r.type = 71; break;
        case MIB_IF_TYPE_LOOPBACK: r.type = 24; break;
        default: r.type = 1; break;
        }
        r.firstIpv4 = a->IpAddressList.IpAddress.String[0] ? a->IpAddressList.IpAddress.String : "0.0.0.0";
        adapters->push_back(std::move(r));
    }
    return true;
}

}  // namespace norb::detail
