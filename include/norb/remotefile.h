// Remote file service: request and response records carried in packages, the server that
// answers them, the client that sends them, and whole-file and whole-folder copies.
#pragma once

#include <norb/core.h>
#include <norb/foundation.h>
#include <norb/net.h>

// ---------------------------------------------------------------- protocol

// The version field of every record; a record with any other value ends the connection.
constexpr uint32_t SOCKET_FILE_VERSION = 0x10000003u;
// UTF-16 units of a path array, terminator included (at most 259 characters).
constexpr int32_t SOCKET_FILE_PATH_UNITS = 260;
// UTF-16 units of the open-mode array, terminator included (at most 15 characters).
constexpr int32_t SOCKET_FILE_MODE_UNITS = 16;

// The type field: request codes are odd, each answer's code is its request's plus 1.
enum : uint32_t {
    SOCKET_FILE_REQ_FOLDERPATH = 1,      // the server's path for a folder id
    SOCKET_FILE_RES_FOLDERPATH = 2,      // that path, empty when the server maps no such id
    SOCKET_FILE_REQ_OPEN = 3,            // open a file with a mode text of fopen
    SOCKET_FILE_RES_OPEN = 4,            // the new file handle, 0 when the open failed
    SOCKET_FILE_REQ_CLOSE = 5,           // close the file behind a handle
    SOCKET_FILE_RES_CLOSE = 6,           // 1, or 0 when closing lost written bytes
    SOCKET_FILE_REQ_DELETE = 7,          // delete one file
    SOCKET_FILE_RES_DELETE = 8,          // 1: handled, not whether it was deleted; 0: refused
    SOCKET_FILE_REQ_RENAME = 9,          // move a file to a new path; a file there stays
    SOCKET_FILE_RES_RENAME = 10,         // 1: handled, not whether it moved; 0: refused
    SOCKET_FILE_REQ_GETSIZE = 11,        // size of the file behind a handle
    SOCKET_FILE_RES_GETSIZE = 12,        // that size in bytes, 0 when there is none
    SOCKET_FILE_REQ_READ = 13,           // read bytes of an open file from an offset
    SOCKET_FILE_RES_READ = 14,           // the bytes read (fewer at the end of the file)
    SOCKET_FILE_REQ_WRITE = 15,          // write bytes to an open file at an offset
    SOCKET_FILE_RES_WRITE = 16,          // the count of bytes written
    SOCKET_FILE_REQ_GETMD5 = 17,         // MD5 digest of the file at a path
    SOCKET_FILE_RES_GETMD5 = 18,         // the digest, all zero when the file does not open
    SOCKET_FILE_REQ_GETFOLDERLIST = 19,  // names of the sub-folders and files of a folder
    SOCKET_FILE_RES_GETFOLDERLIST = 20,  // the two name lists, or SOCKET_FILE_LIST_REFUSED
    SOCKET_FILE_REQ_MKDIR = 21,          // make one folder (not its parents)
    SOCKET_FILE_RES_MKDIR = 22,          // 1: handled, not whether it was made; 0: refused
    SOCKET_FILE_REQ_RMDIR = 23,          // remove everything inside a folder, which stays
    SOCKET_FILE_RES_RMDIR = 24,          // 1: handled, not whether it was emptied; 0: refused
    // Extensions, sent only to a server that has named them in its features answer.
    SOCKET_FILE_REQ_FEATURES = 25,  // the extensions the client knows
    SOCKET_FILE_RES_FEATURES = 26,  // those of them the server offers
    SOCKET_FILE_REQ_REPLACE = 27,   // move a file over an existing one in one step
    SOCKET_FILE_RES_REPLACE = 28,   // 1 when it moved, 0 when nothing moved
};

// Bits of a features request (what the client knows) and of its answer (what the server offers).
enum : uint32_t {
    SOCKET_FILE_FEATURE_REPLACE = 1u << 0,  // answers SOCKET_FILE_REQ_REPLACE
};

