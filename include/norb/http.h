// HTTP transfer through libcurl, which norb loads at run time: range reads, streamed
// reads, GET and POST commands, a read-ahead HTTP file reader and a block downloader.
//
// Every HTTP entry point takes the same eleven connection options right after the URL:
//   pCABundle       PEM bytes of the CA certificates that may vouch for the server; null or
//                   empty: the system's default store. Peer and host checks are always on.
//   pBearerToken    sent as "Authorization:Bearer <token>" (with an empty "Expect:") when non-empty
//   pExtraHeader    one more header line, sent as it is
//   nHttpAuth       CURLOPT_HTTPAUTH bit mask; 0: no HTTP authentication
//   pUserName, pPassword            credentials for nHttpAuth
//   bUseProxy       non-zero: use the proxy below
//   nProxyType      CURLOPT_PROXYTYPE value
//   pProxy          proxy address
//   pProxyUserName, pProxyPassword  proxy credentials
// None of the secrets is ever written to the log.
#pragma once

#include <norb/core.h>
#include <norb/foundation.h>

// State of one opened remote file; filled and cleared by OpenHttpFile and CloseHttpFile.
struct tagHTTPFILEINFO {
    // libcurl easy handle kept configured after a successful open; null when closed.
    void* handle;
    // The URL of the last open, kept also when that open failed.
    CBaseStringA url;
    // Body length the server announced; 0 when it announced none.
    uint64_t fileSize;

    tagHTTPFILEINFO() : handle(nullptr), fileSize(0) {}
};

// Receives a streamed body (ReadHttpBodyWithCustomCallback).
class NORB_API IHttpDataCallback {
public:
    virtual ~IHttpDataCallback() {}
    // The count of bytes taken; fewer than length ends the transfer with a write error.
    virtual uint32_t OnHttpDataRecvCallback(const uint8_t* pData, uint32_t length, uint64_t userValue) = 0;
    // Called again and again during the transfer, also while nothing arrives; non-zero ends it.
    virtual int32_t OnHttpDataProgressCallback(uint64_t userValue) = 0;
};

extern "C" {
// Loads libcurl ("libcurl.so.4", then "libcurl.so"; "libcurl.dll" on Windows) and its entry
// points: 1 when it is loaded (now or already), 0 on failure. Every other HTTP function
// refuses with a warning until this has succeeded.
NORB_API int32_t InitSysLibCURL(void);
// As InitSysLibCURL, loading libcurl from the given file path.
NORB_API int32_t InitSysLibCURLFromPath(const char* pLibraryPath);
// Cleans libcurl up and unloads it; safe when nothing is loaded.
NORB_API void DeInitSysLibCURL(void);

// Probes the URL without a body, learns the size and keeps a configured handle in info: 1 on success.
NORB_API int32_t OpenHttpFile(tagHTTPFILEINFO* pInfo, const char* pUrl, const CBaseBuffer* pCABundle,
                              const char* pBearerToken, const char* pExtraHeader, int32_t nHttpAuth,
                              const char* pUserName, const char* pPassword, int32_t bUseProxy,
                              int32_t nProxyType, const char* pProxy, const char* pProxyUserName,
                              const char* pProxyPassword);
// Releases the handle and clears info.
NORB_API void CloseHttpFile(tagHTTPFILEINFO* pInfo);
// Reads bytes [offset, offset + length) into pBuffer: the count placed there. timeoutMs (0: none)
// counts from the start of the transfer; a non-zero *pStopFlag ends it; *pTimedOut becomes 1
// when libcurl itself timed out. Both flags may be null.
NORB_API uint32_t ReadHttpBody(tagHTTPFILEINFO* pInfo, uint64_t offset, void* pBuffer, uint32_t length,
                               uint64_t timeoutMs, int32_t* pStopFlag, int32_t* pTimedOut);
// Streams the body from offset to its end into the callback.
NORB_API void ReadHttpBodyWithCustomCallback(tagHTTPFILEINFO* pInfo, uint64_t offset,
                                             IHttpDataCallback* pCallback, uint64_t userValue);
// libcurl's average download speed of the last transfer on the handle, in bytes per second.
NORB_API double GetHttpDownloadSpeedBPS(void* handle);
// Fetches a digest given as hexadecimal text by the server into 16 bytes: 1 when the URL was fetched.
NORB_API int32_t GetHttpFileMD5(const char* pUrl, uint8_t md5[16]);
// GET of the URL; the body is appended to pResponse: 1 for a response code below 400.
NORB_API int32_t PerformHttpGetCommand(const char* pUrl, const CBaseBuffer* pCABundle, const char* pBearerToken,
                                       const char* pExtraHeader, int32_t nHttpAuth, const char* pUserName,
                                       const char* pPassword, int32_t bUseProxy, int32_t nProxyType,
                                       const char* pProxy, const char* pProxyUserName,
                                       const char* pProxyPassword, CBaseBuffer* pResponse);
// POST of pBody (sent from the caller's memory); the answer is appended to pResponse.
NORB_API int32_t PerformHttpPostCommand(const char* pUrl, const CBaseBuffer* pCABundle, const char* pBearerToken,
                                        const char* pExtraHeader, int32_t nHttpAuth, const char* pUserName,
                                        const char* pPassword, int32_t bUseProxy, int32_t nProxyType,
                                        const char* pProxy, const char* pProxyUserName,
                                        const char* pProxyPassword, const CBaseBuffer* pBody,
                                        CBaseBuffer* pResponse);
}
