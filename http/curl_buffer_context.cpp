// The write and progress callbacks of transfers into a CBaseBuffer.
#include "http/curl_api.h"
#include "base/flag.h"

namespace norb::detail {

size_t curl_write_cbuffer_func(char* data, size_t size, size_t count, void* context) {
    const size_t n = size * count;
    auto* ctx = static_cast<CurlBufferContext*>(context);
    if (!ctx) return n;
    ctx->lastRecvTick = MS_GetTime();
    CBaseBuffer* buffer = ctx->buffer;
    if (!buffer) return n;
    if (ctx->growable) {
        // A buffer cannot hold 4 GiB or more: such a body ends with a write error.
        if (n > UINT32_MAX - buffer->GetAvailSize()) return 0;
        buffer->AppendBuffer(data, static_cast<uint32_t>(n));
        return n;
    }
    const uint32_t room = buffer->GetLeftSize();
    const uint32_t k = n < room ? static_cast<uint32_t>(n) : room;
    buffer->AppendBuffer(data, k);
    if (k < n) {
        const bool stop = ctx->stopFlag && LoadFlag(ctx->stopFlag);
        DbgOutputA(2, "%s: recv data len %lu, write data len %lu, buffer left=%lu, need stop=%s\r\n",
                   "curl_write_cbuffer_func", static_cast<unsigned long>(n), static_cast<unsigned long>(k),
                   static_cast<unsigned long>(buffer->GetLeftSize()), stop ? "TRUE" : "FALSE");
    }
    return k;
}

int curl_progress_func(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* ctx = static_cast<CurlBufferContext*>(context);
    if (!ctx) return 0;
    if (ctx->stopFlag && LoadFlag(ctx->stopFlag)) {
        DbgOutputA(2, "%s: stop transfer....\r\n", "curl_progress_func");
        return 1;
    }
    if (ctx->timeoutMs == 0) return 0;
    // The limit counts from the start of the transfer, not from the last byte received.
    if (ElapsedMs(ctx->startTick) > ctx->timeoutMs) {
        DbgOutputA(2, "%s: transer timeout, startTime is %lld, last recv time is %lld....\r\n", "curl_progress_func",
                   static_cast<long long>(ctx->startTick), static_cast<long long>(ctx->lastRecvTick));
        return 1;
    }
    return 0;
}

}  // namespace norb::detail