#pragma pack(push, 1)
// The first 20 bytes of every request and response, little-endian.
struct tagSOCKETFILEHEADER {
    uint32_t version;    // SOCKET_FILE_VERSION
    uint32_t requestId;  // chosen by the client per request; the answer repeats it
    uint32_t type;       // SOCKET_FILE_REQ_... or SOCKET_FILE_RES_...
    uint64_t context;    // chosen by the client; the answer repeats it unchanged
};
// Asks for the server's path of a folder id.
struct tagSOCKETFILEREQFOLDERPATH {
    tagSOCKETFILEHEADER header;  // type SOCKET_FILE_REQ_FOLDERPATH
    int32_t folderId;            // the application's id, handed to IServerFolderPathInterface
};
// The server's path of a folder id.
struct tagSOCKETFILERESFOLDERPATH {
    tagSOCKETFILEHEADER header;            // type SOCKET_FILE_RES_FOLDERPATH
    wchar16 path[SOCKET_FILE_PATH_UNITS];  // UTF-16, zero-terminated; empty without a mapping
};
// Asks the server to open a file.
struct tagSOCKETFILEREQOPEN {
    tagSOCKETFILEHEADER header;            // type SOCKET_FILE_REQ_OPEN
    wchar16 path[SOCKET_FILE_PATH_UNITS];  // the server's path, UTF-16, zero-terminated
    wchar16 mode[SOCKET_FILE_MODE_UNITS];  // fopen mode text ("rb", "wb", ...), UTF-16, zero-terminated
};
// The handle of the file the server opened.
struct tagSOCKETFILERESOPEN {
    tagSOCKETFILEHEADER header;  // type SOCKET_FILE_RES_OPEN
    uint64_t handle;             // 0: the open failed
};
// Names an open file by its handle: close, and get size (tagSOCKETFILEREQGETSIZE).
struct tagSOCKETFILEREQCLOSE {
    tagSOCKETFILEHEADER header;  // type SOCKET_FILE_REQ_CLOSE or SOCKET_FILE_REQ_GETSIZE
    uint64_t handle;             // from the open answer; one of another client counts as 0
};
// The result of close, delete, rename, make folder and remove folder: the server handled it.
struct tagSOCKETFILERESRESULT {
    tagSOCKETFILEHEADER header;  // type: the request's plus 1
    uint32_t result;             // 1; 0 from a close that lost written bytes, a replace that moved
                                 // nothing, or a request the server refused
};
typedef tagSOCKETFILERESRESULT tagSOCKETFILERESCLOSE;   // answer to SOCKET_FILE_REQ_CLOSE
typedef tagSOCKETFILERESRESULT tagSOCKETFILERESDELETE;  // answer to SOCKET_FILE_REQ_DELETE
typedef tagSOCKETFILERESRESULT tagSOCKETFILERESRENAME;  // answer to SOCKET_FILE_REQ_RENAME
typedef tagSOCKETFILERESRESULT tagSOCKETFILERESMKDIR;   // answer to SOCKET_FILE_REQ_MKDIR
typedef tagSOCKETFILERESRESULT tagSOCKETFILERESRMDIR;   // answer to SOCKET_FILE_REQ_RMDIR
// One path: delete, MD5, folder list, make folder, remove folder.
struct tagSOCKETFILEREQPATH {
    tagSOCKETFILEHEADER header;            // type: the request's code
    wchar16 path[SOCKET_FILE_PATH_UNITS];  // the server's path, UTF-16, zero-terminated
};
typedef tagSOCKETFILEREQPATH tagSOCKETFILEREQDELETE;         // SOCKET_FILE_REQ_DELETE
typedef tagSOCKETFILEREQPATH tagSOCKETFILEREQGETMD5;         // SOCKET_FILE_REQ_GETMD5
typedef tagSOCKETFILEREQPATH tagSOCKETFILEREQGETFOLDERLIST;  // SOCKET_FILE_REQ_GETFOLDERLIST
typedef tagSOCKETFILEREQPATH tagSOCKETFILEREQMKDIR;          // SOCKET_FILE_REQ_MKDIR
typedef tagSOCKETFILEREQPATH tagSOCKETFILEREQRMDIR;          // SOCKET_FILE_REQ_RMDIR
// Two paths: rename, and replace (tagSOCKETFILEREQREPLACE).
struct tagSOCKETFILEREQRENAME {
    tagSOCKETFILEHEADER header;               // type SOCKET_FILE_REQ_RENAME or SOCKET_FILE_REQ_REPLACE
    wchar16 oldPath[SOCKET_FILE_PATH_UNITS];  // the file to move, UTF-16, zero-terminated
    wchar16 newPath[SOCKET_FILE_PATH_UNITS];  // where it goes, UTF-16, zero-terminated
};
typedef tagSOCKETFILEREQCLOSE tagSOCKETFILEREQGETSIZE;  // SOCKET_FILE_REQ_GETSIZE
// The size of an open file.
struct tagSOCKETFILERESGETSIZE {
    tagSOCKETFILEHEADER header;  // type SOCKET_FILE_RES_GETSIZE
    uint64_t size;               // bytes; 0 without an open file or when it cannot be taken
};
// Asks for bytes of an open file.
struct tagSOCKETFILEREQREAD {
    tagSOCKETFILEHEADER header;  // type SOCKET_FILE_REQ_READ
    uint64_t handle;             // from the open answer
    uint64_t offset;             // bytes from the file's start
    uint32_t count;              // bytes wanted; the server cuts it to its maximum
};
// The bytes read from an open file: this record, then count bytes.
struct tagSOCKETFILERESREAD {
    tagSOCKETFILEHEADER header;  // type SOCKET_FILE_RES_READ
    uint32_t count;              // bytes read and following; fewer than asked at the end of the file
};
// Bytes to write to an open file: this record, then count bytes.
struct tagSOCKETFILEREQWRITE {
    tagSOCKETFILEHEADER header;  // type SOCKET_FILE_REQ_WRITE
    uint64_t handle;             // from the open answer
    uint64_t offset;             // bytes from the file's start
    uint32_t count;              // bytes following, to write there
};
// How many bytes a write stored.
struct tagSOCKETFILERESWRITE {
    tagSOCKETFILEHEADER header;  // type SOCKET_FILE_RES_WRITE
    uint32_t count;              // bytes written; fewer on a write error, 0 without an open file
};
// The MD5 digest of a file.
struct tagSOCKETFILERESGETMD5 {
    tagSOCKETFILEHEADER header;  // type SOCKET_FILE_RES_GETMD5
    uint8_t digest[16];          // all zero when the file does not open
};
// Followed by folderBytes of sub-folder names and fileBytes of file names, UTF-16LE, ";" between.
struct tagSOCKETFILERESGETFOLDERLIST {
    tagSOCKETFILEHEADER header;  // type SOCKET_FILE_RES_GETFOLDERLIST
    int32_t folderBytes;         // bytes of the sub-folder names (two per unit), 0: none
    int32_t fileBytes;           // bytes of the file names (two per unit), 0: none
};
// Both counts of a folder list that the server refused to make, with no text after them. A
// client of the original protocol reads no text of a count that is not above 0, so it sees
// an empty folder; an empty folder itself has both counts 0.
constexpr int32_t SOCKET_FILE_LIST_REFUSED = -1;
// Features: the same record both ways, the bits of SOCKET_FILE_FEATURE_*. A server of the
// original protocol ignores the request, so a client asks with a get-size of handle 0 right
// behind it: an answer to that alone means no extensions.
struct tagSOCKETFILEFEATURES {
    tagSOCKETFILEHEADER header;  // type SOCKET_FILE_REQ_FEATURES or SOCKET_FILE_RES_FEATURES
    uint32_t features;           // SOCKET_FILE_FEATURE_... bits
};
// Replace has the record of rename, but moves over an existing file in one step; its result
// is the outcome: 1 when the old path now has the new name, 0 when nothing moved.
typedef tagSOCKETFILEREQRENAME tagSOCKETFILEREQREPLACE;
typedef tagSOCKETFILERESRESULT tagSOCKETFILERESREPLACE;  // answer to SOCKET_FILE_REQ_REPLACE
#pragma pack(pop)

