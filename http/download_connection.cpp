/*
 * Hands the stored connection options on, either straight to a client's open call or copied into a
 * block record.
 */
#include "http/download_connection.h"

namespace norb::detail {

namespace {

// The pointer is good only while the string lives unchanged.
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

int32_t DownloadConnection::Open(CHttpFileClient* client, const std::string& url) const {
    CBaseBuffer ca;
    // The local buffer stays empty when there is no bundle, and it lasts just for the open call.
    if (!caBundle.empty()) ca.SetBuffer(caBundle.data(), static_cast<uint32_t>(caBundle.size()));
    return client->OpenFile(url.c_str(), &ca, OrNull(bearerToken), OrNull(extraHeader), httpAuth, OrNull(userName),
                            OrNull(password), useProxy, proxyType, OrNull(proxy), OrNull(proxyUserName),
                            OrNull(proxyPassword));
}

// Unlike Open, this passes unset texts as empty strings, not null; a bundle already in the block
// stays when there is none here.
void DownloadConnection::Fill(tagMTDOWNLOAD_BLOCK* block) const {
    if (!caBundle.empty()) block->caBundle.SetBuffer(caBundle.data(), static_cast<uint32_t>(caBundle.size()));
    block->bearerToken.Set(bearerToken.c_str());
    block->extraHeader.Set(extraHeader.c_str());
    block->httpAuth = httpAuth;
    block->userName.Set(userName.c_str());
    block->password.Set(password.c_str());
    block->useProxy = useProxy;
    block->proxyType = proxyType;
    block->proxy.Set(proxy.c_str());
    block->proxyUserName.Set(proxyUserName.c_str());
    block->proxyPassword.Set(proxyPassword.c_str());
}

}  // namespace norb::detail
