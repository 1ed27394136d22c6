// File and folder copies between this machine and a norb file server, shared by
// `norb pull`, `norb push` and `norb demo`.
#pragma once

#include "known_servers.h"

#include <norb/remotefile.h>

#include <cstdint>
#include <string>

namespace norbtool {

struct TransferOptions {
    uint64_t limit = 0;             // bytes per second, 0: no limit
    uint64_t timeoutMs = 0;         // for each file copy, 0: none
    uint64_t idleMs = 30000;        // no progress for this long ends a copy, 0: never
    uint64_t lowSpeed = 0;          // bytes per second below which a copy gives up, 0: never
    uint32_t lowSpeedSeconds = 30;  // over this many seconds
    bool overwrite = false;         // existing files at the destination are replaced
    bool update = false;            // existing files of the same size and MD5 stay
    bool quiet = false;             // no progress output
    int32_t* cancel = nullptr;      // set (atomically): the copy stops soon after
};

struct TransferResult {
    uint64_t bytes = 0;
    uint32_t files = 0;
    uint32_t unchanged = 0;  // update: files left as they were
    double seconds = 0;
};

// How a client makes sure of the server and proves who it is.
struct ClientSecurity {
    bool tls = true;                       // false: the original protocol, in clear
    std::string fingerprint;               // the server's pinned "SHA256:..." (nothing recorded then)
    std::string caFile;                    // or: CA certificates that vouch for it
    KnownServers* knownServers = nullptr;  // or: the servers met before (trust on first use)
    std::string token;                     // "": none to prove
};

// A connected client; throws ToolError when the server cannot be reached or is not the
// one trusted (ServerNotTrusted when it is not the one known).
void ConnectFileClient(CSocketFileClient& client, const std::string& hostPort, const char* name,
                       const ClientSecurity& security);

// Copies the remote file or folder to local (into it, when local is a folder). Throws ToolError.
TransferResult Pull(CSocketFileClient& client, const std::string& remote, const std::string& local,
                    const TransferOptions& options);
// Copies the local file or folder to remote (into it, when remote is a folder). Throws ToolError.
TransferResult Push(CSocketFileClient& client, const std::string& local, const std::string& remote,
                    const TransferOptions& options);

}  // namespace norbtool
