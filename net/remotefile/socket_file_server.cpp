// The remote file server: one response for every well-formed request, file streams kept
// per client under handles that only that client can use.
#include <norb/remotefile.h>
#include <norb/system.h>

#include "net/remotefile/file_digest.h"
#include "net/remotefile/server_paths.h"
#include "platform/file_move.h"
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

template <typename Record>
bool ReadRecord(const uint8_t* pData, size_t length, Record* out) {
    if (length < sizeof(Record)) return false;
    memcpy(out, pData, sizeof(Record));
    return true;
}

tagSOCKETFILEHEADER ResponseHeader(const tagSOCKETFILEHEADER& request) {
    return tagSOCKETFILEHEADER{SOCKET_FILE_VERSION, request.requestId, request.type + 1, request.context};
}

// The entries of a folder as the two ";"-joined texts of a folder list. A link to a
// folder is no folder here: a client walking the tree would run round it. A name with
// ";" in it would read as two names, which may be those of other entries.
void ListForPeer(const wstring16& folder, wstring16* folders, wstring16* files) {
    std::vector<FolderEntry<wchar16>> entries;
    ListFolder(folder.c_str(), static_cast<const wchar16*>(nullptr), false, false, true, true, &entries);
    for (const FolderEntry<wchar16>& entry : entries) {
        if (entry.folder && entry.link) continue;
        if (entry.text.find(wchar16(';')) != wstring16::npos) {
            DbgOutputW(3, W16("CSocketFileServer: %ls in %ls has a \";\" that a folder list cannot carry, left out\r\n"),
                       entry.text.c_str(), folder.c_str());
            continue;
        }
        wstring16* text = entry.folder ? folders : files;
        if (!text->empty()) *text += wchar16(';');
        *text += entry.text;
    }
}

}  // namespace

struct CSocketFileServer::OpenFile {
    uint64_t client;
    uint64_t handle;
    FILE* file;
};

CSocketFileServer::CSocketFileServer()
    : mpFolderPathInterface(nullptr),
      mFolderPathUserValue(0),
      mpPathRules(new ServerPathRules),
      mMaxReadBytes(kDefaultMaxReadBytes) {
    SetRelayBetweenClients(0);  // a client must never see another client's packages
}

CSocketFileServer::~CSocketFileServer() {
    Close();
    CloseAllOpenFiles(NORB_INVALID_SOCKET);
    delete mpPathRules;
}

int32_t CSocketFileServer::Create(uint16_t port, const char* name) {
    return CSocketServer::Create(port, 0, 1, this, 0, name);
}

void CSocketFileServer::SetFolderPathInterface(IServerFolderPathInterface* pInterface, uint64_t userValue) {
    CAutoBaseLock guard(&mOpenFileLock);
    mpFolderPathInterface = pInterface;
    mFolderPathUserValue = userValue;
}

int32_t CSocketFileServer::SetRootFolder(const wchar16* folder) { return mpPathRules->SetRoot(folder) ? 1 : 0; }

void CSocketFileServer::SetMaxReadBytes(uint32_t maximum) { mMaxReadBytes.store(maximum); }

void CSocketFileServer::OnServerCloseClient(uint64_t, tagCLIENTSOCKETINFO* pClient) {
    CloseAllOpenFiles(pClient->socket);
}

