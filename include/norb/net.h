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

// Routing values of a package's target field, as a server in package mode reads it. Any
// other value is the server-side socket of one client, to which the body is relayed; in
// packages a server sends, the target is the receiving client's socket on the server.

constexpr int64_t SOCKET_TARGET_ALL = -1;     // to every client, the sender included
constexpr int64_t SOCKET_TARGET_OTHERS = -2;  // to every client but the sender
constexpr int64_t SOCKET_TARGET_SERVER = -3;  // to the server's listener (OnServerReceiveData)
constexpr int64_t SOCKET_TARGET_HELLO = -4;   // a client's hello (tagSOCKETHELLO), kept by the server

// The invalid socket handle.
constexpr uint64_t NORB_INVALID_SOCKET = ~0ULL;

// The first field of every package header (bytes BB BB CD AB on the wire).
constexpr uint32_t SOCKET_PACKAGE_TAG = 0xABCDBBBBu;
// The first field of a hello body.
constexpr uint32_t SOCKET_HELLO_MAGIC = 0xABCDDCBAu;
// The hello version a client sends and a server takes; a server ignores hellos of another.
constexpr uint32_t SOCKET_HELLO_VERSION = 1;

#pragma pack(push, 4)
// The 20-byte little-endian header in front of every package body.
struct tagSOCKETPACKAGEHEADER {
    uint32_t tag;        // SOCKET_PACKAGE_TAG; another value fails the connection
    uint32_t matchCode;  // the sender's match code (SetSocketMatchCode)
    int64_t target;      // a SOCKET_TARGET_ value or a client's socket on the server
    uint32_t length;     // body bytes that follow the header
};

// The 16-byte body of the hello a package-mode client sends first.
struct tagSOCKETHELLO {
    uint32_t magic;         // SOCKET_HELLO_MAGIC
    uint32_t version;       // SOCKET_HELLO_VERSION
    uint64_t clientSocket;  // the client's own socket, as it sees it (the server's peerSocket)
};
#pragma pack(pop)
static_assert(sizeof(tagSOCKETPACKAGEHEADER) == 20, "package header is 20 bytes on the wire");
static_assert(sizeof(tagSOCKETHELLO) == 16, "hello body is 16 bytes on the wire");

// Receive state of one package on one connection; start zero-filled, zero-fill after use.
struct tagSOCKETPACKAGE {
    tagSOCKETPACKAGEHEADER header;  // as received, whole once headerBytes is 20
    uint32_t headerBytes;           // header bytes received so far, 0 to 20
    uint32_t bodyBytes;             // body bytes received so far
    int32_t complete;               // non-zero once header and body are in
    uint8_t* body;                  // header.length bytes, null for an empty body; release with Internal_DelArrayA
};

