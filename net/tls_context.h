// OpenSSL's side of norb's TLS: the contexts of servers and clients (TLS 1.3 only) and
// the certificate fingerprints that clients pin.
#pragma once

#include <openssl/types.h>

#include <stdint.h>

#include <memory>
#include <string>

namespace norb::detail {

struct SslContextFree {
    void operator()(SSL_CTX* ctx) const;
};
using TlsContext = std::unique_ptr<SSL_CTX, SslContextFree>;

// A server's context with the certificate chain and key of these PEM files; null with
// the reason in *why.
TlsContext NewTlsServerContext(const char* certPath, const char* keyPath, std::string* why);
// A client's context; with a CA file it verifies the server's chain against it, without
// one it verifies nothing (the caller checks the certificate itself). Null with *why.
TlsContext NewTlsClientContext(const char* caPath, std::string* why);

// OpenSSL's queued reasons as one line ("" when none), and the queue emptied.
std::string TakeTlsErrors();

// A certificate's DER form; "" when it cannot be encoded.
std::string CertificateDer(X509* certificate);

constexpr size_t kFingerprintBytes = 32;
struct Fingerprint {
    uint8_t bytes[kFingerprintBytes];
};
// SHA-256 of a certificate's DER form.
Fingerprint FingerprintOf(const std::string& der);
// "SHA256:" and 64 lower-case hex digits.
std::string FingerprintText(const Fingerprint& fingerprint);
// Text as FingerprintText writes it, in either case and with colons between digit pairs
// allowed; false for anything else.
bool ParseFingerprint(const char* text, Fingerprint* fingerprint);
// Compared in constant time.
bool SameFingerprint(const Fingerprint& a, const Fingerprint& b);

}  // namespace norb::detail
