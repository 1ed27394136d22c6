// Stream server: four threads accept, poll (receive and send), dispatch, and tear down
// clients. Sends never block: a client that does not read costs only its own output.
#include <norb/net.h>

#include "net/client_unlocked.h"
#include "net/package_body.h"
#include "net/package_frame.h"
#include "net/socket_server_state.h"
#include "net/tls_package_io.h"
#include "platform/bluetooth.h"
#include "platform/socket.h"

#include <string.h>

#include <algorithm>
#include <vector>

using namespace norb::detail;

namespace {
constexpr int32_t kSocketThreadStack = 0x400000;
int SocketId(uint64_t sock) { return static_cast<int>(sock); }
// A backlog of 10 makes every burst of more than ten connects wait a second per
// dropped SYN (measured: 26 accepts per second for 1000 clients); the system's
// maximum lets the accept thread keep up.
constexpr int kListenBacklog = kMaxListenBacklog;
// After a failed accept (most often: no descriptor left) the accept thread waits,
// twice as long after each further failure, up to a second.
constexpr uint32_t kFirstAcceptPauseMs = 10;
constexpr uint32_t kLastAcceptPauseMs = 1000;
// A package's body is taken in once this much of it (or all the rest) waits: the
// segments of a large upload would otherwise wake the receive thread one by one, and
// on one machine each wake-up also costs the sender.
constexpr uint32_t kWakeForBodyBytes = 256u * 1024;

tagCLIENTSOCKETINFO* ClientAt(CPtrArrayCtrl& clients, int32_t index) {
    return static_cast<tagCLIENTSOCKETINFO*>(const_cast<void*>(clients.GetAt(index)));
}

// Until the package in progress is whole, the socket is reported readable only once
// enough of its body waits; between packages, at once. Under TLS a record taken in
// already may hold up to a record's plaintext of the rest, which no more bytes of the
// socket bring.
void WakeForRestOfPackage(ServerClient& c) {
    const tagSOCKETPACKAGE& p = c.info.package;
    uint32_t wakeAfter = 1;
    if (p.headerBytes == sizeof p.header && !p.complete) {
        uint32_t rest = p.header.length - p.bodyBytes;
        if (c.tls) rest = rest > kTlsRecordPlaintext ? rest - kTlsRecordPlaintext : 1;
        wakeAfter = std::min(rest, kWakeForBodyBytes);
    }
    if (wakeAfter == c.wakeAfter) return;
    SocketWakeAfter(c.info.socket, wakeAfter);
    c.wakeAfter = wakeAfter;
}
}  // namespace

CSocketServer::CSocketServer()
    : mServerSocketFD(NORB_INVALID_SOCKET),
      mClientCount(0),
      mRawMode(0),
      mCheckMatchCode(1),
      mpListener(nullptr),
      mUserValue(0),
      mpState(new SocketServerState([this] { return AcceptOne(); }, [this] { return PollClients(); },
                                    [this] { return DispatchQueued(); }, [this] { return CloseMarked(); })) {}

CSocketServer::~CSocketServer() {
    Close();
    delete mpState;
}

