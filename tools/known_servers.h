// The servers pull and push have met, each with the fingerprint of the certificate it
// showed the first time: a file in the user's configuration folder, one line
// "HOST:PORT SHA256:<64 hex digits>" per server, as ssh keeps host keys.
#pragma once

#include <norb/net.h>

#include <cstdint>
#include <string>

namespace norbtool {

class KnownServers : public ITlsServerCheckInterface {
public:
    // The known-servers file; it need not exist yet.
    explicit KnownServers(std::string path);

    // Trusts a server met before with the same fingerprint, and a new one, which it
    // records (saying so on stderr); refuses a known server with another fingerprint.
    int32_t OnTlsServerCertificate(uint64_t userValue, const char* host, uint16_t port,
                                   const char* fingerprint) override;

    // After a refusal: what was known, what the server showed, and on which line.
    bool Refused() const { return !mRefusedShown.empty(); }
    std::string RefusalText() const;

private:
    void Record(const std::string& server, const std::string& fingerprint);

    std::string mPath;
    std::string mRefusedServer;
    std::string mRefusedKnown;
    std::string mRefusedShown;
    size_t mRefusedLine = 0;
};

}  // namespace norbtool
