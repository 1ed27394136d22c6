// The remote file client: each call sends one request and blocks until its answer
// arrives, the time-out passes or the connection ends. A package counts as an answer only
// when it repeats the request's id, context and type + 1: both are drawn at random, so
// that a package another client got relayed to this one cannot pass for an answer.
#include <norb/remotefile.h>

#include "base/flag.h"
#include "net/remotefile/client_session.h"
#include "net/remotefile/server_paths.h"
#include "platform/secure_random.h"
#include "platform/socket.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <vector>

using namespace norb::detail;

namespace {
constexpr uint64_t kShortTimeoutMs = 5000;
constexpr uint64_t kMD5TimeoutMs = 60000;
constexpr uint64_t kNoLimit = ~0ULL;
// How often a wait looks at its cancel flag.
constexpr uint64_t kCancelPollMs = 100;
constexpr const char* kReceiveName = "CSocketFileClient::OnClientReceiveData";
// The extensions this client can use.
constexpr uint32_t kKnownFeatures = SOCKET_FILE_FEATURE_REPLACE;

template <typename Record>
void StartRecord(Record* record, uint32_t type) {
    memset(record, 0, sizeof *record);
    record->header.version = SOCKET_FILE_VERSION;
    record->header.type = type;
}

template <typename Record>
bool ReadRecord(const uint8_t* pData, size_t length, Record* out) {
    if (length < sizeof(Record)) return false;
    memcpy(out, pData, sizeof(Record));
    return true;
}

// A read request, or the fields that start a write request (which has the same layout).
tagSOCKETFILEREQREAD TransferRequest(bool write, uint64_t handle, uint64_t offset, uint32_t count) {
    static_assert(sizeof(tagSOCKETFILEREQREAD) == sizeof(tagSOCKETFILEREQWRITE), "same layout");
    tagSOCKETFILEREQREAD req;
    StartRecord(&req, write ? SOCKET_FILE_REQ_WRITE : SOCKET_FILE_REQ_READ);
    req.handle = handle;
    req.offset = offset;
    req.count = count;
    return req;
}

// Waits that the caller names: 0 and all ones mean no limit.
uint64_t CallerTimeout(uint64_t ms) { return ms == 0 ? kNoLimit : ms; }

// The speed cap: a transfer of count bytes that ran faster than the limit allows is
// followed by a wait of the whole time the limit gives it.
void ApplySpeedLimit(uint64_t limit, uint32_t count, uint32_t startTick) {
    if (limit == 0) return;
    uint64_t t = static_cast<uint64_t>(count) * 1000 / limit;
    if (static_cast<uint64_t>(MS_GetTime() - startTick) < t) HQ_Sleep(static_cast<uint32_t>(t));
}
}  // namespace

// One call waiting for its response; the receive thread fills it under the request lock.
struct CSocketFileClient::Pending {
    uint32_t id = 0;
    uint64_t context = 0;
    uint32_t answerType = 0;
    const int32_t* cancel = nullptr;
    CBaseEvent event;
    bool sent = false;
    bool answered = false;
    bool refused = false;  // the answer says the server refused the request
    bool write = false;
    uint64_t value64 = 0;
    uint32_t value32 = 0;
    wchar16* path = nullptr;
    uint8_t* digest = nullptr;
    uint8_t* readBuffer = nullptr;
    uint32_t readWanted = 0;
    CBaseStringW* folders = nullptr;
    CBaseStringW* files = nullptr;
};

CSocketFileClient::CSocketFileClient() : mCurrentFile(0), mRequestCounter(0), mReadLimit(0), mWriteLimit(0) {}

CSocketFileClient::~CSocketFileClient() {
    Close();
    ForgetClient(this);
}

int32_t CSocketFileClient::Create(const char* host, uint16_t port, const char* name) {
    {
        CAutoBaseLock guard(&mRequestLock);
        mLinkDown = false;
    }
    ForgetServerFeatures(this);
    if (!CSocketClient::Create(host, port, 0, 1, this, 0, name)) return 0;
    // Receiving takes only what is waiting; a request of half a megabyte waits for room in
    // the send buffer instead of failing at once.
    SocketSetNonBlocking(GetSocketFd(), false);
    return 1;
}

bool CSocketFileClient::Submit(const char* operation, void* pRecord, size_t length, Pending& pending) {
    return Submit(operation, pRecord, length, pending, nullptr, 0, 0);
}