extern "C" {
// Sets the process-wide match code (0 as the library loads) that every package header
// sent carries. While it is not 0, receives asked to check it (bCheckMatchCode) fail on a
// header with another code. Set it before any connection is made.
NORB_API void SetSocketMatchCode(uint32_t code);
// The process-wide match code.
NORB_API uint32_t GetSocketMatchCode(void);
// Largest body a received header may announce (default 64 MiB); larger ones fail the connection.
NORB_API void SetSocketMaxPackageLength(uint32_t length);
// The largest body a received header may announce, as SetSocketMaxPackageLength set it.
NORB_API uint32_t GetSocketMaxPackageLength(void);

// Sends header and body; 1 when every byte went out.
NORB_API int32_t SendTCPPacket(uint64_t sock, int64_t target, const void* pData, int32_t length);
// Reads what is waiting into the record; 1 while the connection is good, 0 on failure.
NORB_API int32_t RecvTCPPacket(uint64_t sock, int32_t bCheckMatchCode, tagSOCKETPACKAGE* pPackage);
// Sends the bytes as they are, waiting while the socket is full, for up to 60 s in all;
// 1 when every byte went out, 0 for a null pointer or a length below 1, and when a send
// failed or the time was up.
NORB_API int32_t SendTCPRaw(uint64_t sock, const uint8_t* pData, int32_t length);
// Hands out what is waiting (release with Internal_DelArrayA); 1 while the connection is good.
NORB_API int32_t RecvTCPRaw(uint64_t sock, uint8_t** ppData, int32_t* pLength);
// Sends to 255.255.255.255:port; 1 when every byte went out.
NORB_API int32_t SendUDPRaw(uint64_t sock, uint16_t port, const void* pData, int32_t length);
// Sends to one address (numeric IPv4 or IPv6, "[::1]" too) and port; 1 when every byte went out.
NORB_API int32_t SendUDPRawTo(uint64_t sock, const char* address, uint16_t port, const void* pData, int32_t length);
// Hands out the datagram waiting (release with Internal_DelArrayA) and writes its sender
// into pFrom (fromSize bytes of room; null: not wanted); 1 while the socket is good, also
// when nothing waits (null and 0), 0 on failure.
NORB_API int32_t RecvUDPRaw(uint64_t sock, struct sockaddr* pFrom, int32_t fromSize, uint8_t** ppData,
                            int32_t* pLength);
// Broadcasts on sock, or on a socket of its own when sock is all ones.
NORB_API void BoradcastRaw(uint64_t sock, uint16_t port, const void* pData, int32_t length, uint64_t sendTimeoutMs);
// Connects with a time-out, giving up when *pCancel becomes non-zero; 1 when connected.
NORB_API int32_t AsyncConnect(uint64_t sock, const char* host, uint16_t port, uint64_t timeoutMs,
                              const int32_t* pCancel);
// 1 when a poll that does not wait reports an error or a hang-up on the socket, else 0
// (also when the poll fails).
NORB_API int32_t IsSocketClosed(uint64_t sock);
// The peer's port (0 on failure), its dotted address into pAddr. IPv4 only: an IPv6
// peer fails; an IPv4 peer of a dual-stack socket (IPv4-mapped) counts as IPv4.
NORB_API uint16_t GetPeerAddrPort(uint64_t sock, char* pAddr, int32_t addrSize);
// The same for a peer of either family: its port (0 on failure), its address as text
// ("::1", or dotted for IPv4 and IPv4-mapped peers). The string is left as it was on failure.
NORB_API uint16_t GetPeerAddressText(uint64_t sock, CBaseStringA& address);
// 1 for dotted IPv4 text: four parts of decimal digits, each at most 255, the first not
// 0 (an empty part reads as 0, so "1..3.4" passes); 0 otherwise, also for null.
NORB_API int32_t IsValidSocketAddrV4(const char* text);
// Looks the host up and sets address to its first IPv4 address as dotted text: 1 when
// one was found, 0 otherwise (the string is left as it was).
NORB_API int32_t ResolveHostname(const char* host, CBaseStringA& address);
// "<decimal length>\0<data>".
NORB_API void CreateLengthData(CBaseBuffer& buffer, const void* pData, int32_t length);
// Reads the layout of CreateLengthData from the first length bytes: *pZeroIndex receives
// the index of the first zero byte (the data start after it), *pValue the decimal number
// before it, read as atoi does and not checked against length. Both 0 when there is no
// zero byte; either pointer may be null.
NORB_API void ParseLengthData(const void* pBuffer, int32_t length, int32_t* pZeroIndex, int32_t* pValue);
}

// ---------------------------------------------------------------- TLS

// How a package-mode TCP connection is carried (SetTlsMode of the TCP client and server).
constexpr int32_t SOCKET_TLS_OFF = 0;     // the original protocol in clear, as before (the default)
constexpr int32_t SOCKET_TLS_ON = 1;      // TLS 1.3 only
constexpr int32_t SOCKET_TLS_EITHER = 2;  // server only: TLS and plain clients on one port, told apart by
                                          // their first bytes

extern "C" {
// Makes a self-signed certificate (a new P-256 key, the common name given, valid for ten
// years) and writes it and its key as PEM files, each replaced in one step; the key file is
// readable by the user only. 1 on success; 0 with the reason in the thread's last error record.
NORB_API int32_t TlsMakeSelfSignedCertificate(const char* certPath, const char* keyPath, const char* commonName);
// The SHA-256 fingerprint of the first certificate in a PEM file: "SHA256:" and 64
// lower-case hex digits of its DER form. 1 on success; the string is left as it was on failure.
NORB_API int32_t TlsGetCertificateFingerprint(const char* certPath, CBaseStringA& fingerprint);
}

// Asked during a TLS client's handshake, when the client trusts no CA file and no pinned
// fingerprint, whether the server showing this certificate is the one meant (as ssh asks
// about a host key). On the thread calling Create, before anything else is sent.
class NORB_API ITlsServerCheckInterface {
public:
    virtual ~ITlsServerCheckInterface() {}
    // fingerprint as TlsGetCertificateFingerprint writes it. Non-zero trusts the server; 0
    // ends the connection.
    virtual int32_t OnTlsServerCertificate(uint64_t userValue, const char* host, uint16_t port,
                                           const char* fingerprint) = 0;
};

