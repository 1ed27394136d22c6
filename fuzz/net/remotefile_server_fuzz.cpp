// Requests of the remote file protocol straight into the server's receive operation,
// confined to a temporary root folder, one request per input.
#include "fuzz/net/remotefile_fuzz_root.h"

#include <string.h>

#include <string>

namespace {

struct Setup {
    CSocketFileServer server;
    tagCLIENTSOCKETINFO client{};
    FuzzRoot root{&server};
    Setup() {
        client.socket = 12345;
        client.peerSocket = NORB_INVALID_SOCKET;
    }
};

bool Changes(const uint8_t* data, size_t size) {
    if (size < sizeof(tagSOCKETFILEHEADER)) return false;
    tagSOCKETFILEHEADER h;
    memcpy(&h, data, sizeof h);
    return ChangesFiles(h.type);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (Changes(data, size) || size > 1 << 20) return 0;
    std::string record(reinterpret_cast<const char*>(data), size);
    tagSOCKETFILEHEADER h{};
    if (size >= sizeof h) memcpy(&h, data, sizeof h);
    if (h.type == SOCKET_FILE_REQ_OPEN && size >= sizeof(tagSOCKETFILEREQOPEN)) MakeReadOnlyOpen(&record);
    setup.server.OnServerReceiveData(0, &setup.client, reinterpret_cast<const uint8_t*>(record.data()),
                                     static_cast<int32_t>(record.size()));
    // Files opened by this input are closed, as a disconnection closes them.
    setup.server.OnServerCloseClient(0, &setup.client);
    return 0;
}
