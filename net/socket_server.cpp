// Stream server: four threads accept, poll and receive, dispatch, and tear down clients.
#include <norb/net.h>

#include "net/server_client_index.h"
#include "platform/bluetooth.h"
#include "platform/socket.h"

#include <string.h>

using namespace norb::detail;

namespace {
constexpr int32_t kSocketThreadStack = 0x400000;
int SocketId(uint64_t sock) { return static_cast<int>(sock); }
// A backlog of 10 makes every burst of more than ten connects wait a second per
// dropped SYN (measured: 26 accepts per second for 1000 clients); the system's
// maximum lets the accept thread keep up.
constexpr int kListenBacklog = kMaxListenBacklog;
uint64_t ThreadValue(CBaseThread& t) { return reinterpret_cast<uint64_t>(&t); }

void ReleaseBuffers(CPtrListCtrl& queue) {
    while (!queue.IsEmpty()) {
        auto* b = static_cast<tagCLIENTSOCKETBUFFER*>(const_cast<void*>(queue.DeleteHead()));
        delete[] b->pData;
        delete b;
    }
}
}  // namespace

CSocketServer::CSocketServer()
    : mServerSocketFD(NORB_INVALID_SOCKET),
      mClientCount(0),
      mRawMode(0),
      mCheckMatchCode(1),
      mpListener(nullptr),
      mUserValue(0),
      mpIndex(new ServerClientIndex) {}

CSocketServer::~CSocketServer() {
    Close();
    delete mpIndex;
}

int32_t CSocketServer::Create(uint16_t port, int32_t bRawMode, int32_t bCheckMatchCode,
                              IServerSocketListener* pListener, uint64_t userValue, const char* name) {
    CAutoBaseLock guard(&mLock);
    Close();
    uint64_t sock = SocketCreate(port);
    mServerSocketFD.store(sock);
    if (sock == NORB_INVALID_SOCKET) {
        DbgOutputA(4, "Create MsgServer Socket Failed, error=%d!", SocketLastError());
        Close();
        return 0;
    }
    if (pListener) pListener->OnServerSocketCreate(userValue, sock);
    mRawMode = bRawMode;
    mCheckMatchCode = bCheckMatchCode;
    mpListener = pListener;
    mUserValue = userValue;

    const char* n = name ? name : "";
    CBaseStringA threadName;
    threadName.Format("TCPAccept_%s", n);
    mAcceptThread.StartThread(threadName.GetString(), this, ThreadValue(mAcceptThread), 0, kSocketThreadStack, 0);
    mIdleEvent.Reset();
    threadName.Format("TCPRecv_%s", n);
    mRecvThread.StartThread(threadName.GetString(), this, ThreadValue(mRecvThread), 0, kSocketThreadStack, 0);
    mDispatchEvent.Reset();
    threadName.Format("TCPDispatch_%s", n);
    mDispatchThread.StartThread(threadName.GetString(), this, ThreadValue(mDispatchThread), 0, kSocketThreadStack, 0);
    mCloseEvent.Reset();
    threadName.Format("TCPClose_%s", n);
    mCloseThread.StartThread(threadName.GetString(), this, ThreadValue(mCloseThread), 0, kSocketThreadStack, 0);

    DbgOutputA(2, "server bind to(%d), mSocketFD=%d, %s", port, SocketId(sock),
               mRawMode ? "raw socket" : "packet socket");
    return 1;
}

void CSocketServer::Close() {
    CAutoBaseLock guard(&mLock);
    uint64_t sock = mServerSocketFD.exchange(NORB_INVALID_SOCKET);
    // Closing alone does not wake an accept blocked on Linux; shutting the listening
    // socket down does. It is closed once the accept thread is gone, so that thread
    // never reaches a descriptor number the system gave to someone else.
    if (sock != NORB_INVALID_SOCKET) SocketShutdownBoth(sock);
    mAcceptThread.StopThread();
    SocketClose(sock);
    mIdleEvent.Set();
    mRecvThread.StopThread();
    mDispatchEvent.Set();
    mDispatchThread.StopThread();
    mCloseEvent.Set();
    mCloseThread.StopThread();
    {
        CAutoBaseLock clients(&mClientLock);
        int32_t count = mClients.GetCount();
        for (int32_t i = 0; i < count; ++i) TearDown(static_cast<tagCLIENTSOCKETINFO*>(const_cast<void*>(mClients.GetAt(i))));
        for (int32_t i = 0; i < count; ++i) ReleaseClient(static_cast<tagCLIENTSOCKETINFO*>(const_cast<void*>(mClients.GetAt(i))));
        mClients.DeleteAll();
        mpIndex->Clear();
        mClientCount.store(0);
    }
    mpListener = nullptr;
    mUserValue = 0;
}

