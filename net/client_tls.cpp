/*
 * Runs TLS for socket clients from one process-wide table that maps a client's address to its
 * settings, access token and live connection. The setters fill the entry, ClientTlsUsable tells
 * whether it allows a connect, StartClientTls does the handshake and publishes the connection, and
 * ProveClientAccessToken then proves the token through it. Senders and the receive thread share
 * the connection through ClientTlsOf. The send lock keeps packages whole on the wire, the session
 * lock covers the TLS state, and where both are held the send lock is taken first.
 */
#include "net/client_tls.h"

#include "base/flag.h"

#include "net/tls_context.h"
#include "net/tls_package_io.h"
#include "net/token_client.h"
#include "platform/last_error.h"
#include "platform/stdio_file.h"

#include <string.h>

#include <string>
#include <unordered_map>

namespace norb::detail {

namespace {

constexpr size_t kFilePiece = 256u << 10;

// SettingsOf hands out copies, so a connect works on one snapshot and holds no table lock during
// network waits or the server check.
struct ClientTlsSettings {
    int32_t mode = SOCKET_TLS_OFF;
    std::string caFile;
    bool pinned = false;
    Fingerprint pin{};
    // Not owned: it has to outlive the connects that may call it.
    ITlsServerCheckInterface* check = nullptr;
    uint64_t checkValue = 0;
    std::string serverFingerprint;  // of the last TLS connection; "" before one
    bool hasAccessToken = false;
};

struct ClientTls {
    ClientTlsSettings settings;
    SecretText accessToken;  // apart from the settings, which are copied
    // Shared, so a thread still sending or receiving keeps the connection alive after EndClientTls
    // drops it here.
    std::shared_ptr<ClientTlsConnection> connection;
};

struct ClientTlsTable {
    std::mutex lock;
    std::unordered_map<const CSocketClient*, ClientTls> byClient;
    // Clients in the table: while there are none, plain clients skip the lookup.
    std::atomic<size_t> count{0};
};

ClientTlsTable& Table() {
    static ClientTlsTable* table = new ClientTlsTable;  // never destroyed: clients may outlive static teardown
    return *table;
}

template <class Change>
void ChangeSettings(const CSocketClient* client, Change change) {
    ClientTlsTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    // The first setting creates the entry. The change runs under the table lock, which is not
    // recursive, so it must not call anything here that takes that lock.
    change(table.byClient[client].settings);
    table.count.store(table.byClient.size());
}

ClientTlsSettings SettingsOf(const CSocketClient* client) {
    ClientTlsTable& table = Table();
    if (table.count.load() == 0) return {};
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.byClient.find(client);
    return it == table.byClient.end() ? ClientTlsSettings{} : it->second.settings;
}

bool Refuse(const std::string& where, const std::string& why) {
    DbgOutputA(4, "TLS connect to %s failed: %s\r\n", where.c_str(), why.c_str());
    return RecordFailure(NORB_ERROR_TLS, why);
}

// A sender's way into the session: records made under the session lock, sent with the
// send lock only, so that the receive thread reads meanwhile.
struct ClientSink {
    // Used with the send lock held; Encrypt adds the session lock for one write only.
    ClientTlsConnection& connection;
    SocketHandle s;
    long Encrypt(const uint8_t* data, size_t length) {
        std::lock_guard<std::mutex> guard(connection.Session().Lock());
        return connection.Session().Write(data, length);
    }
    bool Drain() { return connection.SendOutput(s); }
};

// Waits for the socket to be readable until the deadline; false with why on time-out or cancel.
bool WaitReadable(SocketHandle s, uint32_t deadline, const int32_t* cancel, std::string* why) {
    for (;;) {
        if (FlagRaised(cancel)) {
            *why = "the connect was cancelled";
            return false;
        }
        // The signed difference stays right across the tick's wrap: deadline 5 at tick 0xFFFFFFFB
        // leaves 10 ms. It needs deadlines less than 2^31 ms away.
        const int32_t left = static_cast<int32_t>(deadline - MS_GetTime());
        if (left <= 0) {
            *why = "server did not answer TLS in time";
            return false;
        }
        PollEntry e{s, kPollIn, 0};
        // Slices of at most 100 ms, because nothing wakes the poll when the cancel flag is raised.
        if (SocketPoll(&e, 1, left < 100 ? left : 100) > 0) return true;
    }
}

}  // namespace

// ---------------------------------------------------------------- connection

bool ClientTlsConnection::SendOutput(SocketHandle s) {
    // Callers hold the send lock, except during the handshake, when no other thread knows the
    // connection. Each round borrows the waiting bytes, sends them without the session lock and
    // then takes them off, until none are left.
    for (;;) {
        const uint8_t* at = nullptr;
        size_t n;
        {
            std::lock_guard<std::mutex> guard(mSession->Lock());
            // Cleared under the session lock before the output is read: an answer queued later
            // raises the flag again, while clearing it afterwards could lose that answer.
            mAnswerWaiting.store(false);
            n = mSession->Output(&at);
        }
        if (n == 0) return true;
        // Sent from the session's own buffer: its writers only append behind these bytes.
        if (!SendWhole(s, OutgoingPackage{nullptr, 0, at, n})) return false;
        std::lock_guard<std::mutex> guard(mSession->Lock());
        mSession->OutputTaken(n);
    }
}

bool ClientTlsConnection::SendPackage(SocketHandle s, const tagSOCKETPACKAGEHEADER& header, const uint8_t* body,
                                      size_t length) {
    bool ok;
    {
        // Held for header and body together, so that two senders' packages cannot mix.
        std::lock_guard<std::mutex> sending(mSendLock);
        ClientSink sink{*this, s};
        ok = WriteTlsPackage(sink, reinterpret_cast<const uint8_t*>(&header), sizeof header, body, length);
    }
    // Only after the send lock is released: a receive thread that found it taken has left its
    // answer to this call.
    SendWaitingAnswers(s);
    return ok;
}

FilePackageSent ClientTlsConnection::SendFilePackage(SocketHandle s, int64_t target, const uint8_t* head,
                                                     uint32_t headLength, FILE* file, uint64_t offset, uint32_t count) {
    // The length goes out before the file is read, so exactly headLength + count bytes must
    // follow, whatever the file holds.
    const tagSOCKETPACKAGEHEADER header = PackageHeader(target, headLength + count);
    std::unique_ptr<uint8_t[]> piece(new uint8_t[kFilePiece]);
    bool ok;
    // An offset that a signed seek cannot express, or a failed seek, counts as a file already at
    // its end: the whole count goes out as zeros.
    bool ended = offset > static_cast<uint64_t>(INT64_MAX) || !StdioSeek(file, static_cast<int64_t>(offset), SEEK_SET);
    {
        std::lock_guard<std::mutex> sending(mSendLock);
        ClientSink sink{*this, s};
        ok = WriteTlsPackage(sink, reinterpret_cast<const uint8_t*>(&header), sizeof header, head, headLength);
        // A file that ends early still fills the length announced, so that the stream stays framed.
        for (uint32_t sent = 0; ok && sent < count;) {
            // A count of 600000 goes out as 262144, 262144 and 75712 bytes when the reads are
            // full.
            const size_t want = count - sent < kFilePiece ? count - sent : kFilePiece;
            // A short read is sent as it is and the next round reads on; only a read of nothing,
            // at the end or on an error, starts the zeros.
            size_t got = ended ? 0 : fread(piece.get(), 1, want, file);
            if (got == 0) {
                ended = true;
                memset(piece.get(), 0, want);
                got = want;
            }
            ok = WriteTlsBytes(sink, piece.get(), got);
            sent += static_cast<uint32_t>(got);
        }
        ok = ok && sink.Drain();
    }
    SendWaitingAnswers(s);
    if (!ok) return FilePackageSent::Failed;
    // After an early end the package is still complete on the wire, so the stream can carry
    // further packages; after Failed it may have been cut off.
    return ended ? FilePackageSent::FileEndedEarly : FilePackageSent::All;
}

bool ClientTlsConnection::ReadFromSocket(SocketHandle s) {
    std::lock_guard<std::mutex> guard(mSession->Lock());
    return mSession->ReadFromSocket(s);
}

// For output the session produced while reading, which no sender is there to push out. The flag is
// raised under the session lock, so SendOutput either sees these bytes or leaves the flag up.
void ClientTlsConnection::SendAnswers(SocketHandle s) {
    {
        std::lock_guard<std::mutex> guard(mSession->Lock());
        const uint8_t* at = nullptr;
        if (mSession->Output(&at) == 0) return;
        mAnswerWaiting.store(true);
    }
    SendWaitingAnswers(s);
}

void ClientTlsConnection::SendWaitingAnswers(SocketHandle s) {
    // A sender that holds the lock sends them with its records, and looks again here
    // once it has let go.
    while (mAnswerWaiting.load()) {
        // Trying instead of waiting keeps the receive thread from blocking behind a long send. The
        // loop runs again only if another answer was queued meanwhile.
        if (!mSendLock.try_lock()) return;
        const bool ok = SendOutput(s);
        mSendLock.unlock();
        if (!ok) return;
    }
}

// ---------------------------------------------------------------- settings

void SetClientTlsMode(const CSocketClient* client, int32_t mode) {
    // Any value but SOCKET_TLS_ON turns TLS off. The mode is read when a connect starts, so a live
    // connection stays as it is.
    ChangeSettings(client,
                   [&](ClientTlsSettings& s) { s.mode = mode == SOCKET_TLS_ON ? SOCKET_TLS_ON : SOCKET_TLS_OFF; });
}

bool SetClientTlsCaFile(const CSocketClient* client, const char* path) {
    std::string why;
    // The context is built only to test the file and dropped at once; each connect loads the file
    // again. On failure the earlier setting stays.
    if (!path || !*path || !NewTlsClientContext(path, &why)) return false;
    ChangeSettings(client, [&](ClientTlsSettings& s) { s.caFile = path; });
    return true;
}

bool SetClientTlsFingerprint(const CSocketClient* client, const char* fingerprint) {
    Fingerprint pin;
    // Text that does not parse leaves an earlier pin in force.
    if (!ParseFingerprint(fingerprint, &pin)) return false;
    ChangeSettings(client, [&](ClientTlsSettings& s) {
        s.pinned = true;
        s.pin = pin;
    });
    return true;
}

void SetClientTlsServerCheck(const CSocketClient* client, ITlsServerCheckInterface* check, uint64_t userValue) {
    // Both change under one lock, so no connect pairs a check with another's value. A null check
    // removes it.
    ChangeSettings(client, [&](ClientTlsSettings& s) {
        s.check = check;
        s.checkValue = userValue;
    });
}

bool ClientServerFingerprint(const CSocketClient* client, CBaseStringA* fingerprint) {
    // StartClientTls stores the fingerprint before it judges the certificate, so that of a refused
    // server can be read here too, and it remains after EndClientTls.
    const ClientTlsSettings settings = SettingsOf(client);
    if (settings.serverFingerprint.empty()) return false;
    fingerprint->Set(settings.serverFingerprint.c_str());
    return true;
}

// ---------------------------------------------------------------- connecting

bool ClientTlsUsable(const CSocketClient* client, const char* host, bool rawMode) {
    // Looks at settings only and touches no socket. A plain client passes unless it has a token.
    const ClientTlsSettings settings = SettingsOf(client);
    if (settings.mode == SOCKET_TLS_OFF) {
        return !settings.hasAccessToken || Refuse(host, "an access token is proved inside TLS only (SetTlsMode)");
    }
    if (rawMode) return Refuse(host, "TLS carries packages only, not raw mode");
    // StartClientTls relies on this: with neither pin nor CA file it calls the check without
    // testing for null.
    if (!settings.pinned && settings.caFile.empty() && !settings.check) {
        return Refuse(host, "TLS client trusts no server: set a CA file, a fingerprint or a server check");
    }
    return true;
}

bool StartClientTls(const CSocketClient* client, SocketHandle s, const char* host, uint32_t deadline,
                    const int32_t* cancel) {
    const ClientTlsSettings settings = SettingsOf(client);
    if (settings.mode == SOCKET_TLS_OFF) return true;
    std::string peer;
    uint16_t port = 0;
    SocketPeerName(s, &peer, &port);
    const std::string where = std::string(host) + ":" + std::to_string(port);
    std::string why;
    const bool useCa = !settings.caFile.empty();
    TlsContext context = NewTlsClientContext(useCa ? settings.caFile.c_str() : nullptr, &why);
    if (!context) return Refuse(where, why);
    TlsSession* session = TlsSession::NewClient(context.get(), host, useCa);
    if (!session) return Refuse(where, "no memory for a TLS session");
    auto connection = std::make_shared<ClientTlsConnection>(session);

    for (;;) {
        const TlsSession::Handshake step = session->ContinueHandshake();
        // Sent before the step is judged, so the last handshake bytes, or an alert about a
        // failure, still reach the server.
        if (!connection->SendOutput(s)) return Refuse(where, "server did not answer TLS: the send failed");
        if (step == TlsSession::Handshake::Done) break;
        if (step == TlsSession::Handshake::Failed) return Refuse(where, session->Failure());
        if (!WaitReadable(s, deadline, cancel, &why)) return Refuse(where, why);
        if (!session->ReadFromSocket(s)) return Refuse(where, "server did not answer TLS: " + session->Failure());
    }

    const std::string fingerprint = FingerprintText(FingerprintOf(session->PeerCertificateDer()));
    ChangeSettings(client, [&](ClientTlsSettings& s) { s.serverFingerprint = fingerprint; });
    // A pin is compared even when a CA file is set; the server check is asked only when there is
    // neither.
    if (settings.pinned && !SameFingerprint(FingerprintOf(session->PeerCertificateDer()), settings.pin)) {
        return Refuse(where,
                      "server certificate " + fingerprint + " is not the pinned " + FingerprintText(settings.pin));
    }
    if (!settings.pinned && !useCa &&
        !settings.check->OnTlsServerCertificate(settings.checkValue, host, port, fingerprint.c_str())) {
        return Refuse(where, "server certificate " + fingerprint + " refused by the server check");
    }
    ClientTlsTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    // Published last: ClientTlsOf never returns a connection whose handshake or certificate was
    // refused.
    table.byClient[client].connection = std::move(connection);
    return true;
}

void SetClientAccessToken(const CSocketClient* client, const char* secret) {
    ClientTlsTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    ClientTls& entry = table.byClient[client];
    entry.accessToken.Set(secret);
    // Lets a settings copy tell that a token exists without carrying the secret. An empty secret
    // clears it.
    entry.settings.hasAccessToken = !entry.accessToken.Get().empty();
    table.count.store(table.byClient.size());
}

bool ProveClientAccessToken(const CSocketClient* client, SocketHandle s, int32_t checkMatchCode, uint32_t deadline,
                            const int32_t* cancel) {
    std::shared_ptr<ClientTlsConnection> connection = ClientTlsOf(client);
    // Plain connections have nothing to prove.
    if (!connection) return true;
    SecretText secret;  // a copy of the table's, wiped on the way out
    {
        ClientTlsTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        secret.Set(table.byClient[client].accessToken.Get().c_str());
    }
    PackageLink link;
    link.send = [&](int64_t target, const void* body, size_t length) {
        return connection->SendPackage(s, PackageHeader(target, static_cast<uint32_t>(length)),
                                       static_cast<const uint8_t*>(body), length);
    };
    link.receive = [&](tagSOCKETPACKAGE& package, uint32_t until) {
        std::string why;
        for (;;) {
            TlsPackageBytes bytes(connection->Session());
            // Bytes already in the session come first, since the socket does not turn readable for
            // them. An incomplete package is carried into the next round.
            while (!bytes.Drained()) {
                if (!ReceivePackage(bytes, checkMatchCode, package)) return false;
                if (package.complete) return true;
            }
            if (!WaitReadable(s, until, cancel, &why) || !connection->ReadFromSocket(s)) return false;
        }
    };
    // Input that arrived together with the token exchange can remain in the session, where polling
    // the socket does not show it.
    connection->MarkUnreadInput();
    return ProveAccessToken(link, secret.Get(), deadline);
}

std::shared_ptr<ClientTlsConnection> ClientTlsOf(const CSocketClient* client) {
    ClientTlsTable& table = Table();
    if (table.count.load() == 0) return nullptr;
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.byClient.find(client);
    return it == table.byClient.end() ? nullptr : it->second.connection;
}

void EndClientTls(const CSocketClient* client) {
    // Declared before the guard and so destroyed after it: the connection is torn down outside the
    // table lock. The settings and token stay for the next connect.
    std::shared_ptr<ClientTlsConnection> gone;
    ClientTlsTable& table = Table();
    if (table.count.load() == 0) return;
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.byClient.find(client);
    if (it != table.byClient.end()) gone = std::move(it->second.connection);
}

void ForgetClientTls(const CSocketClient* client) {
    ClientTlsTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    // Drops settings and token too. It has to run before the client's address is reused, or a new
    // client there would inherit them.
    table.byClient.erase(client);
    table.count.store(table.byClient.size());
}

}  // namespace norb::detail
