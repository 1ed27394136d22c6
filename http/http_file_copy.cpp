// HttpFileCopyFromServer: a whole remote file into a local one through a CHttpFileClient.
#include "http/curl_api.h"

#include "core/file_placement.h"
#include "http/client_block_source.h"
#include "platform/file_system.h"
#include "platform/text_convert.h"

using namespace norb::detail;

namespace {

// The listener as the copy's: it may stop the copy, and the limit it leaves (asked from 0
// every time) is the one in force.
class CopyProgressAdapter : public BlockCopyListener {
public:
    CopyProgressAdapter(INetFileCopyProgressListener* listener, uint64_t userValue)
        : mListener(listener), mUserValue(userValue) {}
    bool OnBlockCopied(const BlockProgress& progress, uint64_t* speedLimit) override {
        *speedLimit = 0;
        return mListener->OnNetFileCopyProgress(mUserValue, progress.done, progress.total, progress.blockBytesPerMs,
                                                speedLimit) != 0;
    }

private:
    INetFileCopyProgressListener* mListener;
    uint64_t mUserValue;
};

}  // namespace

extern "C" int32_t HttpFileCopyFromServer(CHttpFileClient* pClient, const char* pUrl, const CBaseBuffer* pCABundle,
                                          const char* pBearerToken, const char* pExtraHeader, int32_t nHttpAuth,
                                          const char* pUserName, const char* pPassword, int32_t bUseProxy,
                                          int32_t nProxyType, const char* pProxy, const char* pProxyUserName,
                                          const char* pProxyPassword, const char* pLocalPath, uint64_t timeoutMs,
                                          INetFileCopyProgressListener* pListener, uint64_t userValue) {
    if (!pClient) return 0;
    const std::string url = UrlForLog(pUrl);
    const char* localPath = pLocalPath ? pLocalPath : "";
    const uint64_t startTick = MS_GetTime();
    uint64_t copied = 0;
    int32_t ok = 0;

    // The body goes to a file of its own beside the destination, which takes the
    // destination's name only once the whole body is in: a failed copy never leaves a
    // partial file under the final name, and an existing file survives it.
    const wstring16 finalPath = NarrowToWide(localPath);
    wstring16 partPath;
    FILE* local = CreateFileBeside(finalPath, ".norb-part", &partPath);
    if (!local) {
        DbgOutputA(2, "local file(%s) open failed, err is:%s\r\n", localPath, FsLastErrorText().c_str());
    } else {
        StdioBlockSink sink(local);
        if (!pClient->OpenFile(pUrl, pCABundle, pBearerToken, pExtraHeader, nHttpAuth, pUserName, pPassword, bUseProxy,
                               nProxyType, pProxy, pProxyUserName, pProxyPassword)) {
            DbgOutputA(2, "NetFile(%s) open failed\r\n", url.c_str());
        } else {
            const uint64_t size = pClient->GetFileSize();
            DbgOutputA(2, "net file size is %llu\r\n", static_cast<unsigned long long>(size));
            ClientBlockSource source(pClient);
            BlockCopySettings settings;
            settings.total = size;
            settings.readTimeoutMs = timeoutMs;
            settings.wholeTimeoutMs = timeoutMs;
            CopyProgressAdapter adapter(pListener, userValue);
            ok = CopyBlocks(source, sink, settings, pListener ? &adapter : nullptr, &copied) == BlockCopyEnd::kComplete;
        }
        if (fclose(local) != 0) ok = 0;
        if (ok) ok = PlaceFile(partPath, finalPath, true) ? 1 : 0;
        if (!ok) FsDeleteFile(partPath.c_str());
    }
    pClient->CloseFile();
    const uint64_t elapsed = ElapsedMs(startTick);
    if (elapsed) {
        DbgOutputA(2, "download file %s, used %lldms, speed is %.2f K/s!!\r\n", url.c_str(),
                   static_cast<long long>(elapsed), static_cast<double>(copied) / static_cast<double>(elapsed));
    }
    return ok;
}