int32_t CSocketFileServer::OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* pClient, const uint8_t* pData,
                                               int32_t length) {
    tagSOCKETFILEHEADER header;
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

void CSocketFileServer::Handle(tagCLIENTSOCKETINFO* pClient, const tagSOCKETFILEHEADER& header, const uint8_t* pData,
                               size_t length) {
    const uint64_t client = pClient->socket;
    auto local = [&](const wchar16* units, wstring16* path) {
        return mpPathRules->ToLocal(units, SOCKET_FILE_PATH_UNITS, path);
    };
    auto answerResult = [&]() {
        tagSOCKETFILERESRESULT res{ResponseHeader(header), 1};
        Answer(pClient, &res, sizeof res);
    };

    switch (header.type) {
    case SOCKET_FILE_REQ_FOLDERPATH: {
        tagSOCKETFILEREQFOLDERPATH req;
        if (!ReadRecord(pData, length, &req)) return;
        tagSOCKETFILERESFOLDERPATH res{};
        res.header = ResponseHeader(header);
        IServerFolderPathInterface* pInterface;
        uint64_t userValue;
        {
            CAutoBaseLock guard(&mOpenFileLock);
            pInterface = mpFolderPathInterface;
            userValue = mFolderPathUserValue;
        }
        if (pInterface) pInterface->OnGetFolderPath(req.folderId, res.path, userValue);
        res.path[SOCKET_FILE_PATH_UNITS - 1] = 0;
        Answer(pClient, &res, sizeof res);
        return;
    }
    case SOCKET_FILE_REQ_OPEN: {
        tagSOCKETFILEREQOPEN req;
        if (!ReadRecord(pData, length, &req)) return;
        tagSOCKETFILERESOPEN res{ResponseHeader(header), 0};
        wstring16 path;
        if (local(req.path, &path)) {
            std::string mode = WideToNarrow(WirePathText(req.mode, SOCKET_FILE_MODE_UNITS).c_str());
            FILE* file = OpenRegularStdioFile(path.c_str(), mode.c_str());
            if (!file) {
                DbgOutputW(2, W16("openfile %ls failed:%d\r\n"), path.c_str(), errno);
            } else {
                res.handle = NewHandle();
                if (res.handle) {
                    AddOpenFile(client, res.handle, file);
                } else {
                    fclose(file);
                }
            }
        }
        Answer(pClient, &res, sizeof res);
        return;
    }
    case SOCKET_FILE_REQ_CLOSE: {
        tagSOCKETFILEREQCLOSE req;
        if (!ReadRecord(pData, length, &req)) return;
        {
            CAutoBaseLock guard(&mOpenFileLock);
            if (FILE* file = static_cast<FILE*>(FindOpenFile(client, req.handle))) {
                fclose(file);
                RemoveOpenFile(client, req.handle);
            }
        }
        answerResult();
        return;
    }
    case SOCKET_FILE_REQ_DELETE: {
        tagSOCKETFILEREQPATH req;
        if (!ReadRecord(pData, length, &req)) return;
        wstring16 path;
        if (local(req.path, &path)) FsDeleteFile(path.c_str());
        answerResult();
        return;
    }
    case SOCKET_FILE_REQ_RENAME: {
        tagSOCKETFILEREQRENAME req;
        if (!ReadRecord(pData, length, &req)) return;
        wstring16 from, to;
        if (local(req.oldPath, &from) && local(req.newPath, &to)) FsMoveNoReplace(from.c_str(), to.c_str());
        answerResult();
        return;
    }
    case SOCKET_FILE_REQ_GETSIZE: {
        tagSOCKETFILEREQGETSIZE req;
        if (!ReadRecord(pData, length, &req)) return;
        tagSOCKETFILERESGETSIZE res{ResponseHeader(header), 0};
        {
            CAutoBaseLock guard(&mOpenFileLock);
            if (FILE* file = static_cast<FILE*>(FindOpenFile(client, req.handle))) {
                int64_t position = StdioTell(file);
                if (position >= 0 && StdioSeek(file, 0, SEEK_END)) {
                    int64_t size = StdioTell(file);
                    res.size = size < 0 ? 0 : static_cast<uint64_t>(size);
                    StdioSeek(file, position, SEEK_SET);
                }
            }
        }
        Answer(pClient, &res, sizeof res);
        return;
    }
    case SOCKET_FILE_REQ_READ: {
        tagSOCKETFILEREQREAD req;
        if (!ReadRecord(pData, length, &req)) return;
        // A peer names the count; the server never allocates more than its maximum.
        const uint32_t wanted = std::min(req.count, mMaxReadBytes.load());
        std::unique_ptr<uint8_t[]> response(new uint8_t[sizeof(tagSOCKETFILERESREAD) + wanted]);
        uint8_t* bytes = response.get() + sizeof(tagSOCKETFILERESREAD);
        uint32_t got = 0;
        {
            CAutoBaseLock guard(&mOpenFileLock);
            FILE* file = static_cast<FILE*>(FindOpenFile(client, req.handle));
            if (file && req.offset <= static_cast<uint64_t>(INT64_MAX) &&
                StdioSeek(file, static_cast<int64_t>(req.offset), SEEK_SET)) {
                while (got < wanted) {
                    size_t n = fread(bytes + got, 1, wanted - got, file);
                    if (n == 0) break;
                    got += static_cast<uint32_t>(n);
                }
            }
        }
        tagSOCKETFILERESREAD res{ResponseHeader(header), got};
        memcpy(response.get(), &res, sizeof res);
        Answer(pClient, response.get(), sizeof res + got);
        return;
    }
    case SOCKET_FILE_REQ_WRITE: {
        tagSOCKETFILEREQWRITE req;
        if (!ReadRecord(pData, length, &req)) return;
        if (length - sizeof req < req.count) return;
        const uint8_t* bytes = pData + sizeof req;
        tagSOCKETFILERESWRITE res{ResponseHeader(header), 0};
        {
            CAutoBaseLock guard(&mOpenFileLock);
            FILE* file = static_cast<FILE*>(FindOpenFile(client, req.handle));
            if (file && req.offset <= static_cast<uint64_t>(INT64_MAX) &&
                StdioSeek(file, static_cast<int64_t>(req.offset), SEEK_SET)) {
                while (res.count < req.count) {
                    size_t n = fwrite(bytes + res.count, 1, req.count - res.count, file);
                    if (n == 0) break;
                    res.count += static_cast<uint32_t>(n);
                }
            }
        }
        Answer(pClient, &res, sizeof res);
        return;
    }
    case SOCKET_FILE_REQ_GETMD5: {
        tagSOCKETFILEREQPATH req;
        if (!ReadRecord(pData, length, &req)) return;
        tagSOCKETFILERESGETMD5 res{};
        res.header = ResponseHeader(header);
        wstring16 path;
        if (local(req.path, &path)) DigestRegularFile(path.c_str(), res.digest, nullptr);
        Answer(pClient, &res, sizeof res);
        return;
    }
    case SOCKET_FILE_REQ_GETFOLDERLIST: {
        tagSOCKETFILEREQPATH req;
        if (!ReadRecord(pData, length, &req)) return;
        wstring16 folders, files;
        wstring16 path;
        if (local(req.path, &path)) ListForPeer(path, &folders, &files);
        tagSOCKETFILERESGETFOLDERLIST res{ResponseHeader(header), static_cast<int32_t>(folders.size() * 2),
                                          static_cast<int32_t>(files.size() * 2)};
        std::vector<uint8_t> response(sizeof res + (folders.size() + files.size()) * 2);
        memcpy(response.data(), &res, sizeof res);
        memcpy(response.data() + sizeof res, folders.data(), folders.size() * 2);
        memcpy(response.data() + sizeof res + folders.size() * 2, files.data(), files.size() * 2);
        Answer(pClient, response.data(), response.size());
        return;
    }
    case SOCKET_FILE_REQ_MKDIR: {
        tagSOCKETFILEREQPATH req;
        if (!ReadRecord(pData, length, &req)) return;
        wstring16 path;
        if (local(req.path, &path)) FsCreateFolder(path.c_str());
        answerResult();
        return;
    }
    case SOCKET_FILE_REQ_RMDIR: {
        tagSOCKETFILEREQPATH req;
        if (!ReadRecord(pData, length, &req)) return;
        wstring16 path;
        if (local(req.path, &path)) RemoveFileW(path.c_str(), nullptr, 1, 1);
        answerResult();
        return;
    }
    default:
        return;  // responses and unknown codes: nothing to do, the connection stays
    }
}

uint64_t CSocketFileServer::NewHandle() {
    // Unguessable, never 0, never one already issued; the owner check guards in any case.
    for (int attempt = 0; attempt < 8; ++attempt) {
        uint64_t handle = 0;
        if (!SecureRandomBytes(&handle, sizeof handle)) return 0;
        CAutoBaseLock guard(&mOpenFileLock);
        bool taken = handle == 0;
        for (int32_t i = 0; !taken && i < mOpenFiles.GetCount(); ++i) {
            taken = static_cast<const OpenFile*>(mOpenFiles.GetAt(i))->handle == handle;
        }
        if (!taken) return handle;
    }
    return 0;
}

void CSocketFileServer::AddOpenFile(uint64_t client, uint64_t handle, void* file) {
    CAutoBaseLock guard(&mOpenFileLock);
    mOpenFiles.AddData(new OpenFile{client, handle, static_cast<FILE*>(file)});
}

void* CSocketFileServer::FindOpenFile(uint64_t client, uint64_t handle) {
    if (handle == 0) return nullptr;
    CAutoBaseLock guard(&mOpenFileLock);
    for (int32_t i = 0; i < mOpenFiles.GetCount(); ++i) {
        const auto* record = static_cast<const OpenFile*>(mOpenFiles.GetAt(i));
        if (record->handle == handle) return record->client == client ? record->file : nullptr;
    }
    return nullptr;
}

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
    for (int32_t i = 0; i < mOpenFiles.GetCount();) {
        const auto* record = static_cast<const OpenFile*>(mOpenFiles.GetAt(i));
        if (client != NORB_INVALID_SOCKET && record->client != client) {
            ++i;
            continue;
        }
        mOpenFiles.DeleteAt(i);
        fclose(record->file);
        delete record;
    }
}
