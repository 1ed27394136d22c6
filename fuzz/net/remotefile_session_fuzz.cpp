// A sequence of requests per input to one file server, over one loopback connection, so
// that reads, sizes and closes meet the handles that opens of the same input got. The
// input is a run of requests, each a 2-byte little-endian length and that many bytes. In
// a close, size or read the handle names the k-th handle issued so far (k = the value
// modulo the count) unless its top bit is set, then it goes as it is. Every request is
// followed by a features request, whose answer tells that the server has answered all
// quick requests before it.
#include "fuzz/net/remotefile_fuzz_root.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxRequests = 32;
constexpr uint32_t kPingFlag = 0x80000000u;
constexpr uint64_t kRawHandleFlag = 1ULL << 63;
constexpr uint64_t kServer = static_cast<uint64_t>(SOCKET_TARGET_SERVER);

// The answers one connection has seen: the handles opens got, and the last ping answered.
class Answers : public IClientSocketListener {
public:
    int32_t OnClientReceiveData(uint64_t, uint64_t, const uint8_t* pData, int32_t length) override {
        tagSOCKETFILEHEADER header;
        if (length < static_cast<int32_t>(sizeof header)) return 1;
        memcpy(&header, pData, sizeof header);
        std::lock_guard<std::mutex> guard(mMutex);
        if (header.type == SOCKET_FILE_REQ_OPEN + 1 && length >= static_cast<int32_t>(sizeof(tagSOCKETFILERESOPEN))) {
            uint64_t handle;
            memcpy(&handle, pData + offsetof(tagSOCKETFILERESOPEN, handle), sizeof handle);
            if (handle != 0) mHandles.push_back(handle);
        } else if (header.type == SOCKET_FILE_REQ_FEATURES + 1 && (header.requestId & kPingFlag)) {
            mPinged = header.requestId;
            mChanged.notify_all();
        }
        return 1;
    }
    void OnClientDisconnectFromServer(uint64_t, uint64_t) override {
        std::lock_guard<std::mutex> guard(mMutex);
        mDown = true;
        mChanged.notify_all();
    }

    // Waits for the answer to ping id; false when the connection went down first.
    bool WaitForPing(uint32_t id) {
        std::unique_lock<std::mutex> lock(mMutex);
        // A server that answers nothing for this long hangs: that is a finding.
        if (!mChanged.wait_for(lock, std::chrono::seconds(5), [&] { return mPinged == id || mDown; })) abort();
        return !mDown;
    }
    // The handle the input names: an issued one, or the raw value.
    uint64_t Handle(uint64_t named) {
        std::lock_guard<std::mutex> guard(mMutex);
        if ((named & kRawHandleFlag) || mHandles.empty()) return named;
        return mHandles[named % mHandles.size()];
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<uint64_t> mHandles;
    uint32_t mPinged = 0;
    bool mDown = false;
};

struct Setup {
    CSocketFileServer server;
    FuzzRoot root{&server};
    uint16_t port = 0;
    Setup() {
        // Reads stay small, so that an input costs little time.
        server.SetMaxReadBytes(64 * 1024);
        server.SetBindAddress("127.0.0.1");
        if (!server.Create(0, "fuzz")) abort();
        port = server.GetServerPort();
    }
    ~Setup() { server.Close(); }
};

// Where the handle of a request sits, 0 for requests without one.
size_t HandleOffset(uint32_t type) {
    switch (type) {
    case SOCKET_FILE_REQ_CLOSE: return offsetof(tagSOCKETFILEREQCLOSE, handle);
    case SOCKET_FILE_REQ_GETSIZE: return offsetof(tagSOCKETFILEREQGETSIZE, handle);
    case SOCKET_FILE_REQ_READ: return offsetof(tagSOCKETFILEREQREAD, handle);
    default: return 0;
    }
}

// The request as it goes out: the version that keeps the connection, its place in the
// input as id, "rb" for an open, an issued handle where it names one. False for a
// request left out.
bool Prepare(std::string* record, uint32_t id, Answers* answers) {
    tagSOCKETFILEHEADER header;
    if (record->size() < sizeof header) return true;
    memcpy(&header, record->data(), sizeof header);
    if (ChangesFiles(header.type)) return false;
    header.version = SOCKET_FILE_VERSION;
    header.requestId = id;
    memcpy(&(*record)[0], &header, sizeof header);
    if (header.type == SOCKET_FILE_REQ_OPEN && record->size() >= sizeof(tagSOCKETFILEREQOPEN)) MakeReadOnlyOpen(record);
    const size_t at = HandleOffset(header.type);
    if (at != 0 && record->size() >= at + sizeof(uint64_t)) {
        uint64_t handle;
        memcpy(&handle, record->data() + at, sizeof handle);
        handle = answers->Handle(handle);
        memcpy(&(*record)[at], &handle, sizeof handle);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size > 1 << 16) return 0;
    Answers answers;
    CTCPSocketClient client;
    if (!client.Create("127.0.0.1", setup.port, 0, 1, &answers, 0, "fuzz")) abort();
    size_t at = 0;
    for (uint32_t id = 1; id <= kMaxRequests && at + 2 <= size; ++id) {
        const size_t length = std::min<size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
        std::string record(reinterpret_cast<const char*>(data) + at + 2, length);
        at += 2 + length;
        if (record.empty() || !Prepare(&record, id, &answers)) continue;
        if (!client.SendData(kServer, record.data(), static_cast<int32_t>(record.size()))) break;
        const tagSOCKETFILEFEATURES ping{{SOCKET_FILE_VERSION, id | kPingFlag, SOCKET_FILE_REQ_FEATURES, 0}, 0};
        if (!client.SendData(kServer, &ping, sizeof ping) || !answers.WaitForPing(id | kPingFlag)) break;
    }
    // The disconnection closes what the input left open.
    client.Close();
    return 0;
}