static_assert(sizeof(wchar16) == 2, "wire texts are 16-bit units");
static_assert(sizeof(tagSOCKETFILEHEADER) == 20, "code table");
static_assert(sizeof(tagSOCKETFILEREQFOLDERPATH) == 24, "code 1");
static_assert(sizeof(tagSOCKETFILERESFOLDERPATH) == 540, "code 2");
static_assert(sizeof(tagSOCKETFILEREQOPEN) == 572, "code 3");
static_assert(sizeof(tagSOCKETFILERESOPEN) == 28, "code 4");
static_assert(sizeof(tagSOCKETFILEREQCLOSE) == 28, "code 5");
static_assert(sizeof(tagSOCKETFILERESCLOSE) == 24, "code 6");
static_assert(sizeof(tagSOCKETFILEREQDELETE) == 540, "code 7");
static_assert(sizeof(tagSOCKETFILERESDELETE) == 24, "code 8");
static_assert(sizeof(tagSOCKETFILEREQRENAME) == 1060, "code 9");
static_assert(sizeof(tagSOCKETFILERESRENAME) == 24, "code 10");
static_assert(sizeof(tagSOCKETFILEREQGETSIZE) == 28, "code 11");
static_assert(sizeof(tagSOCKETFILERESGETSIZE) == 28, "code 12");
static_assert(sizeof(tagSOCKETFILEREQREAD) == 40, "code 13");
static_assert(sizeof(tagSOCKETFILERESREAD) == 24, "code 14 without its bytes");
static_assert(sizeof(tagSOCKETFILEREQWRITE) == 40, "code 15 without its bytes");
static_assert(sizeof(tagSOCKETFILERESWRITE) == 24, "code 16");
static_assert(sizeof(tagSOCKETFILEREQGETMD5) == 540, "code 17");
static_assert(sizeof(tagSOCKETFILERESGETMD5) == 36, "code 18");
static_assert(sizeof(tagSOCKETFILEREQGETFOLDERLIST) == 540, "code 19");
static_assert(sizeof(tagSOCKETFILERESGETFOLDERLIST) == 28, "code 20 without its texts");
static_assert(sizeof(tagSOCKETFILEREQMKDIR) == 540, "code 21");
static_assert(sizeof(tagSOCKETFILERESMKDIR) == 24, "code 22");
static_assert(sizeof(tagSOCKETFILEREQRMDIR) == 540, "code 23");
static_assert(sizeof(tagSOCKETFILERESRMDIR) == 24, "code 24");
static_assert(sizeof(tagSOCKETFILEFEATURES) == 24, "codes 25 and 26");

