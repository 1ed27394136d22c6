// Creating an easy handle with the connection options, and releasing it.
#include "http/curl_api.h"

#include <stdio.h>

namespace norb::detail {

namespace {

// Gives null when there is neither a token nor an extra header. libcurl copies each line it
// appends, so the local buffer may go out of scope.
curl_slist* BuildHeaderList(const ConnectionOptions& options) {
    curl_slist* list = nullptr;
    if (options.bearerToken && options.bearerToken[0]) {
        char line[1024] = {0};
        snprintf(line, sizeof line, "Authorization:Bearer %s", options.bearerToken);
        list = gCurl.slist_append(list, line);
        // An empty Expect header keeps libcurl from waiting for a 100-continue answer.
        list = gCurl.slist_append(list, "Expect:");
    }
    if (options.extraHeader) list = gCurl.slist_append(list, options.extraHeader);
    return list;
}

}  // namespace

CURL* CreateConfiguredHandle(const char* url, const ConnectionOptions& options, const char* initFailedText) {
    CURL* handle = gCurl.easy_init();
    if (!handle) {
        DbgOutputA(2, "%s\r\n", initFailedText);
        RecordCurlFailure(CURLE_FAILED_INIT, "libcurl could not make a transfer handle");
        return nullptr;
    }
    // libcurl copies the string options, so the URL, names and passwords need not outlive this
    // call; the header list and the record are kept by pointer and must last as long as the
    // handle.
    SetPointer(handle, CURLOPT_URL, url);

    // The record rides on the handle itself, so that whoever cleans the handle up can
    // release it afterwards.
    auto* record = new HandleRecord;
    record->headers = BuildHeaderList(options);
    SetPointer(handle, CURLOPT_HTTPHEADER, record->headers);
    // RecordOf reads this pointer back, and CleanupHandle relies on it to free the header list.
    SetPointer(handle, CURLOPT_PRIVATE, record);
    gCurl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, &OnResponseHeader);
    SetPointer(handle, CURLOPT_HEADERDATA, record);

    // Without useProxy no proxy option is touched, which leaves libcurl's own defaults, its proxy
    // environment variables among them.
    if (options.useProxy) {
        SetLong(handle, CURLOPT_PROXYTYPE, options.proxyType);
        SetPointer(handle, CURLOPT_PROXY, options.proxy);
        if (options.proxyUserName) SetPointer(handle, CURLOPT_PROXYUSERNAME, options.proxyUserName);
        if (options.proxyPassword) SetPointer(handle, CURLOPT_PROXYPASSWORD, options.proxyPassword);
    }
    if (options.httpAuth) {
        SetLong(handle, CURLOPT_HTTPAUTH, options.httpAuth);
        if (options.userName) SetPointer(handle, CURLOPT_USERNAME, options.userName);
        if (options.password) SetPointer(handle, CURLOPT_PASSWORD, options.password);
    }

    // The first option checks the certificate chain, and the value 2 in the second requires the
    // certificate to match the host name; both are needed to know the server.
    SetLong(handle, CURLOPT_SSL_VERIFYPEER, 1);
    SetLong(handle, CURLOPT_SSL_VERIFYHOST, 2);
    // A null or empty bundle leaves libcurl's default certificate store in use.
    if (options.caBundle && options.caBundle->GetAvailSize() > 0) {
        curl_blob blob;
        blob.data = const_cast<uint8_t*>(options.caBundle->GetBuffer());
        blob.len = options.caBundle->GetAvailSize();
        // With the copy flag libcurl takes its own bytes, so the caller may free the bundle after
        // this returns.
        blob.flags = CURL_BLOB_COPY;
        SetPointer(handle, CURLOPT_CAINFO_BLOB, &blob);
    }
    return handle;
}

HandleRecord* RecordOf(CURL* handle) {
    char* record = nullptr;
    gCurl.easy_getinfo(handle, CURLINFO_PRIVATE, &record);
    return reinterpret_cast<HandleRecord*>(record);
}

void CleanupHandle(CURL* handle) {
    if (!handle) return;
    // The record has to be fetched while the handle still exists, and its header list freed only
    // after the cleanup, since the handle refers to it until then.
    HandleRecord* record = RecordOf(handle);
    gCurl.easy_cleanup(handle);
    if (record) gCurl.slist_free_all(record->headers);
    delete record;
}

void SetTransferCallbacks(CURL* handle, curl_write_callback write, curl_xferinfo_callback progress, void* context) {
    gCurl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, write);
    SetPointer(handle, CURLOPT_WRITEDATA, context);
    gCurl.easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress);
    SetPointer(handle, CURLOPT_XFERINFODATA, context);
    // libcurl leaves progress calls off by default; without this line the progress callback would
    // never run and could not end a transfer.
    SetLong(handle, CURLOPT_NOPROGRESS, 0);
}

}  // namespace norb::detail
