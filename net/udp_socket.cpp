// Broadcast UDP endpoint: one thread delivers datagrams that others sent.
#include <norb/net.h>

#include "platform/socket.h"
#include "platform/thread.h"

#include <string.h>

using namespace norb::detail;

namespace {
// Opens and binds a broadcast IPv4 socket, then lets one thread receive on it and pass datagrams
// to the listener. Create, Close and the receive thread share mSocketFD: a valid handle keeps the
// thread looping, and swapping in the invalid value ends it at its next step. Sending runs on the
// caller's thread, and a failed send shuts the endpoint down until Create is called again.
constexpr int32_t kSocketThreadStack = 0x400000;
}

CUDPSocket::CUDPSocket()
    : mSocketFD(NORB_INVALID_SOCKET), mPort(0), mpListener(nullptr), mUserValue(0), mLocalAddress{}, mRecvThreadId(0) {}

CUDPSocket::~CUDPSocket() { Close(); }

int32_t CUDPSocket::Create(const char* localAddress, uint16_t port, IUDPSocketListener* pListener, uint64_t userValue,
                           const char* name) {
    // Close() takes mLock again on the same thread, so the lock has to be re-entrant.
    CAutoBaseLock guard(&mLock);
    Close();
    uint64_t sock = SocketOpen(SocketKind::Udp4);
    if (sock == NORB_INVALID_SOCKET) {
        DbgOutputA(2, "%s create error, code = %d\r\n", "CUDPSocket::Create", SocketLastError());
        Close();
        return 0;
    }
    SocketSetBroadcast(sock, true);
    uint32_t binary = 0;
    // A null address leaves binary at 0, which binds to 0.0.0.0.
    bool addressOk = !localAddress || Ipv4TextToBinary(localAddress, &binary);
    if (!addressOk || !SocketBind4(sock, binary, port)) {
        DbgOutputA(2, "%s bind error(addr=%s, port=%d), code = %d\r\n", "CUDPSocket::Bind",
                   localAddress ? localAddress : "0.0.0.0", port, SocketLastError());
        SocketClose(sock);
        Close();
        return 0;
    }
    DbgOutputA(2, "%s BindPort(addr=%s, port=%d) Success!\r\n", "CUDPSocket::Bind",
               localAddress ? localAddress : "0.0.0.0", port);
    mpListener = pListener;
    mUserValue = userValue;
    const char* text = localAddress ? localAddress : "0.0.0.0";
    size_t n = strnlen(text, sizeof mLocalAddress - 1);
    memcpy(mLocalAddress, text, n);
    mLocalAddress[n] = '\0';
    mPort = port;
    // Stored before the thread starts, because ThreadLoop ends at once if it finds no valid
    // socket.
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
    CloseSocket();
    mRecvThread.StopThread();
    // Cleared after StopThread, since ThreadLoop reads the listener without taking mLock.
    mpListener = nullptr;
    mUserValue = 0;
}

int32_t CUDPSocket::SendData(const void* pData, int32_t length) {
    if (!pData || length <= 0) {
        DbgOutputA(2, "CUDPSocket::SendData: parameter invalid!\r\n");
        return 0;
    }
    uint64_t sock = mSocketFD.load();
    if (sock == NORB_INVALID_SOCKET) {
        DbgOutputA(2, "CUDPSocket::SendData: mSocketFD is closed!!\r\n");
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

int32_t CUDPSocket::ThreadLoop(uint64_t) {
    // Lets SendData recognise a call made from inside the listener's callback.
    mRecvThreadId.store(CurrentThreadId());
    uint64_t sock = mSocketFD.load();
    if (sock == NORB_INVALID_SOCKET) return 0;
    alignas(8) uint8_t from[16] = {};
    uint8_t* data = nullptr;
    int32_t length = 0;
    if (!RecvUDPRaw(sock, reinterpret_cast<sockaddr*>(from), sizeof from, &data, &length)) return 1;
    if (data) {
        uint32_t own = 0;
        Ipv4TextToBinary(mLocalAddress, &own);
        if (SockaddrIpv4(reinterpret_cast<sockaddr*>(from)) != own && mpListener) {
            mpListener->OnUDPDataReceived(mUserValue, data, length);
        }
        // The buffer is freed once the callback returns, so a listener must copy what it keeps.
        Internal_DelArrayA(data);
    } else {
        HQ_Sleep(10);
    }
    return 1;
}