// ---------------------------------------------------------------- server

// Maps the application's folder ids to server paths. Called on the server's dispatch
// thread ("TCPDispatch_%s"), inside OnServerReceiveData: with the socket server's client
// lock held, the file server's own locks not.
class NORB_API IServerFolderPathInterface {
public:
    virtual ~IServerFolderPathInterface() {}
    // Fills path (260 units) with a zero-terminated path of at most 259 characters.
    virtual void OnGetFolderPath(int32_t folderId, wchar16* path, uint64_t userValue) {
        (void)folderId, (void)userValue;
        path[0] = 0;
    }
};

// What a client may be asked to be allowed: the kind of access a request needs.
enum : int32_t {
    SOCKET_FILE_ACCESS_FOLDERPATH = 1,  // the server's path of a folder id
    SOCKET_FILE_ACCESS_READ = 2,        // open for reading (fopen mode without w, a or +), read, size, MD5
    SOCKET_FILE_ACCESS_WRITE = 3,       // open with a mode that can write or create, write
    SOCKET_FILE_ACCESS_LIST = 4,        // the names in a folder
    SOCKET_FILE_ACCESS_DELETE = 5,      // delete a file
    SOCKET_FILE_ACCESS_RENAME = 6,      // rename, and replace (SOCKET_FILE_REQ_REPLACE)
    SOCKET_FILE_ACCESS_MKDIR = 7,       // make a folder
    SOCKET_FILE_ACCESS_RMDIR = 8,       // remove everything inside a folder
};

// One request as the access hook sees it. The texts live until OnFileAccess returns.
struct tagSOCKETFILEACCESS {
    uint64_t clientSocket;   // the client's socket (its tagCLIENTSOCKETINFO socket field)
    const char* address;     // the client's address as text ("127.0.0.1", "::1"); "" when unknown
    uint16_t port;           // the client's port; 0 when unknown
    const char* identity;    // the identity the client proved with an access token; "" when none
    uint32_t type;           // the request's code, SOCKET_FILE_REQ_...
    int32_t access;          // SOCKET_FILE_ACCESS_...
    const wchar16* path;     // the local path the request names, once resolved below the root;
                             // for a read, write or size: the path its handle was opened with;
                             // "" for a folder-path request
    const wchar16* newPath;  // rename and replace: the local path the file is to move to; "" otherwise
};

// Decides, for the application, which requests of which client a CSocketFileServer runs.
// Asked once per request before it runs (not for close, which only gives back, nor for the
// features request), after the read-only switch and the root folder have let it pass (a
// path outside the root, or a handle that names no file of the client's, fails unasked): on
// the server's dispatch thread, inside OnServerReceiveData, with the socket server's client
// lock held (so it must not call Create or Close of the server); digests, folder lists and
// remove-folder are asked before they are queued for their own threads.
class NORB_API IServerFileAccessInterface {
public:
    virtual ~IServerFileAccessInterface() {}
    // Non-zero runs the request; 0 refuses it: it is answered as failed (handle 0, no bytes,
    // size 0, a zero digest, an empty path, a folder list of SOCKET_FILE_LIST_REFUSED, result
    // 0) and logged at level 3. A size of 0 is also that of an empty file: refuse the open
    // of a file whose size is not to be known.
    virtual int32_t OnFileAccess(uint64_t userValue, const tagSOCKETFILEACCESS* pRequest) = 0;
};

namespace norb::detail {
class ServerPathRules;
}

// Answers remote file requests with the files of this machine. It serves the whole file
// system unless SetRootFolder confines it to one folder. The root, the read-only switch,
// the access hook and the limits may all be set before Create, which keeps them; set them
// there, so that no request is served before they hold.
class NORB_API CSocketFileServer : public CTCPSocketServer, public IServerSocketListener {
public:
    CSocketFileServer();
    // Closes the server first, so that no request runs any more, then every file still open.
    ~CSocketFileServer() override;

