// Every request, the changing ones and opens of any mode included, into a read-only server
// confined to a temporary root folder, one request per input: after each, the root holds
// exactly what it held before.
#include "fuzz/net/remotefile_fuzz_root.h"

#include <stdlib.h>

#include <map>
#include <string>

namespace {

struct Setup {
    CSocketFileServer server;
    tagCLIENTSOCKETINFO client{};
    FuzzRoot root{&server};
    std::map<std::string, std::string> before;
    Setup() {
        server.SetReadOnly(1);
        client.socket = 12345;
        client.peerSocket = NORB_INVALID_SOCKET;
        before = root.Contents();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size > 1 << 20) return 0;
    setup.server.OnServerReceiveData(0, &setup.client, data, static_cast<int32_t>(size));
    // Its long work ends and the files it opened are closed, as a disconnection does it.
    setup.server.OnServerCloseClient(0, &setup.client);
    if (setup.root.Contents() != setup.before) abort();
    return 0;
}
