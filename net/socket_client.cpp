// Stream client: connect, then one thread polls the socket and feeds the listener.
#include <norb/net.h>

#include "base/flag.h"
#include "net/client_tls.h"
#include "net/package_frame.h"
#include "net/tls_package_io.h"
#include "net/timed_connect.h"
#include "platform/bluetooth.h"
#include "platform/socket.h"

using namespace norb::detail;

namespace {
constexpr int32_t kSocketThreadStack = 0x400000;
constexpr uint64_t kConnectTimeoutMs = 5000;
int SocketId(uint64_t sock) { return static_cast<int>(sock); }

// With the reason the connect left as the thread's last socket error.
void LogConnectFailure(const char* host, uint16_t port) {
    const int error = SocketLastError();
    DbgOutputA(4, "AsyncConnect %s failed, errno=%d\r\n", host, error);
    DbgOutputA(4, "connect to %s:%d failed: %s\r\n", host, port, SocketErrorText(error).c_str());
}
}  // namespace

CSocketClient::CSocketClient()
    : mSocketFD(NORB_INVALID_SOCKET),
      mRetiredSocket(NORB_INVALID_SOCKET),
      mPackage{},
      mCancel(0),
      mRawMode(0),
      mCheckMatchCode(1),
      mpListener(nullptr),
      mUserValue(0) {}

CSocketClient::~CSocketClient() { Close(); }

int32_t CSocketClient::Create(const char* host, uint16_t port, int32_t bRawMode, int32_t bCheckMatchCode,
                              IClientSocketListener* pListener, uint64_t userValue, const char* name) {
    return Open(host, bRawMode, bCheckMatchCode, pListener, userValue, name,
                [&] { return ConnectTransport(host, port, pListener, userValue); });
}

uint64_t CSocketClient::ConnectTransport(const char* host, uint16_t port, IClientSocketListener* pListener,
                                         uint64_t userValue) {
    uint64_t sock = SocketCreate();
    if (sock == NORB_INVALID_SOCKET) {
        DbgOutputA(4, "tcp client socket create fail, errno=%d\r\n", SocketLastError());
        return NORB_INVALID_SOCKET;
    }
    if (pListener) pListener->OnClientSocketCreate(userValue, sock);
    if (!SocketConnect(sock, host, port, &mCancel)) {
        LogConnectFailure(host, port);
        SocketShutdownBoth(sock);
        SocketClose(sock);
        return NORB_INVALID_SOCKET;
    }
    return sock;
}

int32_t CSocketClient::Open(const char* host, int32_t bRawMode, int32_t bCheckMatchCode,
                            IClientSocketListener* pListener, uint64_t userValue, const char* name,
                            const std::function<uint64_t()>& connect) {
    CAutoBaseLock guard(&mLock);
    Close();
    StoreFlag(&mCancel, 0);
    if (!host || !*host || !ClientTlsUsable(this, host, bRawMode != 0)) return 0;
    // The TLS handshake has what is left of the connect's time.
    const uint32_t deadline = MS_GetTime() + static_cast<uint32_t>(kConnectTimeoutMs);
    const uint64_t sock = connect();
    if (sock == NORB_INVALID_SOCKET) return 0;
    SocketSetNonBlocking(sock, true);
    if (!StartClientTls(this, sock, host, deadline, &mCancel) ||
        !ProveClientAccessToken(this, sock, bCheckMatchCode, deadline, &mCancel)) {
        SocketShutdownBoth(sock);
        SocketClose(sock);
        return 0;
    }
    mRawMode = bRawMode;
    mCheckMatchCode = bCheckMatchCode;
    mpListener = pListener;
    mUserValue = userValue;
    mSocketFD.store(sock);

    CBaseStringA threadName;
    threadName.Format("TCPRecv_%s", name ? name : "");
    mRecvThread.StartThread(threadName.GetString(), this, 0, 0, kSocketThreadStack, 0);

    if (!mRawMode) {
        tagSOCKETHELLO hello{SOCKET_HELLO_MAGIC, SOCKET_HELLO_VERSION, sock};
        SendData(static_cast<uint64_t>(SOCKET_TARGET_HELLO), &hello, sizeof hello);
    }
    DbgOutputA(2, "client connect to(%s), mSocketFD=%d, %s\r\n", host, SocketId(sock),
               mRawMode ? "raw socket" : "packet socket");
    return 1;
}