int32_t CSocketServer::Create(uint16_t port, int32_t bRawMode, int32_t bCheckMatchCode,
                              IServerSocketListener* pListener, uint64_t userValue, const char* name) {
    CAutoBaseLock guard(&mLock);
    Close();
    if (!TakeTlsSettings(bRawMode != 0)) return 0;
    uint64_t sock = SocketCreate(port);
    mServerSocketFD.store(sock);
    if (sock == NORB_INVALID_SOCKET) {
        DbgOutputA(4, "Create MsgServer Socket Failed, error=%d!\r\n", SocketLastError());
        Close();
        return 0;
    }
    // The accept thread takes a connection only after a poll saw one; should it be
    // gone by then, accept must not block.
    SocketSetNonBlocking(sock, true);
    if (pListener) pListener->OnServerSocketCreate(userValue, sock);
    mRawMode = bRawMode;
    mCheckMatchCode = bCheckMatchCode;
    mpListener = pListener;
    mUserValue = userValue;

    const char* n = name ? name : "";
    CBaseStringA threadName;
    threadName.Format("TCPAccept_%s", n);
    mpState->acceptWait.Rearm();
    mpState->acceptPauseMs = 0;
    mpState->acceptFailures = 0;
    mAcceptThread.StartThread(threadName.GetString(), &mpState->acceptLoop, 0, 0, kSocketThreadStack, 0);
    mIdleEvent.Reset();
    threadName.Format("TCPRecv_%s", n);
    mRecvThread.StartThread(threadName.GetString(), &mpState->receiveLoop, 0, 0, kSocketThreadStack, 0);
    mDispatchEvent.Reset();
    threadName.Format("TCPDispatch_%s", n);
    mDispatchThread.StartThread(threadName.GetString(), &mpState->dispatchLoop, 0, 0, kSocketThreadStack, 0);
    mCloseEvent.Reset();
    threadName.Format("TCPClose_%s", n);
    mCloseThread.StartThread(threadName.GetString(), &mpState->closeLoop, 0, 0, kSocketThreadStack, 0);

    DbgOutputA(2, "server bind to(%d), mSocketFD=%d, %s\r\n", port, SocketId(sock),
               mRawMode ? "raw socket" : "packet socket");
    return 1;
}

