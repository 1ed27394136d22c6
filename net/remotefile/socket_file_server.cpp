// The remote file server: one response for every well-formed request, file streams kept
// per client under handles that only that client can use.
#include <norb/remotefile.h>

#include "base/path_rules.h"
#include "net/client_unlocked.h"
#include "net/package_body.h"
#include "net/remotefile/copy_paths.h"
#include "net/remotefile/file_digest.h"
#include "net/remotefile/file_server_state.h"
#include "net/remotefile/folder_removal.h"
#include "net/remotefile/stale_temps.h"
#include "platform/file_system.h"
#include "platform/secure_random.h"
#include "platform/socket.h"
#include "platform/stdio_file.h"
#include "system/folder_list.h"

#include <errno.h>
#include <string.h>

#include <memory>
#include <new>
#include <vector>

using namespace norb::detail;

namespace {

constexpr uint32_t kDefaultMaxReadBytes = 16u * 1024 * 1024;
constexpr uint32_t kServerFeatures = SOCKET_FILE_FEATURE_REPLACE;

template <typename Record>
bool ReadRecord(const uint8_t* pData, size_t length, Record* out) {
    // A longer package passes, because a write request carries its payload behind the record. The
    // copy by memcpy also means that pData need not be aligned for Record.
    if (length < sizeof(Record)) return false;
    memcpy(out, pData, sizeof(Record));
    return true;
}

tagSOCKETFILEHEADER ResponseHeader(const tagSOCKETFILEHEADER& request) {
    // The answer's type is the request's type plus 1, so each request code needs the next code
    // free for its answer. The request id and context go back unchanged, which lets the client
    // match answer and request.
    return tagSOCKETFILEHEADER{SOCKET_FILE_VERSION, request.requestId, request.type + 1, request.context};
}

template <typename Record>
std::vector<uint8_t> RecordBytes(const Record& record) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(bytes, bytes + sizeof record);
}

FileServerState& StateOf(ServerPathRules* rules) { return *static_cast<FileServerState*>(rules); }

// The entries of a folder as the two ";"-joined texts of a folder list. A link to a
// folder is no folder here: a client walking the tree would run round it. A name with
// ";" in it would read as two names, which may be those of other entries.
// The folder is held: its path (for messages) may be of any length, and whatever it is
// renamed to meanwhile, what is listed is what was opened. False when folder is a folder
// but cannot be listed: that must not read as an empty one. A name that is no folder
// lists as empty.
bool ListForPeer(const ConfinedFolder& held, const wstring16& folder, wstring16* folders, wstring16* files) {
    FolderHandle listing = held.List();
    if (!listing) {
        uint32_t attributes = 0;
        if (!FsFindEntry(folder.c_str(), &attributes) || !(attributes & kFileAttrFolder)) return true;
        DbgOutputW(3, W16("CSocketFileServer: folder %ls cannot be listed\r\n"), folder.c_str());
        return false;
    }
    ForEachEntryOf<wchar16>(listing, false, [&](const wstring16& name, uint32_t attributes) {
        const bool isFolder = (attributes & kFileAttrFolder) != 0;
        if ((isFolder && (attributes & kFileAttrLink)) || IsCopyTempName(name.c_str())) return true;
        if (name.find(wchar16(';')) != wstring16::npos) {
            DbgOutputW(3,
                       W16("CSocketFileServer: %ls in %ls has a \";\" that a folder list cannot carry, left out\r\n"),
                       name.c_str(), folder.c_str());
            return true;
        }
        wstring16* text = isFolder ? folders : files;
        if (!text->empty()) *text += wchar16(';');
        *text += name;
        return true;
    });
    return true;
}

void RefuseRootRemoval(const wstring16& path) {
    DbgOutputW(2, W16("CSocketFileServer: remove folder %ls refused, it is a root\r\n"), path.c_str());
}