    // Package mode with the match-code check; 1 when listening. 0, with a level-4 log line,
    // while the last SetRootFolder failed: a server whose root could not be set must not
    // serve the whole file system instead. The root folder is held open from here until
    // Close: 0, with a level-4 log line, too when it cannot be opened any more.
    int32_t Create(uint16_t port, const char* name);
    // Closes the server as CSocketServer::Close does, then lets go of the root folder, which
    // the application may then remove or rename (also on Windows, where an open folder
    // cannot go). Create holds it again.
    void Close();
    // Folder-path requests go to pInterface with userValue from now on; null: empty paths. The
    // caller keeps pInterface alive while the server runs.
    void SetFolderPathInterface(IServerFolderPathInterface* pInterface, uint64_t userValue);
    // Every path of every request must then lie inside folder once "..", "." and symbolic
    // links are resolved; relative paths are taken from it. Null or empty: the whole file
    // system again. 0 when the folder does not exist: a running server keeps the root it
    // had, and Create fails until a later call succeeds.
    int32_t SetRootFolder(const wchar16* folder);
    // Non-zero: opens with a mode that can write or create (w, a, +), writes, delete,
    // rename, replace, make folder and remove folder are refused, answered as failed and
    // logged at level 3, also on files opened for writing before. 0 (the default): allowed.
    void SetReadOnly(int32_t bReadOnly);
    // Every request that passes the read-only switch and the root is then put to pInterface
    // with userValue (see IServerFileAccessInterface); null: none (the default). The caller
    // keeps pInterface alive while the server runs.
    void SetFileAccessInterface(IServerFileAccessInterface* pInterface, uint64_t userValue);
    // Largest byte count one read answers (default 16 MiB); larger requests are cut to it.
    void SetMaxReadBytes(uint32_t maximum);
    // Files one client may have open at once (default 64); further opens get handle 0.
    void SetMaxOpenFilesPerClient(uint32_t maximum);

    // Answers one request of pClient (a request too short for its record gets no answer); on
    // the dispatch thread with the client lock held, the long ones (MD5, folder list, remove
    // folder) later from a worker thread. 0, which shuts the client down, only on a version
    // mismatch.
    int32_t OnServerReceiveData(uint64_t userValue, tagCLIENTSOCKETINFO* pClient, const uint8_t* pData,
                                int32_t length) override;
    // Drops the client's requests still waiting and closes every file it left open; on the
    // close thread or inside Close.
    void OnServerCloseClient(uint64_t userValue, tagCLIENTSOCKETINFO* pClient) override;

private:
    struct OpenFile;
    struct Requests;
    // With no path; the published form of the one below.
    void AddOpenFile(uint64_t client, uint64_t handle, void* file);
    // path: the local path file was opened with.
    void AddOpenFile(uint64_t client, uint64_t handle, void* file, const wchar16* path);
    // The stream behind handle if client owns it, else null.
    void* FindOpenFile(uint64_t client, uint64_t handle);
    void RemoveOpenFile(uint64_t client, uint64_t handle);
    // Every file of client (all ones: of every client).
    void CloseAllOpenFiles(uint64_t client);
    uint64_t NewHandle();
    void Answer(tagCLIENTSOCKETINFO* pClient, const void* pData, size_t length);
    void Handle(tagCLIENTSOCKETINFO* pClient, const tagSOCKETFILEHEADER& header, const uint8_t* pData, size_t length);

    CBaseLock mOpenFileLock;
    CPtrListCtrl mOpenFiles NORB_GUARDED_BY(mOpenFileLock);
    IServerFolderPathInterface* mpFolderPathInterface;
    uint64_t mFolderPathUserValue;
    norb::detail::ServerPathRules* mpPathRules;
    std::atomic<uint32_t> mMaxReadBytes;
};

// ---------------------------------------------------------------- client

namespace norb::detail {
class CopyPipeline;
class FileCopier;
}  // namespace norb::detail

// Blocking calls on the files of a CSocketFileServer; one current file per object.
class NORB_API CSocketFileClient : public CTCPSocketClient, public IClientSocketListener {
public:
    CSocketFileClient();
    // Closes the connection (Close).
    ~CSocketFileClient() override;