bool CSocketFileClient::Submit(const char* operation, void* pRecord, size_t length, Pending& pending, FILE* file,
                               uint64_t offset, uint32_t count) {
    tagSOCKETFILEHEADER header;
    memcpy(&header, pRecord, sizeof header);
    pending.answerType = header.type + 1;
    bool listed = false;
    {
        CAutoBaseLock guard(&mRequestLock);
        struct {
            uint32_t id;
            uint64_t context;
        } drawn;
        // Without the system's generator the ids still pair answers up, only guessably.
        if (!SecureRandomBytes(&drawn, sizeof drawn)) drawn = {mRequestCounter, 0};
        ++mRequestCounter;
        pending.id = drawn.id;
        pending.context = drawn.context;
        header.requestId = pending.id;
        header.context = pending.context;
        memcpy(pRecord, &header, sizeof header);
        // After a disconnection nobody would wake this call.
        if (!mLinkDown) listed = mPending.AddData(&pending) >= 0;
    }
    pending.sent = false;
    if (listed && IsConnect()) {
        // Packages from several threads must not interleave on the wire.
        CAutoBaseLock sendGuard(&mSendLock);
        const uint64_t target = static_cast<uint64_t>(SOCKET_TARGET_SERVER);
        pending.sent = (file ? SendDataWithFile(target, pRecord, static_cast<int32_t>(length), file, offset, count)
                             : SendData(target, pRecord, static_cast<int32_t>(length))) != 0;
    }
    if (!pending.sent) DbgOutputA(2, "%s: SendData Failed\r\n", operation);
    return pending.sent;
}

bool CSocketFileClient::Await(const char* operation, Pending& pending, uint64_t timeoutMs) {
    // A wait of 0 takes an answer that is already in, and misses nothing it expected.
    if (pending.sent && timeoutMs != 0 && !WaitForAnswer(pending, timeoutMs)) {
        DbgOutputA(2, "%s: %s\r\n", operation, IsCancelled(pending) ? "cancelled" : "wait response timeout");
    }
    Withdraw(pending);
    // A request that did not go out whole (a file that ended early was padded) fails
    // even if the server answered what it received.
    return pending.sent && pending.answered;
}

bool CSocketFileClient::IsCancelled(const Pending& pending) { return FlagRaised(pending.cancel); }

// With a cancel flag the wait goes in short steps, so that a cancel needs no answer.
bool CSocketFileClient::WaitForAnswer(Pending& pending, uint64_t timeoutMs) {
    if (!pending.cancel) return pending.event.Wait(timeoutMs) != 0;
    const uint32_t start = MS_GetTime();
    for (;;) {
        if (IsCancelled(pending)) return false;
        uint64_t waited = static_cast<uint32_t>(MS_GetTime() - start);
        if (timeoutMs != kNoLimit && waited >= timeoutMs) return false;
        uint64_t step = timeoutMs == kNoLimit ? kCancelPollMs : std::min(kCancelPollMs, timeoutMs - waited);
        if (pending.event.Wait(step)) return true;
    }
}

void CSocketFileClient::Withdraw(Pending& pending) {
    // Once out of the list, the receive thread no longer reaches the call's buffers.
    CAutoBaseLock guard(&mRequestLock);
    int32_t at = mPending.FindFirst(&pending);
    if (at >= 0) mPending.DeleteAt(at);
}

bool CSocketFileClient::Request(const char* operation, void* pRecord, size_t length, Pending& pending,
                                uint64_t timeoutMs) {
    Submit(operation, pRecord, length, pending);
    return Await(operation, pending, timeoutMs);
}

void CSocketFileClient::GetFolderPath(int32_t folderId, wchar16* path) {
    if (!IsConnect() || !path) return;
    tagSOCKETFILEREQFOLDERPATH req;
    StartRecord(&req, SOCKET_FILE_REQ_FOLDERPATH);
    req.folderId = folderId;
    Pending pending;
    pending.path = path;
    Request("CSocketFileClient::GetFolderPath", &req, sizeof req, pending, kShortTimeoutMs);
}

int32_t CSocketFileClient::OpenFile(const wchar16* path, const wchar16* mode) {
    if (!IsConnect()) return 0;
    if (mCurrentFile.load()) CloseFile();
    tagSOCKETFILEREQOPEN req;
    StartRecord(&req, SOCKET_FILE_REQ_OPEN);
    PutWireText(req.path, SOCKET_FILE_PATH_UNITS, path);
    PutWireText(req.mode, SOCKET_FILE_MODE_UNITS, mode);
    Pending pending;
    Request("CSocketFileClient::OpenFile", &req, sizeof req, pending, kShortTimeoutMs);
    mCurrentFile.store(pending.value64);
    return pending.value64 != 0 ? 1 : 0;
}

