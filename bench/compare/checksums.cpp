// norb's MD5 against OpenSSL's and norb's CRC-32 against zlib's, over one 256 MiB buffer.
// Prints each throughput and norb's share of the reference's.
#include <norb/checksum.h>

#include <openssl/evp.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

const size_t kSize = 256u << 20;
const int kRounds = 3;

// Best of kRounds, in MB/s.
template <typename F>
double Best(const F& f) {
    double best = 0;
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (kSize / 1e6 / s > best) best = kSize / 1e6 / s;
    }
    return best;
}

void Report(const char* what, double a, const char* theirs, double b) {
    std::printf("%-7s norb %8.1f MB/s   %-8s %8.1f MB/s   ratio %.3f\n", what, a, theirs, b, a / b);
}

}  // namespace

int main() {
    std::vector<uint8_t> buf(kSize);
    std::mt19937_64 rng(2026);
    for (size_t i = 0; i < kSize; i += 8) {
        const uint64_t v = rng();
        for (int k = 0; k < 8; ++k) buf[i + k] = static_cast<uint8_t>(v >> (8 * k));
    }

    volatile uint32_t sink = 0;
    const double norbMd5 = Best([&] {
        MD5 md5(buf.data(), buf.size());
        sink = sink + md5.digest()[0];
    });
    const double sslMd5 = Best([&] {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
        EVP_DigestUpdate(ctx, buf.data(), buf.size());
        EVP_DigestFinal_ex(ctx, out, &len);
        EVP_MD_CTX_free(ctx);
        sink = sink + out[0];
    });
    const double norbCrc = Best([&] {
        CCRC32 crc;
        crc.AppendData(buf.data(), static_cast<int32_t>(buf.size()));
        sink = sink + crc.GetResult();
    });
    const double zlibCrc = Best([&] {
        sink = sink + static_cast<uint32_t>(crc32(0L, buf.data(), static_cast<uInt>(buf.size())));
    });

    Report("MD5", norbMd5, "OpenSSL", sslMd5);
    Report("CRC-32", norbCrc, "zlib", zlibCrc);
    return 0;
}