// ---------------------------------------------------------------- stream client

namespace norb::detail {
class ClientTlsConnection;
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
    // The socket is made and about to connect (CreateEx: once for each address it tries).
    virtual void OnClientSocketCreate(uint64_t userValue, uint64_t sock) { (void)userValue, (void)sock; }
    // One piece of raw data as it arrived, or one package body; the bytes are valid
    // during the call only. Non-zero keeps the connection; 0 shuts it down.
    virtual int32_t OnClientReceiveData(uint64_t userValue, uint64_t sock, const uint8_t* pData, int32_t length) {
        (void)userValue, (void)sock, (void)pData, (void)length;
        return 1;
    }
    // The connection has ended: the peer hung up, a receive or a send failed, or
    // OnClientReceiveData returned 0. The receive thread ends after it.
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

    // One round of the receive thread: waits up to 100 ms for data and hands them to the
    // listener; 0 once the connection has ended, which ends the thread.
    int32_t ThreadLoop(uint64_t param) override;
    // A new socket, or all ones.
    virtual uint64_t SocketCreate() = 0;
    // Non-zero when connected; gives up when *pCancel becomes non-zero.
    virtual int32_t SocketConnect(uint64_t sock, const char* host, uint16_t port, int32_t* pCancel) = 0;

    // Connects and starts "TCPRecv_<name>"; 1 when connected.
    int32_t Create(const char* host, uint16_t port, int32_t bRawMode, int32_t bCheckMatchCode,
                   IClientSocketListener* pListener, uint64_t userValue, const char* name);
    // Shuts the connection down, stops the receive thread and waits for it, closes the
    // socket and forgets the listener; a connect in progress on another thread gives up
    // within about 100 ms. Never from a listener call: it waits for the receive thread.
    void Close();
    // 1 from a successful Create until the receive thread saw the connection end, or Close.
    int32_t IsConnect();
    // The connected socket, all ones when not connected.
    uint64_t GetSocketFd();
    // Sends raw bytes, or one package with the target in package mode; 1 on success.
    int32_t SendData(uint64_t target, const void* pData, int32_t length);
    // Bytes per second of data sent (raw bytes or package bodies, never headers),
    // recomputed when bytes move more than a second after the last update; kept while idle.
    int32_t GetSendBytesPerSecond();
    // The same for data received.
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
    bool ReceiveTls(norb::detail::ClientTlsConnection& tls, uint64_t sock);
    // The packages of the records the session holds; false as ReceiveTls.
    bool ReadTlsPackages(norb::detail::ClientTlsConnection& tls, uint64_t sock);
    // One step of the package in progress, its receive ok or not: handed to the listener
    // once whole; false when the connection failed and was shut down.
    bool TakePackageStep(uint64_t sock, bool ok);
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

    // The settings below are read by Create and CreateEx. A TLS or access-token failure
    // makes them return 0 with the reason in the thread's last error record
    // (NORB_ERROR_TLS), e.g. that the server's fingerprint is not the pinned one.

    // SOCKET_TLS_OFF (the default) or SOCKET_TLS_ON. With TLS the server must prove itself
    // by SetTlsCaFile, SetTlsFingerprint or the check interface; a client with none of
    // them connects to no one.
    void SetTlsMode(int32_t mode);
    // Trusts servers whose certificate chains to a certificate authority in this PEM file
    // and names the host connected to. 0 when the file holds no certificate.
    int32_t SetTlsCaFile(const char* path);
    // Trusts the server whose certificate has this fingerprint ("SHA256:" and 64 hex
    // digits; case and colons between digit pairs do not matter). 0 for other text.
    int32_t SetTlsFingerprint(const char* fingerprint);
    // Asked about a server that neither a CA file nor a fingerprint vouches for; null: none.
    void SetTlsServerCheck(ITlsServerCheckInterface* pCheck, uint64_t userValue);
    // The access token to prove once the server is trusted (TLS only); null or "": none.
    // Kept in memory only, never logged.
    void SetAccessToken(const char* secret);
    // The server certificate's fingerprint of the last TLS connection; 0 when there was none.
    int32_t GetServerFingerprint(CBaseStringA& fingerprint);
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
    int64_t target;  // the package's target; SOCKET_TARGET_SERVER for raw data
    uint8_t* pData;  // the message, released by the server
    int32_t length;  // its length in bytes
};

