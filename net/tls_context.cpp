/*
 * Builds the OpenSSL contexts that sessions are made from, and turns certificates into
 * fingerprints that can be shown, parsed and compared. Both kinds of context start in NewContext,
 * which sets the protocol floor, cipher suites and write modes; the server then adds its
 * certificate and key, the client its verification mode. Failures are explained through OpenSSL's
 * per-thread error queue, which TakeTlsErrors empties, so it has to run on the failing thread
 * before other OpenSSL calls. For a fingerprint, a certificate goes through CertificateDer and
 * FingerprintOf.
 */
#include "net/tls_context.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string.h>

namespace norb::detail {

namespace {

// AES-128-GCM first: with AES instructions it is the fastest of the three.
constexpr const char* kCipherSuites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

TlsContext NewContext(const SSL_METHOD* method, std::string* why) {
    TlsContext ctx(SSL_CTX_new(method));
    if (!ctx || !SSL_CTX_set_min_proto_version(ctx.get(), TLS1_3_VERSION) ||
        !SSL_CTX_set_ciphersuites(ctx.get(), kCipherSuites)) {
        *why = "cannot make a TLS context: " + TakeTlsErrors();
        return nullptr;
    }
    // Connections are not resumed: no tickets, no cache.
    SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
    // Writes are retried with the rest of the caller's bytes, wherever they lie then.
    SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return ctx;
}

// The value of a hex digit in either case, or -1 for anything else. The terminating zero gives -1
// too, which is what stops ParseFingerprint at the end of a short text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void SslContextFree::operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }

TlsContext NewTlsServerContext(const char* certPath, const char* keyPath, std::string* why) {
    TlsContext ctx = NewContext(TLS_server_method(), why);
    if (!ctx) return nullptr;
    // A TLS 1.3 server sends tickets after the handshake whatever the cache mode is, so they are
    // turned off separately.
    SSL_CTX_set_num_tickets(ctx.get(), 0);
    // The file holds the server's own certificate first, then any intermediates. It is loaded
    // before the key, which is compared with that first certificate.
    if (SSL_CTX_use_certificate_chain_file(ctx.get(), certPath) != 1) {
        *why = std::string("cannot read the certificate ") + certPath + ": " + TakeTlsErrors();
        return nullptr;
    }
    // The key is checked against the certificate as it is taken.
    if (SSL_CTX_use_PrivateKey_file(ctx.get(), keyPath, SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx.get()) != 1) {
        // Taken once and kept, because the call empties the queue and both messages below depend
        // on it.
        const std::string reason = TakeTlsErrors();
        *why = reason.find("key values mismatch") != std::string::npos
                   ? std::string("the key ") + keyPath + " does not belong to the certificate " + certPath
                   : std::string("cannot read the private key ") + keyPath + ": " + reason;
        return nullptr;
    }
    return ctx;
}

TlsContext NewTlsClientContext(const char* caPath, std::string* why) {
    TlsContext ctx = NewContext(TLS_client_method(), why);
    if (!ctx) return nullptr;
    if (caPath) {
        if (SSL_CTX_load_verify_locations(ctx.get(), caPath, nullptr) != 1) {
            *why = std::string("cannot read the CA file ") + caPath + ": " + TakeTlsErrors();
            return nullptr;
        }
        // A chain that does not verify now fails the handshake. The host name is not checked by
        // this; TlsSession::NewClient sets that for each session.
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    } else {
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    }
    return ctx;
}

// Takes errors oldest first and joins them with "; ". A line with nothing after its last colon is
// kept whole.
std::string TakeTlsErrors() {
    std::string text;
    char line[256];
    while (unsigned long e = ERR_get_error()) {
        ERR_error_string_n(e, line, sizeof line);
        // "error:0A000086:SSL routines::certificate verify failed": the reason is the part
        // people read.
        const char* reason = strrchr(line, ':');
        if (!text.empty()) text += "; ";
        text += reason && reason[1] ? reason + 1 : line;
    }
    return text;
}

std::string CertificateDer(X509* certificate) {
    // The first call only measures. The second writes and moves its pointer past the end, so it
    // gets a separate pointer rather than the string's own.
    const int length = certificate ? i2d_X509(certificate, nullptr) : 0;
    if (length <= 0) return "";
    std::string der(static_cast<size_t>(length), '\0');
    auto* p = reinterpret_cast<unsigned char*>(&der[0]);
    return i2d_X509(certificate, &p) == length ? der : "";
}

Fingerprint FingerprintOf(const std::string& der) {
    Fingerprint f{};
    unsigned int length = 0;
    // SHA-256 gives 32 bytes, exactly the size of the array.
    EVP_Digest(der.data(), der.size(), f.bytes, &length, EVP_sha256(), nullptr);
    return f;
}

std::string FingerprintText(const Fingerprint& fingerprint) {
    static const char kHex[] = "0123456789abcdef";
    std::string text = "SHA256:";
    for (uint8_t b : fingerprint.bytes) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

// The prefix must be in capitals. A colon may stand only between pairs, so one straight after the
// prefix or at the end is refused. "Ab" gives 10 << 4 | 11, or 171. On false, the output may
// already hold the first bytes.
bool ParseFingerprint(const char* text, Fingerprint* fingerprint) {
    if (!text || strncmp(text, "SHA256:", 7) != 0) return false;
    const char* p = text + 7;
    for (size_t i = 0; i < kFingerprintBytes; ++i) {
        if (i > 0 && *p == ':') ++p;
        const int high = HexDigit(p[0]);
        // The second character is read only when the first is a digit, so the scan does not run
        // past the end of the text.
        const int low = high < 0 ? -1 : HexDigit(p[1]);
        if (low < 0) return false;
        fingerprint->bytes[i] = static_cast<uint8_t>(high << 4 | low);
        p += 2;
    }
    return *p == '\0';
}

bool SameFingerprint(const Fingerprint& a, const Fingerprint& b) {
    return CRYPTO_memcmp(a.bytes, b.bytes, kFingerprintBytes) == 0;
}

}  // namespace norb::detail