int32_t CSocketFileClient::CloseFile() { return CloseFileWithin(kShortTimeoutMs); }

int32_t CSocketFileClient::CloseFileWithin(uint64_t timeoutMs) {
    uint64_t handle = mCurrentFile.load();
    if (!IsConnect() || handle == 0) return 0;
    tagSOCKETFILEREQCLOSE req;
    StartRecord(&req, SOCKET_FILE_REQ_CLOSE);
    req.handle = handle;
    Pending pending;
    Request("CSocketFileClient::CloseFile", &req, sizeof req, pending, timeoutMs);
    mCurrentFile.store(0);
    return static_cast<int32_t>(pending.value32);
}

int32_t CSocketFileClient::GetFileMD5(const wchar16* path, uint8_t* digest) {
    if (!path) return 0;
    tagSOCKETFILEREQPATH req;
    StartRecord(&req, SOCKET_FILE_REQ_GETMD5);
    PutWireText(req.path, SOCKET_FILE_PATH_UNITS, path);
    Pending pending;
    pending.digest = digest;
    return Request("CSocketFileClient::GetFileMD5", &req, sizeof req, pending, kMD5TimeoutMs) ? 1 : 0;
}

uint64_t CSocketFileClient::GetFileSize() {
    uint64_t size = 0;
    QueryFileSize(&size);
    return size;
}

bool CSocketFileClient::QueryFileSize(uint64_t* size) {
    *size = 0;
    uint64_t handle = mCurrentFile.load();
    if (!IsConnect() || handle == 0) return false;
    tagSOCKETFILEREQGETSIZE req;
    StartRecord(&req, SOCKET_FILE_REQ_GETSIZE);
    req.handle = handle;
    Pending pending;
    bool answered = Request("CSocketFileClient::GetFileSize", &req, sizeof req, pending, kShortTimeoutMs);
    *size = pending.value64;
    return answered;
}

uint32_t CSocketFileClient::ReadFile(uint64_t offset, uint8_t* pBuffer, uint32_t count, uint64_t timeoutMs) {
    if (!IsConnect() || mCurrentFile.load() == 0) {
        DbgOutputA(2, "Net Closed!!\r\n");
        return 0;
    }
    const uint32_t start = MS_GetTime();
    return EndTransfer(BeginTransfer(false, offset, pBuffer, count, false, nullptr), timeoutMs, start);
}

uint32_t CSocketFileClient::WriteFile(uint64_t offset, const uint8_t* pData, uint32_t count, uint64_t timeoutMs) {
    if (!IsConnect() || mCurrentFile.load() == 0) {
        DbgOutputA(2, "Net Closed!!\r\n");
        return 0;
    }
    if (!pData && count) return 0;
    const uint32_t start = MS_GetTime();
    return EndTransfer(BeginTransfer(true, offset, const_cast<uint8_t*>(pData), count, false, nullptr), timeoutMs,
                       start);
}

CSocketFileClient::Pending* CSocketFileClient::BeginTransfer(bool write, uint64_t offset, uint8_t* pBuffer,
                                                             uint32_t count, bool, const int32_t* cancel) {
    auto* pending = new Pending;
    pending->write = write;
    pending->cancel = cancel;
    tagSOCKETFILEREQREAD req = TransferRequest(write, mCurrentFile.load(), offset, count);
    const char* operation = write ? "CSocketFileClient::WriteFile" : "CSocketFileClient::ReadFile";
    if (!write) {
        pending->readBuffer = pBuffer;
        pending->readWanted = pBuffer ? count : 0;
        Submit(operation, &req, sizeof req, *pending);
    } else {
        std::vector<uint8_t> record(sizeof req + count);
        memcpy(record.data(), &req, sizeof req);
        if (count) memcpy(record.data() + sizeof req, pBuffer, count);
        Submit(operation, record.data(), record.size(), *pending);
    }
    return pending;
}

