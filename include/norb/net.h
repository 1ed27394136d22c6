// Sockets: package framing and raw transfer, stream clients and servers with relay,
// UDP broadcast sockets, network adapters.
#pragma once

#include <norb/core.h>
#include <norb/foundation.h>

#include <stdio.h>

#include <functional>
#include <memory>

struct sockaddr;

// ---------------------------------------------------------------- framing

// Routing values of a package's target field.
constexpr int64_t SOCKET_TARGET_ALL = -1;
constexpr int64_t SOCKET_TARGET_OTHERS = -2;
constexpr int64_t SOCKET_TARGET_SERVER = -3;
constexpr int64_t SOCKET_TARGET_HELLO = -4;

// The invalid socket handle.
constexpr uint64_t NORB_INVALID_SOCKET = ~0ULL;

constexpr uint32_t SOCKET_PACKAGE_TAG = 0xABCDBBBBu;
constexpr uint32_t SOCKET_HELLO_MAGIC = 0xABCDDCBAu;
constexpr uint32_t SOCKET_HELLO_VERSION = 1;

#pragma pack(push, 4)
// The 20-byte little-endian header in front of every package body.
struct tagSOCKETPACKAGEHEADER {
    uint32_t tag;
    uint32_t matchCode;
    int64_t target;
    uint32_t length;
};

// The 16-byte body of the hello a package-mode client sends first.
struct tagSOCKETHELLO {
    uint32_t magic;
    uint32_t version;
    uint64_t clientSocket;
};
#pragma pack(pop)
static_assert(sizeof(tagSOCKETPACKAGEHEADER) == 20, "package header is 20 bytes on the wire");
static_assert(sizeof(tagSOCKETHELLO) == 16, "hello body is 16 bytes on the wire");

// Receive state of one package on one connection; start zero-filled, zero-fill after use.
struct tagSOCKETPACKAGE {
    tagSOCKETPACKAGEHEADER header;
    uint32_t headerBytes;
    uint32_t bodyBytes;
    int32_t complete;
    uint8_t* body;
};

extern "C" {
NORB_API void SetSocketMatchCode(uint32_t code);
NORB_API uint32_t GetSocketMatchCode(void);
// Largest body a received header may announce (default 64 MiB); larger ones fail the connection.
NORB_API void SetSocketMaxPackageLength(uint32_t length);
NORB_API uint32_t GetSocketMaxPackageLength(void);

// Sends header and body; 1 when every byte went out.
NORB_API int32_t SendTCPPacket(uint64_t sock, int64_t target, const void* pData, int32_t length);
// Reads what is waiting into the record; 1 while the connection is good, 0 on failure.
NORB_API int32_t RecvTCPPacket(uint64_t sock, int32_t bCheckMatchCode, tagSOCKETPACKAGE* pPackage);
NORB_API int32_t SendTCPRaw(uint64_t sock, const uint8_t* pData, int32_t length);
// Hands out what is waiting (release with Internal_DelArrayA); 1 while the connection is good.
NORB_API int32_t RecvTCPRaw(uint64_t sock, uint8_t** ppData, int32_t* pLength);
// Sends to 255.255.255.255:port; 1 when every byte went out.
NORB_API int32_t SendUDPRaw(uint64_t sock, uint16_t port, const void* pData, int32_t length);
// Sends to one address (numeric IPv4 or IPv6, "[::1]" too) and port; 1 when every byte went out.
NORB_API int32_t SendUDPRawTo(uint64_t sock, const char* address, uint16_t port, const void* pData, int32_t length);
NORB_API int32_t RecvUDPRaw(uint64_t sock, struct sockaddr* pFrom, int32_t fromSize, uint8_t** ppData,
                            int32_t* pLength);
// Broadcasts on sock, or on a socket of its own when sock is all ones.
NORB_API void BoradcastRaw(uint64_t sock, uint16_t port, const void* pData, int32_t length, uint64_t sendTimeoutMs);
// Connects with a time-out, giving up when *pCancel becomes non-zero; 1 when connected.
NORB_API int32_t AsyncConnect(uint64_t sock, const char* host, uint16_t port, uint64_t timeoutMs,
                              const int32_t* pCancel);
NORB_API int32_t IsSocketClosed(uint64_t sock);
// The peer's port (0 on failure), its dotted address into pAddr. IPv4 only: an IPv6
// peer fails; an IPv4 peer of a dual-stack socket (IPv4-mapped) counts as IPv4.
NORB_API uint16_t GetPeerAddrPort(uint64_t sock, char* pAddr, int32_t addrSize);
// The same for a peer of either family: its port (0 on failure), its address as text
// ("::1", or dotted for IPv4 and IPv4-mapped peers). The string is left as it was on failure.
NORB_API uint16_t GetPeerAddressText(uint64_t sock, CBaseStringA& address);
NORB_API int32_t IsValidSocketAddrV4(const char* text);
NORB_API int32_t ResolveHostname(const char* host, CBaseStringA& address);
// "<decimal length>\0<data>".
NORB_API void CreateLengthData(CBaseBuffer& buffer, const void* pData, int32_t length);
NORB_API void ParseLengthData(const void* pBuffer, int32_t length, int32_t* pZeroIndex, int32_t* pValue);
}