// path has just been opened for writing as file: when it is a copy's temporary file, the
// stale ones beside it go, taken against its fresh write time.
void RemoveStaleTempsBeside(ServerPathRules& rules, const wstring16& path, FILE* file) {
    const size_t separator = path.find_last_of(wchar16(kPathSeparator));
    const wstring16 name = path.substr(separator == wstring16::npos ? 0 : separator + 1);
    if (!IsCopyTempName(name.c_str())) return;
    const wstring16 folder = DestinationFolder(path.c_str(), false);
    ServedPath served;
    if (!rules.Serve(folder.empty() ? wstring16(W16(".")) : folder, true, &served)) return;
    RemoveStaleTemps(served.folder->Folder(served.below), folder, name, StdioWriteTime(file));
}

}  // namespace

struct CSocketFileServer::OpenFile {
    uint64_t client;
    uint64_t handle;
    FILE* file;
    wstring16 path;  // as it was opened: what the access policy is asked about its reads and writes
};

CSocketFileServer::CSocketFileServer()
    : mpFolderPathInterface(nullptr),
      mFolderPathUserValue(0),
      mpPathRules(new FileServerState),
      mMaxReadBytes(kDefaultMaxReadBytes) {
    SetRelayBetweenClients(0);  // a client must never see another client's packages
}

CSocketFileServer::~CSocketFileServer() {
    Close();
    CloseAllOpenFiles(NORB_INVALID_SOCKET);
    delete &StateOf(mpPathRules);
}

int32_t CSocketFileServer::Create(uint16_t port, const char* name) {
    if (StateOf(mpPathRules).rootFailed.load()) {
        DbgOutputA(4, "CSocketFileServer::Create: the root folder could not be set, the server does not start\r\n");
        return 0;
    }
    if (!mpPathRules->Hold()) {
        DbgOutputA(4, "CSocketFileServer::Create: the root folder cannot be opened, the server does not start\r\n");
        return 0;
    }
    // A peer's write past the file size limit must fail that write, not end the server.
    IgnoreFileSizeLimitSignal();
    if (CSocketServer::Create(port, 0, 1, this, 0, name)) return 1;
    mpPathRules->Release();
    return 0;
}

void CSocketFileServer::Close() {
    CTCPSocketServer::Close();
    // No request runs any more: nothing is reached through the root after this.
    mpPathRules->Release();
}

// Both values change under one lock, so that FolderPath can never pair a new interface with the
// old user value.
void CSocketFileServer::SetFolderPathInterface(IServerFolderPathInterface* pInterface, uint64_t userValue) {
    CAutoBaseLock guard(&mOpenFileLock);
    mpFolderPathInterface = pInterface;
    mFolderPathUserValue = userValue;
}

int32_t CSocketFileServer::SetRootFolder(const wchar16* folder) {
    const bool set = mpPathRules->SetRoot(folder);
    StateOf(mpPathRules).rootFailed.store(!set);
    return set ? 1 : 0;
}

void CSocketFileServer::SetReadOnly(int32_t bReadOnly) { StateOf(mpPathRules).access.SetReadOnly(bReadOnly != 0); }

void CSocketFileServer::SetFileAccessInterface(IServerFileAccessInterface* pInterface, uint64_t userValue) {
    StateOf(mpPathRules).access.SetHook(pInterface, userValue);
}

// ReadBytes loads the limit once per request, so a change takes effect with the next read and
// leaves one under way alone.
void CSocketFileServer::SetMaxReadBytes(uint32_t maximum) { mMaxReadBytes.store(maximum); }

void CSocketFileServer::SetMaxOpenFilesPerClient(uint32_t maximum) {
    StateOf(mpPathRules).maxOpenFilesPerClient.store(maximum);
}

void CSocketFileServer::OnServerCloseClient(uint64_t, tagCLIENTSOCKETINFO* pClient) {
    // Its long work ends first: nothing of it may answer once the socket can be reused.
    StateOf(mpPathRules).longWork.CancelClient(pClient->socket);
    CloseAllOpenFiles(pClient->socket);
}