CSocketFileClient::Pending* CSocketFileClient::BeginFileWrite(uint64_t offset, FILE* file, uint32_t count,
                                                              const int32_t* cancel) {
    auto* pending = new Pending;
    pending->write = true;
    pending->cancel = cancel;
    tagSOCKETFILEREQREAD req = TransferRequest(true, mCurrentFile.load(), offset, count);
    Submit("CSocketFileClient::WriteFile", &req, sizeof req, *pending, file, offset, count);
    return pending;
}

uint32_t CSocketFileClient::EndTransfer(Pending* pending, uint64_t timeoutMs, uint32_t startTick) {
    const bool answered = Await(pending->write ? "CSocketFileClient::WriteFile" : "CSocketFileClient::ReadFile",
                                *pending, CallerTimeout(timeoutMs));
    const uint32_t count = answered ? pending->value32 : 0;
    const bool write = pending->write;
    delete pending;
    ApplySpeedLimit(write ? mWriteLimit.load() : mReadLimit.load(), count, startTick);
    return count;
}

void CSocketFileClient::CancelTransfer(Pending* pending) {
    Withdraw(*pending);
    delete pending;
}

bool CSocketFileClient::IsSpeedLimited(bool write) { return (write ? mWriteLimit.load() : mReadLimit.load()) != 0; }

namespace {
template <typename Record>
void FillPath(Record* req, uint32_t type, const wchar16* path) {
    StartRecord(req, type);
    PutWireText(req->path, SOCKET_FILE_PATH_UNITS, path);
}
}  // namespace

int32_t CSocketFileClient::PathCommand(const char* operation, uint32_t type, const wchar16* path) {
    return PathCommand(operation, type, path, kShortTimeoutMs);
}

int32_t CSocketFileClient::PathCommand(const char* operation, uint32_t type, const wchar16* path, uint64_t timeoutMs) {
    if (!IsConnect()) return 0;
    tagSOCKETFILEREQPATH req;
    FillPath(&req, type, path);
    Pending pending;
    Request(operation, &req, sizeof req, pending, timeoutMs);
    return static_cast<int32_t>(pending.value32);
}

int32_t CSocketFileClient::DeleteFileW(const wchar16* path) { return DeleteFileWithin(path, kShortTimeoutMs); }

int32_t CSocketFileClient::DeleteFileWithin(const wchar16* path, uint64_t timeoutMs) {
    return PathCommand("CSocketFileClient::DeleteFileW", SOCKET_FILE_REQ_DELETE, path, timeoutMs);
}

int32_t CSocketFileClient::RenameFile(const wchar16* oldPath, const wchar16* newPath) {
    return MoveCommand("CSocketFileClient::RenameFile", SOCKET_FILE_REQ_RENAME, oldPath, newPath);
}

int32_t CSocketFileClient::ReplaceInOneStep(const wchar16* oldPath, const wchar16* newPath) {
    return MoveCommand("CSocketFileClient::ReplaceInOneStep", SOCKET_FILE_REQ_REPLACE, oldPath, newPath);
}

bool CSocketFileClient::RenameInTurn(const wchar16* firstOld, const wchar16* firstNew, const wchar16* secondOld,
                                     const wchar16* secondNew) {
    if (!IsConnect()) return false;
    constexpr const char* kOperation = "CSocketFileClient::RenameFile";
    tagSOCKETFILEREQRENAME req[2];
    const wchar16* paths[2][2] = {{firstOld, firstNew}, {secondOld, secondNew}};
    Pending pending[2];
    for (int i = 0; i < 2; ++i) {
        StartRecord(&req[i], SOCKET_FILE_REQ_RENAME);
        PutWireText(req[i].oldPath, SOCKET_FILE_PATH_UNITS, paths[i][0]);
        PutWireText(req[i].newPath, SOCKET_FILE_PATH_UNITS, paths[i][1]);
        Submit(kOperation, &req[i], sizeof req[i], pending[i]);
    }
    const bool first = Await(kOperation, pending[0], kShortTimeoutMs) && pending[0].value32 != 0;
    const bool second = Await(kOperation, pending[1], kShortTimeoutMs) && pending[1].value32 != 0;
    return first && second;
}

int32_t CSocketFileClient::MoveCommand(const char* operation, uint32_t type, const wchar16* oldPath,
                                       const wchar16* newPath) {
    if (!IsConnect()) return 0;
    tagSOCKETFILEREQRENAME req;
    StartRecord(&req, type);
    PutWireText(req.oldPath, SOCKET_FILE_PATH_UNITS, oldPath);
    PutWireText(req.newPath, SOCKET_FILE_PATH_UNITS, newPath);
    Pending pending;
    Request(operation, &req, sizeof req, pending, kShortTimeoutMs);
    return static_cast<int32_t>(pending.value32);
}

