// A TCP relay between one client and a server that keeps every byte it passes on, both
// ways: what someone on the wire would see.
#pragma once

#include "platform/socket.h"
#include "tests/net/socket_pair.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace tls_test {

class RecordingProxy {
public:
    explicit RecordingProxy(uint16_t serverPort) : mServerPort(serverPort) {
        mListening = nettest::Listen(&port);
        // Started in the body, when all members exist and the listening socket is open, because
        // Run uses them at once.
        mThread = std::thread([this] { Run(); });
    }
    ~RecordingProxy() {
        mStop.store(true);
        // Joined before the socket is closed, since Run may still be polling it.
        mThread.join();
        norb::detail::SocketClose(mListening);
    }
    RecordingProxy(const RecordingProxy&) = delete;
    RecordingProxy& operator=(const RecordingProxy&) = delete;

    uint16_t port = 0;
    std::string Seen() {
        std::lock_guard<std::mutex> g(mLock);
        return mSeen;
    }

private:
    void Run() {
        using namespace norb::detail;
        PollEntry wait{mListening, kPollIn, 0};
        // The wait is cut into short polls so that a stop is noticed even if no client ever comes.
        while (!mStop.load() && SocketPoll(&wait, 1, 50) == 0) {
        }
        if (mStop.load()) return;
        SocketHandle client = SocketAccept(mListening);
        SocketHandle server = SocketOpen(SocketKind::Tcp4);
        uint32_t loopback = 0;
        Ipv4TextToBinary("127.0.0.1", &loopback);
        SocketConnect4(server, loopback, mServerPort);
        uint8_t buffer[65536];
        bool open = true;
        while (open && !mStop.load()) {
            PollEntry e[2] = {{client, kPollIn, 0}, {server, kPollIn, 0}};
            if (SocketPoll(e, 2, 50) <= 0) continue;
            for (int i = 0; i < 2 && open; ++i) {
                if (!e[i].revents) continue;
                const long n = SocketRecv(e[i].socket, buffer, sizeof buffer);
                if (n <= 0) {
                    open = false;
                    break;
                }
                {
                    // Recorded before it is forwarded: once a peer has received something, Seen
                    // already contains it.
                    std::lock_guard<std::mutex> g(mLock);
                    mSeen.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
                }
                const SocketHandle to = i == 0 ? server : client;
                // A send may take only part: of 1000 bytes it may take 600, and the next round
                // sends the other 400.
                for (long sent = 0; sent < n;) {
                    const long m = SocketSend(to, buffer + sent, static_cast<size_t>(n - sent));
                    if (m <= 0) {
                        open = false;
                        break;
                    }
                    sent += m;
                }
            }
        }
        SocketClose(client);
        SocketClose(server);
    }

    uint16_t mServerPort;
    norb::detail::SocketHandle mListening;
    std::atomic<bool> mStop{false};
    std::thread mThread;
    std::mutex mLock;
    std::string mSeen;
};

}  // namespace tls_test