// One connected client of a CSocketServer; its fields are part of the interface.
struct tagCLIENTSOCKETINFO {
    uint64_t socket;           // the accepted socket: the client's identity, and the target that reaches it
    uint64_t peerSocket;       // from the client's hello; all ones until one arrives
    CBaseStringA address;      // the peer's address as text ("::1", dotted for IPv4); empty when unknown
    uint16_t port;             // the peer's port; 0 when unknown
    int32_t closing;           // non-zero once the client is to be torn down; it is read no more
    int32_t busy;              // sends (and the accept call) in progress; the close thread waits for 0
    uint64_t reserved;         // 0, not used by norb
    CPtrListCtrl queue;        // of tagCLIENTSOCKETBUFFER*, oldest first
    tagSOCKETPACKAGE package;  // the package being received (package mode)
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
struct GateStep;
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
    // Closes the listening socket, stops the server's threads and waits for them, then
    // tears down every client in accept order (OnServerCloseClient for each) and forgets
    // the listener. Never from a listener call.
    void Close() NORB_EXCLUDES(mClientLock);
    // 1 from a successful Create until Close.
    int32_t IsCreated();
    // The listening socket, all ones when closed.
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
    // Takes the client lock (recursive), which guards the client array and every client
    // record; the server's threads wait meanwhile, so hold it briefly.
    void LockClient() NORB_ACQUIRE(mClientLock);
    // Releases one level of the client lock.
    void UnlockClient() NORB_RELEASE(mClientLock);
    // The number of clients in the client array, read without the client lock.
    int32_t GetClientCount();
    // The client at index (hold the client lock while using it), null outside the array.
    const tagCLIENTSOCKETINFO* GetClientSocketInfo_Locked(int32_t index) NORB_REQUIRES(mClientLock);
    // Bytes per second given to SendData (relayed and broadcast messages included, failed
    // sends too), as CSocketClient computes it.
    int32_t GetSendBytesPerSecond();
    // Bytes per second of data received from all clients (raw bytes or package bodies, never headers).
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
    // One step of the package in progress, its receive ok or not: counted in the budget,
    // queued once whole; false when the connection failed and was shut down.
    bool TakePackageStep(norb::detail::ServerClient& client, bool ok);
    void Queue(tagCLIENTSOCKETINFO& client, int64_t target, uint8_t* pData, int32_t length);
    bool Hold(norb::detail::ServerClient& client, uint64_t bytes);
    // TLS (net/socket_server_tls.cpp). Create: the settings taken for the threads; false
    // when they cannot serve.
    bool TakeTlsSettings(bool rawMode);
    // At the accept: the client's stage and session; false when it cannot have one.
    bool StartTransport(norb::detail::ServerClient& client);
    // SOCKET_TLS_EITHER: TLS or plain by the client's first byte; false for neither.
    bool DetectTransport(norb::detail::ServerClient& client);
    bool ContinueHandshake(norb::detail::ServerClient& client);
    bool ReceiveTls(norb::detail::ServerClient& client);
    // The session's waiting ciphertext into the client's output, sent as far as it goes.
    bool SendTlsOutput(norb::detail::ServerClient& client);
    bool SendTls(norb::detail::ServerClient& client, const tagSOCKETPACKAGEHEADER& header, const uint8_t* pBody,
                 size_t length);
    void Process(tagCLIENTSOCKETINFO* pClient, tagCLIENTSOCKETBUFFER* pBuffer);
    void ReleaseBuffer(tagCLIENTSOCKETBUFFER* pBuffer);
    // false when the send failed and the client was dropped.
    bool Flush(norb::detail::ServerClient& client);
    void OutputChanged(norb::detail::ServerClient& client);
    void DropStalled();
    void Drop(norb::detail::ServerClient& client);
    void MarkClosing(tagCLIENTSOCKETINFO* pClient);
    // One package to the client with the target given; false as Flush.
    bool SendPackage(norb::detail::ServerClient& client, int64_t target, const void* pData, size_t length);
    // Gives back the package in progress and its part of the receive budget.
    void ForgetPackage(norb::detail::ServerClient& client);
    // The access-token exchange of a client that has not proved one yet: true when its
    // package in progress goes on as any other, false when the exchange took it.
    bool PassesGate(norb::detail::ServerClient& client);
    // Time passing for the clients not set up yet: the one deadline of their TLS handshake
    // and token proof, and the proofs held back.
    void CheckPendingClients();
    void FollowGate(norb::detail::ServerClient& client, const norb::detail::GateStep& step);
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

