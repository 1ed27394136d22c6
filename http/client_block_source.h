// A CHttpFileClient's continuous read as the source of a block copy.
#pragma once

#include <norb/http.h>

#include "core/block_copy.h"

// The copies' way into the client (a friend function would drop its dllimport on Windows).
struct norb::detail::HttpCopyAccess {
    static int32_t IsBodyComplete(CHttpFileClient* client) { return client->IsBodyComplete(); }
};

namespace norb::detail {

class ClientBlockSource : public BlockSource {
public:
    explicit ClientBlockSource(CHttpFileClient* client) : mClient(client) {}
    uint32_t ReadBlock(uint8_t* data, uint32_t length, uint64_t timeoutMs) override {
        return mClient->ReadFile_Continue(data, length, timeoutMs);
    }
    bool AtEnd() override { return HttpCopyAccess::IsBodyComplete(mClient) != 0; }

private:
    CHttpFileClient* mClient;
};

}  // namespace norb::detail
