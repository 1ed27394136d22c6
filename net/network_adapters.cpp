// Questions about the machine's network adapters, answered from one adapter list.
#include <norb/net.h>

#include "platform/adapters.h"

#include <stdio.h>
#include <string.h>

namespace {

// Answers each query from a fresh adapter list: MyGetAdaptersInfo builds it, WithFirstAdapter
// picks the first entry that passes the query's test, and the list is freed again before the query
// returns. Nothing is cached between calls. When no adapter matches, the caller's output string is
// left untouched, so it may still hold older text.
bool Connected(const tagNORBADAPTERINFO* a) { return strcmp(a->IpAddress, "0.0.0.0") != 0; }

// Twelve upper-case hex digits without separators: 00 1A 2B 3C 4D 5E becomes "001A2B3C4D5E", and
// the 13th char is the terminator. A hardware address shorter than six bytes shows 00 for the
// rest, since the list starts zero-filled.
void SetMacText(CBaseStringA& out, const tagNORBADAPTERINFO* a) {
    char text[13];
    snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", a->Address[0], a->Address[1], a->Address[2], a->Address[3],
             a->Address[4], a->Address[5]);
    out.Set(text);
}

// The first adapter that matches, with the list released before returning.
template <class Match, class Use>
bool WithFirstAdapter(Match match, Use use) {
    tagNORBADAPTERINFO* list = MyGetAdaptersInfo();
    bool found = false;
    for (tagNORBADAPTERINFO* a = list; a && !found; a = a->Next) {
        if (match(a)) {
            // The entry dies with the list below, so use must copy what it needs and not keep the
            // pointer.
            use(a);
            found = true;
        }
    }
    MyFreeAdaptersInfo(list);
    return found;
}

}  // namespace

extern "C" {

tagNORBADAPTERINFO* MyGetAdaptersInfo(void) {
    std::vector<norb::detail::AdapterRecord> records;
    if (!norb::detail::ListAdapters(&records) || records.empty()) return nullptr;
    // One array holds all entries and Next only links neighbours inside it, which is why a single
    // delete[] of the head frees everything.
    auto* list = new tagNORBADAPTERINFO[records.size()]();
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        tagNORBADAPTERINFO& a = list[i];
        a.Next = i + 1 < records.size() ? &list[i + 1] : nullptr;
        snprintf(a.AdapterName, sizeof a.AdapterName, "%s", r.name.c_str());
        a.AddressLength = static_cast<uint32_t>(r.hardwareAddress.size());
        memcpy(a.Address, r.hardwareAddress.data(), r.hardwareAddress.size());
        a.Type = r.type;
        snprintf(a.IpAddress, sizeof a.IpAddress, "%s", r.firstIpv4.c_str());
    }
    return list;
}

// Takes the head that MyGetAdaptersInfo returned, not an entry reached through Next; null is fine.
void MyFreeAdaptersInfo(tagNORBADAPTERINFO* pList) { delete[] pList; }

void GetEthMacAddress(CBaseStringA& mac, int32_t bConnectedOnly) {
    WithFirstAdapter(
        [&](const tagNORBADAPTERINFO* a) {
            return a->Type == NORB_ADAPTER_TYPE_ETHERNET && (!bConnectedOnly || Connected(a));
        },
        [&](const tagNORBADAPTERINFO* a) { SetMacText(mac, a); });
}

void GetWlanMacAddress(CBaseStringA& mac) {
    WithFirstAdapter([](const tagNORBADAPTERINFO* a) { return a->Type == NORB_ADAPTER_TYPE_IEEE80211 && Connected(a); },
                     [&](const tagNORBADAPTERINFO* a) { SetMacText(mac, a); });
}

void GetAvailbalEthNetworkInterface(CBaseStringA& name) {
    WithFirstAdapter([](const tagNORBADAPTERINFO* a) { return a->Type == NORB_ADAPTER_TYPE_ETHERNET && Connected(a); },
                     [&](const tagNORBADAPTERINFO* a) { name.Set(a->AdapterName); });
}

void GetAvailbalWlanNetworkInterface(CBaseStringA& name) {
    WithFirstAdapter([](const tagNORBADAPTERINFO* a) { return a->Type == NORB_ADAPTER_TYPE_IEEE80211 && Connected(a); },
                     [&](const tagNORBADAPTERINFO* a) { name.Set(a->AdapterName); });
}

int32_t IsNetworkAvailable(const char* adapterName) {
    if (!adapterName) return 0;
    bool connected = false;
    CBaseStringA wanted;
    wanted.Set(adapterName);
    WithFirstAdapter([&](const tagNORBADAPTERINFO* a) { return wanted.Equal(a->AdapterName, -1, 1) != 0; },
                     [&](const tagNORBADAPTERINFO* a) { connected = Connected(a); });
    // Finding the name is not enough: an adapter that is listed without an address gives 0, as
    // does an unknown name.
    return connected ? 1 : 0;
}

}  // extern "C"
