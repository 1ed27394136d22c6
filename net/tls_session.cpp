/*
 * Runs TLS over a BIO pair, with no socket attached to OpenSSL. Ciphertext from the peer enters
 * through ReadFromSocket and leaves as plaintext from Read; plaintext given to Write, and
 * handshake messages, come out as ciphertext through Output and OutputTaken. The caller alternates
 * these with ContinueHandshake until it is done, and must keep emptying the output, since a full
 * pair stops Write. Failed reads, writes and handshake steps pass through Fail, which keeps the
 * reason for Failure.
 */
#include "net/tls_session.h"

#include "net/tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>

namespace norb::detail {

namespace {

// Each direction of the pair holds this much ciphertext: up to 16 full records, so that one
// socket call moves many of them while a copy runs (64 KiB made bulk copies about a tenth
// slower); half a MiB per connection.
constexpr size_t kPairBytes = 256u << 10;

// The host as an IP address (brackets of IPv6 text taken off), or "" for a name.
std::string IpAddressText(const char* host) {
    // "[::1]" becomes "::1", the form that OpenSSL's address functions take.
    std::string text = host;
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    ASN1_OCTET_STRING* ip = a2i_IPADDRESS(text.c_str());
    if (!ip) {
        ERR_clear_error();
        return "";
    }
    ASN1_OCTET_STRING_free(ip);
    return text;
}

}  // namespace

TlsSession* TlsSession::New(SSL_CTX* ctx) {
    SSL* ssl = SSL_new(ctx);
    BIO* inner = nullptr;
    BIO* network = nullptr;
    // SSL_free accepts null, so one branch covers both a failed SSL and a failed pair.
    if (!ssl || BIO_new_bio_pair(&inner, kPairBytes, &network, kPairBytes) != 1) {
        SSL_free(ssl);
        ERR_clear_error();
        return nullptr;
    }
    // The SSL takes over the inner end for both reading and writing and frees it with itself; the
    // network end stays with the session, whose destructor frees it.
    SSL_set_bio(ssl, inner, inner);
    return new TlsSession(ssl, network);
}

TlsSession* TlsSession::NewServer(SSL_CTX* ctx) {
    TlsSession* session = New(ctx);
    if (session) SSL_set_accept_state(session->mSsl);
    return session;
}

TlsSession* TlsSession::NewClient(SSL_CTX* ctx, const char* host, bool verifyHost) {
    TlsSession* session = New(ctx);
    if (!session) return nullptr;
    SSL* ssl = session->mSsl;
    SSL_set_connect_state(ssl);
    const std::string ip = IpAddressText(host);
    bool ok = true;
    // Names go in the server name extension; addresses may not.
    if (ip.empty()) ok = SSL_set_tlsext_host_name(ssl, host) == 1;
    // OpenSSL compares names and addresses with different certificate entries, so each needs its
    // own call.
    if (ok && verifyHost) {
        ok = ip.empty() ? SSL_set1_host(ssl, host) == 1
                        : X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), ip.c_str()) == 1;
    }
    if (!ok) {
        ERR_clear_error();
        delete session;
        return nullptr;
    }
    return session;
}

TlsSession::~TlsSession() {
    SSL_free(mSsl);
    BIO_free(mNetwork);
}

bool TlsSession::ReadFromSocket(SocketHandle s) {
    // With a count of 0, as after a hang-up, one receive is still made, since only that shows the
    // close.
    uint32_t waiting = 0;
    SocketBytesWaiting(s, &waiting);
    do {
        char* at = nullptr;
        // This shows the free space in one piece without claiming it; BIO_nwrite claims what was
        // really received. With 300000 bytes waiting and an empty pair, 262144 are taken, the next
        // pass finds no room, and 37856 stay in the socket until Read has made space.
        const int room = BIO_nwrite0(mNetwork, &at);
        if (room <= 0) return true;  // whole records wait to be read first
        const size_t want =
            waiting > 0 ? std::min<size_t>(waiting, static_cast<size_t>(room)) : static_cast<size_t>(room);
        const long n = SocketRecv(s, at, want);
        if (n < 0 && SocketErrorIsWouldBlock(SocketLastError())) return true;
        if (n <= 0) {
            mFailure = n == 0 ? "the connection was closed" : "receive failed: " + SocketErrorText(SocketLastError());
            return false;
        }
        BIO_nwrite(mNetwork, &at, static_cast<int>(n));
        waiting = waiting > static_cast<uint32_t>(n) ? waiting - static_cast<uint32_t>(n) : 0;
    } while (waiting > 0);
    return true;
}

