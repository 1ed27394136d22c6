// HttpFileCopyFromServer: a whole remote file into a local one through a CHttpFileClient.
#include "http/curl_api.h"

#include "platform/file_move.h"
#include "platform/file_system.h"
#include "platform/stdio_file.h"
#include "platform/text_convert.h"

#include <memory>

using namespace norb::detail;

struct norb::detail::HttpCopyAccess {
    static int32_t IsBodyComplete(CHttpFileClient* client) { return client->IsBodyComplete(); }
};

extern "C" int32_t HttpFileCopyFromServer(CHttpFileClient* pClient, const char* pUrl, const CBaseBuffer* pCABundle,
                                          const char* pBearerToken, const char* pExtraHeader, int32_t nHttpAuth,
                                          const char* pUserName, const char* pPassword, int32_t bUseProxy,
                                          int32_t nProxyType, const char* pProxy, const char* pProxyUserName,
                                          const char* pProxyPassword, const char* pLocalPath, uint64_t timeoutMs,
                                          INetFileCopyProgressListener* pListener, uint64_t userValue) {
    if (!pClient) return 0;
    constexpr uint32_t kBlockSize = 0x80000;
    const std::string url = UrlForLog(pUrl);
    const char* localPath = pLocalPath ? pLocalPath : "";
    const uint64_t startTick = MS_GetTime();
    uint64_t copied = 0;
    int32_t ok = 0;

    // The body goes to a file beside the destination, which takes the destination's
    // name only once the whole body is in: a failed copy never leaves a partial
    // file under the final name, and an existing file survives it.
    const wstring16 finalPath = NarrowToWide(localPath);
    // No path names no file: the part file would otherwise land in the current folder.
    const wstring16 partPath = finalPath.empty() ? finalPath : finalPath + NarrowToWide(".norb-part");
    FILE* local = OpenStdioFile(partPath.c_str(), "wb");
    if (!local) {
        DbgOutputA(2, "local file(%s) open failed, err is:%s\r\n", localPath, FsLastErrorText().c_str());
    } else {
        // Blocks go to the file as they are: a failed write shows at once, not at the close.
        setvbuf(local, nullptr, _IONBF, 0);
        if (!pClient->OpenFile(pUrl, pCABundle, pBearerToken, pExtraHeader, nHttpAuth, pUserName, pPassword, bUseProxy,
                               nProxyType, pProxy, pProxyUserName, pProxyPassword)) {
            DbgOutputA(2, "NetFile(%s) open failed\r\n", url.c_str());
        } else {
            const uint64_t size = pClient->GetFileSize();
            DbgOutputA(2, "net file size is %llu\r\n", static_cast<unsigned long long>(size));
            std::unique_ptr<uint8_t[]> block(new uint8_t[kBlockSize]);
            const uint64_t loopTick = MS_GetTime();
            uint64_t clientLimit = 0;  // the open dropped any limit
            for (;;) {
                if (size ? copied >= size : HttpCopyAccess::IsBodyComplete(pClient) != 0) {
                    ok = 1;
                    break;
                }
                if (timeoutMs && ElapsedMs(loopTick) > timeoutMs) break;
                const uint64_t t0 = MS_GetTime();
                const uint32_t n = pClient->ReadFile_Continue(block.get(), kBlockSize, timeoutMs);
                if (n == 0) {
                    // Without an announced size the normal end of the body is the end of the file.
                    if (!size && HttpCopyAccess::IsBodyComplete(pClient)) {
                        ok = 1;
                        break;
                    }
                    DbgOutputA(2, "Read Net File return == 0!!\r\n");
                    break;
                }
                if (fwrite(block.get(), 1, n, local) != n) break;
                const uint64_t blockMs = ElapsedMs(t0);
                copied += n;
                if (pListener) {
                    uint64_t limit = 0;
                    const double speed = blockMs ? static_cast<double>(n) / static_cast<double>(blockMs) : 0.0;
                    if (!pListener->OnNetFileCopyProgress(userValue, copied, size, speed, &limit)) break;
                    // A block read before the listener named a limit is paced here, so that
                    // the limit holds from the first byte; the client paces the ones after.
                    if (clientLimit == 0) PauseForRateLimit(limit, n, t0);
                    pClient->LimitReadSpeed(limit);
                    clientLimit = limit;
                }
            }
        }
        if (fclose(local) != 0) ok = 0;
        if (ok) ok = FsMoveReplace(partPath.c_str(), finalPath.c_str()) ? 1 : 0;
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
