// Checksums over one 256 MiB buffer in one process: norb's CCRC32 with a range of the
// parameter sets it accepts against ISA-L's crc32_ieee (the default set's polynomial,
// not reflected), with ISA-L's crc32_gzip_refl, libdeflate's and zlib's crc32 (reflected)
// for reference; norb's MD5 against OpenSSL's. Each round times every job once, every other round in the opposite
// order. Prints one line "group/job<TAB>GB/s" per run, after checking that the results agree.
//   compare_checksums [rounds]
#include <norb/checksum.h>

#include <isa-l/crc.h>
#include <libdeflate.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

const size_t kSize = 256u << 20;

struct CrcSet {
    const char* name;
    uint32_t poly, init, xorOut;
    int32_t reverseInput, reverseOutput;
};

// With input reversal the engine computes the catalogue's non-reflected CRCs; without
// it, the right-shift update over the MSB-first table.
const CrcSet kSets[] = {
    {"default (MPEG-2)", 0x04C11DB7, 0xFFFFFFFF, 0x00000000, 1, 1},
    {"BZIP2", 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1},
    {"POSIX", 0x04C11DB7, 0x00000000, 0xFFFFFFFF, 1, 1},
    {"Q", 0x814141AB, 0x00000000, 0x00000000, 1, 1},
    {"1EDC6F41 in-rev, out as is", 0x1EDC6F41, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0},
    {"04C11DB7 no reversal", 0x04C11DB7, 0xFFFFFFFF, 0x00000000, 0, 0},
    {"1EDC6F41 out-rev only", 0x1EDC6F41, 0xFFFFFFFF, 0xFFFFFFFF, 0, 1},
    {"814141AB no reversal", 0x814141AB, 0x00000000, 0x00000000, 0, 0},
    {"000000AF no reversal", 0x000000AF, 0x00000000, 0x00000000, 0, 0},
};

struct Job {
    std::string key;
    std::function<uint32_t()> run;
};

uint32_t NorbCrc(CCRC32& crc, const std::vector<uint8_t>& buf) {
    crc.Reset();
    crc.AppendData(buf.data(), static_cast<int32_t>(buf.size()));
    return crc.GetResult();
}

uint32_t OpenSslMd5(const std::vector<uint8_t>& buf) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    EVP_DigestUpdate(ctx, buf.data(), buf.size());
    EVP_DigestFinal_ex(ctx, out, &len);
    EVP_MD_CTX_free(ctx);
    return out[0];
}

// The peers must compute what norb computes, or the race means nothing.
bool ResultsAgree(const std::vector<uint8_t>& buf) {
    CCRC32 crc;
    const uint32_t mpeg2 = NorbCrc(crc, buf);
    const uint32_t isoHdlc = static_cast<uint32_t>(crc32(0L, buf.data(), static_cast<uInt>(buf.size())));
    MD5 md5(buf.data(), buf.size());
    return mpeg2 == ~crc32_ieee(0, buf.data(), buf.size()) && isoHdlc == crc32_gzip_refl(0, buf.data(), buf.size()) &&
           isoHdlc == libdeflate_crc32(0, buf.data(), buf.size()) && md5.digest()[0] == OpenSslMd5(buf);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::vector<uint8_t> buf(kSize);
    std::mt19937_64 rng(2026);
    for (size_t i = 0; i < kSize; i += 8) {
        const uint64_t v = rng();
        for (int k = 0; k < 8; ++k) buf[i + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    if (!ResultsAgree(buf)) {
        std::fprintf(stderr, "compare_checksums: the peers' results differ from norb's\n");
        return 1;
    }

    std::vector<CCRC32> engines(std::size(kSets));
    std::vector<Job> jobs;
    for (size_t i = 0; i < std::size(kSets); ++i) {
        const CrcSet& s = kSets[i];
        engines[i].SetPolyParameter(s.poly, s.init, s.xorOut, s.reverseInput, s.reverseOutput);
        jobs.push_back({std::string("crc/norb ") + s.name, [&, i] { return NorbCrc(engines[i], buf); }});
    }
    jobs.push_back({"crc/ISA-L crc32_ieee", [&] { return crc32_ieee(0, buf.data(), buf.size()); }});
    jobs.push_back({"crc/ISA-L crc32_gzip_refl", [&] { return crc32_gzip_refl(0, buf.data(), buf.size()); }});
    jobs.push_back({"crc/libdeflate crc32", [&] { return libdeflate_crc32(0, buf.data(), buf.size()); }});
    jobs.push_back({"crc/zlib crc32",
                    [&] { return static_cast<uint32_t>(crc32(0L, buf.data(), static_cast<uInt>(buf.size()))); }});
    jobs.push_back({"md5/norb MD5", [&] {
                        MD5 md5(buf.data(), buf.size());
                        return static_cast<uint32_t>(md5.digest()[0]);
                    }});
    jobs.push_back({"md5/OpenSSL MD5", [&] { return OpenSslMd5(buf); }});

    volatile uint32_t sink = 0;
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < jobs.size(); ++k) {
            const Job& job = jobs[round % 2 ? jobs.size() - 1 - k : k];
            const auto t0 = std::chrono::steady_clock::now();
            sink = sink + job.run();
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf("%s\t%.3f\n", job.key.c_str(), kSize / 1e9 / s);
        }
    }
    return 0;
}