void CSocketClient::Close() {
    // Without the lock: a connect in progress on another thread gives up at its next step.
    StoreFlag(&mCancel, 1);
    CAutoBaseLock guard(&mLock);
    uint64_t sock = mSocketFD.load();
    if (sock != NORB_INVALID_SOCKET) {
        DbgOutputA(2, "client Close mSocketFD=%d\r\n", SocketId(sock));
        SocketShutdownBoth(sock);
    }
    mRecvThread.StopThread();
    EndClientTls(this);
    ReleasePackage(mPackage);
    SocketClose(mSocketFD.exchange(NORB_INVALID_SOCKET));
    SocketClose(mRetiredSocket);
    mRetiredSocket = NORB_INVALID_SOCKET;
    mpListener = nullptr;
    mUserValue = 0;
}

// Turns 0 in Disconnect or Close, not at a shutdown: after a failed send it still says 1 until the
// receive thread has noticed.
int32_t CSocketClient::IsConnect() { return mSocketFD.load() != NORB_INVALID_SOCKET ? 1 : 0; }

uint64_t CSocketClient::GetSocketFd() { return mSocketFD.load(); }

int32_t CSocketClient::SendData(uint64_t target, const void* pData, int32_t length) {
    if (!pData || length <= 0) {
        DbgOutputA(2, "CSocketClient::SendData: parameter invalid!\r\n");
        return 0;
    }
    uint64_t sock = mSocketFD.load();
    if (sock == NORB_INVALID_SOCKET) return 0;
    int32_t ok;
    if (std::shared_ptr<ClientTlsConnection> tls = ClientTlsOf(this)) {
        ok = tls->SendPackage(sock, PackageHeader(static_cast<int64_t>(target), static_cast<uint32_t>(length)),
                              static_cast<const uint8_t*>(pData), static_cast<size_t>(length));
    } else {
        ok = mRawMode ? SendTCPRaw(sock, static_cast<const uint8_t*>(pData), length)
                      : SendTCPPacket(sock, static_cast<int64_t>(target), pData, length);
    }
    if (!ok) {
        DbgOutputA(2, "CSocketClient::SendData: Failed, sock=%d!!\r\n", SocketId(sock));
        SocketShutdownBoth(sock);
        return 0;
    }
    mSendRate.Count(static_cast<uint64_t>(length));
    return 1;
}

int32_t CSocketClient::SendDataWithFile(uint64_t target, const void* pHead, int32_t headLength, FILE* file,
                                        uint64_t offset, uint32_t count) {
    if (!pHead || headLength <= 0 || !file || mRawMode || count > UINT32_MAX - static_cast<uint32_t>(headLength)) {
        DbgOutputA(2, "CSocketClient::SendData: parameter invalid!\r\n");
        return 0;
    }
    uint64_t sock = mSocketFD.load();
    if (sock == NORB_INVALID_SOCKET) return 0;
    const auto* head = static_cast<const uint8_t*>(pHead);
    const std::shared_ptr<ClientTlsConnection> tls = ClientTlsOf(this);
    const FilePackageSent sent = tls ? tls->SendFilePackage(sock, static_cast<int64_t>(target), head,
                                                            static_cast<uint32_t>(headLength), file, offset, count)
                                     : SendTCPPacketWithFile(sock, static_cast<int64_t>(target), pHead,
                                                             static_cast<uint32_t>(headLength), file, offset, count);
    if (sent == FilePackageSent::Failed) {
        DbgOutputA(2, "CSocketClient::SendData: Failed, sock=%d!!\r\n", SocketId(sock));
        SocketShutdownBoth(sock);
        return 0;
    }
    mSendRate.Count(static_cast<uint64_t>(headLength) + count);
    return sent == FilePackageSent::All ? 1 : 0;
}

