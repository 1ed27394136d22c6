#include "file_server.h"

#include "tool_common.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace norbtool {

ToolFileServer::ToolFileServer(bool logConnections) : mLogConnections(logConnections) {}

ToolFileServer::~ToolFileServer() { Close(); }

void ToolFileServer::Start(const std::string& root, const std::string& bindAddress, uint16_t port) {
    in_addr parsed{};
    if (inet_pton(AF_INET, bindAddress.c_str(), &parsed) != 1) {
        throw ToolError("invalid bind address '" + bindAddress + "' (an IPv4 address such as 127.0.0.1)");
    }
    if (!SetRootFolder(Wide(root).GetString())) throw ToolError("cannot serve " + root + ": not a folder");
    mBindAddress = bindAddress;
    if (!Create(port, "serve")) {
        throw ToolError("cannot listen on " + bindAddress + ":" + std::to_string(port) +
                        (mBindError.empty() ? "" : ": " + mBindError));
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(static_cast<int>(GetServerFd()), reinterpret_cast<sockaddr*>(&local), &length);
    mPort = ntohs(local.sin_port);
}

// Like CTCPSocketServer's socket, but on the chosen address rather than on all of them.
uint64_t ToolFileServer::SocketCreate(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        mBindError = std::strerror(errno);
        return NORB_INVALID_SOCKET;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, mBindAddress.c_str(), &address.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, SOMAXCONN) != 0) {
        mBindError = std::strerror(errno);
        close(fd);
        return NORB_INVALID_SOCKET;
    }
    return static_cast<uint64_t>(fd);
}

int32_t ToolFileServer::OnServerAcceptClient(uint64_t userValue, tagCLIENTSOCKETINFO* pClient) {
    if (mLogConnections) {
        std::printf("client %s:%u connected\n", pClient->address.GetString(), pClient->port);
        std::fflush(stdout);
    }
    return CSocketFileServer::OnServerAcceptClient(userValue, pClient);
}

void ToolFileServer::OnServerCloseClient(uint64_t userValue, tagCLIENTSOCKETINFO* pClient) {
    CSocketFileServer::OnServerCloseClient(userValue, pClient);
    if (mLogConnections) {
        std::printf("client %s:%u disconnected\n", pClient->address.GetString(), pClient->port);
        std::fflush(stdout);
    }
}

}  // namespace norbtool
