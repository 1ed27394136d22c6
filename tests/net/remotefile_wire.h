// A connection to a file server that sends request records as they are, for the requests
// and the timing that the client class does not make.
#pragma once

#include <norb/remotefile.h>

#include "platform/text_convert.h"
#include "tests/net/socket_pair.h"

#include <string.h>

#include <string>
#include <vector>

namespace rftest {

class WireConnection {
public:
    explicit WireConnection(uint16_t port) {
        using namespace norb::detail;
        mSock = SocketOpen(SocketKind::Tcp4);
        uint32_t loopback = 0;
        Ipv4TextToBinary("127.0.0.1", &loopback);
        EXPECT_EQ(SocketConnect4(mSock, loopback, port), 0);
    }
    ~WireConnection() { norb::detail::SocketClose(mSock); }
    WireConnection(const WireConnection&) = delete;
    WireConnection& operator=(const WireConnection&) = delete;

    template <typename Record>
    bool Send(const Record& record) {
        return SendTCPPacket(mSock, SOCKET_TARGET_SERVER, &record, sizeof record) == 1;
    }
    // The body of the next package; empty when none comes within 10 s.
    std::vector<uint8_t> Next() {
        tagSOCKETPACKAGE p{};
        while (!p.complete) {
            if (!nettest::WaitReadable(mSock) || !RecvTCPPacket(mSock, 1, &p)) {
                delete[] p.body;
                return {};
            }
        }
        std::vector<uint8_t> body(p.body, p.body + p.header.length);
        delete[] p.body;
        return body;
    }
    // True when bytes of an answer are waiting now.
    bool HasWaiting() {
        norb::detail::PollEntry e{mSock, norb::detail::kPollIn, 0};
        return norb::detail::SocketPoll(&e, 1, 0) > 0;
    }
    // The next package as a record of type Answer; false when it is missing or short.
    template <typename Answer>
    bool Next(Answer* answer) {
        std::vector<uint8_t> body = Next();
        if (body.size() < sizeof *answer) return false;
        memcpy(answer, body.data(), sizeof *answer);
        return true;
    }

private:
    norb::detail::SocketHandle mSock;
};

// A request record with its header filled in and the rest zero.
template <typename Record>
Record WireRequest(uint32_t type, uint32_t id) {
    Record r{};
    r.header = tagSOCKETFILEHEADER{SOCKET_FILE_VERSION, id, type, 0x1122334455667788ull};
    return r;
}

inline void PutWirePath(wchar16* units, const std::string& path) {
    const norb::detail::wstring16 w = norb::detail::NarrowToWide(path.c_str());
    const size_t n = std::min<size_t>(w.size(), SOCKET_FILE_PATH_UNITS - 1);
    memcpy(units, w.data(), n * sizeof(wchar16));
    units[n] = 0;
}

}  // namespace rftest