int32_t CSocketClient::GetSendBytesPerSecond() { return mSendRate.Rate(); }
int32_t CSocketClient::GetRecvBytesPerSecond() { return mRecvRate.Rate(); }

int32_t CSocketClient::ThreadLoop(uint64_t) {
    uint64_t sock = mSocketFD.load();
    if (sock == NORB_INVALID_SOCKET) return 0;
    // What Create's token exchange took in beyond its answer no poll would tell of.
    std::shared_ptr<ClientTlsConnection> tls = ClientTlsOf(this);
    if (tls && tls->TakeUnreadInput() && !ReadTlsPackages(*tls, sock)) return 1;
    PollEntry e{sock, kPollIn, 0};
    int n = SocketPoll(&e, 1, 100);
    if (n == 0) return 1;
    if (n < 0) {
        DbgOutputA(2, "%s WSAPoll error=%d\r\n", mRecvThread.GetThreadName(), SocketLastError());
        return 1;
    }
    if (e.revents & kPollIn) {
        // Read a hung-up peer to the end before reporting the disconnection.
        bool more = Receive();
        while (more && (e.revents & kPollHup) && SocketHasWaitingBytes(sock)) more = Receive();
    }
    if ((e.revents & (kPollErr | kPollHup | kPollNval)) && mSocketFD.load() != NORB_INVALID_SOCKET) {
        DbgOutputA(2, "socket %d recv event:%04x\r\n", SocketId(sock),
                   static_cast<unsigned>(static_cast<uint16_t>(e.revents)));
        Disconnect();
    }
    return 1;
}

void CSocketClient::Disconnect() {
    uint64_t sock = mSocketFD.load();
    // Called while mSocketFD still holds the socket, so IsConnect answers 1 inside this callback.
    if (mpListener) mpListener->OnClientDisconnectFromServer(mUserValue, sock);
    SocketShutdownBoth(sock);
    // The descriptor stays open until Close: a SendData or Close running on another
    // thread at this moment must not reach a descriptor number the system reused.
    mRetiredSocket = mSocketFD.exchange(NORB_INVALID_SOCKET);
}

bool CSocketClient::Receive() {
    uint64_t sock = mSocketFD.load();
    // A client mostly waits for answers. Linux holds back the acknowledgements of a
    // socket that answers quickly, for its next request to carry them; meanwhile the
    // server cannot send more than its window, and its last short answers wait for
    // the delayed acknowledgement (40 ms).
    SocketAckAtOnce(sock);
    if (mRawMode) {
        uint8_t* data = nullptr;
        int32_t length = 0;
        if (!RecvTCPRaw(sock, &data, &length)) {
            DbgOutputA(4, "client RecvTCPRaw failed mSocketFD=%d\r\n", SocketId(sock));
            SocketShutdownBoth(sock);
            return false;
        }
        if (data && mpListener) {
            if (!mpListener->OnClientReceiveData(mUserValue, sock, data, length)) SocketShutdownBoth(sock);
            mRecvRate.Count(static_cast<uint64_t>(length));
        }
        Internal_DelArrayA(data);
        return true;
    }
    if (std::shared_ptr<ClientTlsConnection> tls = ClientTlsOf(this)) return ReceiveTls(*tls, sock);
    return TakePackageStep(sock, ReceivePackage(sock, mCheckMatchCode, mPackage) != 0);
}

bool CSocketClient::ReceiveTls(ClientTlsConnection& tls, uint64_t sock) {
    if (!tls.ReadFromSocket(sock)) {
        DbgOutputA(2, "client TLS receive ended, mSocketFD=%d: %s\r\n", SocketId(sock),
                   tls.Session().Failure().c_str());
        return TakePackageStep(sock, false);
    }
    return ReadTlsPackages(tls, sock);
}