// Returns 0 only for a package with another protocol version. One too short for a header is
// dropped and returns 1, like a request that was handled.
int32_t CSocketFileServer::OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* pClient, const uint8_t* pData,
                                               int32_t length) {
    tagSOCKETFILEHEADER header;
    // The sign has to be tested before the cast: a length of -1 would become a huge size_t and
    // pass the size check in ReadRecord.
    if (!pData || length < 0 || !ReadRecord(pData, static_cast<size_t>(length), &header)) return 1;
    if (header.version != SOCKET_FILE_VERSION) {
        DbgOutputA(2, "%s: Net File Version NOT MATCH\r\n", "CSocketFileServer::OnServerReceiveData");
        return 0;
    }
    Handle(pClient, header, pData, static_cast<size_t>(length));
    return 1;
}

void CSocketFileServer::Answer(tagCLIENTSOCKETINFO* pClient, const void* pData, size_t length) {
    SendData(pClient->socket, pData, static_cast<int32_t>(length));
}

namespace {

// One request as it came in, with what every handler needs to answer it.
struct Request {
    // Everything here refers to the caller's data and is valid only while Handle runs, so a
    // handler must not keep a Request or its pointers.
    CSocketFileServer& server;
    tagCLIENTSOCKETINFO* pClient;
    const tagSOCKETFILEHEADER& header;
    const uint8_t* pData;
    size_t length;
};

}  // namespace

// One handler per request type. Each reads its record (a package too short for it gets
// no answer) and sends exactly one answer.
struct CSocketFileServer::Requests {
    template <typename Record>
    static bool Read(const Request& r, Record* record) {
        return ReadRecord(r.pData, r.length, record);
    }
    static bool Local(const Request& r, const wchar16* units, wstring16* path) {
        return r.server.mpPathRules->ToLocal(units, SOCKET_FILE_PATH_UNITS, path);
    }
    // Where the work on a path from Local is done; followLink as ServerPathRules::Serve.
    static bool Served(const Request& r, const wstring16& path, bool followLink, ServedPath* served) {
        return r.server.mpPathRules->Serve(path, followLink, served);
    }
    static FileServerState& State(const Request& r) { return StateOf(r.server.mpPathRules); }
    static uint32_t OpenFilesOf(const Request& r) {
        CAutoBaseLock guard(&r.server.mOpenFileLock);
        uint32_t count = 0;
        for (int32_t i = 0; i < r.server.mOpenFiles.GetCount(); ++i) {
            count += static_cast<const OpenFile*>(r.server.mOpenFiles.GetAt(i))->client == r.pClient->socket ? 1 : 0;
        }
        return count;
    }
    static FILE* Find(const Request& r, uint64_t handle) {
        return static_cast<FILE*>(r.server.FindOpenFile(r.pClient->socket, handle));
    }
    // The record of handle if client owns it, else null; valid while the open-file lock is held.
    static const OpenFile* FindRecord(CSocketFileServer& server, uint64_t client, uint64_t handle) {
        if (handle == 0) return nullptr;
        CAutoBaseLock guard(&server.mOpenFileLock);
        for (int32_t i = 0; i < server.mOpenFiles.GetCount(); ++i) {
            const auto* record = static_cast<const OpenFile*>(server.mOpenFiles.GetAt(i));
            if (record->handle == handle) return record->client == client ? record : nullptr;
        }
        return nullptr;
    }
    // Whether the read-only switch and the access hook let the request run (a refusal is logged).
    static bool Allowed(const Request& r, int32_t access, const wstring16& path, const wstring16& newPath = {}) {
        return State(r).access.Allows(r.server, *r.pClient, FileAccess{r.header.type, access, path, newPath});
    }
    // A request on a handle is put to the policy with the path that handle was opened with;
    // one that names no file of the client's is left to its handler, which answers it as failed.
    static bool HandleAllowed(const Request& r, uint64_t handle, int32_t access) {
        wstring16 path;
        {
            CAutoBaseLock guard(&r.server.mOpenFileLock);
            const OpenFile* record = FindRecord(r.server, r.pClient->socket, handle);
            if (!record) return true;
            path = record->path;
        }
        return Allowed(r, access, path);
    }
    template <typename Response>
    static void Answer(const Request& r, const Response& res) {
        r.server.Answer(r.pClient, &res, sizeof res);
    }
    static void AnswerResult(const Request& r, uint32_t result) {
        Answer(r, tagSOCKETFILERESRESULT{ResponseHeader(r.header), result});
    }
    static void AnswerDone(const Request& r) { AnswerResult(r, 1); }
    // Handlers run on the dispatch thread, which holds the client lock. File reads and
    // writes go on without it, so that the receive thread keeps taking in and sending
    // out meanwhile.
    template <typename Work>
    static void WithoutClientLock(const Request& r, Work work) {
        norb::detail::WithoutClientLock(r.server, *r.pClient, work);
    }