int32_t CSocketServer::IsCreated() { return mServerSocketFD.load() != NORB_INVALID_SOCKET ? 1 : 0; }
uint64_t CSocketServer::GetServerFd() { return mServerSocketFD.load(); }
void CSocketServer::LockClient() { mClientLock.Lock(); }
void CSocketServer::UnlockClient() { mClientLock.Unlock(); }
int32_t CSocketServer::GetClientCount() { return mClientCount.load(); }
int32_t CSocketServer::GetSendBytesPerSecond() { return mSendRate.Rate(); }
int32_t CSocketServer::GetRecvBytesPerSecond() { return mRecvRate.Rate(); }

const tagCLIENTSOCKETINFO* CSocketServer::GetClientSocketInfo_Locked(int32_t index) {
    if (index < 0 || index >= mClients.GetCount()) return nullptr;
    return static_cast<const tagCLIENTSOCKETINFO*>(mClients.GetAt(index));
}

int32_t CSocketServer::ThreadLoop(uint64_t param) {
    if (param == ThreadValue(mAcceptThread)) return AcceptOne();
    if (param == ThreadValue(mRecvThread)) return PollClients();
    if (param == ThreadValue(mDispatchThread)) return DispatchQueued();
    if (param == ThreadValue(mCloseThread)) return CloseMarked();
    return 0;
}

int32_t CSocketServer::AcceptOne() {
    uint64_t listening = mServerSocketFD.load();
    if (listening == NORB_INVALID_SOCKET) return 0;
    uint64_t sock = SocketAccept(listening);
    if (sock == NORB_INVALID_SOCKET) {
        DbgOutputA(2, "%s Accept failed, exit accept thread!", mAcceptThread.GetThreadName());
        return 0;
    }
    SocketSetNonBlocking(sock, true);
    char address[16] = "";
    uint16_t port = GetPeerAddrPort(sock, address, sizeof address);
    DbgOutputA(2, "%s Accept, socket is %d, ip is(%s:%d)!", mAcceptThread.GetThreadName(), SocketId(sock), address,
               port);

    auto* client = new tagCLIENTSOCKETINFO;
    client->socket = sock;
    client->peerSocket = NORB_INVALID_SOCKET;
    client->address.Set(address);
    client->port = port;
    client->closing = 0;
    // Busy until the accept callback has returned: the close thread must not tear
    // down a record the listener is still looking at.
    client->busy = 1;
    client->reserved = 0;
    memset(&client->package, 0, sizeof client->package);
    int32_t count;
    {
        CAutoBaseLock clients(&mClientLock);
        mClients.AddData(client);
        mpIndex->Add(client);
        count = mClients.GetCount();
        mClientCount.store(count);
    }
    mIdleEvent.Set();
    DbgOutputA(2, "Total %d client connected!", count);
    const int32_t accepted = mpListener ? mpListener->OnServerAcceptClient(mUserValue, client) : 1;
    CAutoBaseLock clients(&mClientLock);
    --client->busy;
    if (!accepted) MarkClosing(client);
    return 1;
}

void CSocketServer::MarkClosing(tagCLIENTSOCKETINFO* client) {
    if (!client->closing) {
        client->closing = 1;
        mpIndex->Changed();
    }
    mCloseEvent.Set();
}

int32_t CSocketServer::PollClients() {
    std::vector<PollEntry>* entries;
    {
        CAutoBaseLock clients(&mClientLock);
        entries = &mpIndex->RefreshPollSet(mClients);
    }
    if (entries->empty()) {
        mIdleEvent.WaitUS(100000);
        return 1;
    }
    int n = SocketPoll(entries->data(), entries->size(), 100);
    if (n == 0) return 1;
    if (n < 0) {
        DbgOutputA(2, "%s WSAPoll error=%d", mRecvThread.GetThreadName(), SocketLastError());
        return 1;
    }
    CAutoBaseLock clients(&mClientLock);
    for (const PollEntry& e : *entries) {
        if (e.revents & kPollIn) {
            if (tagCLIENTSOCKETINFO* client = mpIndex->Find(e.socket)) {
                // A peer that sent and then hung up is read to the end first, so
                // that nothing it sent is lost with the connection.
                bool more = ReceiveFrom(client);
                while (more && (e.revents & kPollHup) && SocketHasWaitingBytes(client->socket)) more = ReceiveFrom(client);
            } else {
                DbgOutputA(2, "cannot find client socket by fd:%d", SocketId(e.socket));
            }
        }
        if (e.revents & (kPollErr | kPollHup | kPollNval)) {
            if (tagCLIENTSOCKETINFO* client = mpIndex->Find(e.socket)) MarkClosing(client);
        }
    }
    return 1;
}

