// Answers of a hostile file server, over loopback, to every call of the file client: the first
// byte picks the call, the rest is the body of the answer behind a header that matches the
// request. A call on the current file is preceded by a well-formed open.
#include <norb/remotefile.h>

#include "tests/net/answering_server.h"

#include <stdlib.h>

namespace {

struct Setup {
    AnsweringServer server;
    CSocketFileClient client;
    Setup() {
        if (!server.port || !client.Create("127.0.0.1", server.port, "fuzz")) abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup* setup = new Setup;  // left alive: its threads serve every input
    if (size == 0 || size > 1 << 16) return 0;
    CSocketFileClient& client = setup->client;
    const uint8_t call = data[0] % 11;
    if (call <= 3) {
        setup->server.WellFormed();
        if (!client.OpenFile(W16("f"), W16("rb"))) abort();
    }
    setup->server.Answer(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    uint8_t buffer[1024];  // a folder path takes 520
    CBaseStringW folders, files;
    switch (call) {
    case 0: client.ReadFile(0, buffer, static_cast<uint32_t>(size % sizeof buffer), 5000); break;
    case 1: client.WriteFile(0, data, static_cast<uint32_t>(size), 5000); break;
    case 2: client.GetFileSize(); break;
    case 3: client.CloseFile(); break;
    case 4: client.OpenFile(W16("f"), W16("rb")); break;
    case 5: client.GetFileMD5(W16("f"), buffer); break;
    case 6: client.TryGetFolderList(W16("d"), folders, files); break;
    case 7: client.GetFolderPath(static_cast<int32_t>(size), reinterpret_cast<wchar16*>(buffer)); break;
    case 8: client.DeleteFileW(W16("f")); break;
    case 9: client.RenameFile(W16("f"), W16("g")); break;
    default: client.MakeDirectory(W16("d")); break;
    }
    return 0;
}
