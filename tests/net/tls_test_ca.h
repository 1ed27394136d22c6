// A certificate authority of the suite and leaves it signs, made with OpenSSL's own API
// (so that the same suite runs under Wine, where no openssl tool is).
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

namespace tls_test {

// Makes throwaway certificates in memory and writes them out as PEM files, so a test needs no
// ready-made ones. The constructor creates a P-256 key and a CA certificate signed by that same
// key; each WriteLeaf call then creates a fresh key and a leaf signed by the CA. Both kinds pass
// through Make, which fills in, extends and signs one certificate. The object owns the CA's key
// and certificate until it is destroyed, while a leaf and its key last only for the call that
// writes them.
class TestCa {
public:
    // mKey is declared before mCert and so is initialised first, which Make relies on here;
    // swapping the two members would hand it an uninitialised pointer.
    TestCa() : mKey(EVP_EC_gen("P-256")), mCert(Make("norb test CA", "", mKey, nullptr, nullptr, true, -3600, 86400)) {}
    ~TestCa() {
        X509_free(mCert);
        EVP_PKEY_free(mKey);
    }
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    void WriteCa(const std::string& path) const { WritePem(path, mCert, nullptr); }
    // A leaf for altName ("DNS:localhost", "IP:127.0.0.1"), valid from now + fromS to now + toS.
    void WriteLeaf(const std::string& certPath, const std::string& keyPath, const std::string& altName, long fromS,
                   long toS) const {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* leaf = Make("norb test server", altName, key, mCert, mKey, false, fromS, toS);
        WritePem(certPath, leaf, nullptr);
        WritePem(keyPath, nullptr, key);
        X509_free(leaf);
        EVP_PKEY_free(key);
    }

private:
    static void Extend(X509* c, X509* issuer, int nid, const std::string& value) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        // Without an issuer the certificate is its own issuer, so c takes both roles in the
        // extension context.
        X509V3_set_ctx(&ctx, issuer ? issuer : c, c, nullptr, nullptr, 0);
        X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        ASSERT_NE(e, nullptr) << value;
        X509_add_ext(c, e, -1);
        X509_EXTENSION_free(e);
    }
    static X509* Make(const char* cn, const std::string& altName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                      bool ca, long fromS, long toS) {
        static long serial = 1;
        X509* c = X509_new();
        // The version field counts from zero: 2 means X.509 v3, the version that has extensions.
        X509_set_version(c, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
        X509_gmtime_adj(X509_getm_notBefore(c), fromS);
        X509_gmtime_adj(X509_getm_notAfter(c), toS);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
        // A self-signed certificate copies its own subject as issuer, so the subject must be
        // filled in before this.
        X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(c));
        X509_set_pubkey(c, key);
        Extend(c, issuer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
        if (!altName.empty()) Extend(c, issuer, NID_subject_alt_name, altName);
        // Signing comes last because the signature covers all the fields and extensions above; a
        // change after it would make the certificate invalid.
        X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256());
        return c;
    }
    static void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
        BIO* out = BIO_new_file(path.c_str(), "w");
        ASSERT_NE(out, nullptr) << path;
        if (cert) PEM_write_bio_X509(out, cert);
        if (key) PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
        BIO_free(out);
    }

    EVP_PKEY* mKey;
    X509* mCert;
};

}  // namespace tls_test