bool CSocketServer::ReceiveFrom(tagCLIENTSOCKETINFO* client) {
    auto queue = [&](int64_t target, uint8_t* data, int32_t length) {
        client->queue.AddData(new tagCLIENTSOCKETBUFFER{target, data, length});
        mDispatchEvent.Set();
        mRecvRate.Count(static_cast<uint64_t>(length));
    };
    if (mRawMode) {
        uint8_t* data = nullptr;
        int32_t length = 0;
        if (!RecvTCPRaw(client->socket, &data, &length)) {
            SocketShutdownBoth(client->socket);
            return false;
        }
        if (data) queue(SOCKET_TARGET_SERVER, data, length);
        return true;
    }
    tagSOCKETPACKAGE& p = client->package;
    if (!RecvTCPPacket(client->socket, mCheckMatchCode, &p)) {
        delete[] p.body;
        memset(&p, 0, sizeof p);
        SocketShutdownBoth(client->socket);
        return false;
    }
    if (!p.complete) return true;
    if (p.header.length != 0) {
        queue(p.header.target, p.body, static_cast<int32_t>(p.header.length));
    } else {
        delete[] p.body;
    }
    memset(&p, 0, sizeof p);
    return true;
}

int32_t CSocketServer::DispatchQueued() {
    mDispatchEvent.WaitUS(100000);
    CAutoBaseLock clients(&mClientLock);
    // A listener may add or close clients while it runs: walk by index, reading the count each time.
    for (int32_t i = 0; i < mClients.GetCount(); ++i) {
        auto* client = static_cast<tagCLIENTSOCKETINFO*>(const_cast<void*>(mClients.GetAt(i)));
        while (!client->queue.IsEmpty()) {
            auto* b = static_cast<tagCLIENTSOCKETBUFFER*>(const_cast<void*>(client->queue.DeleteHead()));
            Process(client, b);
            delete[] b->pData;
            delete b;
        }
    }
    return 1;
}

void CSocketServer::Process(tagCLIENTSOCKETINFO* client, tagCLIENTSOCKETBUFFER* b) {
    switch (b->target) {
    case SOCKET_TARGET_ALL:
        BroadcastData(NORB_INVALID_SOCKET, b->pData, b->length);
        break;
    case SOCKET_TARGET_OTHERS:
        BroadcastData(client->socket, b->pData, b->length);
        break;
    case SOCKET_TARGET_SERVER:
        if (mpListener && !mpListener->OnServerReceiveData(mUserValue, client, b->pData, b->length)) {
            SocketShutdownBoth(client->socket);
        }
        break;
    case SOCKET_TARGET_HELLO: {
        tagSOCKETHELLO hello;
        if (b->length >= static_cast<int32_t>(sizeof hello)) {
            memcpy(&hello, b->pData, sizeof hello);
            if (hello.magic == SOCKET_HELLO_MAGIC && hello.version == SOCKET_HELLO_VERSION) {
                client->peerSocket = hello.clientSocket;
            }
        }
        break;
    }
    default:
        if (mpIndex->Find(static_cast<uint64_t>(b->target))) SendData(static_cast<uint64_t>(b->target), b->pData, b->length);
        break;
    }
}

int32_t CSocketServer::CloseMarked() {
    mCloseEvent.WaitUS(100000);
    CAutoBaseLock clients(&mClientLock);
    for (int32_t i = 0; i < mClients.GetCount();) {
        auto* client = static_cast<tagCLIENTSOCKETINFO*>(const_cast<void*>(mClients.GetAt(i)));
        if (!client->closing || client->busy != 0) {
            ++i;
            continue;
        }
        mClients.DeleteAt(i);
        mpIndex->Remove(client);
        mClientCount.store(mClients.GetCount());
        mClientLock.Unlock();
        TearDown(client);
        mClientLock.Lock();
        ReleaseClient(client);
        DbgOutputA(2, "Total %d client connected!", mClients.GetCount());
    }
    return 1;
}