// A server of the original protocol ignores the features request; the get-size of
// handle 0 right behind it is answered by every server, and answers come in order, so
// its answer alone means no extensions, without a time-out.
uint32_t CSocketFileClient::ServerFeatures() {
    uint32_t features = 0;
    if (KnownServerFeatures(this, &features) || !IsConnect()) return features;
    tagSOCKETFILEFEATURES req;
    StartRecord(&req, SOCKET_FILE_REQ_FEATURES);
    req.features = kKnownFeatures;
    Pending offer;
    Submit("CSocketFileClient::ServerFeatures", &req, sizeof req, offer);
    tagSOCKETFILEREQGETSIZE marker;
    StartRecord(&marker, SOCKET_FILE_REQ_GETSIZE);
    marker.handle = 0;
    Pending behind;
    const bool answered = Request("CSocketFileClient::ServerFeatures", &marker, sizeof marker, behind, kShortTimeoutMs);
    const bool offered = Await("CSocketFileClient::ServerFeatures", offer, 0);
    if (!answered) return 0;  // nothing learnt; the next need asks again
    features = offered ? offer.value32 & kKnownFeatures : 0;
    RememberServerFeatures(this, features);
    return features;
}

void CSocketFileClient::GetFolderList(const wchar16* path, CBaseStringW& folders, CBaseStringW& files) {
    TryGetFolderList(path, folders, files);
}

int32_t CSocketFileClient::TryGetFolderList(const wchar16* path, CBaseStringW& folders, CBaseStringW& files) {
    if (!IsConnect()) return 0;
    tagSOCKETFILEREQPATH req;
    FillPath(&req, SOCKET_FILE_REQ_GETFOLDERLIST, path);
    Pending pending;
    pending.folders = &folders;
    pending.files = &files;
    return Request("CSocketFileClient::GetFolderList", &req, sizeof req, pending, kShortTimeoutMs) ? 1 : 0;
}

int32_t CSocketFileClient::MakeDirectory(const wchar16* path) {
    return PathCommand("CSocketFileClient::MakeDirectory", SOCKET_FILE_REQ_MKDIR, path);
}

int32_t CSocketFileClient::RemoveDirectoryW(const wchar16* path) {
    return PathCommand("CSocketFileClient::RemoveDirectoryW", SOCKET_FILE_REQ_RMDIR, path);
}

void CSocketFileClient::LimitReadSpeed(uint64_t bytesPerSecond) { mReadLimit.store(bytesPerSecond); }
void CSocketFileClient::LimitWriteSpeed(uint64_t bytesPerSecond) { mWriteLimit.store(bytesPerSecond); }
void CSocketFileClient::LimitLowSpeed(uint64_t bytesPerSecond, uint32_t seconds) {
    SetLowSpeedLimit(this, LowSpeedLimit{bytesPerSecond, seconds});
}

int32_t CSocketFileClient::OnClientReceiveData(uint64_t, uint64_t, const uint8_t* pData, int32_t length) {
    tagSOCKETFILEHEADER header;
    if (!pData || length < 0 || !ReadRecord(pData, static_cast<size_t>(length), &header)) {
        DbgOutputA(3, "%s: dropped a package of %d bytes, too short for an answer\r\n", kReceiveName, length);
        return 1;
    }
    CAutoBaseLock guard(&mRequestLock);
    Pending* pending = nullptr;
    for (int32_t i = 0; i < mPending.GetCount() && !pending; ++i) {
        auto* candidate = static_cast<Pending*>(const_cast<void*>(mPending.GetAt(i)));
        if (candidate->id == header.requestId && candidate->context == header.context &&
            candidate->answerType == header.type) {
            pending = candidate;
        }
    }
    // Late answers and packages of other clients alike: nothing waits for them, and they
    // must not end this client's session.
    if (!pending) {
        DbgOutputA(3, "%s: dropped a package that answers no request waiting here (id %u, type %u)\r\n", kReceiveName,
                   static_cast<unsigned>(header.requestId), static_cast<unsigned>(header.type));
        return 1;
    }
    if (header.version != SOCKET_FILE_VERSION) {
        DbgOutputA(2, "%s: Net File Version NOT MATCH\r\n", kReceiveName);
        return 0;
    }
    // A malformed answer to a request fails that request at once.
    if (Store(*pending, pData, static_cast<size_t>(length))) {
        pending->answered = true;
    } else if (pending->refused) {
        DbgOutputA(3, "%s: the server refused the request of type %u\r\n", kReceiveName,
                   static_cast<unsigned>(header.type - 1));
    } else {
        DbgOutputA(3, "%s: malformed answer of type %u (%d bytes) fails its request\r\n", kReceiveName,
                   static_cast<unsigned>(header.type), length);
    }
    pending->event.Set();
    return 1;
}

