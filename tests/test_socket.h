// Plain BSD-style sockets in test code, on both platforms: Winsock on Windows.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
using TestSocket = SOCKET;
constexpr TestSocket kInvalidTestSocket = INVALID_SOCKET;
inline void CloseTestSocket(TestSocket s) { closesocket(s); }
inline void SetTestSocketNonBlocking(TestSocket s) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}
// Winsock needs starting once per process before the first socket call.
inline const bool gTestWinsockStarted = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
#else
using TestSocket = int;
constexpr TestSocket kInvalidTestSocket = -1;
inline void CloseTestSocket(TestSocket s) { close(s); }
inline void SetTestSocketNonBlocking(TestSocket s) { fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK); }
#endif
