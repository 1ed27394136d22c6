// CHttpDownloadJob: the face of norb::detail::DownloadJob.
#include <norb/http.h>

#include "http/digest_text.h"
#include "http/download_job.h"
#include "http/file_digest.h"

using namespace norb::detail;

namespace {

std::string TextOf(const char* text) { return text ? text : ""; }

}  // namespace

CHttpDownloadJob::CHttpDownloadJob() : mBody(new DownloadJob) {}

CHttpDownloadJob::~CHttpDownloadJob() { delete mBody; }

void CHttpDownloadJob::SetConnection(const CBaseBuffer* pCABundle, const char* pBearerToken, const char* pExtraHeader,
                                     int32_t nHttpAuth, const char* pUserName, const char* pPassword, int32_t bUseProxy,
                                     int32_t nProxyType, const char* pProxy, const char* pProxyUserName,
                                     const char* pProxyPassword) {
    DownloadConnection& c = mBody->settings.connection;
    c.caBundle.clear();
    if (pCABundle && pCABundle->GetAvailSize()) {
        const uint8_t* bytes = pCABundle->GetBuffer();
        c.caBundle.assign(bytes, bytes + pCABundle->GetAvailSize());
    }
    c.bearerToken = TextOf(pBearerToken);
    c.extraHeader = TextOf(pExtraHeader);
    c.httpAuth = nHttpAuth;
    c.userName = TextOf(pUserName);
    c.password = TextOf(pPassword);
    c.useProxy = bUseProxy;
    c.proxyType = nProxyType;
    c.proxy = TextOf(pProxy);
    c.proxyUserName = TextOf(pProxyUserName);
    c.proxyPassword = TextOf(pProxyPassword);
}

void CHttpDownloadJob::SetBlocks(uint32_t count) { mBody->settings.blocks = count < 1 ? 1 : count > 64 ? 64 : count; }

void CHttpDownloadJob::SetRetryPolicy(uint32_t maxFailedAttempts, uint32_t backoffBaseMs) {
    mBody->settings.maxFailures = maxFailedAttempts ? maxFailedAttempts : 1;
    mBody->settings.backoffBaseMs = backoffBaseMs;
}

void CHttpDownloadJob::SetSpeedLimit(uint64_t bytesPerSecond) { mBody->settings.speedLimit = bytesPerSecond; }

void CHttpDownloadJob::LimitLowSpeed(uint32_t bytesPerSecond, uint32_t seconds) {
    mBody->settings.lowSpeedBytes = bytesPerSecond;
    mBody->settings.lowSpeedSeconds = seconds;
}

int32_t CHttpDownloadJob::SetExpectedDigest(int32_t digestKind, const char* pHexDigest) {
    DownloadSettings& s = mBody->settings;
    if (!pHexDigest) {
        s.digest.clear();
        if (s.digestUrl.empty()) s.digestKind = 0;
        return 1;
    }
    std::vector<uint8_t> digest;
    if (!DigestSize(digestKind) || !DecodeHexDigest(pHexDigest, DigestSize(digestKind), &digest)) return 0;
    s.digestKind = digestKind;
    s.digest = digest;
    s.digestUrl.clear();
    return 1;
}

void CHttpDownloadJob::SetDigestUrl(int32_t digestKind, const char* pDigestUrl) {
    DownloadSettings& s = mBody->settings;
    s.digestUrl = DigestSize(digestKind) ? TextOf(pDigestUrl) : "";
    if (!s.digestUrl.empty()) {
        s.digestKind = digestKind;
        s.digest.clear();
    }
}

void CHttpDownloadJob::SetReplaceExisting(int32_t bReplace) { mBody->settings.replace = bReplace != 0; }

void CHttpDownloadJob::SetListener(IHttpDownloadJobListener* pListener, uint64_t userValue) {
    mBody->settings.listener = pListener;
    mBody->settings.userValue = userValue;
}

int32_t CHttpDownloadJob::Start(const char* pUrl, const char* pLocalPath) {
    return mBody->Start(TextOf(pUrl), TextOf(pLocalPath)) ? 1 : 0;
}

int32_t CHttpDownloadJob::Wait(uint64_t timeoutMs) { return mBody->Wait(timeoutMs) ? 1 : 0; }

void CHttpDownloadJob::Cancel() { mBody->Cancel(); }

int32_t CHttpDownloadJob::GetResult(tagHTTPDOWNLOAD_RESULT* pResult) {
    const tagHTTPDOWNLOAD_RESULT result = mBody->Result();
    if (pResult) *pResult = result;
    return mBody->Wait(0) && result.failure.reason == NORB_DOWNLOAD_OK ? 1 : 0;
}

int32_t CHttpDownloadJob::Download(const char* pUrl, const char* pLocalPath) {
    if (!Start(pUrl, pLocalPath)) return 0;
    Wait(UINT64_MAX);
    return GetResult(nullptr);
}