    // Package mode with the match-code check; 1 when connected.
    int32_t Create(const char* host, uint16_t port, const char* name);
    // Fills path (260 units) with the server's path of folderId, at most 259 characters and
    // zero-terminated, empty when the server maps no such id. Without a connection or an
    // answer within 5 s, path stays as it was.
    void GetFolderPath(int32_t folderId, wchar16* path);
    // Closes the current file, then opens path on the server with an fopen mode ("rb", "wb")
    // as the new current file: 1 when it opened; 0 when not, without a connection, or
    // without an answer within 5 s.
    int32_t OpenFile(const wchar16* path, const wchar16* mode);
    // Closes the current file: 1; 0 when closing lost written bytes, without a connection or
    // a current file, or without an answer within 5 s. Once asked, there is no current file.
    int32_t CloseFile();
    // Fills digest (16 bytes) with the MD5 of the server's file at path, all zero when it does
    // not open there: 1 when the answer came within 60 s; 0, digest untouched, when not.
    int32_t GetFileMD5(const wchar16* path, uint8_t* digest);
    // Bytes of the current file; 0 without one, without a connection, or without an answer
    // within 5 s.
    uint64_t GetFileSize();
    // Reads up to count bytes of the current file from offset into pBuffer: the count read,
    // fewer at the end of the file, 0 on failure ("Net Closed!!" logged without a connection
    // or a current file). timeoutMs 0 or all ones waits without limit. LimitReadSpeed may
    // then hold the calling thread.
    uint32_t ReadFile(uint64_t offset, uint8_t* pBuffer, uint32_t count, uint64_t timeoutMs);
    // Writes count bytes of pData to the current file at offset: the count the server wrote,
    // 0 on failure; "Net Closed!!", timeoutMs and the speed limit (LimitWriteSpeed) as for
    // ReadFile.
    uint32_t WriteFile(uint64_t offset, const uint8_t* pData, uint32_t count, uint64_t timeoutMs);
    // Deletes the server's file at path: 1 once the server handled it, whether or not a file
    // went; 0 when the server refused it (read-only, access hook), without a connection or an
    // answer within 5 s.
    int32_t DeleteFileW(const wchar16* path);
    // Moves the server's file oldPath to newPath, never over an existing file: 1 once the
    // server handled it, whether or not it moved; 0 when refused, without a connection or an
    // answer in 5 s.
    int32_t RenameFile(const wchar16* oldPath, const wchar16* newPath);
    // Sets folders and files to the names (not paths) of the sub-folders and files directly
    // inside the server's folder path, ";" between, hidden ones left out. An empty list, a
    // refusal, no connection or no answer within 5 s leaves its string as it was.
    void GetFolderList(const wchar16* path, CBaseStringW& folders, CBaseStringW& files);
    // GetFolderList that tells an answer from silence and refusal: 1 when a well-formed list
    // arrived (empty texts leave the strings as they were), 0 when none did or the server
    // refused it (SOCKET_FILE_LIST_REFUSED).
    int32_t TryGetFolderList(const wchar16* path, CBaseStringW& folders, CBaseStringW& files);
    // Makes one folder at path on the server, not its parents: 1 once the server handled it,
    // whether or not it was made; 0 when refused, without a connection or an answer within 5 s.
    int32_t MakeDirectory(const wchar16* path);
    // Removes everything inside the server's folder path, at every depth; the folder stays
    // (a server's root folder is never emptied). The result as for MakeDirectory.
    int32_t RemoveDirectoryW(const wchar16* path);
    // Caps ReadFile at bytesPerSecond, 0: no cap (the default). A read of n bytes that took
    // less than n * 1000 / bytesPerSecond ms is followed by a wait of that whole time on the
    // calling thread.
    void LimitReadSpeed(uint64_t bytesPerSecond);
    // The same cap for WriteFile.
    void LimitWriteSpeed(uint64_t bytesPerSecond);
    // The file copies through this client give up (failed, with a log line) when they move
    // fewer than bytesPerSecond bytes a second over seconds; either 0: off (the default).
    void LimitLowSpeed(uint64_t bytesPerSecond, uint32_t seconds);

