/*
 * Puts the serving options onto a CSocketFileServer and turns each step that fails into a
 * ToolError worded for the user. Start applies address, root, rights, TLS and token first and
 * calls Create last, so listening begins only with all of them in place. The two client callbacks
 * print a line when asked to and hand on to the base class.
 */
#include "file_server.h"

#include "tool_common.h"

#include <cstdio>

namespace norbtool {

std::string CertificateFingerprint(const std::string& certFile) {
    CBaseStringA fingerprint;
    if (!TlsGetCertificateFingerprint(certFile.c_str(), fingerprint)) {
        throw ToolError("cannot read certificate " + certFile + ": " + LastErrorText());
    }
    return fingerprint.GetString();
}

ToolFileServer::ToolFileServer(bool logConnections) : mLogConnections(logConnections) {}

// Closed here, while this class's own part still exists: callbacks made during Close still find
// the overrides and mLogConnections.
ToolFileServer::~ToolFileServer() { Close(); }

void ToolFileServer::Start(const std::string& root, const std::string& bindAddress, uint16_t port,
                           const ServerSecurity& security) {
    if (!SetBindAddress(bindAddress.c_str())) {
        throw ToolError("invalid bind address '" + bindAddress + "' (an IPv4 address such as 127.0.0.1)");
    }
    if (!SetRootFolder(Wide(root).GetString())) throw ToolError("cannot serve " + root + ": not a folder");
    SetReadOnly(security.readOnly ? 1 : 0);
    SetTlsMode(security.tls ? SOCKET_TLS_ON : SOCKET_TLS_OFF);
    if (security.tls && !SetTlsCertificateFiles(security.certFile.c_str(), security.keyFile.c_str())) {
        throw ToolError("cannot use certificate " + security.certFile + " with key " + security.keyFile + ": " +
                        LastErrorText());
    }
    if (!security.token.empty() && !AddAccessToken("token", security.token.c_str())) {
        throw ToolError("cannot use the access token: " + LastErrorText());
    }
    if (!Create(port, "serve")) {
        throw ToolError("cannot listen on " + bindAddress + ":" + std::to_string(port) +
                        " (in use, or not an address of this machine)");
    }
    // Read back instead of copied from the argument, since with port 0 the two differ.
    mPort = GetServerPort();
}

int32_t ToolFileServer::OnServerAcceptClient(uint64_t userValue, tagCLIENTSOCKETINFO* pClient) {
    if (mLogConnections) {
        std::printf("client %s:%u connected\n", pClient->address.GetString(), pClient->port);
        // A redirected stdout is buffered in blocks; without the flush the line would show up
        // late.
        std::fflush(stdout);
    }
    return CSocketFileServer::OnServerAcceptClient(userValue, pClient);
}

void ToolFileServer::OnServerCloseClient(uint64_t userValue, tagCLIENTSOCKETINFO* pClient) {
    // pClient is read again below, so this order relies on it outliving the base call.
    CSocketFileServer::OnServerCloseClient(userValue, pClient);
    if (mLogConnections) {
        std::printf("client %s:%u disconnected\n", pClient->address.GetString(), pClient->port);
        std::fflush(stdout);
    }
}

}  // namespace norbtool