    // Work that may take long runs on the long-work threads and sends its answer when done,
    // after the answers to quick requests that came later. It is given a cancel flag; a
    // client that has its fill of long work waiting gets the answer of a cancelled job.
    template <typename Work>
    static void Later(const Request& r, Work work) {
        CSocketFileServer& server = r.server;
        const uint64_t client = r.pClient->socket;
        const bool taken =
            State(r).longWork.Submit(client, [&server, client, work](const std::atomic<bool>& cancelled) {
                const std::vector<uint8_t> answer = work(cancelled);
                if (!cancelled.load()) server.SendData(client, answer.data(), static_cast<int32_t>(answer.size()));
            });
        if (taken) return;
        DbgOutputA(2, "CSocketFileServer: socket %d has too many long requests waiting, request %u refused\r\n",
                   static_cast<int>(client), r.header.requestId);
        const std::atomic<bool> refused{true};
        const std::vector<uint8_t> answer = work(refused);
        r.server.Answer(r.pClient, answer.data(), answer.size());
    }

    // A request that names one path and is answered with done whatever came of it, or 0
    // when refused; a link it ends in is the entry acted on.
    template <int32_t access, void (*Act)(const ServedPath& path)>
    static void OnPath(const Request& r) {
        tagSOCKETFILEREQPATH req;
        if (!Read(r, &req)) return;
        wstring16 path;
        if (Local(r, req.path, &path)) {
            if (!Allowed(r, access, path)) return AnswerResult(r, 0);
            ServedPath served;
            if (Served(r, path, false, &served)) Act(served);
        }
        AnswerDone(r);
    }

    // Removes everything inside a folder; the served root and the file system's root are
    // never emptied, whatever the spelling ("." or "sub/.." alike).
    static void RemoveFolder(const Request& r) {
        tagSOCKETFILEREQPATH req;
        if (!Read(r, &req)) return;
        wstring16 path;
        if (Local(r, req.path, &path) && r.server.mpPathRules->IsRootFolder(path)) {
            RefuseRootRemoval(path);
            path.clear();
        }
        if (!path.empty() && !Allowed(r, SOCKET_FILE_ACCESS_RMDIR, path)) return AnswerResult(r, 0);
        ServedPath served;
        if (!path.empty() && !Served(r, path, true, &served)) path.clear();
        const tagSOCKETFILEHEADER header = ResponseHeader(r.header);
        Later(r, [path, served, header](const std::atomic<bool>& cancelled) {
            // Refused for want of room (or no longer wanted): nothing was removed.
            if (cancelled.load()) return RecordBytes(tagSOCKETFILERESRMDIR{header, 0});
            if (!path.empty()) {
                // The name checked above may have been made a link to the root since.
                const ConfinedFolder folder = served.folder->Folder(served.below);
                if (folder.HoldsSameAs(*served.folder)) {
                    RefuseRootRemoval(path);
                } else {
                    RemoveFolderContents(folder, cancelled);
                }
            }
            return RecordBytes(tagSOCKETFILERESRMDIR{header, 1});
        });
    }

