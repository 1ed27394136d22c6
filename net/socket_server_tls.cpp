// TLS of a stream server's clients: the settings Create takes, the transport a client
// gets at its accept, its handshake, and its packages in and out of the session.
#include <norb/net.h>

#include "net/client_unlocked.h"
#include "net/socket_server_state.h"
#include "net/tls_context.h"
#include "net/tls_package_io.h"
#include "platform/last_error.h"
#include "platform/socket.h"

#include <mutex>

using namespace norb::detail;

namespace {
int SocketId(uint64_t sock) { return static_cast<int>(sock); }

// The first byte of a TLS handshake record, and of a package (its tag, little-endian).
constexpr uint8_t kTlsHandshakeRecord = 0x16;
constexpr uint8_t kPackageFirstByte = SOCKET_PACKAGE_TAG & 0xff;

// Ciphertext of the session moved into the client's output, which sends what the socket
// takes and keeps the rest: the output limit counts ciphertext.
struct ServerSink {
    TlsSession& tls;
    ServerClient& client;
    long Encrypt(const uint8_t* data, size_t length) { return tls.Write(data, length); }
    bool Drain() {
        const uint8_t* at = nullptr;
        while (size_t n = tls.Output(&at)) {
            client.output.Send(client.info.socket, OutgoingPackage{nullptr, 0, at, n});
            tls.OutputTaken(n);
        }
        return true;
    }
};
}  // namespace

bool CSocketServer::TakeTlsSettings(bool rawMode) {
    SocketServerState& state = *mpState;
    {
        CAutoBaseLock guard(&state.bindLock);
        state.tls = state.tlsSettings;
    }
    const bool tokens = [&] {
        CAutoBaseLock clients(&mClientLock);
        return state.gate.WantsProof();
    }();
    const char* why = nullptr;
    if (state.tls.mode == SOCKET_TLS_OFF) {
        if (!tokens) return true;
        why = "access tokens are proved inside TLS only (SetTlsMode)";
    } else if (rawMode) {
        why = "TLS carries packages only, not raw mode";
    } else if (!state.tls.context) {
        why = "TLS needs a certificate (SetTlsCertificateFiles)";
    }
    if (!why) return true;
    DbgOutputA(4, "Create MsgServer failed: %s\r\n", why);
    return RecordFailure(NORB_ERROR_TLS, why);
}

bool CSocketServer::StartTransport(ServerClient& c) {
    const ServerTls& tls = mpState->tls;
    // Inside TLS the client proves a token, or an empty one, before anything else.
    c.proof.state = tls.mode == SOCKET_TLS_OFF ? ClientProof::State::Proved : ClientProof::State::Awaiting;
    if (tls.mode == SOCKET_TLS_EITHER) c.stage = ClientStage::Detecting;
    if (tls.mode != SOCKET_TLS_ON) return true;
    c.tls.reset(TlsSession::NewServer(tls.context.get()));
    if (!c.tls) {
        DbgOutputA(3, "%s:%u refused: no memory for its TLS session\r\n", c.info.address.GetString(),
                   static_cast<unsigned>(c.info.port));
        return false;
    }
    c.stage = ClientStage::Handshaking;
    return true;
}

bool CSocketServer::DetectTransport(ServerClient& c) {
    uint8_t first = 0;
    const long n = SocketPeek(c.info.socket, &first, 1);
    if (n < 0 && SocketErrorIsWouldBlock(SocketLastError())) return true;
    if (n <= 0) return false;
    if (first == kPackageFirstByte) {
        if (mpState->gate.WantsProof()) {
            // Its token would travel in clear.
            DbgOutputA(3, "%s:%u refused: a plain client where an access token is wanted\r\n",
                       c.info.address.GetString(), static_cast<unsigned>(c.info.port));
            return false;
        }
        c.stage = ClientStage::Ready;
        c.proof.state = ClientProof::State::Proved;
        return true;
    }
    if (first != kTlsHandshakeRecord) {
        DbgOutputA(3, "%s:%u refused: its first byte 0x%02x starts neither a TLS handshake nor a package\r\n",
                   c.info.address.GetString(), static_cast<unsigned>(c.info.port), static_cast<unsigned>(first));
        return false;
    }
    c.stage = ClientStage::Handshaking;
    c.tls.reset(TlsSession::NewServer(mpState->tls.context.get()));
    return c.tls != nullptr;
}

