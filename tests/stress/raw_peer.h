// A raw TCP peer on 127.0.0.1 that speaks as much or as little of the package
// protocol as a test wants: the tool of the hostile-peer suites.
#pragma once

#include <norb/net.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace stress {

class RawPeer {
public:
    explicit RawPeer(uint16_t port) {
        mFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(mFd);
            mFd = -1;
        }
    }
    ~RawPeer() {
        if (mFd >= 0) close(mFd);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool Connected() const { return mFd >= 0; }
    int Fd() const { return mFd; }
    uint16_t LocalPort() const {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }

    // False once the server has closed or reset the connection.
    bool Send(const void* data, size_t length) {
        const auto* p = static_cast<const uint8_t*>(data);
        while (length > 0) {
            ssize_t n = send(mFd, p, length, MSG_NOSIGNAL);
            if (n <= 0) return false;
            p += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }
    bool SendHeader(uint32_t tag, int64_t target, uint32_t length) {
        tagSOCKETPACKAGEHEADER h{tag, GetSocketMatchCode(), target, length};
        return Send(&h, sizeof h);
    }
    bool SendPackage(int64_t target, const void* body, uint32_t length) {
        return SendHeader(SOCKET_PACKAGE_TAG, target, length) && (length == 0 || Send(body, length));
    }

    // Reads one whole package within the time; false on close, time-out or a bad header.
    bool ReadPackage(std::vector<uint8_t>* body, double seconds) {
        tagSOCKETPACKAGEHEADER h;
        if (!Read(&h, sizeof h, seconds) || h.tag != SOCKET_PACKAGE_TAG) return false;
        body->resize(h.length);
        return h.length == 0 || Read(body->data(), h.length, seconds);
    }

    // True when the server closes or resets the connection within the time; what it
    // sends meanwhile is read and dropped.
    bool WaitClosedByServer(double seconds) {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
        uint8_t scratch[4096];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{mFd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t n = recv(mFd, scratch, sizeof scratch, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
        }
        return false;
    }

private:
    bool Read(void* out, size_t length, double seconds) {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
        auto* p = static_cast<uint8_t*>(out);
        while (length > 0) {
            if (std::chrono::steady_clock::now() >= end) return false;
            pollfd pf{mFd, POLLIN, 0};
            if (poll(&pf, 1, 50) <= 0) continue;
            ssize_t n = recv(mFd, p, length, 0);
            if (n <= 0) return false;
            p += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }

    int mFd = -1;
};

}  // namespace stress