    static void FolderPath(const Request& r) {
        tagSOCKETFILEREQFOLDERPATH req;
        if (!Read(r, &req)) return;
        tagSOCKETFILERESFOLDERPATH res{};
        res.header = ResponseHeader(r.header);
        if (!Allowed(r, SOCKET_FILE_ACCESS_FOLDERPATH, wstring16())) return Answer(r, res);
        IServerFolderPathInterface* pInterface;
        uint64_t userValue;
        {
            CAutoBaseLock guard(&r.server.mOpenFileLock);
            pInterface = r.server.mpFolderPathInterface;
            userValue = r.server.mFolderPathUserValue;
        }
        if (pInterface) pInterface->OnGetFolderPath(req.folderId, res.path, userValue);
        res.path[SOCKET_FILE_PATH_UNITS - 1] = 0;
        Answer(r, res);
    }

    static void Open(const Request& r) {
        tagSOCKETFILEREQOPEN req;
        if (!Read(r, &req)) return;
        tagSOCKETFILERESOPEN res{ResponseHeader(r.header), 0};
        const uint32_t maximum = State(r).maxOpenFilesPerClient.load();
        if (OpenFilesOf(r) >= maximum) {
            DbgOutputA(2, "CSocketFileServer: socket %d has %u files open, the most one client may\r\n",
                       static_cast<int>(r.pClient->socket), maximum);
            return Answer(r, res);
        }
        wstring16 path;
        const std::string mode = WideToNarrow(WirePathText(req.mode, SOCKET_FILE_MODE_UNITS).c_str());
        ServedPath served;
        if (Local(r, req.path, &path) && Allowed(r, OpenAccess(mode.c_str()), path) && Served(r, path, true, &served)) {
            FILE* file = OpenRegularStdioFile(*served.folder, served.below, mode.c_str());
            // Written bytes go straight to the system, so that a write answers only what
            // reached the file and a full disk shows in that answer, not at a later flush.
            const bool writes = OpenAccess(mode.c_str()) == SOCKET_FILE_ACCESS_WRITE;
            if (file && writes) setvbuf(file, nullptr, _IONBF, 0);
            // A client's killed upload leaves its temporary file here, and no client can
            // see how old one is: the next upload into the folder clears those of a day ago.
            if (file && writes) RemoveStaleTempsBeside(*r.server.mpPathRules, path, file);
            if (!file) {
                DbgOutputW(2, W16("openfile %ls failed:%d\r\n"), path.c_str(), errno);
            } else {
                res.handle = r.server.NewHandle();
                if (res.handle) {
                    r.server.AddOpenFile(r.pClient->socket, res.handle, file, path.c_str());
                } else {
                    fclose(file);
                }
            }
        }
        Answer(r, res);
    }

    static void Close(const Request& r) {
        tagSOCKETFILEREQCLOSE req;
        if (!Read(r, &req)) return;
        tagSOCKETFILERESCLOSE res{ResponseHeader(r.header), 1};
        {
            CAutoBaseLock guard(&r.server.mOpenFileLock);
            if (FILE* file = Find(r, req.handle)) {
                // A close that failed may have lost written bytes: the client must not
                // take the file for whole.
                if (fclose(file) != 0) res.result = 0;
                r.server.RemoveOpenFile(r.pClient->socket, req.handle);
            }
        }
        Answer(r, res);
    }

    static void Rename(const Request& r) {
        tagSOCKETFILEREQRENAME req;
        if (!Read(r, &req)) return;
        bool moved = false;
        if (!Move(r, req.oldPath, req.newPath, false, &moved)) return AnswerResult(r, 0);
        AnswerDone(r);
    }

    // Both ends below the same root, the entries themselves moved, never what a link leads
    // to; *moved tells whether it was done. False when refused.
    static bool Move(const Request& r, const wchar16* oldPath, const wchar16* newPath, bool replaceFile, bool* moved) {
        wstring16 from, to;
        if (!Local(r, oldPath, &from) || !Local(r, newPath, &to)) return true;
        if (!Allowed(r, SOCKET_FILE_ACCESS_RENAME, from, to)) return false;
        ServedPath source, target;
        *moved = Served(r, from, false, &source) && Served(r, to, false, &target) && source.folder == target.folder &&
                 source.folder->Move(source.below, target.below, replaceFile);
        return true;
    }