// ---------------------------------------------------------------- stream client

namespace norb::detail {
// Bytes per second, recomputed whenever bytes move more than a second after the last update.
class TransferRate {
public:
    void Count(uint64_t bytes) {
        uint64_t counter = mCounter.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        uint32_t now = MS_GetTime();
        uint32_t elapsed = now - mTick.load(std::memory_order_relaxed);
        if (elapsed > 1000) {
            mRate.store(static_cast<int32_t>(static_cast<double>(counter) / elapsed * 1000.0),
                        std::memory_order_relaxed);
            mCounter.store(0, std::memory_order_relaxed);
            mTick.store(now, std::memory_order_relaxed);
        }
    }
    int32_t Rate() const { return mRate.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> mCounter{0};
    std::atomic<int32_t> mRate{0};
    std::atomic<uint32_t> mTick{0};
};
}  // namespace norb::detail

// Told about the client's socket, its data and its disconnection. OnClientSocketCreate runs
// on the thread calling Create, with the client's lock held; the others on the receive
// thread ("TCPRecv_%s"), without it.
class NORB_API IClientSocketListener {
public:
    virtual ~IClientSocketListener() {}
    virtual void OnClientSocketCreate(uint64_t userValue, uint64_t sock) { (void)userValue, (void)sock; }
    // Non-zero keeps the connection; 0 shuts it down.
    virtual int32_t OnClientReceiveData(uint64_t userValue, uint64_t sock, const uint8_t* pData, int32_t length) {
        (void)userValue, (void)sock, (void)pData, (void)length;
        return 1;
    }
    virtual void OnClientDisconnectFromServer(uint64_t userValue, uint64_t sock) { (void)userValue, (void)sock; }
};

// Stream client with one receive thread, in raw or package mode; the transport is the derived class's.
// A derived class calls Close in its own destructor, so that the thread has stopped
// before the object stops being of the derived class.
class NORB_API CSocketClient : public IThreadFuncInterface {
public:
    CSocketClient();
    ~CSocketClient() override;
    CSocketClient(const CSocketClient&) = delete;
    CSocketClient& operator=(const CSocketClient&) = delete;

    int32_t ThreadLoop(uint64_t param) override;
    // A new socket, or all ones.
    virtual uint64_t SocketCreate() = 0;
    // Non-zero when connected; gives up when *pCancel becomes non-zero.
    virtual int32_t SocketConnect(uint64_t sock, const char* host, uint16_t port, int32_t* pCancel) = 0;

