// The remote file server of `norb serve` and `norb demo`: confined to one root folder,
// listening on one address, telling about every client.
#pragma once

#include <norb/remotefile.h>

#include <cstdint>
#include <string>

namespace norbtool {

class ToolFileServer : public CSocketFileServer {
public:
    // logConnections: one line on stdout per client that comes and goes.
    explicit ToolFileServer(bool logConnections);
    ~ToolFileServer() override;

    // Serves root on bindAddress:port (port 0: any free one); throws ToolError.
    void Start(const std::string& root, const std::string& bindAddress, uint16_t port);
    // The port it listens on.
    uint16_t Port() const { return mPort; }

    int32_t OnServerAcceptClient(uint64_t userValue, tagCLIENTSOCKETINFO* pClient) override;
    void OnServerCloseClient(uint64_t userValue, tagCLIENTSOCKETINFO* pClient) override;

private:
    bool mLogConnections;
    uint16_t mPort = 0;
};

}  // namespace norbtool
