// Certificates for TLS servers: a self-signed one made and kept in files, and the
// fingerprint that clients pin.
#include <norb/net.h>

#include "net/tls_context.h"
#include "platform/file_move.h"
#include "platform/file_system.h"
#include "platform/last_error.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

using namespace norb::detail;

namespace {

constexpr long kValidDays = 3650;

// One deleter with an overload for each OpenSSL type held here, so that an early return from any
// step releases what was made before it.
struct OpenSslFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(ASN1_OCTET_STRING* p) const { ASN1_OCTET_STRING_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, OpenSslFree>;

// Letters, digits, hyphens and dots only, so a wildcard, an underscore or a space makes the name
// unfit. The character set also keeps out commas and colons, which have a meaning in the extension
// text that AlternativeName builds.
bool IsDnsName(const std::string& name) {
    if (name.empty() || name.size() > 253 || name.front() == '.' || name.front() == '-') return false;
    for (char c : name) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '-' && c != '.') return false;
    }
    return true;
}

// The subject alternative name a client checks the host against: the common name as a
// DNS name or an IP address; "" for other text.
std::string AlternativeName(const std::string& commonName) {
    Owned<ASN1_OCTET_STRING> ip(a2i_IPADDRESS(commonName.c_str()));
    ERR_clear_error();
    if (ip) return "IP:" + commonName;
    return IsDnsName(commonName) ? "DNS:" + commonName : "";
}

// Builds the extension from OpenSSL's configuration text. The certificate is both issuer and
// subject in the context, as it signs itself. X509_add_ext stores a copy, so the local extension
// is still freed here; -1 appends it.
bool AddExtension(X509* certificate, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, certificate, certificate, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> extension(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// Fills in and signs the certificate, or returns null as soon as one step fails, with OpenSSL's
// reasons left in the queue for the caller. The key is only borrowed.
Owned<X509> MakeCertificate(EVP_PKEY* key, const std::string& commonName) {
    Owned<X509> certificate(X509_new());
    if (!certificate) return nullptr;
    X509* c = certificate.get();
    // A random positive serial of 127 bits, so that two certificates of one name differ.
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
    // Clearing the top bit leaves 127 random bits; a first byte of 0xe5 becomes 0x65.
    serial[0] &= 0x7f;
    Owned<BIGNUM> number(BN_bin2bn(serial, sizeof serial, nullptr));
    X509_NAME* name = X509_get_subject_name(c);
    const auto* cn = reinterpret_cast<const unsigned char*>(commonName.c_str());
    const std::string alternative = AlternativeName(commonName);
    // The order matters. The subject is filled before it is copied as the issuer, the public key
    // is set before the "hash" key identifier is computed from it, and the signature comes last
    // because it covers all the rest. Version 2 means X.509 v3, as the field counts from zero, and
    // extensions need v3.
    const bool made =
        number && X509_set_version(c, 2) == 1 && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(c)) &&
        X509_gmtime_adj(X509_getm_notBefore(c), 0) && X509_time_adj_ex(X509_getm_notAfter(c), kValidDays, 0, nullptr) &&
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, cn, -1, -1, 0) == 1 &&
        X509_set_issuer_name(c, name) == 1 && X509_set_pubkey(c, key) == 1 &&
        AddExtension(c, NID_basic_constraints, "critical,CA:FALSE") &&
        AddExtension(c, NID_key_usage, "critical,digitalSignature") &&
        AddExtension(c, NID_ext_key_usage, "serverAuth") && AddExtension(c, NID_subject_key_identifier, "hash") &&
        (alternative.empty() || AddExtension(c, NID_subject_alt_name, alternative)) &&
        X509_sign(c, key, EVP_sha256()) > 0;
    return made ? std::move(certificate) : nullptr;
}

