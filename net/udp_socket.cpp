// Broadcast UDP endpoint: one thread delivers datagrams that others sent.
#include <norb/net.h>

#include "platform/socket.h"
#include "platform/thread.h"

#include <string.h>

using namespace norb::detail;

namespace {
constexpr int32_t kSocketThreadStack = 0x400000;

// The socket a send may use, or all ones after logging why not (as caller).
uint64_t SendingSocket(uint64_t sock, const char* caller, const void* pData, int32_t length) {
    if (!pData || length <= 0) {
        DbgOutputA(2, "%s: parameter invalid!\r\n", caller);
        return NORB_INVALID_SOCKET;
    }
    if (sock == NORB_INVALID_SOCKET) DbgOutputA(2, "%s: mSocketFD is closed!!\r\n", caller);
    return sock;
}
}  // namespace

CUDPSocket::CUDPSocket()
    : mSocketFD(NORB_INVALID_SOCKET), mPort(0), mpListener(nullptr), mUserValue(0), mLocalAddress{}, mRecvThreadId(0) {}

CUDPSocket::~CUDPSocket() { Close(); }

int32_t CUDPSocket::Create(const char* localAddress, uint16_t port, IUDPSocketListener* pListener, uint64_t userValue,
                           const char* name) {
    CAutoBaseLock guard(&mLock);
    Close();
    const char* text = localAddress ? localAddress : "0.0.0.0";
    SocketAddress at;
    const bool addressOk = ParseSocketAddress(text, port, &at);
    uint64_t sock = SocketOpen(addressOk && at.ipv6 ? SocketKind::Udp6 : SocketKind::Udp4);
    if (sock == NORB_INVALID_SOCKET) {
        DbgOutputA(2, "%s create error, code = %d\r\n", "CUDPSocket::Create", SocketLastError());
        Close();
        return 0;
    }
    SocketSetBroadcast(sock, true);
    // "::" serves both families, as a dual-stack server does.
    if (!addressOk || (at.ipv6 && !SocketSetIpv6Only(sock, false)) || !SocketBindTo(sock, at)) {
        DbgOutputA(2, "%s bind error(addr=%s, port=%d), code = %d\r\n", "CUDPSocket::Bind", text, port,
                   SocketLastError());
        SocketClose(sock);
        Close();
        return 0;
    }
    DbgOutputA(2, "%s BindPort(addr=%s, port=%d) Success!\r\n", "CUDPSocket::Bind", text, port);
    mpListener = pListener;
    mUserValue = userValue;
    // Longer IPv6 text is cut here; the own-address check asks the socket itself.
    size_t n = strnlen(text, sizeof mLocalAddress - 1);
    memcpy(mLocalAddress, text, n);
    mLocalAddress[n] = '\0';
    mPort = port;
    mSocketFD.store(sock);

    CBaseStringA threadName;
    threadName.Format("UDP_%s", name ? name : "");
    mRecvThread.StartThread(threadName.GetString(), this, 0, 0, kSocketThreadStack, 0);
    DbgOutputA(2, "udp bind to(%d), mSocketFD=%d\r\n", port, static_cast<int>(sock));
    return 1;
}

// The exchange hands the real handle to one caller only, so two overlapping closes cannot both
// close it.
void CUDPSocket::CloseSocket() { SocketClose(mSocketFD.exchange(NORB_INVALID_SOCKET)); }

void CUDPSocket::Close() {
    CAutoBaseLock guard(&mLock);
    // Closed once the receive thread is gone: a read it was about to make must not reach
    // a descriptor number the system has given to someone else meanwhile.
    const uint64_t sock = mSocketFD.exchange(NORB_INVALID_SOCKET);
    mRecvThread.StopThread();
    SocketClose(sock);
    mpListener = nullptr;
    mUserValue = 0;
}

int32_t CUDPSocket::SendData(const void* pData, int32_t length) {
    const uint64_t sock = SendingSocket(mSocketFD.load(), "CUDPSocket::SendData", pData, length);
    if (sock == NORB_INVALID_SOCKET) return 0;
    if (SocketIsIpv6(sock)) {
        DbgOutputA(2, "CUDPSocket::SendData: no broadcast over IPv6, use SendDataTo, sock=%d!!\r\n",
                   static_cast<int>(sock));
        return 0;
    }
    if (SendUDPRaw(sock, mPort, pData, length)) return 1;
    DbgOutputA(2, "CUDPSocket::SendData: Failed, sock=%d!!\r\n", static_cast<int>(sock));
    // From the receive thread itself the thread is not waited for: it ends at its
    // next call, finding the socket closed.
    if (CurrentThreadId() == mRecvThreadId.load()) {
        CloseSocket();
    } else {
        Close();
    }
    return 0;
}

int32_t CUDPSocket::SendDataTo(const char* address, uint16_t port, const void* pData, int32_t length) {
    const uint64_t sock = SendingSocket(mSocketFD.load(), "CUDPSocket::SendDataTo", pData, length);
    if (sock == NORB_INVALID_SOCKET) return 0;
    if (SendUDPRawTo(sock, address, port, pData, length)) return 1;
    DbgOutputA(2, "CUDPSocket::SendDataTo: Failed, sock=%d!!\r\n", static_cast<int>(sock));
    return 0;
}

int32_t CUDPSocket::ThreadLoop(uint64_t) {
    mRecvThreadId.store(CurrentThreadId());
    uint64_t sock = mSocketFD.load();
    if (sock == NORB_INVALID_SOCKET) return 0;
    // Room for a sender of either family.
    alignas(8) uint8_t from[128] = {};
    uint8_t* data = nullptr;
    int32_t length = 0;
    if (!RecvUDPRaw(sock, reinterpret_cast<sockaddr*>(from), sizeof from, &data, &length)) return 1;
    if (data) {
        if (!SocketIsOwnAddress(sock, reinterpret_cast<sockaddr*>(from)) && mpListener) {
            mpListener->OnUDPDataReceived(mUserValue, data, length);
        }
        Internal_DelArrayA(data);
    } else {
        HQ_Sleep(10);
    }
    return 1;
}