    // Connects and starts "TCPRecv_<name>"; 1 when connected.
    int32_t Create(const char* host, uint16_t port, int32_t bRawMode, int32_t bCheckMatchCode,
                   IClientSocketListener* pListener, uint64_t userValue, const char* name);
    void Close();
    int32_t IsConnect();
    uint64_t GetSocketFd();
    // Sends raw bytes, or one package with the target in package mode; 1 on success.
    int32_t SendData(uint64_t target, const void* pData, int32_t length);
    int32_t GetSendBytesPerSecond();
    int32_t GetRecvBytesPerSecond();

protected:
    // Package mode: one package whose body is the head followed by count bytes of the
    // file from offset on, sent from the file without passing through memory where the
    // system can. 1 on success. 0 when the file ended early (the package then went out
    // padded with zeros and the connection stays), and for raw mode or bad arguments;
    // a failed send shuts the connection down, as SendData does.
    int32_t SendDataWithFile(uint64_t target, const void* pHead, int32_t headLength, FILE* file, uint64_t offset,
                             uint32_t count);

private:
    friend class CTCPSocketClient;  // CreateEx connects sockets of its own
    // Create with the connection made by connect (a connected socket, or all ones).
    int32_t Open(const char* host, int32_t bRawMode, int32_t bCheckMatchCode, IClientSocketListener* pListener,
                 uint64_t userValue, const char* name, const std::function<uint64_t()>& connect);
    // SocketCreate, the listener's OnClientSocketCreate, SocketConnect.
    uint64_t ConnectTransport(const char* host, uint16_t port, IClientSocketListener* pListener, uint64_t userValue);
    // false when the connection failed and was shut down.
    bool Receive();
    void Disconnect();

