// A network program that pushes and pulls a file through the file service and exits: run under
// valgrind, it must leave no block lost or possibly lost (the kept package bodies included).
//   network_exit FOLDER
#include <norb/remotefile.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

bool WriteFile(const std::string& path, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    std::vector<char> bytes(size, 'x');
    const bool ok = fwrite(bytes.data(), 1, size, file) == size;
    return fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: network_exit FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (!WriteFile(folder + "/source.bin", 3u << 20)) return 3;
    CSocketFileServer server;
    uint16_t port = 0;
    for (uint16_t candidate = 27000; candidate < 27100 && !port; ++candidate) {
        if (server.Create(candidate, "exit")) port = candidate;
    }
    if (!port || !server.SetRootFolder(reinterpret_cast<const wchar16*>(Wide(folder).c_str()))) return 4;
    CSocketFileClient client;
    if (!client.Create("127.0.0.1", port, "exit")) return 5;
    const std::u16string source = Wide(folder + "/source.bin"), pushed = Wide(folder + "/pushed.bin"),
                         pulled = Wide(folder + "/pulled.bin");
    auto w = [](const std::u16string& text) { return reinterpret_cast<const wchar16*>(text.c_str()); };
    if (!SocketFileCopyToServer(&client, w(source), w(pushed), 0, nullptr, 0)) return 6;
    if (!SocketFileCopyFromServer(&client, w(pushed), w(pulled), 0, nullptr, 0)) return 7;
    client.Close();
    server.Close();
    return 0;
}
