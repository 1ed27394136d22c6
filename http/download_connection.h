// The connection options of OpenHttpFile held as copies, for the transfers of a job that
// outlives the caller's texts.
#pragma once

#include <norb/http.h>

#include <string>
#include <vector>

namespace norb::detail {

// Secrets among them are never logged or written to the state file.
struct DownloadConnection {
    std::vector<uint8_t> caBundle;
    std::string bearerToken, extraHeader, userName, password, proxy, proxyUserName, proxyPassword;
    int32_t httpAuth = 0, useProxy = 0, proxyType = 0;

    // CHttpFileClient::OpenFile of url with these options.
    int32_t Open(CHttpFileClient* client, const std::string& url) const;
    // The options into a block record.
    void Fill(tagMTDOWNLOAD_BLOCK* block) const;
};

}  // namespace norb::detail