    CBaseLock mLock;
    std::atomic<uint64_t> mSocketFD;
    uint64_t mRetiredSocket;  // disconnected by the receive thread, closed by Close
    tagSOCKETPACKAGE mPackage;
    int32_t mCancel;
    int32_t mRawMode;
    int32_t mCheckMatchCode;
    IClientSocketListener* mpListener;
    uint64_t mUserValue;
    CBaseThread mRecvThread;
    norb::detail::TransferRate mSendRate;
    norb::detail::TransferRate mRecvRate;
};

// IPv4 TCP client; the host is dotted text or a host name, connects time out after 5 s.
// CreateEx also speaks IPv6.
class NORB_API CTCPSocketClient : public CSocketClient {
public:
    ~CTCPSocketClient() override;
    // Create for either family: the host is a numeric IPv4 or IPv6 address ("::1",
    // "[::1]", "fe80::1%eth0") or a name whose IPv4 and IPv6 addresses are tried in the
    // resolver's order until one answers, within the one 5 s time-out. Each attempt has
    // a socket of its own, which OnClientSocketCreate sees before it connects; the
    // virtual SocketCreate and SocketConnect are not used.
    int32_t CreateEx(const char* host, uint16_t port, int32_t bRawMode, int32_t bCheckMatchCode,
                     IClientSocketListener* pListener, uint64_t userValue, const char* name);
    uint64_t SocketCreate() override;
    int32_t SocketConnect(uint64_t sock, const char* host, uint16_t port, int32_t* pCancel) override;
};

// Bluetooth RFCOMM client; the host is the remote device's name.
class NORB_API CBTHSocketClient : public CSocketClient {
public:
    ~CBTHSocketClient() override;
    uint64_t SocketCreate() override;
    int32_t SocketConnect(uint64_t sock, const char* host, uint16_t port, int32_t* pCancel) override;
};

// ---------------------------------------------------------------- stream server

// One received message waiting for dispatch.
struct tagCLIENTSOCKETBUFFER {
    int64_t target;
    uint8_t* pData;
    int32_t length;
};

// One connected client of a CSocketServer; its fields are part of the interface.
struct tagCLIENTSOCKETINFO {
    uint64_t socket;
    uint64_t peerSocket;  // from the client's hello; all ones until one arrives
    CBaseStringA address;
    uint16_t port;
    int32_t closing;
    int32_t busy;
    uint64_t reserved;
    CPtrListCtrl queue;  // of tagCLIENTSOCKETBUFFER*, oldest first
    tagSOCKETPACKAGE package;
};

// Told about the server socket, its clients and what they send. Which thread calls, and
// which of the server's locks it holds, is the same for every server:
class NORB_API IServerSocketListener {
public:
    virtual ~IServerSocketListener() {}
    // On the thread calling Create, with the object lock held and the client lock not.
    virtual void OnServerSocketCreate(uint64_t userValue, uint64_t sock) { (void)userValue, (void)sock; }
    // On the accept thread, without any of the server's locks; the client is already
    // in the client array. 0 refuses the client, which is then closed.
    virtual int32_t OnServerAcceptClient(uint64_t userValue, tagCLIENTSOCKETINFO* pClient) {
        (void)userValue, (void)pClient;
        return 1;
    }
    // On the close thread, or on the thread calling Close (which holds the object lock),
    // never with the client lock held; the client has left the client array, its socket
    // is still open.
    virtual void OnServerCloseClient(uint64_t userValue, tagCLIENTSOCKETINFO* pClient) {
        (void)userValue, (void)pClient;
    }
    // On the dispatch thread, with the client lock held (SendData, BroadcastData,
    // CloseClient and GetClientSocketInfo_Locked may be called). 0 shuts the client down.
    virtual int32_t OnServerReceiveData(uint64_t userValue, tagCLIENTSOCKETINFO* pClient, const uint8_t* pData,
                                        int32_t length) {
        (void)userValue, (void)pClient, (void)pData, (void)length;
        return 1;
    }
};

namespace norb::detail {
struct SocketServerState;
struct ServerClient;
}  // namespace norb::detail

// Stream server with accept, receive, dispatch and close threads; relays packages between clients.
// Sends never block: what a client's socket does not take at once waits in that client's
// output, which the receive thread sends as the client reads.
// A derived class calls Close in its own destructor, as with CSocketClient.
class NORB_API CSocketServer : public IThreadFuncInterface {
public:
    CSocketServer();
    ~CSocketServer() override;
    CSocketServer(const CSocketServer&) = delete;
    CSocketServer& operator=(const CSocketServer&) = delete;

    // Kept for the interface: each of the server's threads runs a loop of its own, and a
    // thread started on this one ends at once (0).
    int32_t ThreadLoop(uint64_t param) override;
    // A listening socket on the port, or all ones.
    virtual uint64_t SocketCreate(uint16_t port) = 0;
    // An accepted socket, or all ones.
    virtual uint64_t SocketAccept(uint64_t listening) = 0;