    // Stores an answer for the call waiting for it and wakes that call; a package that answers
    // no waiting call is dropped. On the receive thread. 0, which ends the connection, only
    // when an answer has the wrong version.
    int32_t OnClientReceiveData(uint64_t userValue, uint64_t sock, const uint8_t* pData, int32_t length) override;
    // Wakes every waiting call with its failure result and forgets the current file; on the
    // receive thread.
    void OnClientDisconnectFromServer(uint64_t userValue, uint64_t sock) override;

private:
    friend class norb::detail::CopyPipeline;
    friend class norb::detail::FileCopier;
    struct Pending;
    // Lists the call and sends its record; false (logged) when it did not go out.
    bool Submit(const char* operation, void* pRecord, size_t length, Pending& pending);
    // The same for a record whose package goes on with count bytes of the file from offset.
    bool Submit(const char* operation, void* pRecord, size_t length, Pending& pending, FILE* file, uint64_t offset,
                uint32_t count);
    // Waits for the answer of a submitted call and unlists it; false when none arrived.
    bool Await(const char* operation, Pending& pending, uint64_t timeoutMs);
    void Withdraw(Pending& pending);
    bool Request(const char* operation, void* pRecord, size_t length, Pending& pending, uint64_t timeoutMs);
    // A request naming one path, answered with a result value (0 without a connection).
    int32_t PathCommand(const char* operation, uint32_t type, const wchar16* path);
    bool WaitForAnswer(Pending& pending, uint64_t timeoutMs);
    static bool IsCancelled(const Pending& pending);
    bool Store(Pending& pending, const uint8_t* pData, size_t length);
    // A read or write of the current file split into sending and waiting, so that a copy
    // can keep several blocks in flight; EndTransfer applies the speed limit as ReadFile
    // and WriteFile do. A set cancel flag ends the wait (may be null). The fifth argument
    // is no longer used: a copy's writes go out from the file (BeginFileWrite).
    Pending* BeginTransfer(bool write, uint64_t offset, uint8_t* pBuffer, uint32_t count, bool, const int32_t* cancel);
    // A write of count bytes of the local file from offset on to the same offset of the
    // current file, sent from the file; a file that ends early fails the write.
    Pending* BeginFileWrite(uint64_t offset, FILE* file, uint32_t count, const int32_t* cancel);
    uint32_t EndTransfer(Pending* pending, uint64_t timeoutMs, uint32_t startTick);
    void CancelTransfer(Pending* pending);
    bool IsSpeedLimited(bool write);
    // GetFileSize that also tells whether the server answered at all.
    bool QueryFileSize(uint64_t* size);
    // CloseFile and DeleteFileW with their own wait; 0 sends without waiting.
    int32_t CloseFileWithin(uint64_t timeoutMs);
    int32_t DeleteFileWithin(const wchar16* path, uint64_t timeoutMs);
    int32_t PathCommand(const char* operation, uint32_t type, const wchar16* path, uint64_t timeoutMs);
    // The SOCKET_FILE_FEATURE_* bits the server offers, asked once per connection.
    uint32_t ServerFeatures();
    // Moves oldPath over newPath in one step, for a server that offers it: 1 when moved. (Not
    // "ReplaceFile", which windows.h turns into ReplaceFileW.)
    int32_t ReplaceInOneStep(const wchar16* oldPath, const wchar16* newPath);
    // Two renames sent back to back, then both answers awaited: true when both came and
    // neither was refused (result 0).
    bool RenameInTurn(const wchar16* firstOld, const wchar16* firstNew, const wchar16* secondOld,
                      const wchar16* secondNew);
    // A request naming two paths (rename, replace), answered with a result value.
    int32_t MoveCommand(const char* operation, uint32_t type, const wchar16* oldPath, const wchar16* newPath);

    std::atomic<uint64_t> mCurrentFile;
    CBaseLock mRequestLock;
    CPtrListCtrl mPending NORB_GUARDED_BY(mRequestLock);
    uint32_t mRequestCounter;                              // requests made; the ids themselves are drawn at random
    bool mLinkDown NORB_GUARDED_BY(mRequestLock) = false;  // set on disconnection
    CBaseLock mSendLock;                                   // one package on the wire at a time
    std::atomic<uint64_t> mReadLimit;
    std::atomic<uint64_t> mWriteLimit;
};

// ---------------------------------------------------------------- copies

// Progress of a copy, after every block, on the copying thread: the caller's for the
// socket and HTTP copies, the block's "MT_ONEBLOCK" thread for CMultiThreadDownload. No
// lock of norb's is held.
class NORB_API INetFileCopyProgressListener {
public:
    virtual ~INetFileCopyProgressListener() {}
    // speed: bytes per millisecond of the last block (0 under a millisecond); *pSpeedLimit
    // (bytes per second, 0 = none) comes in as 0 and caps the next block. The socket copies
    // ignore the result.
    virtual int32_t OnNetFileCopyProgress(uint64_t userValue, uint64_t copied, uint64_t total, double speed,
                                          uint64_t* pSpeedLimit) = 0;
};

// Also told, on the copying thread, about every folder made and every file begun by a folder copy.
class NORB_API INetFolderCopyProgressListener : public INetFileCopyProgressListener {
public:
    // A folder the copy has made (a download's local one, an upload's remote one), before
    // its contents are copied.
    virtual void OnNetFolderCreated(uint64_t userValue, const wchar16* path) { (void)userValue, (void)path; }
    // A file about to be copied, whatever the direction.
    virtual void OnNetFileCopyBegin(uint64_t userValue, const wchar16* remotePath, const wchar16* localPath) {
        (void)userValue, (void)remotePath, (void)localPath;
    }
};

extern "C" {
// Whole-file copies through a temporary file beside the destination: 1 when every byte
// arrived and the file took the destination name, which must not exist yet. timeoutMs 0:
// no limit for the whole copy.
NORB_API int32_t SocketFileCopyFromServer(CSocketFileClient* pClient, const wchar16* remotePath,
                                          const wchar16* localPath, uint64_t timeoutMs,
                                          INetFileCopyProgressListener* pListener, uint64_t userValue);
// The upload: localPath to remotePath through a temporary file in the remote folder; 1 as
// above.
NORB_API int32_t SocketFileCopyToServer(CSocketFileClient* pClient, const wchar16* localPath, const wchar16* remotePath,
                                        uint64_t timeoutMs, INetFileCopyProgressListener* pListener,
                                        uint64_t userValue);
// Folder trees, sub-folders first (depth first), then each folder's own files, each file as
// SocketFileCopyFromServer; a failed file does not stop the walk. The top destination
// folder must exist.
NORB_API void SocketFolderCopyFromServer(CSocketFileClient* pClient, const wchar16* remoteFolder,
                                         const wchar16* localFolder, uint64_t timeoutMs,
                                         INetFolderCopyProgressListener* pListener, uint64_t userValue);
// The upload of a folder tree, remote sub-folders made with MakeDirectory; the top remote
// folder must exist.
NORB_API void SocketFolderCopyToServer(CSocketFileClient* pClient, const wchar16* localFolder,
                                       const wchar16* remoteFolder, uint64_t timeoutMs,
                                       INetFolderCopyProgressListener* pListener, uint64_t userValue);
}