bool CSocketServer::ContinueHandshake(ServerClient& c) {
    TlsSession& tls = *c.tls;
    TlsSession::Handshake step;
    {
        std::lock_guard<std::mutex> guard(tls.Lock());
        step = tls.ContinueHandshake();
    }
    if (step == TlsSession::Handshake::Failed) {
        DbgOutputA(3, "TLS handshake with %s:%u failed: %s\r\n", c.info.address.GetString(),
                   static_cast<unsigned>(c.info.port), tls.Failure().c_str());
        return false;
    }
    if (step == TlsSession::Handshake::Done) {
        c.stage = ClientStage::Ready;
        DbgOutputA(2, "socket %d: TLS set up with %s:%u\r\n", SocketId(c.info.socket), c.info.address.GetString(),
                   static_cast<unsigned>(c.info.port));
    }
    return true;
}

bool CSocketServer::ReceiveTls(ServerClient& c) {
    TlsSession& tls = *c.tls;
    bool ok = false;
    // Records come in and are opened without the client lock, as plain packages are
    // copied out of the socket; the session's own lock keeps sends of the dispatch
    // thread apart.
    WithoutClientLock(*this, c.info, [&] {
        std::lock_guard<std::mutex> guard(tls.Lock());
        ok = tls.ReadFromSocket(c.info.socket);
    });
    if (!ok) {
        DbgOutputA(c.stage == ClientStage::Ready ? 2 : 3, "TLS connection of %s:%u ended: %s\r\n",
                   c.info.address.GetString(), static_cast<unsigned>(c.info.port), tls.Failure().c_str());
        return TakePackageStep(c, false);
    }
    if (c.stage == ClientStage::Handshaking && !ContinueHandshake(c)) return TakePackageStep(c, false);
    TlsPackageBytes bytes(tls);
    while (ok && c.stage == ClientStage::Ready && !bytes.Drained()) {
        WithoutClientLock(*this, c.info, [&] { ok = ReceivePackage(bytes, mCheckMatchCode, c.info.package) != 0; });
        ok = TakePackageStep(c, ok);
    }
    // What the session answers itself: its handshake, a key update.
    return ok && SendTlsOutput(c);
}

bool CSocketServer::SendTlsOutput(ServerClient& c) {
    {
        std::lock_guard<std::mutex> guard(c.tls->Lock());
        ServerSink{*c.tls, c}.Drain();
    }
    return Flush(c);
}

bool CSocketServer::SendTls(ServerClient& c, const tagSOCKETPACKAGEHEADER& header, const uint8_t* body, size_t length) {
    bool ok;
    {
        std::lock_guard<std::mutex> guard(c.tls->Lock());
        ServerSink sink{*c.tls, c};
        ok = WriteTlsPackage(sink, reinterpret_cast<const uint8_t*>(&header), sizeof header, body, length);
    }
    if (!ok) {
        DbgOutputA(2, "socket %d send data failed: %s\r\n", SocketId(c.info.socket), c.tls->Failure().c_str());
        Drop(c);
        return false;
    }
    return Flush(c);
}

// ---------------------------------------------------------------- settings

void CTCPSocketServer::SetTlsMode(int32_t mode) {
    if (mode != SOCKET_TLS_ON && mode != SOCKET_TLS_EITHER) mode = SOCKET_TLS_OFF;
    CAutoBaseLock guard(&mpState->bindLock);
    mpState->tlsSettings.mode = mode;
}

int32_t CTCPSocketServer::SetTlsCertificateFiles(const char* certPath, const char* keyPath) {
    ClearLastError();
    if (!certPath || !*certPath || !keyPath || !*keyPath) {
        return RecordFailure(NORB_ERROR_INVALID_ARGUMENT,
                             "SetTlsCertificateFiles: a certificate and a key file are needed");
    }
    std::string why;
    std::shared_ptr<SSL_CTX> context = NewTlsServerContext(certPath, keyPath, &why);
    if (!context) {
        DbgOutputA(4, "TLS certificate refused: %s\r\n", why.c_str());
        return RecordFailure(NORB_ERROR_TLS, why);
    }
    CAutoBaseLock guard(&mpState->bindLock);
    mpState->tlsSettings.context = std::move(context);
    return 1;
}