bool CSocketClient::ReadTlsPackages(ClientTlsConnection& tls, uint64_t sock) {
    // Every record taken in is read now: a poll would not tell of what it still holds.
    TlsPackageBytes bytes(tls.Session());
    bool ok = true;
    while (ok && !bytes.Drained()) ok = TakePackageStep(sock, ReceivePackage(bytes, mCheckMatchCode, mPackage) != 0);
    if (ok) tls.SendAnswers(sock);
    return ok;
}

bool CSocketClient::TakePackageStep(uint64_t sock, bool ok) {
    if (!ok) {
        ReleasePackage(mPackage);
        SocketShutdownBoth(sock);
        return false;
    }
    if (!mPackage.complete) return true;
    int32_t length = static_cast<int32_t>(mPackage.header.length);
    if (mpListener && length != 0) {
        if (!mpListener->OnClientReceiveData(mUserValue, sock, mPackage.body, length)) SocketShutdownBoth(sock);
        mRecvRate.Count(static_cast<uint64_t>(length));
    }
    ReleasePackage(mPackage);
    return true;
}

CTCPSocketClient::~CTCPSocketClient() {
    Close();
    ForgetClientTls(this);
}

void CTCPSocketClient::SetTlsMode(int32_t mode) { SetClientTlsMode(this, mode); }

int32_t CTCPSocketClient::SetTlsCaFile(const char* path) { return SetClientTlsCaFile(this, path) ? 1 : 0; }

int32_t CTCPSocketClient::SetTlsFingerprint(const char* fingerprint) {
    return SetClientTlsFingerprint(this, fingerprint) ? 1 : 0;
}

void CTCPSocketClient::SetTlsServerCheck(ITlsServerCheckInterface* pCheck, uint64_t userValue) {
    SetClientTlsServerCheck(this, pCheck, userValue);
}

int32_t CTCPSocketClient::GetServerFingerprint(CBaseStringA& fingerprint) {
    return ClientServerFingerprint(this, &fingerprint) ? 1 : 0;
}

void CTCPSocketClient::SetAccessToken(const char* secret) { SetClientAccessToken(this, secret); }

uint64_t CTCPSocketClient::SocketCreate() {
    const uint64_t sock = SocketOpen(SocketKind::Tcp4);
    // Every package is written whole: holding its end back only delays the answer.
    if (sock != NORB_INVALID_SOCKET) SocketSetNoDelay(sock);
    return sock;
}

int32_t CTCPSocketClient::SocketConnect(uint64_t sock, const char* host, uint16_t port, int32_t* pCancel) {
    return AsyncConnect(sock, host, port, kConnectTimeoutMs, pCancel);
}

int32_t CTCPSocketClient::CreateEx(const char* host, uint16_t port, int32_t bRawMode, int32_t bCheckMatchCode,
                                   IClientSocketListener* pListener, uint64_t userValue, const char* name) {
    return Open(host, bRawMode, bCheckMatchCode, pListener, userValue, name, [&] {
        const uint64_t sock = ConnectTcpToHost(host, port, kConnectTimeoutMs, &mCancel, [&](uint64_t made) {
            if (pListener) pListener->OnClientSocketCreate(userValue, made);
        });
        if (sock == NORB_INVALID_SOCKET) LogConnectFailure(host, port);
        return sock;
    });
}

CBTHSocketClient::~CBTHSocketClient() { Close(); }

uint64_t CBTHSocketClient::SocketCreate() { return SocketOpen(SocketKind::Rfcomm); }

// Port and cancel flag are not used, so a Close on another thread waits at mLock until the
// Bluetooth connect has returned.
int32_t CBTHSocketClient::SocketConnect(uint64_t sock, const char* host, uint16_t, int32_t*) {
    // The channel of the Serial Port profile is found by service discovery.
    return BluetoothConnectByName(sock, host) ? 1 : 0;
}
