// Sockets: package framing and raw transfer, stream clients and servers with relay,
// UDP broadcast sockets, network adapters.
#pragma once

#include <norb/core.h>
#include <norb/foundation.h>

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
NORB_API int32_t RecvUDPRaw(uint64_t sock, struct sockaddr* pFrom, int32_t fromSize, uint8_t** ppData,
                            int32_t* pLength);
// Broadcasts on sock, or on a socket of its own when sock is all ones.
NORB_API void BoradcastRaw(uint64_t sock, uint16_t port, const void* pData, int32_t length, uint64_t sendTimeoutMs);
// Connects with a time-out, giving up when *pCancel becomes non-zero; 1 when connected.
NORB_API int32_t AsyncConnect(uint64_t sock, const char* host, uint16_t port, uint64_t timeoutMs,
                              const int32_t* pCancel);
NORB_API int32_t IsSocketClosed(uint64_t sock);
// The peer's port (0 on failure), its dotted address into pAddr.
NORB_API uint16_t GetPeerAddrPort(uint64_t sock, char* pAddr, int32_t addrSize);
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
            mRate.store(static_cast<int32_t>(static_cast<double>(counter) / elapsed * 1000.0), std::memory_order_relaxed);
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

// Told about the client's socket, its data and its disconnection, on the receive thread.
class NORB_API IClientSocketListener {
public:
    virtual ~IClientSocketListener() {}
    virtual void OnClientSocketCreate(uint64_t userValue, uint64_t sock) {
        (void)userValue, (void)sock;
    }
    // Non-zero keeps the connection; 0 shuts it down.
    virtual int32_t OnClientReceiveData(uint64_t userValue, uint64_t sock, const uint8_t* pData, int32_t length) {
        (void)userValue, (void)sock, (void)pData, (void)length;
        return 1;
    }
    virtual void OnClientDisconnectFromServer(uint64_t userValue, uint64_t sock) {
        (void)userValue, (void)sock;
    }
};

// Stream client with one receive thread, in raw or package mode; the transport is the derived class's.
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

private:
    void Receive();
    void Disconnect();

    CBaseLock mLock;
    std::atomic<uint64_t> mSocketFD;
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
class NORB_API CTCPSocketClient : public CSocketClient {
public:
    uint64_t SocketCreate() override;
    int32_t SocketConnect(uint64_t sock, const char* host, uint16_t port, int32_t* pCancel) override;
};

// Bluetooth RFCOMM client; the host is the remote device's name.
class NORB_API CBTHSocketClient : public CSocketClient {
public:
    uint64_t SocketCreate() override;
    int32_t SocketConnect(uint64_t sock, const char* host, uint16_t port, int32_t* pCancel) override;
};