    // Create and Close wait for the server's threads, which take the client lock: never
    // call them while holding it.
    int32_t Create(uint16_t port, int32_t bRawMode, int32_t bCheckMatchCode, IServerSocketListener* pListener,
                   uint64_t userValue, const char* name) NORB_EXCLUDES(mClientLock);
    void Close() NORB_EXCLUDES(mClientLock);
    int32_t IsCreated();
    uint64_t GetServerFd();
    // The port the server listens on (the one the system chose for port 0); 0 when closed.
    uint16_t GetServerPort();
    // Before Create: the local address to listen on, dotted IPv4 ("127.0.0.1" for this
    // machine only) or IPv6 ("::1", "[::1]"; "::" for every IPv6 address, and by default
    // every IPv4 one too, see SetIpv6Only); null, "" or "0.0.0.0" for every IPv4 address
    // (the default). 0 for text that is no numeric address, which leaves the setting as
    // it was.
    int32_t SetBindAddress(const char* address);
    // Before Create, for an IPv6 bind address: non-zero takes IPv6 connections only; 0
    // (the default) takes IPv4 ones too, which then show IPv4 addresses in the client
    // record.
    void SetIpv6Only(int32_t bOnly);
    // 1 when the message went to the client or waits in its output, to be sent in order
    // as the client reads. 0 for bad arguments, a closed server or no such client, and
    // when the client's connection failed or its output was already above the limit:
    // that client is then shut down.
    int32_t SendData(uint64_t clientSocket, const void* pData, int32_t length);
    // Sends to every client but the one given (all ones: to all).
    void BroadcastData(uint64_t exceptSocket, const void* pData, int32_t length);
    // Shuts a client down; the close thread then tears it down.
    void CloseClient(uint64_t clientSocket);
    void LockClient() NORB_ACQUIRE(mClientLock);
    void UnlockClient() NORB_RELEASE(mClientLock);
    int32_t GetClientCount();
    // The client at index (hold the client lock while using it), null outside the array.
    const tagCLIENTSOCKETINFO* GetClientSocketInfo_Locked(int32_t index) NORB_REQUIRES(mClientLock);
    int32_t GetSendBytesPerSecond();
    int32_t GetRecvBytesPerSecond();
    // Bytes of received packages the server holds at once over all its clients, while
    // they arrive and until they are dispatched (default 256 MiB). A connection whose
    // package or raw data would pass it is closed.
    void SetReceiveBudget(uint64_t bytes);
    // A client whose unsent output stays above bytes for stallMs is dropped (defaults
    // 8 MiB and 30 s). While above, the client is not read and its own messages wait.
    void SetClientOutputLimit(uint32_t bytes, uint32_t stallMs);

protected:
    // 0: packages a client addresses to other clients (all, all others, one client) are
    // dropped instead of relayed; only the server's own (the listener's, the hello) are taken.
    void SetRelayBetweenClients(int32_t bRelay);

private:
    friend class CTCPSocketServer;  // listens on the bind address
    int32_t AcceptOne();
    int32_t PollClients();
    int32_t DispatchQueued();
    int32_t CloseMarked();
    // false when the connection failed and was shut down.
    bool ReceiveFrom(norb::detail::ServerClient& client);
    bool Hold(norb::detail::ServerClient& client, uint64_t bytes);
    void Process(tagCLIENTSOCKETINFO* pClient, tagCLIENTSOCKETBUFFER* pBuffer);
    void ReleaseBuffer(tagCLIENTSOCKETBUFFER* pBuffer);
    // false when the send failed and the client was dropped.
    bool Flush(norb::detail::ServerClient& client);
    void OutputChanged(norb::detail::ServerClient& client);
    void DropStalled();
    void Drop(norb::detail::ServerClient& client);
    void MarkClosing(tagCLIENTSOCKETINFO* pClient);
    // Out of the array and the index, under the client lock; torn down without it.
    std::unique_ptr<norb::detail::ServerClient> Unlist(int32_t index) NORB_REQUIRES(mClientLock);
    void TearDown(std::unique_ptr<norb::detail::ServerClient> client);

