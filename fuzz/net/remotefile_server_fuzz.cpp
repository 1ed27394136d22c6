// Requests of the remote file protocol straight into the server's receive operation,
// confined to a temporary root folder. Requests that change files (delete, rename, replace,
// write, make and remove folder, opens other than "rb") are left out: a fault in the
// confinement must not let the fuzzer damage the machine it runs on.
#include <norb/remotefile.h>

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Setup {
    CSocketFileServer server;
    tagCLIENTSOCKETINFO client{};
    std::filesystem::path root;
    Setup() {
        std::string pattern = (std::filesystem::temp_directory_path() / "norb_fuzz_rf_XXXXXX").string();
        root = mkdtemp(pattern.data());
        std::filesystem::create_directories(root / "sub" / "a");
        std::ofstream(root / "data.bin", std::ios::binary) << std::string(3000, 'x');
        std::ofstream(root / "sub" / "x.txt") << "x";
        std::u16string wide;
        for (char c : root.string()) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
        if (!server.SetRootFolder(wide.c_str())) abort();
        client.socket = 12345;
        client.peerSocket = NORB_INVALID_SOCKET;
    }
    ~Setup() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

bool Changes(const uint8_t* data, size_t size) {
    if (size < sizeof(tagSOCKETFILEHEADER)) return false;
    tagSOCKETFILEHEADER h;
    memcpy(&h, data, sizeof h);
    switch (h.type) {
    case SOCKET_FILE_REQ_DELETE:
    case SOCKET_FILE_REQ_RENAME:
    case SOCKET_FILE_REQ_REPLACE:
    case SOCKET_FILE_REQ_WRITE:
    case SOCKET_FILE_REQ_MKDIR:
    case SOCKET_FILE_REQ_RMDIR: return true;
    default: return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (Changes(data, size) || size > 1 << 20) return 0;
    std::string record(reinterpret_cast<const char*>(data), size);
    tagSOCKETFILEHEADER h{};
    if (size >= sizeof h) memcpy(&h, data, sizeof h);
    if (h.type == SOCKET_FILE_REQ_OPEN && size >= sizeof(tagSOCKETFILEREQOPEN)) {
        const char16_t mode[SOCKET_FILE_MODE_UNITS] = {u'r', u'b'};
        memcpy(&record[offsetof(tagSOCKETFILEREQOPEN, mode)], mode, sizeof mode);
    }
    setup.server.OnServerReceiveData(0, &setup.client, reinterpret_cast<const uint8_t*>(record.data()),
                                     static_cast<int32_t>(record.size()));
    // Files opened by this input are closed, as a disconnection closes them.
    setup.server.OnServerCloseClient(0, &setup.client);
    return 0;
}
