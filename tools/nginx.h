// A private nginx for `norb demo`: its own prefix and configuration in a folder of the
// demo, serving one folder on an ephemeral loopback port.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace norbtool {

// The nginx binary on PATH or in the system folders, empty when there is none.
std::string FindNginx();

class NginxServer {
public:
    // Starts nginx over docRoot with prefix (created); throws ToolError.
    NginxServer(const std::string& binary, const std::filesystem::path& prefix, const std::filesystem::path& docRoot);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // "http://127.0.0.1:PORT".
    std::string Url() const;

private:
    pid_t mPid = -1;
    uint16_t mPort = 0;
};

}  // namespace norbtool
