// Download and upload of one file through SocketFileCopyFromServer / SocketFileCopyToServer
// on loopback, with the server in this process. Prints "download MB/s" and "upload MB/s".
//   remotefile SOURCE DOWNLOAD UPLOAD PORT
#include <norb/remotefile.h>

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>

namespace {

std::u16string Wide(const char* text) {
    std::u16string out;
    for (; *text; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}

template <class F>
double MegabytesPerSecond(uint64_t bytes, F copy) {
    auto start = std::chrono::steady_clock::now();
    if (!copy()) {
        fprintf(stderr, "copy failed\n");
        exit(1);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(bytes) / seconds / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: remotefile SOURCE DOWNLOAD UPLOAD PORT BYTES\n");
        return 1;
    }
    const uint16_t port = static_cast<uint16_t>(atoi(argv[4]));
    const uint64_t bytes = strtoull(argv[5], nullptr, 10);
    CSocketFileServer server;
    if (!server.Create(port, "bench")) return 1;
    CSocketFileClient client;
    if (!client.Create("127.0.0.1", port, "bench")) return 1;
    const std::u16string source = Wide(argv[1]), download = Wide(argv[2]), upload = Wide(argv[3]);
    double down = MegabytesPerSecond(bytes, [&] {
        return SocketFileCopyFromServer(&client, source.c_str(), download.c_str(), 0, nullptr, 0);
    });
    double up = MegabytesPerSecond(bytes, [&] {
        return SocketFileCopyToServer(&client, download.c_str(), upload.c_str(), 0, nullptr, 0);
    });
    printf("%.1f %.1f\n", down, up);
    return 0;
}