    // Unlike rename, an existing file at the new path is replaced, and the answer is the outcome.
    static void Replace(const Request& r) {
        tagSOCKETFILEREQREPLACE req;
        if (!Read(r, &req)) return;
        bool moved = false;
        Move(r, req.oldPath, req.newPath, true, &moved);
        Answer(r, tagSOCKETFILERESREPLACE{ResponseHeader(r.header), moved ? 1u : 0u});
    }

    // The extensions this server offers, of those the client knows.
    static void Features(const Request& r) {
        tagSOCKETFILEFEATURES req;
        if (!Read(r, &req)) return;
        Answer(r, tagSOCKETFILEFEATURES{ResponseHeader(r.header), req.features & kServerFeatures});
    }

    static void GetSize(const Request& r) {
        tagSOCKETFILEREQGETSIZE req;
        if (!Read(r, &req)) return;
        tagSOCKETFILERESGETSIZE res{ResponseHeader(r.header), 0};
        if (!HandleAllowed(r, req.handle, SOCKET_FILE_ACCESS_READ)) return Answer(r, res);
        {
            CAutoBaseLock guard(&r.server.mOpenFileLock);
            if (FILE* file = Find(r, req.handle)) {
                int64_t position = StdioTell(file);
                if (position >= 0 && StdioSeek(file, 0, SEEK_END)) {
                    int64_t size = StdioTell(file);
                    res.size = size < 0 ? 0 : static_cast<uint64_t>(size);
                    StdioSeek(file, position, SEEK_SET);
                }
            }
        }
        Answer(r, res);
    }

    static void ReadBytes(const Request& r) {
        tagSOCKETFILEREQREAD req;
        if (!Read(r, &req)) return;
        if (!HandleAllowed(r, req.handle, SOCKET_FILE_ACCESS_READ))
            return Answer(r, tagSOCKETFILERESREAD{ResponseHeader(r.header), 0});
        // A peer names the count; the server never allocates more than its maximum.
        const uint32_t wanted = std::min(req.count, r.server.mMaxReadBytes.load());
        // A kept body: fresh memory would fault in every page of every answer. Without
        // memory, or past what one package carries, the answer is "no bytes".
        const uint64_t size = sizeof(tagSOCKETFILERESREAD) + uint64_t{wanted};
        std::unique_ptr<uint8_t, void (*)(uint8_t*)> response(
            size <= INT32_MAX ? TakeBody(static_cast<uint32_t>(size)) : nullptr, &GiveBackBody);
        if (!response) return Answer(r, tagSOCKETFILERESREAD{ResponseHeader(r.header), 0});
        uint8_t* bytes = response.get() + sizeof(tagSOCKETFILERESREAD);
        uint32_t got = 0;
        WithoutClientLock(r, [&] {
            CAutoBaseLock guard(&r.server.mOpenFileLock);
            FILE* file = Find(r, req.handle);
            if (file && req.offset <= static_cast<uint64_t>(INT64_MAX) &&
                StdioSeek(file, static_cast<int64_t>(req.offset), SEEK_SET)) {
                while (got < wanted) {
                    size_t n = fread(bytes + got, 1, wanted - got, file);
                    if (n == 0) break;
                    got += static_cast<uint32_t>(n);
                }
            }
        });
        tagSOCKETFILERESREAD res{ResponseHeader(r.header), got};
        memcpy(response.get(), &res, sizeof res);
        r.server.Answer(r.pClient, response.get(), sizeof res + got);
    }

