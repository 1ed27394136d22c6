// The remote file server of `norb serve` and `norb demo`: confined to one root folder,
// listening on one address, telling about every client.
#pragma once

#include <norb/remotefile.h>

#include <cstdint>
#include <string>

namespace norbtool {

// Who may reach the served files, how, and what they may do there.
struct ServerSecurity {
    bool tls = true;       // false: the original protocol, in clear
    std::string certFile;  // with tls: the certificate (chain) and its key, PEM
    std::string keyFile;
    std::string token;     // "": clients prove no token
    bool readOnly = true;  // false: clients may write, rename and delete below the root
};

// The "SHA256:..." fingerprint of the certificate in a PEM file; throws ToolError.
std::string CertificateFingerprint(const std::string& certFile);

class ToolFileServer : public CSocketFileServer {
public:
    // logConnections: one line on stdout per client that comes and goes.
    explicit ToolFileServer(bool logConnections);
    ~ToolFileServer() override;

    // Serves root on bindAddress:port (port 0: any free one); throws ToolError.
    void Start(const std::string& root, const std::string& bindAddress, uint16_t port, const ServerSecurity& security);
    // The port it listens on.
    uint16_t Port() const { return mPort; }

    int32_t OnServerAcceptClient(uint64_t userValue, tagCLIENTSOCKETINFO* pClient) override;
    void OnServerCloseClient(uint64_t userValue, tagCLIENTSOCKETINFO* pClient) override;

private:
    bool mLogConnections;
    uint16_t mPort = 0;
};

}  // namespace norbtool