TlsSession::Handshake TlsSession::ContinueHandshake() {
    // SSL_get_error also looks at the thread's error queue, so an old entry would make a plain
    // wait for data look like a failure. Read and Write clear it for the same reason.
    ERR_clear_error();
    const int r = SSL_do_handshake(mSsl);
    if (r == 1) {
        mHandshakeDone = true;
        return Handshake::Done;
    }
    const int error = SSL_get_error(mSsl, r);
    // More means that the output should be sent and further input read before the next call.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return Handshake::More;
    Fail(error);
    return Handshake::Failed;
}

long TlsSession::Read(uint8_t* out, size_t length) {
    size_t total = 0;
    // One SSL_read_ex gives bytes from at most one record, so the loop goes on until out is full
    // or the held records run out.
    while (total < length) {
        ERR_clear_error();
        size_t got = 0;
        if (SSL_read_ex(mSsl, out + total, length - total, &got) == 1) {
            total += got;
            continue;
        }
        const int error = SSL_get_error(mSsl, 0);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) break;
        if (total > 0) break;  // the failure shows again at the next read
        Fail(error);
        return -1;
    }
    return static_cast<long>(total);
}

long TlsSession::Write(const uint8_t* data, size_t length) {
    ERR_clear_error();
    size_t written = 0;
    // With partial writes on, a call returns after one record: 40000 bytes go as 16384, 16384 and
    // 7232. After a 0, part of a record may be pending inside OpenSSL, so the next call must offer
    // the same bytes again, and no fewer.
    if (SSL_write_ex(mSsl, data, length, &written) == 1) return static_cast<long>(written);
    const int error = SSL_get_error(mSsl, 0);
    if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) return 0;
    Fail(error);
    return -1;
}

size_t TlsSession::Output(const uint8_t** at) {
    char* p = nullptr;
    // Only looks, so the bytes stay until OutputTaken. The buffer is a ring, so the piece may end
    // at its edge with more following in the next call.
    const int n = BIO_nread0(mNetwork, &p);
    if (n <= 0) return 0;
    *at = reinterpret_cast<const uint8_t*>(p);
    return static_cast<size_t>(n);
}

// n must not exceed what the last Output returned.
void TlsSession::OutputTaken(size_t n) {
    char* p = nullptr;
    BIO_nread(mNetwork, &p, static_cast<int>(n));
}

std::string TlsSession::PeerCertificateDer() { return CertificateDer(SSL_get0_peer_certificate(mSsl)); }

void TlsSession::Fail(int sslError) {
    const long verify = SSL_get_verify_result(mSsl);
    std::string queued = TakeTlsErrors();
    // The verify result alone is not enough: a client that verifies nothing can hold a bad result
    // on a working connection, and a later error would be blamed on the certificate.
    if (verify != X509_V_OK && queued.find("certificate verify failed") != std::string::npos) {
        mFailure = std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify);
    } else if (sslError == SSL_ERROR_ZERO_RETURN) {
        mFailure = "the peer closed the TLS connection";
    } else if (!queued.empty()) {
        mFailure = queued;
    } else if (sslError == SSL_ERROR_SYSCALL) {
        mFailure = "the connection ended inside a TLS record";
    } else {
        mFailure = "TLS error " + std::to_string(sslError);
    }
}

}  // namespace norb::detail