void CSocketServer::TearDown(tagCLIENTSOCKETINFO* client) {
    DbgOutputA(2, "Client Socket close, socket=%d", SocketId(client->socket));
    if (mpListener) mpListener->OnServerCloseClient(mUserValue, client);
    ReleaseBuffers(client->queue);
    SocketShutdownBoth(client->socket);
    SocketClose(client->socket);
}

void CSocketServer::ReleaseClient(tagCLIENTSOCKETINFO* client) {
    ReleaseBuffers(client->queue);
    delete[] client->package.body;
    delete client;
}

int32_t CSocketServer::SendData(uint64_t clientSocket, const void* pData, int32_t length) {
    if (!pData || length <= 0) {
        DbgOutputA(2, "CSocketServer::SendData: parameter invalid!");
        return 0;
    }
    if (mServerSocketFD.load() == NORB_INVALID_SOCKET) {
        DbgOutputA(2, "CSocketServer::SendData: mServerSocketFD is closed!!");
        return 0;
    }
    CAutoBaseLock clients(&mClientLock);
    int32_t result = 0;
    if (tagCLIENTSOCKETINFO* client = mpIndex->Find(clientSocket)) {
        ++client->busy;
        int32_t ok = mRawMode ? SendTCPRaw(client->socket, static_cast<const uint8_t*>(pData), length)
                              : SendTCPPacket(client->socket, static_cast<int64_t>(client->socket), pData, length);
        if (!ok) {
            DbgOutputA(2, "socket %d send data failed", SocketId(client->socket));
            SocketShutdownBoth(client->socket);
        }
        result = ok;
        --client->busy;
    }
    mSendRate.Count(static_cast<uint64_t>(length));
    return result;
}

void CSocketServer::BroadcastData(uint64_t exceptSocket, const void* pData, int32_t length) {
    CAutoBaseLock clients(&mClientLock);
    for (int32_t i = 0; i < mClients.GetCount(); ++i) {
        auto* client = static_cast<const tagCLIENTSOCKETINFO*>(mClients.GetAt(i));
        if (client->socket != exceptSocket) SendData(client->socket, pData, length);
    }
}

void CSocketServer::CloseClient(uint64_t clientSocket) {
    CAutoBaseLock clients(&mClientLock);
    if (tagCLIENTSOCKETINFO* client = mpIndex->Find(clientSocket)) SocketShutdownBoth(client->socket);
}

CTCPSocketServer::~CTCPSocketServer() { Close(); }

uint64_t CTCPSocketServer::SocketCreate(uint16_t port) {
    uint64_t sock = SocketOpen(SocketKind::Tcp4);
    if (sock == NORB_INVALID_SOCKET) {
        DbgOutputA(4, "Create MsgServer Socket Failed, error=%d!", SocketLastError());
        return NORB_INVALID_SOCKET;
    }
    if (!SocketBind4(sock, 0, port)) {
        DbgOutputA(4, "Server Bind Port : %d Failed, error=%d", port, SocketLastError());
        SocketClose(sock);
        return NORB_INVALID_SOCKET;
    }
    if (!SocketListen(sock, kListenBacklog)) {
        DbgOutputA(4, "MsgServer Listen Failed, error=%d", SocketLastError());
        SocketClose(sock);
        return NORB_INVALID_SOCKET;
    }
    return sock;
}

uint64_t CTCPSocketServer::SocketAccept(uint64_t listening) { return norb::detail::SocketAccept(listening); }

CBTHSocketServer::~CBTHSocketServer() { Close(); }

uint64_t CBTHSocketServer::SocketCreate(uint16_t) {
    uint64_t sock = SocketOpen(SocketKind::Rfcomm);
    if (sock == NORB_INVALID_SOCKET) {
        DbgOutputA(4, "Create MsgServer Socket Failed, error=%d!", SocketLastError());
        return NORB_INVALID_SOCKET;
    }
    if (!BluetoothBindChannel(sock, 1)) {
        DbgOutputA(4, "Server Bind BTH Failed, error=%d", SocketLastError());
        SocketClose(sock);
        return NORB_INVALID_SOCKET;
    }
    if (!SocketListen(sock, 10)) {
        DbgOutputA(4, "MsgServer Listen Failed, error=%d", SocketLastError());
        SocketClose(sock);
        return NORB_INVALID_SOCKET;
    }
    return sock;
}

uint64_t CBTHSocketServer::SocketAccept(uint64_t listening) { return norb::detail::SocketAccept(listening); }