    CBaseLock mLock;
    std::atomic<uint64_t> mServerSocketFD;
    std::atomic<int32_t> mClientCount;
    int32_t mRawMode;
    int32_t mCheckMatchCode;
    IServerSocketListener* mpListener;
    uint64_t mUserValue;
    CBaseThread mAcceptThread;
    CBaseEvent mIdleEvent;
    CBaseThread mRecvThread;
    CBaseEvent mDispatchEvent;
    CBaseThread mDispatchThread;
    CBaseEvent mCloseEvent;
    CBaseThread mCloseThread;
    CBaseLock mClientLock;
    CPtrArrayCtrl mClients NORB_GUARDED_BY(mClientLock);
    norb::detail::SocketServerState* mpState;
    norb::detail::TransferRate mSendRate;
    norb::detail::TransferRate mRecvRate;
};

// TCP server, on every local IPv4 address unless SetBindAddress names another, IPv6 included.
class NORB_API CTCPSocketServer : public CSocketServer {
public:
    ~CTCPSocketServer() override;
    uint64_t SocketCreate(uint16_t port) override;
    uint64_t SocketAccept(uint64_t listening) override;
};

// Bluetooth RFCOMM server on channel 1 (the port is not used).
class NORB_API CBTHSocketServer : public CSocketServer {
public:
    ~CBTHSocketServer() override;
    uint64_t SocketCreate(uint16_t port) override;
    uint64_t SocketAccept(uint64_t listening) override;
};

// ---------------------------------------------------------------- UDP

// Told about every datagram that did not come from the socket's own bound address, on
// the receive thread ("UDP_%s"), with no lock of the socket's held.
class NORB_API IUDPSocketListener {
public:
    virtual ~IUDPSocketListener() {}
    virtual void OnUDPDataReceived(uint64_t userValue, const uint8_t* pData, int32_t length) {
        (void)userValue, (void)pData, (void)length;
    }
};

// Broadcast UDP endpoint with a receive thread that polls every 10 ms.
class NORB_API CUDPSocket : public IThreadFuncInterface {
public:
    CUDPSocket();
    ~CUDPSocket() override;
    CUDPSocket(const CUDPSocket&) = delete;
    CUDPSocket& operator=(const CUDPSocket&) = delete;

    int32_t ThreadLoop(uint64_t param) override;
    // Binds (null address: any IPv4 address; an IPv6 address such as "::1", or "::" for
    // every address of both families) and starts "UDP_<name>"; 1 when receiving.
    int32_t Create(const char* localAddress, uint16_t port, IUDPSocketListener* pListener, uint64_t userValue,
                   const char* name);
    void Close();
    // Broadcasts to 255.255.255.255 on the bound port; 1 when every byte went out. IPv4
    // only: an object bound to an IPv6 address refuses (0) and stays open.
    int32_t SendData(const void* pData, int32_t length);
    // Sends to one address (numeric IPv4 or IPv6, "[::1]" too; an IPv6 multicast group
    // with its zone, "ff02::1%eth0") and port; 1 when every byte went out. A failure
    // concerns that peer only: the object stays open.
    int32_t SendDataTo(const char* address, uint16_t port, const void* pData, int32_t length);

private:
    void CloseSocket();

    CBaseLock mLock;
    CBaseThread mRecvThread;
    std::atomic<uint64_t> mSocketFD;
    uint16_t mPort;
    IUDPSocketListener* mpListener;
    uint64_t mUserValue;
    char mLocalAddress[16];
    std::atomic<uint32_t> mRecvThreadId;
};

// ---------------------------------------------------------------- network adapters

// One entry of the adapter list, with the fields norb uses.
struct tagNORBADAPTERINFO {
    tagNORBADAPTERINFO* Next;
    char AdapterName[260];
    uint32_t AddressLength;
    uint8_t Address[8];
    uint32_t Type;       // 6 Ethernet, 71 IEEE 802.11 wireless
    char IpAddress[16];  // the first IPv4 address, "0.0.0.0" when none
};
constexpr uint32_t NORB_ADAPTER_TYPE_ETHERNET = 6;
constexpr uint32_t NORB_ADAPTER_TYPE_IEEE80211 = 71;

extern "C" {
// The adapter list, or null; release with MyFreeAdaptersInfo.
NORB_API tagNORBADAPTERINFO* MyGetAdaptersInfo(void);
NORB_API void MyFreeAdaptersInfo(tagNORBADAPTERINFO* pList);
NORB_API void GetEthMacAddress(CBaseStringA& mac, int32_t bConnectedOnly);
NORB_API void GetWlanMacAddress(CBaseStringA& mac);
NORB_API void GetAvailbalEthNetworkInterface(CBaseStringA& name);
NORB_API void GetAvailbalWlanNetworkInterface(CBaseStringA& name);
NORB_API int32_t IsNetworkAvailable(const char* adapterName);
}