    static void WriteBytes(const Request& r) {
        tagSOCKETFILEREQWRITE req;
        if (!Read(r, &req)) return;
        if (r.length - sizeof req < req.count) return;
        const uint8_t* bytes = r.pData + sizeof req;
        tagSOCKETFILERESWRITE res{ResponseHeader(r.header), 0};
        if (!HandleAllowed(r, req.handle, SOCKET_FILE_ACCESS_WRITE)) return Answer(r, res);
        WithoutClientLock(r, [&] {
            CAutoBaseLock guard(&r.server.mOpenFileLock);
            FILE* file = Find(r, req.handle);
            // No byte may land past the largest offset a file can have.
            if (file && req.offset <= static_cast<uint64_t>(INT64_MAX) - req.count &&
                StdioSeek(file, static_cast<int64_t>(req.offset), SEEK_SET)) {
                while (res.count < req.count) {
                    size_t n = fwrite(bytes + res.count, 1, req.count - res.count, file);
                    if (n == 0) break;
                    res.count += static_cast<uint32_t>(n);
                }
            }
        });
        Answer(r, res);
    }

    static void GetMD5(const Request& r) {
        tagSOCKETFILEREQPATH req;
        if (!Read(r, &req)) return;
        wstring16 path;
        // All zero, as for a file that does not open.
        tagSOCKETFILERESGETMD5 failed{};
        failed.header = ResponseHeader(r.header);
        if (Local(r, req.path, &path) && !Allowed(r, SOCKET_FILE_ACCESS_READ, path)) return Answer(r, failed);
        ServedPath served;
        const bool found = !path.empty() && Served(r, path, true, &served);
        Later(r, [found, served, failed](const std::atomic<bool>& cancelled) {
            tagSOCKETFILERESGETMD5 res = failed;
            if (found) DigestRegularFile(*served.folder, served.below, res.digest, nullptr, &cancelled);
            return RecordBytes(res);
        });
    }

    static void GetFolderList(const Request& r) {
        tagSOCKETFILEREQPATH req;
        if (!Read(r, &req)) return;
        wstring16 path;
        const tagSOCKETFILEHEADER header = ResponseHeader(r.header);
        // A refused list must not read as an empty folder.
        const tagSOCKETFILERESGETFOLDERLIST refused{header, SOCKET_FILE_LIST_REFUSED, SOCKET_FILE_LIST_REFUSED};
        if (Local(r, req.path, &path) && !Allowed(r, SOCKET_FILE_ACCESS_LIST, path)) return Answer(r, refused);
        ServedPath served;
        const bool found = !path.empty() && Served(r, path, true, &served);
        Later(r, [found, path, served, header, refused](const std::atomic<bool>& cancelled) {
            if (cancelled.load()) return RecordBytes(refused);
            wstring16 folders, files;
            if (found && !ListForPeer(served.folder->Folder(served.below), path, &folders, &files)) {
                return RecordBytes(refused);
            }
            const tagSOCKETFILERESGETFOLDERLIST res{header, static_cast<int32_t>(folders.size() * 2),
                                                    static_cast<int32_t>(files.size() * 2)};
            std::vector<uint8_t> response = RecordBytes(res);
            const auto* f = reinterpret_cast<const uint8_t*>(folders.data());
            const auto* g = reinterpret_cast<const uint8_t*>(files.data());
            response.insert(response.end(), f, f + folders.size() * 2);
            response.insert(response.end(), g, g + files.size() * 2);
            return response;
        });
    }
};

namespace {

void DeleteFileAt(const ServedPath& path) { path.folder->Delete(path.below); }
void CreateFolderAt(const ServedPath& path) { path.folder->CreateFolder(path.below); }

}  // namespace

