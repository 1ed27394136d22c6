// Adapters on Linux: names, hardware addresses and IPv4 addresses from getifaddrs,
// the kind from /sys/class/net (ARP type 1 is Ethernet, a wireless folder or a
// phy80211 link makes it 802.11).
#include "platform/adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>

namespace norb::detail {

namespace {

bool PathExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Wireless is tested first because such an interface usually reports the Ethernet ARP type too and
// would come out as 6. A type file that is missing or holds no number leaves -1, which ends in the
// catch-all 1.
uint32_t AdapterType(const std::string& name) {
    const std::string base = "/sys/class/net/" + name;
    if (PathExists(base + "/wireless") || PathExists(base + "/phy80211")) return 71;
    FILE* f = fopen((base + "/type").c_str(), "re");
    int arpType = -1;
    if (f) {
        if (fscanf(f, "%d", &arpType) != 1) arpType = -1;
        fclose(f);
    }
    if (arpType == ARPHRD_ETHER) return 6;
    if (arpType == ARPHRD_LOOPBACK) return 24;
    return 1;
}

AdapterRecord& RecordFor(std::vector<AdapterRecord>& list, const char* name) {
    auto it = std::find_if(list.begin(), list.end(), [&](const AdapterRecord& a) { return a.name == name; });
    if (it != list.end()) return *it;
    list.push_back(AdapterRecord{name, {}, AdapterType(name), "0.0.0.0"});
    return list.back();
}

}  // namespace

// Adds to the list without clearing it. False means getifaddrs failed and the list is untouched.
bool ListAdapters(std::vector<AdapterRecord>* adapters) {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return false;
    // Hardware addresses come first in getifaddrs' list, so adapters keep the kernel's order.
    for (ifaddrs* a = all; a; a = a->ifa_next) {
        // getifaddrs may leave ifa_addr null for an interface that has no address.
        if (!a->ifa_addr || !a->ifa_name) continue;
        if (a->ifa_addr->sa_family == AF_PACKET) {
            auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            AdapterRecord& r = RecordFor(*adapters, a->ifa_name);
            // sll_addr has room for 8 bytes while sll_halen can report more: Ethernet's 6 are
            // copied whole, InfiniBand's 20 are cut to 8.
            r.hardwareAddress.assign(ll->sll_addr, ll->sll_addr + std::min<size_t>(ll->sll_halen, 8));
        }
    }
    for (ifaddrs* a = all; a; a = a->ifa_next) {
        if (!a->ifa_addr || !a->ifa_name || a->ifa_addr->sa_family != AF_INET) continue;
        AdapterRecord& r = RecordFor(*adapters, a->ifa_name);
        if (r.firstIpv4 != "0.0.0.0") continue;
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        r.firstIpv4 = text;
    }
    freeifaddrs(all);
    return true;
}

}  // namespace norb::detail