// ---------------------------------------------------------------- checked copies

// How a checked copy runs; zero-filled, it runs as the plain copies with no time-out.
struct tagNETCOPYOPTIONS {
    uint64_t timeoutMs;      // for each whole file, 0: none
    uint64_t idleTimeoutMs;  // longest wait for one answer of the server, 0: timeoutMs
    int32_t overwrite;       // an existing destination file is replaced
    int32_t update;          // an existing destination file of the same size and MD5 stays
    int32_t* pCancel;        // set to non-zero (an atomic store, as for the HTTP stop
                             // flags), stops the copy soon after; may be null
};

// What became of one file (or one entry of a folder copy).
enum : int32_t {
    NET_COPY_FAILED = 0,     // the transfer failed: connection, time-out, read or write error
    NET_COPY_DONE = 1,       // copied whole, under the destination name
    NET_COPY_UNCHANGED = 2,  // update: the destination already had the same size and MD5
    NET_COPY_EXISTS = 3,     // the destination exists and overwrite is off
    NET_COPY_CANCELLED = 4,  // the cancel flag, or a progress call that returned 0
    NET_COPY_MISSING = 5,    // the source is not there, is no regular file, or cannot be listed
    NET_COPY_BAD_NAME = 6,   // no path can be made of it here: ".", "..", a separator, past
                             // 259 characters or too deep in the tree
};

// Told what became of every entry of a checked folder copy, the ones never begun included.
class NORB_API INetFolderCopyResultListener : public INetFolderCopyProgressListener {
public:
    // result: NET_COPY_...; a path that could not be made is empty.
    virtual void OnNetFileCopyResult(uint64_t userValue, const wchar16* remotePath, const wchar16* localPath,
                                     int32_t result) {
        (void)userValue, (void)remotePath, (void)localPath, (void)result;
    }
};

// The outcome of a checked folder copy.
struct tagNETFOLDERCOPYSUMMARY {
    CPtrCtrl* pNotCopied;     // in, may be null: receives the source path of every entry that
                              // was not copied or unchanged (release with FreeFileListW)
    uint32_t filesCopied;     // files copied whole
    uint32_t filesUnchanged;  // update: left as they were
    uint32_t entriesFailed;   // files and folders not copied, for any reason
    uint64_t bytes;           // bytes of the files copied
    int32_t cancelled;        // 1 when the cancel flag or a progress call stopped the copy
};

extern "C" {
// Whole-file copies as above, with options; the result is NET_COPY_.... A progress call
// that returns 0 cancels the copy. pOptions may be null.
NORB_API int32_t SocketFileCopyFromServerChecked(CSocketFileClient* pClient, const wchar16* remotePath,
                                                 const wchar16* localPath, const tagNETCOPYOPTIONS* pOptions,
                                                 INetFileCopyProgressListener* pListener, uint64_t userValue);
// The upload with options; the result is NET_COPY_....
NORB_API int32_t SocketFileCopyToServerChecked(CSocketFileClient* pClient, const wchar16* localPath,
                                               const wchar16* remotePath, const tagNETCOPYOPTIONS* pOptions,
                                               INetFileCopyProgressListener* pListener, uint64_t userValue);
// Folder trees as above, with options and an account of every entry; 1 when every file
// was copied or unchanged and no entry failed. pSummary may be null.
NORB_API int32_t SocketFolderCopyFromServerChecked(CSocketFileClient* pClient, const wchar16* remoteFolder,
                                                   const wchar16* localFolder, const tagNETCOPYOPTIONS* pOptions,
                                                   INetFolderCopyResultListener* pListener, uint64_t userValue,
                                                   tagNETFOLDERCOPYSUMMARY* pSummary);
// The upload of a folder tree with options and an account of every entry; 1 as above.
NORB_API int32_t SocketFolderCopyToServerChecked(CSocketFileClient* pClient, const wchar16* localFolder,
                                                 const wchar16* remoteFolder, const tagNETCOPYOPTIONS* pOptions,
                                                 INetFolderCopyResultListener* pListener, uint64_t userValue,
                                                 tagNETFOLDERCOPYSUMMARY* pSummary);
}