// The bytes a memory BIO holds.
std::string BioText(BIO* bio) {
    // The pointer refers to the BIO's own buffer, so the bytes are copied out before the BIO can
    // change or go.
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

// Writes text to path in one step: a new temporary file beside it, then one rename.
bool ReplaceFile(const char* path, const std::string& text, bool secret) {
    // Eight random bytes become 16 hex digits, so that two writers of one path do not share a
    // temporary file. It lies in the same directory because a rename replaces a file in one step
    // only within one file system.
    unsigned char tag[8];
    if (RAND_bytes(tag, sizeof tag) != 1) return RecordFailure(NORB_ERROR_TLS, "write", path, "no random numbers");
    std::string temporary = std::string(path) + ".tmp-";
    for (unsigned char b : tag) temporary += "0123456789abcdef"[b >> 4], temporary += "0123456789abcdef"[b & 15];
    const FileHandle file =
        FsOpenFile(temporary.c_str(), secret ? FileOpenMode::kCreateNewPrivate : FileOpenMode::kCreateNew);
    if (file == kInvalidFile)
        return RecordFailure(NORB_ERROR_SYSTEM, "create", temporary.c_str(), FsLastErrorText().c_str());
    bool ok = true;
    // A write may take fewer bytes than offered, so the loop goes on from what was taken; zero or
    // a negative count ends it as a failure.
    for (size_t done = 0; ok && done < text.size();) {
        const int64_t n = FsWrite(file, text.data() + done, static_cast<int64_t>(text.size() - done));
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // The reason is read before the close, which could replace it.
    std::string why = ok ? "" : FsLastErrorText();
    // The close stands first in the condition so that it runs after a failed write too. Its own
    // failure counts, because some systems report a lost write only then, but it does not replace
    // an earlier reason.
    if (!FsCloseFile(file) && ok) {
        ok = false;
        why = FsLastErrorText();
    }
    if (ok && !FsMoveReplace(temporary.c_str(), path)) {
        ok = false;
        why = FsLastErrorText();
    }
    if (ok) return true;
    // The target is untouched if the write or close failed; only the temporary file has to go.
    FsDeleteFile(temporary.c_str());
    return RecordFailure(NORB_ERROR_SYSTEM, "write", path, why.c_str());
}

}  // namespace

extern "C" {

// Both PEM texts are complete in memory before either file is touched, so a failure in OpenSSL
// leaves existing files as they were.
int32_t TlsMakeSelfSignedCertificate(const char* certPath, const char* keyPath, const char* commonName) {
    ClearLastError();
    if (!certPath || !*certPath || !keyPath || !*keyPath || !commonName || !*commonName) {
        return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "TlsMakeSelfSignedCertificate: a path is null or empty");
    }
    Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
    // A failed key generation gives a null certificate here, so the one test below covers both.
    Owned<X509> certificate(key ? MakeCertificate(key.get(), commonName) : nullptr);
    Owned<BIO> keyText(BIO_new(BIO_s_mem()));
    Owned<BIO> certificateText(BIO_new(BIO_s_mem()));
    if (!certificate || !keyText || !certificateText ||
        PEM_write_bio_PrivateKey(keyText.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_X509(certificateText.get(), certificate.get()) != 1) {
        return RecordFailure(NORB_ERROR_TLS, "cannot make a certificate: " + TakeTlsErrors());
    }
    // The key first: a certificate without its key is of no use.
    std::string keyPem = BioText(keyText.get());
    // The certificate is not written if the key could not be. Only the key asks for the private
    // file mode, as its PEM text is not encrypted.
    const bool written =
        ReplaceFile(keyPath, keyPem, true) && ReplaceFile(certPath, BioText(certificateText.get()), false);
    // Reached whether or not the files were written, so the key text is wiped from the string, and
    // then from the BIO, in both cases.
    OPENSSL_cleanse(&keyPem[0], keyPem.size());
    BIO_reset(keyText.get());
    return written ? 1 : 0;
}

// Hashes the first certificate in the file, which in a chain file is the server's own, the one a
// client sees as its peer's. The output string is set only on success.
int32_t TlsGetCertificateFingerprint(const char* certPath, CBaseStringA& fingerprint) {
    ClearLastError();
    if (!certPath || !*certPath)
        return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "TlsGetCertificateFingerprint: no path");
    Owned<BIO> file(BIO_new_file(certPath, "r"));
    // A file that cannot be opened also ends as a null certificate, and the queued OpenSSL errors
    // say which of the two happened.
    Owned<X509> certificate(file ? PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!certificate) return RecordFailure(NORB_ERROR_TLS, "read certificate", certPath, TakeTlsErrors().c_str());
    const std::string der = CertificateDer(certificate.get());
    if (der.empty()) return RecordFailure(NORB_ERROR_TLS, "read certificate", certPath, TakeTlsErrors().c_str());
    fingerprint.Set(FingerprintText(FingerprintOf(der)).c_str());
    return 1;
}

}  // extern "C"