    // Before Create: SOCKET_TLS_OFF (the default), SOCKET_TLS_ON, or SOCKET_TLS_EITHER for
    // TLS and plain clients on one port. TLS needs a certificate; Create fails without one.
    void SetTlsMode(int32_t mode);
    // Before Create: the certificate (chain) and its private key as PEM files. 0 when they
    // cannot be read or do not belong together (the reason in the thread's last error record).
    int32_t SetTlsCertificateFiles(const char* certPath, const char* keyPath);
    // Before Create: a secret a TLS client may prove, and the identity it proves. Once one
    // is added, every client must prove one within the auth time-out before any package of
    // it is taken, and plain clients are refused. 0 for a null or empty identity or secret.
    int32_t AddAccessToken(const char* identity, const char* secret);
    // Time a client has from its connect to finish the TLS handshake and the token proof
    // (default 10 s); a client that has not is closed.
    void SetAuthTimeout(uint32_t ms);
    // With the client lock held (as in listener calls): the identity that client proved,
    // "" when it proved none. 0 when there is no such client.
    int32_t GetClientIdentity_Locked(uint64_t clientSocket, CBaseStringA& identity) NORB_REQUIRES(mClientLock);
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
    // One datagram; the bytes are valid during the call only.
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

    // One round of the receive thread: delivers one waiting datagram, or waits 10 ms when
    // none waits; 0 once the object is closed, which ends the thread.
    int32_t ThreadLoop(uint64_t param) override;
    // Binds (null address: any IPv4 address; an IPv6 address such as "::1", or "::" for
    // every address of both families) and starts "UDP_<name>"; 1 when receiving.
    int32_t Create(const char* localAddress, uint16_t port, IUDPSocketListener* pListener, uint64_t userValue,
                   const char* name);
    // Stops the receive thread and waits for it, closes the socket and forgets the
    // listener. Never from the listener: it waits for the receive thread.
    void Close();
    // Broadcasts to 255.255.255.255 on the bound port; 1 when every byte went out, and a
    // failed send closes the object. IPv4 only: an object bound to an IPv6 address refuses
    // (0) and stays open.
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
    tagNORBADAPTERINFO* Next;  // the next adapter, null after the last
    char AdapterName[260];     // the system's name of the adapter (eth0; on Windows its {GUID})
    uint32_t AddressLength;    // bytes of Address in use
    uint8_t Address[8];        // the hardware (MAC) address
    uint32_t Type;             // 6 Ethernet, 71 IEEE 802.11 wireless
    char IpAddress[16];        // the first IPv4 address, "0.0.0.0" when none
};
// The Type of a wired Ethernet adapter.
constexpr uint32_t NORB_ADAPTER_TYPE_ETHERNET = 6;
// The Type of a wireless (IEEE 802.11) adapter.
constexpr uint32_t NORB_ADAPTER_TYPE_IEEE80211 = 71;

extern "C" {
// The adapter list, or null; release with MyFreeAdaptersInfo.
NORB_API tagNORBADAPTERINFO* MyGetAdaptersInfo(void);
// Releases a list that MyGetAdaptersInfo handed out; null is ignored.
NORB_API void MyFreeAdaptersInfo(tagNORBADAPTERINFO* pList);
// Sets mac to the hardware address of the first Ethernet adapter (with bConnectedOnly
// non-zero: of the first one that has an IPv4 address) as 12 upper-case hexadecimal
// digits, "001A2B3C4D5E"; leaves it as it was when there is none.
NORB_API void GetEthMacAddress(CBaseStringA& mac, int32_t bConnectedOnly);
// The same for the first wireless adapter that has an IPv4 address.
NORB_API void GetWlanMacAddress(CBaseStringA& mac);
// Sets name to the AdapterName of the first Ethernet adapter that has an IPv4 address;
// leaves it as it was when there is none.
NORB_API void GetAvailbalEthNetworkInterface(CBaseStringA& name);
// The same for the first wireless adapter that has an IPv4 address.
NORB_API void GetAvailbalWlanNetworkInterface(CBaseStringA& name);
// 1 when the adapter named adapterName (AdapterName, in any letter case) has an IPv4
// address; 0 otherwise, also for null or an unknown name.
NORB_API int32_t IsNetworkAvailable(const char* adapterName);
}