// Fills the waiting call's destination by the answer's type; false, storing nothing,
// when the answer is too short for its type, its counts do not fit it, or it is a refusal.
bool CSocketFileClient::Store(Pending& pending, const uint8_t* pData, size_t length) {
    switch (pending.answerType) {
    case SOCKET_FILE_RES_FOLDERPATH: {
        tagSOCKETFILERESFOLDERPATH res;
        if (!ReadRecord(pData, length, &res)) return false;
        if (pending.path)
            PutWireText(pending.path, SOCKET_FILE_PATH_UNITS, WirePathText(res.path, SOCKET_FILE_PATH_UNITS).c_str());
        return true;
    }
    case SOCKET_FILE_RES_OPEN:
    case SOCKET_FILE_RES_GETSIZE: {
        // Both carry one 64-bit value after the header.
        tagSOCKETFILERESOPEN res;
        if (!ReadRecord(pData, length, &res)) return false;
        pending.value64 = res.handle;
        return true;
    }
    case SOCKET_FILE_RES_READ: {
        tagSOCKETFILERESREAD res;
        if (!ReadRecord(pData, length, &res) || length - sizeof res < res.count) return false;
        uint32_t count = std::min(res.count, pending.readWanted);
        if (count) memcpy(pending.readBuffer, pData + sizeof res, count);
        pending.value32 = count;
        return true;
    }
    case SOCKET_FILE_RES_GETMD5: {
        tagSOCKETFILERESGETMD5 res;
        if (!ReadRecord(pData, length, &res)) return false;
        if (pending.digest) memcpy(pending.digest, res.digest, sizeof res.digest);
        return true;
    }
    case SOCKET_FILE_RES_GETFOLDERLIST: {
        tagSOCKETFILERESGETFOLDERLIST res;
        if (!ReadRecord(pData, length, &res)) return false;
        pending.refused = res.folderBytes == SOCKET_FILE_LIST_REFUSED && res.fileBytes == SOCKET_FILE_LIST_REFUSED;
        // Texts of whole UTF-16 units that lie inside the package.
        if (res.folderBytes < 0 || res.fileBytes < 0 || res.folderBytes % 2 || res.fileBytes % 2 ||
            length - sizeof res < static_cast<size_t>(res.folderBytes) + static_cast<size_t>(res.fileBytes)) {
            return false;
        }
        // Units are copied out, since the texts need not be aligned in the package.
        auto text = [&](size_t at, int32_t bytes) {
            std::vector<wchar16> units(static_cast<size_t>(bytes) / 2);
            if (!units.empty()) memcpy(units.data(), pData + at, units.size() * 2);
            return units;
        };
        std::vector<wchar16> folders = text(sizeof res, res.folderBytes);
        std::vector<wchar16> files = text(sizeof res + static_cast<size_t>(res.folderBytes), res.fileBytes);
        if (pending.folders && !folders.empty())
            pending.folders->Set(folders.data(), static_cast<int32_t>(folders.size()));
        if (pending.files && !files.empty()) pending.files->Set(files.data(), static_cast<int32_t>(files.size()));
        return true;
    }
    default: {
        // Close, delete, rename, write, make and remove folder, features, replace: one
        // 32-bit value.
        tagSOCKETFILERESRESULT res;
        if (!ReadRecord(pData, length, &res)) return false;
        pending.value32 = res.result;
        return true;
    }
    }
}

void CSocketFileClient::OnClientDisconnectFromServer(uint64_t, uint64_t sock) {
    DbgOutputA(2, "Client Socket(%d) Disconnect\r\n", static_cast<int>(sock));
    {
        CAutoBaseLock guard(&mRequestLock);
        mLinkDown = true;
        for (int32_t i = 0; i < mPending.GetCount(); ++i) {
            static_cast<Pending*>(const_cast<void*>(mPending.GetAt(i)))->event.Set();
        }
    }
    ForgetServerFeatures(this);
    mCurrentFile.store(0);
}
