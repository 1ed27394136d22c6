// One copy of a file through SocketFileCopyFromServer ("down") or SocketFileCopyToServer
// ("up") on loopback, with the server in this process. Prints the MB/s of the copy.
//   compare_remotefile down|up FROM TO PORT BYTES
#include <norb/remotefile.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>

namespace {

std::u16string Wide(const char* text) {
    std::u16string out;
    for (; *text; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const bool down = argc == 6 && strcmp(argv[1], "down") == 0;
    if (argc != 6 || (!down && strcmp(argv[1], "up") != 0)) {
        fprintf(stderr, "usage: compare_remotefile down|up FROM TO PORT BYTES\n");
        return 2;
    }
    const std::u16string from = Wide(argv[2]), to = Wide(argv[3]);
    const uint16_t port = static_cast<uint16_t>(atoi(argv[4]));
    const uint64_t bytes = strtoull(argv[5], nullptr, 10);
    CSocketFileServer server;
    if (!server.Create(port, "bench")) return 1;
    CSocketFileClient client;
    if (!client.Create("127.0.0.1", port, "bench")) return 1;
    const auto start = std::chrono::steady_clock::now();
    const int32_t copied = down ? SocketFileCopyFromServer(&client, from.c_str(), to.c_str(), 0, nullptr, 0)
                                : SocketFileCopyToServer(&client, from.c_str(), to.c_str(), 0, nullptr, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!copied) {
        fprintf(stderr, "compare_remotefile: the copy failed\n");
        return 1;
    }
    printf("%.1f\n", static_cast<double>(bytes) / seconds / 1e6);
    return 0;
}