void CSocketServer::Close() {
    CAutoBaseLock guard(&mLock);
    uint64_t sock = mServerSocketFD.exchange(NORB_INVALID_SOCKET);
    // The accept thread waits in a poll, never in accept, so waking that poll ends it
    // wherever it is. The listening socket is closed once the thread is gone, so that
    // thread never reaches a handle the system gave to someone else.
    mpState->acceptWait.Interrupt();
    mAcceptThread.StopThread();
    SocketClose(sock);
    mIdleEvent.Set();
    {
        CAutoBaseLock clients(&mClientLock);
        mpState->index.ChangedNow();  // ends a poll in progress
    }
    mRecvThread.StopThread();
    mDispatchEvent.Set();
    mDispatchThread.StopThread();
    mCloseEvent.Set();
    mCloseThread.StopThread();

    std::vector<std::unique_ptr<ServerClient>> gone;
    {
        CAutoBaseLock clients(&mClientLock);
        while (mClients.GetCount() > 0) gone.push_back(Unlist(mClients.GetCount() - 1));
    }
    // In accept order, as the clients came.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) TearDown(std::move(*it));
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
int32_t CSocketServer::ThreadLoop(uint64_t) { return 0; }

uint16_t CSocketServer::GetServerPort() {
    uint64_t sock = mServerSocketFD.load();
    return sock == NORB_INVALID_SOCKET ? 0 : LocalPort(sock);
}

int32_t CSocketServer::SetBindAddress(const char* address) {
    const bool everyIpv4 = !address || !*address;
    SocketAddress checked;
    if (!everyIpv4 && !ParseSocketAddress(address, 0, &checked)) return 0;
    CAutoBaseLock guard(&mpState->bindLock);
    mpState->bindAddress = everyIpv4 ? "" : address;
    return 1;
}

void CSocketServer::SetIpv6Only(int32_t bOnly) {
    CAutoBaseLock guard(&mpState->bindLock);
    mpState->ipv6Only = bOnly != 0;
}

void CSocketServer::SetReceiveBudget(uint64_t bytes) {
    CAutoBaseLock clients(&mClientLock);
    mpState->receiveBudget = bytes;
}

void CSocketServer::SetClientOutputLimit(uint32_t bytes, uint32_t stallMs) {
    CAutoBaseLock clients(&mClientLock);
    mpState->outputLimit = bytes;
    mpState->stallMs = stallMs;
}

void CSocketServer::SetRelayBetweenClients(int32_t bRelay) { mpState->relay.store(bRelay ? 1 : 0); }

const tagCLIENTSOCKETINFO* CSocketServer::GetClientSocketInfo_Locked(int32_t index) {
    if (index < 0 || index >= mClients.GetCount()) return nullptr;
    return static_cast<const tagCLIENTSOCKETINFO*>(mClients.GetAt(index));
}

// ---------------------------------------------------------------- accept thread

int32_t CSocketServer::AcceptOne() {
    uint64_t listening = mServerSocketFD.load();
    if (listening == NORB_INVALID_SOCKET) return 0;
    SocketServerState& state = *mpState;
    const char* threadName = mAcceptThread.GetThreadName();
    const bool ready = state.acceptWait.ForConnection(listening);
    uint64_t sock =
        ready && mServerSocketFD.load() != NORB_INVALID_SOCKET ? SocketAccept(listening) : NORB_INVALID_SOCKET;
    if (sock == NORB_INVALID_SOCKET) {
        // The listening socket is non-blocking: a connection that went away before it
        // was taken leaves nothing to accept, which is no failure.
        if (ready && SocketErrorIsWouldBlock(SocketLastError())) return 1;
        if (mServerSocketFD.load() == NORB_INVALID_SOCKET) {
            DbgOutputA(2, "%s Accept failed, exit accept thread!\r\n", threadName);
            return 0;
        }
        // Out of descriptors or memory, or a connection that died in the backlog: the
        // waiting connections stay queued, so pause and try again.
        if (state.acceptFailures++ == 0) {
            DbgOutputA(3, "%s Accept failed, error=%d; trying again\r\n", threadName, SocketLastError());
        }
        state.acceptPauseMs =
            std::min(kLastAcceptPauseMs, state.acceptPauseMs ? state.acceptPauseMs * 2 : kFirstAcceptPauseMs);
        state.acceptWait.Pause(state.acceptPauseMs);
        return 1;
    }
    if (state.acceptFailures != 0) {
        DbgOutputA(2, "%s Accept works again after %llu failures\r\n", threadName,
                   static_cast<unsigned long long>(state.acceptFailures));
        state.acceptFailures = 0;
        state.acceptPauseMs = 0;
    }
    SocketSetNonBlocking(sock, true);
    // Text of either family: the record's address is a string, which holds IPv6 too.
    CBaseStringA address;
    uint16_t port = GetPeerAddressText(sock, address);
    DbgOutputA(2, "%s Accept, socket is %d, ip is(%s:%d)!\r\n", threadName, SocketId(sock), address.GetString(), port);

    auto owned = std::make_unique<ServerClient>();
    tagCLIENTSOCKETINFO* client = &owned->info;
    client->socket = sock;
    client->peerSocket = NORB_INVALID_SOCKET;
    client->address.Set(address.GetString());
    client->port = port;
    client->closing = 0;
    // Busy until the accept callback has returned: the close thread must not tear
    // down a record the listener is still looking at.
    client->busy = 1;
    client->reserved = 0;
    memset(&client->package, 0, sizeof client->package);
    owned->acceptedAt = MS_GetTime();
    if (!StartTransport(*owned)) {
        SocketClose(sock);
        return 1;
    }
    int32_t count;
    {
        CAutoBaseLock clients(&mClientLock);
        state.index.Add(std::move(owned));
        mClients.AddData(client);
        count = mClients.GetCount();
        mClientCount.store(count);
    }
    mIdleEvent.Set();
    DbgOutputA(2, "Total %d client connected!\r\n", count);
    const int32_t accepted = mpListener ? mpListener->OnServerAcceptClient(mUserValue, client) : 1;
    CAutoBaseLock clients(&mClientLock);
    --client->busy;
    if (!accepted) MarkClosing(client);
    return 1;
}

// ---------------------------------------------------------------- receive thread

int32_t CSocketServer::PollClients() {
    ServerClientIndex& index = mpState->index;
    std::vector<PollEntry>* entries;
    {
        CAutoBaseLock clients(&mClientLock);
        DropStalled();
        CheckPendingClients();
        entries = &index.RefreshPollSet(mClients);
    }
    const size_t first = index.FirstClientEntry();
    if (entries->size() == first) {  // no client to serve
        mIdleEvent.WaitUS(100000);
        return 1;
    }
    int n = SocketPoll(entries->data(), entries->size(), 100);
    if (n == 0) return 1;
    if (n < 0) {
        DbgOutputA(2, "%s WSAPoll error=%d\r\n", mRecvThread.GetThreadName(), SocketLastError());
        return 1;
    }
    CAutoBaseLock clients(&mClientLock);
    if (first == 1 && ((*entries)[0].revents & kPollIn)) index.TakeWakeUps();
    for (size_t i = first; i < entries->size(); ++i) {
        const PollEntry& e = (*entries)[i];
        ServerClient* client = index.Find(e.socket);
        if (e.revents & kPollIn) {
            if (client) {
                // A peer that sent and then hung up is read to the end first, so
                // that nothing it sent is lost with the connection.
                bool more = ReceiveFrom(*client);
                while (more && (e.revents & kPollHup) && SocketHasWaitingBytes(e.socket)) more = ReceiveFrom(*client);
            } else {
                DbgOutputA(2, "cannot find client socket by fd:%d\r\n", SocketId(e.socket));
            }
        }
        if (client && (e.revents & kPollOut)) Flush(*client);
        if (client && (e.revents & (kPollErr | kPollHup | kPollNval))) MarkClosing(&client->info);
    }
    return 1;
}

void CSocketServer::Queue(tagCLIENTSOCKETINFO& client, int64_t target, uint8_t* data, int32_t length) {
    client.queue.AddData(new tagCLIENTSOCKETBUFFER{target, data, length});
    mDispatchEvent.Set();
    mRecvRate.Count(static_cast<uint64_t>(length));
}

bool CSocketServer::ReceiveFrom(ServerClient& c) {
    tagCLIENTSOCKETINFO& client = c.info;
    // A client that failed its detection or handshake is read no more: its socket may
    // still show the bytes that failed it.
    if (c.stage == ClientStage::Detecting && !DetectTransport(c)) {
        Drop(c);
        return false;
    }
    if (c.stage == ClientStage::Detecting) return true;
    if (c.tls) {
        if (!ReceiveTls(c)) {
            MarkClosing(&client);
            return false;
        }
        WakeForRestOfPackage(c);
        return true;
    }
    if (mRawMode) {
        uint8_t* data = nullptr;
        int32_t length = 0;
        // The copy out of the socket runs without the client lock, so that the dispatch
        // thread answers meanwhile; what was received belongs to this thread alone.
        bool ok = false;
        WithoutClientLock(*this, client, [&] { ok = RecvTCPRaw(client.socket, &data, &length) != 0; });
        ok = ok && (!data || Hold(c, static_cast<uint64_t>(length)));
        if (!ok) {
            Internal_DelArrayA(data);
            SocketShutdownBoth(client.socket);
            return false;
        }
        if (data) Queue(client, SOCKET_TARGET_SERVER, data, length);
        return true;
    }
    bool ok = false;
    WithoutClientLock(*this, client, [&] { ok = ReceivePackage(client.socket, mCheckMatchCode, client.package) != 0; });
    if (!TakePackageStep(c, ok)) return false;
    WakeForRestOfPackage(c);
    return true;
}

bool CSocketServer::TakePackageStep(ServerClient& c, bool ok) {
    tagCLIENTSOCKETINFO& client = c.info;
    tagSOCKETPACKAGE& p = client.package;
    // Body bytes count as they arrive: an announced length may never come.
    if (ok && p.bodyBytes > c.receiving) {
        ok = Hold(c, p.bodyBytes - c.receiving);
        if (ok) c.receiving = p.bodyBytes;
    }
    if (!ok) {
        ForgetPackage(c);
        SocketShutdownBoth(client.socket);
        return false;
    }
    if (c.proof.state != ClientProof::State::Proved && !PassesGate(c)) {
        WakeForRestOfPackage(c);
        return !client.closing;
    }
    if (p.complete) {
        if (p.header.length != 0) {
            Queue(client, p.header.target, p.body, static_cast<int32_t>(p.header.length));
            p.body = nullptr;  // the queued buffer owns it now, and holds its part of the budget
        }
        c.receiving = 0;
        ReleasePackage(p);
    }
    return true;
}

void CSocketServer::ForgetPackage(ServerClient& c) {
    mpState->receiveHeld -= c.receiving;
    c.receiving = 0;
    ReleasePackage(c.info.package);
}

bool CSocketServer::Hold(ServerClient& c, uint64_t bytes) {
    SocketServerState& state = *mpState;
    if (bytes > state.receiveBudget || state.receiveHeld > state.receiveBudget - bytes) {
        DbgOutputA(2, "socket %d closed: %llu more bytes would pass the receive budget (%llu of %llu held)\r\n",
                   SocketId(c.info.socket), static_cast<unsigned long long>(bytes),
                   static_cast<unsigned long long>(state.receiveHeld),
                   static_cast<unsigned long long>(state.receiveBudget));
        return false;
    }
    state.receiveHeld += bytes;
    return true;
}

bool CSocketServer::Flush(ServerClient& c) {
    const bool ok = c.output.Flush(c.info.socket);
    if (!ok) {
        DbgOutputA(2, "socket %d send data failed\r\n", SocketId(c.info.socket));
        Drop(c);
    }
    OutputChanged(c);
    return ok;
}

void CSocketServer::OutputChanged(ServerClient& c) {
    if (c.closeWhenSent && c.output.Empty()) Drop(c);
    const bool writing = !c.output.Empty();
    const bool overLimit = c.output.Pending() > mpState->outputLimit;
    if (writing == c.writing && overLimit == c.overLimit) return;
    if (overLimit && !c.overLimit) c.overLimitSince = MS_GetTime();
    if (!overLimit && c.overLimit) mDispatchEvent.Set();  // its waiting messages may go on
    // Output that starts to wait, or a client to be read again, is not left to the
    // poll's time-out.
    const bool urgent = (writing && !c.writing) || (!overLimit && c.overLimit);
    c.writing = writing;
    c.overLimit = overLimit;
    if (urgent) {
        mpState->index.ChangedNow();
    } else {
        mpState->index.Changed();
    }
}

void CSocketServer::DropStalled() {
    const uint32_t now = MS_GetTime();
    const uint32_t stallMs = mpState->stallMs;
    mpState->index.ForEach([&](ServerClient& c) {
        if (!c.overLimit || c.info.closing || now - c.overLimitSince < stallMs) return;
        DbgOutputA(2, "socket %d dropped: %llu bytes unsent for %u ms\r\n", SocketId(c.info.socket),
                   static_cast<unsigned long long>(c.output.Pending()), now - c.overLimitSince);
        Drop(c);
    });
}

void CSocketServer::Drop(ServerClient& c) {
    SocketShutdownBoth(c.info.socket);
    MarkClosing(&c.info);
}

void CSocketServer::MarkClosing(tagCLIENTSOCKETINFO* client) {
    if (!client->closing) {
        client->closing = 1;
        mpState->index.Changed();
    }
    mCloseEvent.Set();
}

// ---------------------------------------------------------------- dispatch thread

int32_t CSocketServer::DispatchQueued() {
    mDispatchEvent.WaitUS(100000);
    CAutoBaseLock clients(&mClientLock);
    // A listener may add or close clients while it runs: walk by index, reading the count each time.
    for (int32_t i = 0; i < mClients.GetCount(); ++i) {
        tagCLIENTSOCKETINFO* client = ClientAt(mClients, i);
        const ServerClient* c = mpState->index.Find(client->socket);
        // A client that does not read what it asked for gets no more answers meanwhile.
        while (!client->queue.IsEmpty() && !c->overLimit) {
            auto* b = static_cast<tagCLIENTSOCKETBUFFER*>(const_cast<void*>(client->queue.DeleteHead()));
            Process(client, b);
            ReleaseBuffer(b);
        }
    }
    return 1;
}

void CSocketServer::Process(tagCLIENTSOCKETINFO* client, tagCLIENTSOCKETBUFFER* b) {
    if (b->target != SOCKET_TARGET_SERVER && b->target != SOCKET_TARGET_HELLO && !mpState->relay.load()) {
        DbgOutputA(3, "socket %d: package for target %lld dropped, this server relays nothing\r\n",
                   SocketId(client->socket), static_cast<long long>(b->target));
        return;
    }
    switch (b->target) {
    case SOCKET_TARGET_ALL: BroadcastData(NORB_INVALID_SOCKET, b->pData, b->length); break;
    case SOCKET_TARGET_OTHERS: BroadcastData(client->socket, b->pData, b->length); break;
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
        if (mpState->index.Find(static_cast<uint64_t>(b->target))) {
            SendData(static_cast<uint64_t>(b->target), b->pData, b->length);
        }
        break;
    }
}

void CSocketServer::ReleaseBuffer(tagCLIENTSOCKETBUFFER* b) {
    mpState->receiveHeld -= static_cast<uint64_t>(b->length);
    // Raw data come from RecvTCPRaw, package bodies from ReceivePackage.
    if (mRawMode) {
        Internal_DelArrayA(b->pData);
    } else {
        GiveBackBody(b->pData);
    }
    delete b;
}

// ---------------------------------------------------------------- close thread

int32_t CSocketServer::CloseMarked() {
    mCloseEvent.WaitUS(100000);
    std::vector<std::unique_ptr<ServerClient>> gone;
    {
        CAutoBaseLock clients(&mClientLock);
        for (int32_t i = 0; i < mClients.GetCount();) {
            const tagCLIENTSOCKETINFO* client = ClientAt(mClients, i);
            if (client->closing && client->busy == 0) {
                gone.push_back(Unlist(i));
            } else {
                ++i;
            }
        }
    }
    for (auto& client : gone) {
        TearDown(std::move(client));
        DbgOutputA(2, "Total %d client connected!\r\n", mClientCount.load());
    }
    return 1;
}

std::unique_ptr<ServerClient> CSocketServer::Unlist(int32_t index) {
    tagCLIENTSOCKETINFO* client = ClientAt(mClients, index);
    mClients.DeleteAt(index);
    mClientCount.store(mClients.GetCount());
    std::unique_ptr<ServerClient> c = mpState->index.Remove(client->socket);
    // What it sent and nobody dispatched goes, and so does its part of the budget.
    while (!client->queue.IsEmpty()) {
        ReleaseBuffer(static_cast<tagCLIENTSOCKETBUFFER*>(const_cast<void*>(client->queue.DeleteHead())));
    }
    ForgetPackage(*c);
    return c;
}

void CSocketServer::TearDown(std::unique_ptr<ServerClient> c) {
    DbgOutputA(2, "Client Socket close, socket=%d\r\n", SocketId(c->info.socket));
    if (mpListener) mpListener->OnServerCloseClient(mUserValue, &c->info);
    SocketShutdownBoth(c->info.socket);
    SocketClose(c->info.socket);
}

// ---------------------------------------------------------------- callers

int32_t CSocketServer::SendData(uint64_t clientSocket, const void* pData, int32_t length) {
    if (!pData || length <= 0) {
        DbgOutputA(2, "CSocketServer::SendData: parameter invalid!\r\n");
        return 0;
    }
    if (mServerSocketFD.load() == NORB_INVALID_SOCKET) {
        DbgOutputA(2, "CSocketServer::SendData: mServerSocketFD is closed!!\r\n");
        return 0;
    }
    CAutoBaseLock clients(&mClientLock);
    int32_t result = 0;
    if (ServerClient* c = mpState->index.Find(clientSocket)) {
        ++c->info.busy;
        if (c->overLimit) {
            DbgOutputA(2, "socket %d send data failed\r\n", SocketId(c->info.socket));
            DbgOutputA(2, "socket %d: %llu bytes still unsent, above the limit of %u\r\n", SocketId(c->info.socket),
                       static_cast<unsigned long long>(c->output.Pending()), mpState->outputLimit);
            Drop(*c);
        } else if (c->stage != ClientStage::Ready) {
            DbgOutputA(2, "socket %d: message dropped, the connection is not set up yet\r\n", SocketId(c->info.socket));
        } else if (c->proof.state != ClientProof::State::Proved) {
            DbgOutputA(2, "socket %d: message dropped, the client has not proved its access token\r\n",
                       SocketId(c->info.socket));
        } else {
            result = SendPackage(*c, static_cast<int64_t>(c->info.socket), pData, static_cast<size_t>(length)) ? 1 : 0;
        }
        --c->info.busy;
    }
    mSendRate.Count(static_cast<uint64_t>(length));
    return result;
}

bool CSocketServer::SendPackage(ServerClient& c, int64_t target, const void* pData, size_t length) {
    const tagSOCKETPACKAGEHEADER header = PackageHeader(target, static_cast<uint32_t>(length));
    if (c.tls) return SendTls(c, header, static_cast<const uint8_t*>(pData), length);
    c.output.Send(c.info.socket,
                  OutgoingPackage{reinterpret_cast<const uint8_t*>(&header), mRawMode ? 0 : sizeof header,
                                  static_cast<const uint8_t*>(pData), length});
    return Flush(c);
}

void CSocketServer::BroadcastData(uint64_t exceptSocket, const void* pData, int32_t length) {
    CAutoBaseLock clients(&mClientLock);
    for (int32_t i = 0; i < mClients.GetCount(); ++i) {
        const tagCLIENTSOCKETINFO* client = ClientAt(mClients, i);
        // A client that has not proved its token hears nothing of the others.
        if (client->socket == exceptSocket ||
            mpState->index.Find(client->socket)->proof.state != ClientProof::State::Proved) {
            continue;
        }
        SendData(client->socket, pData, length);
    }
}

void CSocketServer::CloseClient(uint64_t clientSocket) {
    CAutoBaseLock clients(&mClientLock);
    if (ServerClient* c = mpState->index.Find(clientSocket)) SocketShutdownBoth(c->info.socket);
}

// ---------------------------------------------------------------- transports

CTCPSocketServer::~CTCPSocketServer() { Close(); }

uint64_t CTCPSocketServer::SocketCreate(uint16_t port) {
    SocketAddress at = Ipv4SocketAddress(0, port);
    bool ipv6Only;
    {
        CAutoBaseLock guard(&mpState->bindLock);
        // SetBindAddress took only text that parses.
        if (!mpState->bindAddress.empty()) ParseSocketAddress(mpState->bindAddress.c_str(), port, &at);
        ipv6Only = mpState->ipv6Only;
    }
    uint64_t sock = SocketOpen(at.ipv6 ? SocketKind::Tcp6 : SocketKind::Tcp4);
    if (sock == NORB_INVALID_SOCKET) {
        DbgOutputA(4, "Create MsgServer Socket Failed, error=%d!\r\n", SocketLastError());
        return NORB_INVALID_SOCKET;
    }
    // A restarted server takes its port back at once, even while connections of the
    // last one linger.
    SocketReuseListeningPort(sock);
    if ((at.ipv6 && !SocketSetIpv6Only(sock, ipv6Only)) || !SocketBindTo(sock, at)) {
        DbgOutputA(4, "Server Bind Port : %d Failed, error=%d\r\n", port, SocketLastError());
        SocketClose(sock);
        return NORB_INVALID_SOCKET;
    }
    if (!SocketListen(sock, kListenBacklog)) {
        DbgOutputA(4, "MsgServer Listen Failed, error=%d\r\n", SocketLastError());
        SocketClose(sock);
        return NORB_INVALID_SOCKET;
    }
    return sock;
}

uint64_t CTCPSocketServer::SocketAccept(uint64_t listening) {
    const uint64_t sock = norb::detail::SocketAccept(listening);
    // Answers are written whole: holding their end back only delays them.
    if (sock != NORB_INVALID_SOCKET) SocketSetNoDelay(sock);
    return sock;
}

CBTHSocketServer::~CBTHSocketServer() { Close(); }

uint64_t CBTHSocketServer::SocketCreate(uint16_t) {
    uint64_t sock = SocketOpen(SocketKind::Rfcomm);
    if (sock == NORB_INVALID_SOCKET) {
        DbgOutputA(4, "Create MsgServer Socket Failed, error=%d!\r\n", SocketLastError());
        return NORB_INVALID_SOCKET;
    }
    if (!BluetoothBindChannel(sock, 1)) {
        DbgOutputA(4, "Server Bind BTH Failed, error=%d\r\n", SocketLastError());
        SocketClose(sock);
        return NORB_INVALID_SOCKET;
    }
    if (!SocketListen(sock, 10)) {
        DbgOutputA(4, "MsgServer Listen Failed, error=%d\r\n", SocketLastError());
        SocketClose(sock);
        return NORB_INVALID_SOCKET;
    }
    return sock;
}

uint64_t CBTHSocketServer::SocketAccept(uint64_t listening) { return norb::detail::SocketAccept(listening); }