void CSocketFileServer::Handle(tagCLIENTSOCKETINFO* pClient, const tagSOCKETFILEHEADER& header, const uint8_t* pData,
                               size_t length) {
    struct Handler {
        uint32_t type;
        void (*handle)(const Request&);
    };
    static const Handler kHandlers[] = {
        {SOCKET_FILE_REQ_FOLDERPATH, &Requests::FolderPath},
        {SOCKET_FILE_REQ_OPEN, &Requests::Open},
        {SOCKET_FILE_REQ_CLOSE, &Requests::Close},
        {SOCKET_FILE_REQ_DELETE, &Requests::OnPath<SOCKET_FILE_ACCESS_DELETE, DeleteFileAt>},
        {SOCKET_FILE_REQ_RENAME, &Requests::Rename},
        {SOCKET_FILE_REQ_GETSIZE, &Requests::GetSize},
        {SOCKET_FILE_REQ_READ, &Requests::ReadBytes},
        {SOCKET_FILE_REQ_WRITE, &Requests::WriteBytes},
        {SOCKET_FILE_REQ_GETMD5, &Requests::GetMD5},
        {SOCKET_FILE_REQ_GETFOLDERLIST, &Requests::GetFolderList},
        {SOCKET_FILE_REQ_MKDIR, &Requests::OnPath<SOCKET_FILE_ACCESS_MKDIR, CreateFolderAt>},
        {SOCKET_FILE_REQ_RMDIR, &Requests::RemoveFolder},
        {SOCKET_FILE_REQ_FEATURES, &Requests::Features},
        {SOCKET_FILE_REQ_REPLACE, &Requests::Replace},
    };
    for (const Handler& handler : kHandlers) {
        if (handler.type == header.type) return handler.handle(Request{*this, pClient, header, pData, length});
    }
    // Responses and unknown codes: nothing to do, the connection stays.
}

// Returns 0 when no handle could be made, which Open treats as a failed open. The handle is not
// recorded until AddOpenFile is called.
uint64_t CSocketFileServer::NewHandle() {
    // Unguessable, never 0, never one already issued; the owner check guards in any case.
    for (int attempt = 0; attempt < 8; ++attempt) {
        uint64_t handle = 0;
        // Without random bytes there is no fallback to a weaker source: the open fails instead.
        if (!SecureRandomBytes(&handle, sizeof handle)) return 0;
        CAutoBaseLock guard(&mOpenFileLock);
        // Zero counts as taken because it is the "no file" value in answers and in FindOpenFile.
        bool taken = handle == 0;
        for (int32_t i = 0; !taken && i < mOpenFiles.GetCount(); ++i) {
            taken = static_cast<const OpenFile*>(mOpenFiles.GetAt(i))->handle == handle;
        }
        if (!taken) return handle;
    }
    return 0;
}

void CSocketFileServer::AddOpenFile(uint64_t client, uint64_t handle, void* file) {
    AddOpenFile(client, handle, file, W16(""));
}

void CSocketFileServer::AddOpenFile(uint64_t client, uint64_t handle, void* file, const wchar16* path) {
    CAutoBaseLock guard(&mOpenFileLock);
    mOpenFiles.AddData(new OpenFile{client, handle, static_cast<FILE*>(file), wstring16(path ? path : W16(""))});
}

void* CSocketFileServer::FindOpenFile(uint64_t client, uint64_t handle) {
    CAutoBaseLock guard(&mOpenFileLock);
    const OpenFile* record = Requests::FindRecord(*this, client, handle);
    return record ? record->file : nullptr;
}

// Frees the record but does not close the stream; the caller must have done that, as the Close
// handler does.
void CSocketFileServer::RemoveOpenFile(uint64_t client, uint64_t handle) {
    CAutoBaseLock guard(&mOpenFileLock);
    for (int32_t i = 0; i < mOpenFiles.GetCount(); ++i) {
        const auto* record = static_cast<const OpenFile*>(mOpenFiles.GetAt(i));
        if (record->client == client && record->handle == handle) {
            mOpenFiles.DeleteAt(i);
            delete record;
            return;
        }
    }
}

void CSocketFileServer::CloseAllOpenFiles(uint64_t client) {
    CAutoBaseLock guard(&mOpenFileLock);
    // The index moves on only past records that stay, because a deletion brings the next record to
    // the same index. With owners A, B, A and client A, index 0 is deleted, B is passed at 0, and
    // the last one is deleted at 1.
    for (int32_t i = 0; i < mOpenFiles.GetCount();) {
        const auto* record = static_cast<const OpenFile*>(mOpenFiles.GetAt(i));
        // NORB_INVALID_SOCKET switches the owner test off, which the destructor uses to close
        // everything.
        if (client != NORB_INVALID_SOCKET && record->client != client) {
            ++i;
            continue;
        }
        mOpenFiles.DeleteAt(i);
        fclose(record->file);
        delete record;
    }
}
