// TLS of a TCP client. CSocketClient's layout has no room for it, so it lives in a side
// table keyed by the client object: the settings for the object's life, the session of
// the present connection until Close.
#pragma once

#include <norb/net.h>

#include "net/package_frame.h"
#include "net/tls_session.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace norb::detail {

// One TLS connection of a client: the receive thread and the senders share its session.
// Senders take turns on the send lock, so that records leave in the order they were
// made; a record the receive thread's reads make (a key update) goes with the next send,
// or at once when no send is running.
class ClientTlsConnection {
public:
    explicit ClientTlsConnection(TlsSession* session) : mSession(session) {}
    TlsSession& Session() { return *mSession; }

    // Blocking sends of one package, as SendTCPPacket and SendTCPPacketWithFile give them.
    bool SendPackage(SocketHandle s, const tagSOCKETPACKAGEHEADER& header, const uint8_t* body, size_t length);
    FilePackageSent SendFilePackage(SocketHandle s, int64_t target, const uint8_t* head, uint32_t headLength,
                                    FILE* file, uint64_t offset, uint32_t count);
    // The receive thread, after a poll saw the socket readable; false when the connection ended.
    bool ReadFromSocket(SocketHandle s);
    // The receive thread, after its reads: what they made goes out.
    void SendAnswers(SocketHandle s);
    // With the send lock: the session's ciphertext to the socket, blocking; false on a failure.
    bool SendOutput(SocketHandle s);
    // Records taken in before the receive thread ran (the token exchange in Create) may
    // hold more than was read: its first step reads them.
    void MarkUnreadInput() { mUnreadInput.store(true); }
    bool TakeUnreadInput() { return mUnreadInput.exchange(false); }

private:
    // Answers the receive thread left, unless a sender holds the send lock: it sends them.
    void SendWaitingAnswers(SocketHandle s);

    std::unique_ptr<TlsSession> mSession;
    std::mutex mSendLock;
    std::atomic<bool> mAnswerWaiting{false};
    std::atomic<bool> mUnreadInput{false};
};

// Settings (CTCPSocketClient's setters).
void SetClientTlsMode(const CSocketClient* client, int32_t mode);
bool SetClientTlsCaFile(const CSocketClient* client, const char* path);
bool SetClientTlsFingerprint(const CSocketClient* client, const char* fingerprint);
void SetClientTlsServerCheck(const CSocketClient* client, ITlsServerCheckInterface* check, uint64_t userValue);
bool ClientServerFingerprint(const CSocketClient* client, CBaseStringA* fingerprint);

// Create, before connecting: true when the client speaks in clear, or speaks TLS and
// has a way to trust a server; false, logged and recorded, otherwise.
bool ClientTlsUsable(const CSocketClient* client, const char* host, bool rawMode);
// Create, once connected: for a TLS client the handshake and the server's check, ended
// by the deadline (a tick) or *cancel. False, logged and recorded, when the server is
// not trusted or did not answer; the connection is then the caller's to close.
bool StartClientTls(const CSocketClient* client, SocketHandle s, const char* host, uint32_t deadline,
                    const int32_t* cancel);
// The access token to prove ("" or null: none), kept in the table only.
void SetClientAccessToken(const CSocketClient* client, const char* secret);
// Create, once the server is trusted: the proof of the token (an empty one without)
// and the server's answer, by the deadline or *cancel. False, logged and recorded, when
// the server did not accept it.
bool ProveClientAccessToken(const CSocketClient* client, SocketHandle s, int32_t checkMatchCode, uint32_t deadline,
                            const int32_t* cancel);
// The present connection's TLS, null when it speaks in clear.
std::shared_ptr<ClientTlsConnection> ClientTlsOf(const CSocketClient* client);
// Close: the connection's TLS ends; the settings stay.
void EndClientTls(const CSocketClient* client);
// The object is gone.
void ForgetClientTls(const CSocketClient* client);

}  // namespace norb::detail
