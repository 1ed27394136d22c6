// One TLS 1.3 connection whose records move through memory (a BIO pair) rather than
// through the socket: the caller moves ciphertext between the socket and the session, so
// that a server's poll loop, its non-blocking sends and its output bounds stay its own.
#pragma once

#include "platform/socket.h"

#include <openssl/types.h>

#include <stddef.h>
#include <stdint.h>

#include <mutex>
#include <string>

namespace norb::detail {

class TlsSession {
public:
    // A server's end (ctx from TlsServerContext) or a client's, which checks the host
    // name or address given when the context verifies certificates. Null when OpenSSL
    // has no memory.
    static TlsSession* NewServer(SSL_CTX* ctx);
    static TlsSession* NewClient(SSL_CTX* ctx, const char* host, bool verifyHost);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // The session is not thread-safe: threads that share it hold this lock around each use.
    std::mutex& Lock() { return mLock; }

    // After a poll saw the socket readable: takes what it has waiting, as far as the
    // session has room. False when the peer hung up or the read failed.
    bool ReadFromSocket(SocketHandle s);

    enum class Handshake { Done, More, Failed };
    Handshake ContinueHandshake();
    bool HandshakeDone() const { return mHandshakeDone; }

    // Plaintext into out: bytes given, 0 when the records held so far give no more, -1
    // once the peer closed or the stream is broken (Failure says why).
    long Read(uint8_t* out, size_t length);
    // Encrypts as much as there is room for; bytes taken, or -1 on a failure.
    long Write(const uint8_t* data, size_t length);

    // Ciphertext waiting to go to the peer: where it lies and how much; Taken(n) once n
    // bytes of it are sent or kept elsewhere.
    size_t Output(const uint8_t** at);
    void OutputTaken(size_t n);

    // The peer's certificate (its leaf, DER) once the handshake has shown one; empty otherwise.
    std::string PeerCertificateDer();
    // OpenSSL's reason for the last failure, e.g. "certificate verify failed: certificate has expired".
    std::string Failure() const { return mFailure; }

private:
    static TlsSession* New(SSL_CTX* ctx);
    TlsSession(SSL* ssl, BIO* network) : mSsl(ssl), mNetwork(network) {}
    void Fail(int sslError);

    std::mutex mLock;
    SSL* mSsl;
    BIO* mNetwork;  // our end of the pair; the session's end belongs to mSsl
    bool mHandshakeDone = false;
    std::string mFailure;
};

}  // namespace norb::detail
