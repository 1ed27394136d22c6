// norb serve, norb pull, norb push.
#include "console.h"
#include "file_server.h"
#include "progress.h"
#include "remote.h"
#include "secrets.h"
#include "tool_common.h"
#include "user_config.h"

#include <norb/last_error.h>
#include <norb/system.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace norbtool {

namespace {

// ---------------------------------------------------------------- remote paths

// Remote paths are written with "/"; "." is the served root.
std::string JoinRemote(const std::string& folder, const std::string& name) {
    // Empty, "." and "/" all mean the root, so a child of the root is written as its bare name:
    // "." and "a" give "a", while "a" and "b" give "a/b". WalkRemote starts its relative paths
    // from "" and relies on the empty case to get keys without a leading slash.
    if (folder.empty() || folder == "." || folder == "/") return name;
    return folder + "/" + name;
}

// Trailing slashes go first, or the last name would come out empty: "a/b/" gives "a" and "b". A
// path without a slash has the parent ".", and "/a" has the parent "/", so the parent can be
// listed as it stands.
void SplitRemote(std::string path, std::string* parent, std::string* name) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *parent = ".";
        *name = path;
    } else {
        *parent = slash == 0 ? "/" : path.substr(0, slash);
        *name = path.substr(slash + 1);
    }
}

// The root has no parent whose listing could name it, so callers test for it before they split a
// path.
bool IsRemoteRoot(const std::string& path) { return path.empty() || path == "." || path == "./" || path == "/"; }

// Folder and file listings come as one text with ";" between the names. Empty pieces are dropped,
// so "a;;b;" gives "a" and "b", and an empty text gives no names.
std::vector<std::string> SplitNames(const CBaseStringW& text) {
    std::vector<std::string> names;
    std::string all = Narrow(text.GetString());
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(';', start);
        // The last name may have no ";" after it; taking the end of the text as its end lets start
        // pass all.size() and the loop stop.
        if (end == std::string::npos) end = all.size();
        if (end > start) names.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The walks stop where the library's folder copies stop: at names that are no plain
// names, at the path limit and at this depth, so that no listing can keep them going.
constexpr int kMaxDepth = 128;
// Compared with the length of the whole joined remote path, not of one name.
constexpr size_t kMaxPathText = 259;

// Both separators are refused on every platform. Without this a listed ".." or "a/b" would lead
// the walk out of the folder it is in.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// The copy may see the end of the connection (a send refused) before the receive thread
// does: a socket the peer has hung up counts as lost too.
bool ConnectionLost(CSocketFileClient& client) {
    // The socket is looked at only while the client still believes it is connected. Any answer but
    // 1 from IsSocketClosed leaves the connection counted as up.
    return !client.IsConnect() || IsSocketClosed(client.GetSocketFd()) == 1;
}

// Starts with a space, so that callers can append it to a message without testing for the empty
// case.
std::string LostSuffix(CSocketFileClient& client) {
    return ConnectionLost(client) ? " (connection to the server lost)" : "";
}

// A listing that does not come is a failure, never an empty folder.
void ListRemote(CSocketFileClient& client, const std::string& folder, CBaseStringW* folders, CBaseStringW* files) {
    // The exception also ends a WalkRemote in progress, so a pull never goes on with a file list
    // that has a folder missing from it.
    if (!client.TryGetFolderList(Wide(folder).GetString(), *folders, *files)) {
        throw ToolError("no folder list of " + folder + " from the server" + LostSuffix(client));
    }
}

// Missing means that the parent's listing came and did not hold the name; a listing that did not
// come throws instead.
enum class Kind { Missing, File, Folder };

// The server tells files from folders in the listing of their parent.
Kind RemoteKind(CSocketFileClient& client, const std::string& path) {
    if (IsRemoteRoot(path)) return Kind::Folder;
    std::string parent, name;
    SplitRemote(path, &parent, &name);
    CBaseStringW folders, files;
    ListRemote(client, parent, &folders, &files);
    // Folders are searched first, so a name in both lists counts as a folder. The comparison is
    // exact, upper and lower case included.
    for (const std::string& folder : SplitNames(folders)) {
        if (folder == name) return Kind::Folder;
    }
    for (const std::string& file : SplitNames(files)) {
        if (file == name) return Kind::File;
    }
    return Kind::Missing;
}

// A listing that fails throws in ListRemote, so Push cannot take a folder it could not read for an
// empty one and copy into it.
bool RemoteFolderIsEmpty(CSocketFileClient& client, const std::string& path) {
    CBaseStringW folders, files;
    ListRemote(client, path, &folders, &files);
    return folders.GetLength() == 0 && files.GetLength() == 0;
}

// Opens the file just to ask for its size. A file that does not open gives 0, the same as an empty
// one; that is tolerable because the sizes feed the progress bar's total and do not decide what is
// copied.
uint64_t RemoteFileSize(CSocketFileClient& client, const std::string& path) {
    if (!client.OpenFile(Wide(path).GetString(), W16("rb"))) return 0;
    uint64_t size = client.GetFileSize();
    // Closed at once, as the same client goes on to ask for the next size or to start the copy.
    client.CloseFile();
    return size;
}

// Files below a remote folder (paths relative to it) with their sizes.
void WalkRemote(CSocketFileClient& client, const std::string& folder, const std::string& relative, int depth,
                std::map<std::string, uint64_t>* files) {
    CBaseStringW folderText, fileText;
    ListRemote(client, folder, &folderText, &fileText);
    // The depth test covers files as well as folders: the walk starts at depth 0, and a folder
    // reached at depth 128 is listed but adds nothing.
    auto usable = [&](const std::string& name) {
        return depth < kMaxDepth && IsPlainName(name) && JoinRemote(folder, name).size() <= kMaxPathText;
    };
    for (const std::string& name : SplitNames(folderText)) {
        // Two paths go down together: the full one to ask the server with, the relative one to
        // build the key. Pulling "docs" lists "docs/a" and records "a/b.txt".
        if (usable(name)) WalkRemote(client, JoinRemote(folder, name), JoinRemote(relative, name), depth + 1, files);
    }
    for (const std::string& name : SplitNames(fileText)) {
        if (usable(name)) (*files)[JoinRemote(relative, name)] = RemoteFileSize(client, JoinRemote(folder, name));
    }
}

// The files a folder copy takes from here: hidden names stay behind, as the library's
// folder listing leaves them out, and links to folders are not followed.
std::map<std::string, uint64_t> WalkLocal(const std::string& folder) {
    std::map<std::string, uint64_t> files;
    std::error_code error;
    // With the error_code forms a folder that cannot be read ends the loop instead of throwing,
    // and the map holds what was found until then. The callers use it for the bar's total and the
    // file count, so a short map does not shorten the copy.
    fs::recursive_directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        if (it->path().filename().string()[0] == '.') {
            // Skipping the entry alone would still let the iterator go down into a hidden folder
            // and count what is inside.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        // This test follows links, so a link to a regular file is counted, with the size of the
        // file it points to.
        if (it->is_regular_file()) {
            // Keys are relative to the folder and use "/" on every platform, the same form as
            // WalkRemote's.
            files[fs::relative(it->path(), folder).generic_string()] = it->file_size();
        }
    }
    return files;
}

uint64_t Sum(const std::map<std::string, uint64_t>& files) {
    uint64_t total = 0;
    for (const auto& entry : files) total += entry.second;
    return total;
}

std::string LocalName(const std::string& path) {
    fs::path p(path);
    // A path that ends in a slash has no file name of its own: "a/b/" is cut to "a/b" first and
    // gives "b".
    if (!p.has_filename()) p = p.parent_path();
    return p.filename().string();
}

std::string ExistsText(const std::string& path) { return path + " already exists (--overwrite replaces it)"; }

// OnNetFileCopyResult returns early for copies that were done, unchanged or cancelled, so the
// first two do not end up as "failed" through the default.
const char* ResultText(int32_t result) {
    switch (result) {
    case NET_COPY_EXISTS: return "exists (--overwrite replaces it)";
    case NET_COPY_CANCELLED: return "interrupted";
    case NET_COPY_MISSING: return "missing or not a regular file";
    case NET_COPY_BAD_NAME: return "its name cannot be a path here";
    default: return "failed";
    }
}

// ---------------------------------------------------------------- progress

// One bar over every file of a copy; also carries the rate limit to the library and
// keeps every entry that did not arrive.
class CopyProgress : public INetFolderCopyResultListener {
public:
    CopyProgress(const std::string& label, uint64_t total, const TransferOptions& options)
        : mProgress(label, total, options.quiet),
          mLimit(options.limit),
          mLastMove(Clock::now()),
          mFileStart(mLastMove) {}

    // The library reports how much of the current file has been copied so far, not the step since
    // the last call, so mCurrent is replaced and not added to. Each call also counts as movement
    // for IdleSeconds and hands the rate limit over again.
    int32_t OnNetFileCopyProgress(uint64_t, uint64_t copied, uint64_t, double, uint64_t* pSpeedLimit) override {
        mCurrent = copied;
        mLastMove = Clock::now();
        mProgress.Update(mBase + mCurrent);
        if (pSpeedLimit) *pSpeedLimit = mLimit;
        return 1;
    }
    // The bytes of the file before are moved into the base only now. After a file of 100 bytes the
    // next one starts with mBase 100 and mCurrent 0, and its 50th byte shows as 150. Bytes of a
    // file that failed half-way stay in the sum too.
    void OnNetFileCopyBegin(uint64_t, const wchar16*, const wchar16*) override {
        mBase += mCurrent;
        mCurrent = 0;
        mLastMove = Clock::now();
        mFileStart = mLastMove;
    }
    void OnNetFileCopyResult(uint64_t, const wchar16* remotePath, const wchar16* localPath, int32_t result) override {
        if (result == NET_COPY_UNCHANGED) ++mUnchanged;
        // An entry cut short by an interrupt is not listed, since the command then reports the
        // interrupt as a whole.
        if (result == NET_COPY_DONE || result == NET_COPY_UNCHANGED || result == NET_COPY_CANCELLED) return;
        // Remote paths are written with '/', as the user gives them; the library hands them
        // over with the platform's separator.
        std::string name = mDownload ? fs::path(Narrow(remotePath)).generic_string() : Narrow(localPath);
        mNotCopied.push_back(name + " (" + ResultText(result) + ")");
    }
    void SetDirection(bool download) { mDownload = download; }
    // Measured up to the moment of the call, so it has to be asked soon after the copy returns;
    // see Why.
    double IdleSeconds() const { return std::chrono::duration<double>(Clock::now() - mLastMove).count(); }
    // Bytes a second of the file now (or last) under way.
    double FileRate() const {
        // An average since the file began, not a rate over the last few seconds. The test for zero
        // avoids a division by zero right after a file begins.
        const double seconds = std::chrono::duration<double>(Clock::now() - mFileStart).count();
        return seconds > 0 ? mCurrent / seconds : 0;
    }
    // Ends a failed copy: its bar's line, then one line for each entry that did not arrive.
    void Abandon() {
        mProgress.Abandon();
        for (const std::string& entry : mNotCopied) std::fprintf(stderr, "not copied: %s\n", entry.c_str());
    }
    TransferResult Finish(uint32_t files) {
        mProgress.Finish();
        // The last file has no later begin call to move its bytes into mBase, so mCurrent is added
        // here.
        return TransferResult{mBase + mCurrent, files, mUnchanged, mProgress.Seconds()};
    }

private:
    using Clock = std::chrono::steady_clock;
    Progress mProgress;
    uint64_t mLimit;
    uint64_t mBase = 0;
    uint64_t mCurrent = 0;
    uint32_t mUnchanged = 0;
    // Pull relies on this default; the folder branch of Push changes it before its copy starts.
    bool mDownload = true;
    // Must stay declared before mFileStart: members are initialised in the order of declaration,
    // and the constructor sets mFileStart from this one.
    Clock::time_point mLastMove;
    Clock::time_point mFileStart;
    std::vector<std::string> mNotCopied;
};

// The braces zero every field that is not set below. The cancel flag goes over as a pointer, so it
// has to outlive the copy, and a value stored by the interrupt handler can be seen while the copy
// runs.
tagNETCOPYOPTIONS CopyOptions(const TransferOptions& options) {
    tagNETCOPYOPTIONS copy{};
    copy.timeoutMs = options.timeoutMs;
    copy.idleTimeoutMs = options.idleMs;
    copy.overwrite = options.overwrite ? 1 : 0;
    copy.update = options.update ? 1 : 0;
    copy.pCancel = options.cancel;
    return copy;
}

// Why a copy that went wrong went wrong, when it is known: "" or " (...)".
std::string Why(CSocketFileClient& client, const CopyProgress& progress, const TransferOptions& options) {
    // Causes are tried from the surest to the least sure, and the first that fits is named. A lost
    // connection also looks idle and slow, so it has to come first.
    if (ConnectionLost(client)) return LostSuffix(client);
    // The library waits by a millisecond tick, which may run up to one system tick (16 ms on
    // Windows) behind this clock; a copy it gave up after the idle time-out is idle here.
    constexpr double kTickSlackMs = 20;
    // With a time-out of 30000 ms, a copy idle for 29985 ms by this clock still counts: 29985 + 20
    // is at least 30000. An idle time-out of 0 is off and is never named as the cause.
    if (options.idleMs && progress.IdleSeconds() * 1000 + kTickSlackMs >= static_cast<double>(options.idleMs)) {
        return " (no progress for " + FormatDuration(options.idleMs / 1000.0) + ", see --idle-timeout)";
    }
    // Compares the average rate of the whole file so far, so it is a conclusion from the rate and
    // not a report from the library. A limit of 0 is off.
    if (options.lowSpeed && progress.FileRate() < static_cast<double>(options.lowSpeed)) {
        return " (under " + FormatBytes(static_cast<double>(options.lowSpeed)) + "/s for " +
               std::to_string(options.lowSpeedSeconds) + " s, see --speed-limit)";
    }
    return "";
}

// A single-file copy's result as the tool reports it; throws for anything but success.
TransferResult SingleFileResult(int32_t result, CopyProgress& progress, CSocketFileClient& client,
                                const std::string& what, const std::string& destination,
                                const TransferOptions& options) {
    switch (result) {
    case NET_COPY_DONE: return progress.Finish(1);
    case NET_COPY_UNCHANGED: {
        TransferResult unchanged = progress.Finish(0);
        // Set by hand, so the count is 1 whether or not the listener was told of the result.
        unchanged.unchanged = 1;
        return unchanged;
    }
    case NET_COPY_EXISTS: progress.Abandon(); throw ToolError(ExistsText(destination));
    case NET_COPY_CANCELLED: progress.Abandon(); throw ToolError("interrupted");
    case NET_COPY_MISSING: progress.Abandon(); throw ToolError(what + " failed: not a regular file");
    // Every failure ends the bar before it throws, so that the error text does not land on the
    // bar's line. Only this case asks for a cause, as the ones above already say what happened.
    default: progress.Abandon(); throw ToolError(what + " failed" + Why(client, progress, options));
    }
}

void ThrowUnlessAllArrived(int32_t all, const tagNETFOLDERCOPYSUMMARY& summary, size_t walked, CopyProgress& progress,
                           CSocketFileClient& client, const std::string& what, const TransferOptions& options) {
    // A nonzero value means that every entry arrived, and the caller goes on to Finish.
    if (all) return;
    progress.Abandon();
    if (summary.cancelled) throw ToolError("interrupted");
    const uint64_t failed = summary.entriesFailed;
    // The walk and the copy may have seen different numbers of files, so the larger is shown. With
    // 10 walked, 6 copied, 1 unchanged and 2 failed it is "2 of 10"; had the walk found 3, it
    // would be "2 of 9". This keeps the failed count from exceeding the total.
    const uint64_t total = std::max<uint64_t>(walked, summary.filesCopied + summary.filesUnchanged + failed);
    throw ToolError(std::to_string(failed) + " of " + std::to_string(total) + " files of " + what + " did not arrive" +
                    Why(client, progress, options));
}

// The folder a local file goes into must be there; which one is missing, and why, is
// what the user needs to know.
void RequireLocalFolderOf(const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    // A bare file name goes into the current folder, which needs no check.
    if (folder.empty()) return;
    std::error_code error;
    fs::file_status status = fs::status(folder, error);
    // A folder that does not exist or cannot be examined ends here with the system's reason;
    // something that exists but is no folder gets the message below.
    if (error) throw ToolError("cannot write into " + folder.string() + ": " + error.message());
    if (!fs::is_directory(status)) throw ToolError("cannot write into " + folder.string() + ": not a folder");
}

// --update counts as leave to replace, because it leaves identical files alone and replaces those
// that differ.
bool MayReplace(const TransferOptions& options) { return options.overwrite || options.update; }

}  // namespace

// ---------------------------------------------------------------- copies

void ConnectFileClient(CSocketFileClient& client, const std::string& hostPort, const char* name,
                       const ClientSecurity& security) {
    HostPort target = ParseHostPort(hostPort, kDefaultPort);
    // The TLS mode, the check of the server and the token are all set before Create, which makes
    // the connection with them.
    client.SetTlsMode(security.tls ? SOCKET_TLS_ON : SOCKET_TLS_OFF);
    if (security.tls) {
        // One way of checking the server is used: a fingerprint comes before a CA file, and the
        // known-servers file serves when neither is given.
        if (!security.fingerprint.empty()) {
            if (!client.SetTlsFingerprint(security.fingerprint.c_str())) {
                throw UsageError("--fingerprint: '" + security.fingerprint + "' is not SHA256: and 64 hex digits");
            }
        } else if (!security.caFile.empty()) {
            if (!client.SetTlsCaFile(security.caFile.c_str())) {
                const std::string why = LastErrorText();
                throw ToolError("cannot use --cacert " + security.caFile + ": " +
                                (why.empty() ? "it holds no PEM certificate" : why));
            }
        } else {
            // The KnownServers object belongs to RunCopy, which keeps it alive longer than the
            // client.
            client.SetTlsServerCheck(security.knownServers, 0);
        }
        // Set inside the TLS branch, so that a plain connection is never given the token.
        client.SetAccessToken(security.token.c_str());
    }
    // Cleared first, so that a code read after a failed Create belongs to this attempt and not to
    // an earlier call.
    ClearNorbLastError();
    if (!client.Create(target.host.c_str(), target.port, name)) {
        // Asked before the general error, as a server refused by the known-servers check has its
        // own explanation and its own exception type.
        if (security.knownServers && security.knownServers->Refused()) {
            throw ServerNotTrusted(security.knownServers->RefusalText());
        }
        int32_t code = 0;
        GetNorbLastError(&code, nullptr, nullptr, 0);
        // Just a TLS error adds its text; any other failure is reported with the host and port
        // alone.
        const std::string why = code == NORB_ERROR_TLS ? ": " + LastErrorText() : "";
        throw ToolError("cannot connect to " + target.host + ":" + std::to_string(target.port) + why);
    }
}

TransferResult Pull(CSocketFileClient& client, const std::string& remote, const std::string& local,
                    const TransferOptions& options) {
    Kind kind = RemoteKind(client, remote);
    if (kind == Kind::Missing) throw ToolError("remote " + remote + " not found" + LostSuffix(client));
    std::string destination = local;
    // An existing folder receives the copy under the remote name: "docs/a.txt" pulled into "out"
    // becomes "out/a.txt". The root has no name to add, so its content goes straight into the
    // given folder.
    if (IsDirExistA(local.c_str()) && !IsRemoteRoot(remote)) {
        std::string parent, name;
        SplitRemote(remote, &parent, &name);
        destination = (fs::path(local) / name).string();
    }
    const tagNETCOPYOPTIONS copyOptions = CopyOptions(options);

    if (kind == Kind::File) {
        RequireLocalFolderOf(destination);
        // Without --overwrite or --update anything at the destination stops the pull. A folder
        // there stops it even with them, since a file cannot take its place.
        if (IsFileExistA(destination.c_str()) && (!MayReplace(options) || IsDirExistA(destination.c_str()))) {
            throw ToolError(ExistsText(destination));
        }
        CopyProgress progress("pull " + remote, RemoteFileSize(client, remote), options);
        int32_t result = SocketFileCopyFromServerChecked(&client, Wide(remote).GetString(),
                                                         Wide(destination).GetString(), &copyOptions, &progress, 0);
        return SingleFileResult(result, progress, client, "pull of " + remote, destination, options);
    }

    std::error_code error;
    // An existing destination will do if it is a folder and is either empty or may be replaced
    // into. When is_empty cannot read the folder it returns false, so the folder is treated as one
    // that has content.
    if (IsFileExistA(destination.c_str()) &&
        (!IsDirExistA(destination.c_str()) || (!fs::is_empty(destination, error) && !MayReplace(options)))) {
        throw ToolError(ExistsText(destination));
    }
    std::map<std::string, uint64_t> files;
    // Walked before anything is created here, so a listing that fails leaves no new local folder
    // behind.
    WalkRemote(client, remote, "", 0, &files);
    RecursiveCreateDirectoryA(destination.c_str());
    // Judged by whether the folder is there afterwards, which also covers one that existed before.
    if (!IsDirExistA(destination.c_str()))
        throw ToolError("cannot create folder " + destination + ": " + LastSystemError());
    CopyProgress progress("pull " + remote, Sum(files), options);
    tagNETFOLDERCOPYSUMMARY summary{};
    int32_t all = SocketFolderCopyFromServerChecked(&client, Wide(remote).GetString(), Wide(destination).GetString(),
                                                    &copyOptions, &progress, 0, &summary);
    ThrowUnlessAllArrived(all, summary, files.size(), progress, client, remote, options);
    return progress.Finish(summary.filesCopied);
}

TransferResult Push(CSocketFileClient& client, const std::string& local, const std::string& remote,
                    const TransferOptions& options) {
    // Checked before the server is asked anything about the destination.
    if (!IsFileExistA(local.c_str())) throw ToolError(local + " not found");
    bool folder = IsDirExistA(local.c_str()) != 0;
    std::string destination = remote;
    Kind kind = RemoteKind(client, remote);
    // An existing remote folder receives the copy: "a.txt" pushed to "docs" becomes "docs/a.txt".
    // If the remote path does not exist, it is itself the new name.
    if (kind == Kind::Folder) {
        destination = JoinRemote(remote, LocalName(local));
        // The destination has changed, so its kind is asked again; the checks below must judge the
        // final place and not the folder around it.
        kind = RemoteKind(client, destination);
    }
    // A remote file in the way of a folder is refused even with --overwrite; in the way of a file
    // it is refused unless replacing is allowed.
    if (kind == Kind::File && (folder || !MayReplace(options))) throw ToolError(ExistsText("remote " + destination));
    const tagNETCOPYOPTIONS copyOptions = CopyOptions(options);

    if (!folder) {
        std::error_code error;
        CopyProgress progress("push " + local, fs::file_size(local, error), options);
        int32_t result = SocketFileCopyToServerChecked(&client, Wide(local).GetString(), Wide(destination).GetString(),
                                                       &copyOptions, &progress, 0);
        return SingleFileResult(result, progress, client, "push of " + local, "remote " + destination, options);
    }

    // An empty remote folder may be filled without --overwrite, the same rule as for a pull.
    if (kind == Kind::Folder && !MayReplace(options) && !RemoteFolderIsEmpty(client, destination)) {
        throw ToolError(ExistsText("remote " + destination));
    }
    std::map<std::string, uint64_t> files = WalkLocal(local);
    // The new folder is looked up in its parent's listing after it is made, so the copy does not
    // start on the strength of the reply alone.
    if (kind == Kind::Missing &&
        (!client.MakeDirectory(Wide(destination).GetString()) || RemoteKind(client, destination) != Kind::Folder)) {
        throw ToolError("cannot create remote folder " + destination + LostSuffix(client));
    }
    CopyProgress progress("push " + local, Sum(files), options);
    progress.SetDirection(false);
    tagNETFOLDERCOPYSUMMARY summary{};
    int32_t all = SocketFolderCopyToServerChecked(&client, Wide(local).GetString(), Wide(destination).GetString(),
                                                  &copyOptions, &progress, 0, &summary);
    ThrowUnlessAllArrived(all, summary, files.size(), progress, client, local, options);
    return progress.Finish(summary.filesCopied);
}

// ---------------------------------------------------------------- commands

namespace {

// The defaults serve read-only over TLS on every IPv4 interface; writing, plain traffic and going
// without a token all have to be asked for.
struct ServeOptions {
    std::string root;
    uint16_t port = kDefaultPort;
    std::string bind = "0.0.0.0";
    bool writable = false;
    bool plain = false;
    bool insecure = false;
    std::string tlsCert;
    std::string tlsKey;
    std::string tokenFile;
};

// A dotted IPv4 address; a refusal names the whole text.
const CLI::Validator kIpv4Address(
    [](std::string& text) {
        // A copy is checked, so that the message quotes the text just as it was typed. In CLI11 an
        // empty result means that the value is accepted.
        std::string checked = text;
        return CLI::ValidIPV4(checked).empty() ? std::string()
                                               : "'" + text + "' is not an IPv4 address such as 127.0.0.1";
    },
    "IPV4");

bool IsLoopback(const std::string& address) { return address.rfind("127.", 0) == 0; }

// The certificate serve shows: the one given, or the one it made on its first start and
// keeps in the configuration folder.
void ChooseCertificate(const ServeOptions& options, ServerSecurity* security) {
    // --tls-cert and --tls-key each need the other on the command line, so testing the certificate
    // is enough.
    if (!options.tlsCert.empty()) {
        security->certFile = options.tlsCert;
        security->keyFile = options.tlsKey;
    } else {
        const std::string folder = UserConfigFolder();
        security->certFile = (fs::path(folder) / "serve-cert.pem").string();
        security->keyFile = (fs::path(folder) / "serve-key.pem").string();
        const bool haveCert = IsFileExistA(security->certFile.c_str()) != 0;
        const bool haveKey = IsFileExistA(security->keyFile.c_str()) != 0;
        // Half a pair is refused instead of being made anew, since that would replace the half
        // that is still there.
        if (haveCert != haveKey) {
            const std::string& missing = haveCert ? security->keyFile : security->certFile;
            const std::string& other = haveCert ? security->certFile : security->keyFile;
            throw ToolError(missing + " is missing: remove " + other + " too to have a new certificate made");
        }
        // Both flags are equal from here on, so a missing certificate means that the key is
        // missing too.
        if (!haveCert) {
            if (!TlsMakeSelfSignedCertificate(security->certFile.c_str(), security->keyFile.c_str(), "norb serve")) {
                throw ToolError("cannot make a certificate in " + folder + ": " + LastErrorText());
            }
            std::printf("made a new certificate %s (key %s)\n", security->certFile.c_str(), security->keyFile.c_str());
        }
    }
    // Comes last, so that a key made just now is checked in the same way as one that was given.
    RequirePrivateFile(security->keyFile, "key file");
}

ServerSecurity ServeSecurity(const ServeOptions& options) {
    ServerSecurity security;
    security.tls = !options.plain;
    security.readOnly = !options.writable;
    security.token = AccessToken(options.tokenFile);
    // The command line already forbids --token-file with --plain, but the token can also come from
    // NORB_TOKEN, which just this test sees.
    if (options.plain && !security.token.empty()) {
        throw UsageError(
            "a token cannot be checked over --plain (the original protocol has none): drop "
            "--token-file and NORB_TOKEN, or --plain");
    }
    // Any one of four things lifts the refusal: serving read-only, a token, a loopback address or
    // --insecure.
    if (options.writable && security.token.empty() && !IsLoopback(options.bind) && !options.insecure) {
        throw UsageError("--writable on " + options.bind + " without a token lets anyone who reaches the port change " +
                         options.root + ": give --token-file (or NORB_TOKEN), --bind 127.0.0.1, or --insecure");
    }
    // Done after the usage checks, so a refused command line does not leave a new certificate
    // behind.
    if (security.tls) ChooseCertificate(options, &security);
    return security;
}

// At namespace scope because the handler takes no argument through which it could reach RunServe's
// state.
std::atomic<bool> gServeStop{false};
void OnServeStop() { gServeStop = true; }

void RunServe(const ServeOptions& options) {
    const ServerSecurity security = ServeSecurity(options);
    // Cleared before the hook is installed; the other way round, a Ctrl-C that came in between
    // would be lost.
    gServeStop = false;
    InterruptHook interrupts(OnServeStop);
    ToolFileServer server(true);
    // Read before the server starts, so that a failure here comes before any client can connect.
    const std::string fingerprint = security.tls ? CertificateFingerprint(security.certFile) : "";
    server.Start(options.root, options.bind, options.port, security);
    // Prints the port from the server and not from the options, where 0 asks for any free one.
    std::printf("serving %s on %s:%u, %s, %s%s (Ctrl-C stops)\n", options.root.c_str(), options.bind.c_str(),
                server.Port(), security.readOnly ? "read-only" : "writable", security.tls ? "TLS" : "plain",
                security.token.empty() ? "" : ", token required");
    if (security.tls) std::printf("certificate %s\n", fingerprint.c_str());
    // Output to a pipe or file is buffered, and the loop below may run for days; without the flush
    // a script waiting for these lines would not see them.
    std::fflush(stdout);
    if (!security.tls) {
        std::fprintf(stderr,
                     "serving the original protocol in clear (--plain): anyone on the way can read and "
                     "change what crosses, and any client that connects is served\n");
    }
    // The handler may only set the flag, so the wait looks at it; a tenth of a second
    // is soon enough for Ctrl-C.
    while (!gServeStop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Closed here, in normal code, and not in the handler, which does no more than set the flag.
    server.Close();
    std::printf("stopped\n");
}

// For a pull "from" is the remote path and "to" the local one; for a push it is the reverse. The
// sizes stay text until ToTransferOptions parses them.
struct CopyCommandOptions {
    std::string host;
    std::string from;
    std::string to;
    std::string limit;
    std::string speedLimit;
    uint32_t speedTime = 30;
    double timeout = 0;
    double idleTimeout = 30;
    bool overwrite = false;
    bool update = false;
    bool plain = false;
    std::string fingerprint;
    std::string caFile;
    std::string tokenFile;
};

// The same number stands in the validator's message and in the range of --speed-time, so the three
// have to change together.
constexpr double kMaxSeconds = 86400;

// Seconds as a plain number in [0, one day]: anything else is a usage error that names
// the value and the range.
CLI::Validator SecondsValidator() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            double value = std::strtod(text.c_str(), &end);
            // strtod stops at the first character it cannot use, so "30s" leaves end at "s" and is
            // refused. Empty text needs its own test, as end then points at the terminator. "nan"
            // would pass both comparisons and is caught by isfinite.
            if (text.empty() || *end != 0 || !std::isfinite(value) || value < 0 || value > kMaxSeconds) {
                return "'" + text + "' is not a number of seconds from 0 to 86400";
            }
            return "";
        },
        "SECONDS");
}

TransferOptions ToTransferOptions(const CopyCommandOptions& options) {
    TransferOptions transfer;
    // An option that was not given is not parsed, and the field keeps the default of
    // TransferOptions.
    if (!options.limit.empty()) transfer.limit = ParseSize(options.limit, "rate");
    if (!options.speedLimit.empty()) transfer.lowSpeed = ParseSize(options.speedLimit, "speed limit");
    transfer.lowSpeedSeconds = options.speedTime;
    // Seconds become whole milliseconds: 1.5 gives 1500. The validator's limit of one day keeps
    // the product at 86400000 or less.
    transfer.timeoutMs = static_cast<uint64_t>(options.timeout * 1000);
    transfer.idleMs = static_cast<uint64_t>(options.idleTimeout * 1000);
    transfer.overwrite = options.overwrite;
    transfer.update = options.update;
    return transfer;
}

// The file count covers what was copied; unchanged files are added in brackets when there are
// some. The rate is shown as 0 when no time was measured, to avoid dividing by zero.
void PrintResult(const char* verb, const TransferResult& result) {
    std::printf("%s %u file%s", verb, result.files, result.files == 1 ? "" : "s");
    if (result.unchanged) std::printf(" (%u unchanged)", result.unchanged);
    std::printf(", %s in %s (%s/s)\n", FormatBytes(static_cast<double>(result.bytes)).c_str(),
                FormatDuration(result.seconds).c_str(),
                FormatBytes(result.seconds > 0 ? result.bytes / result.seconds : 0).c_str());
}

// CLI11 keeps references to these fields and writes them when the command line is parsed, so the
// options object must outlive this call.
void AddCopyOptions(CLI::App* command, CopyCommandOptions& options) {
    command->add_option("--limit", options.limit, "Rate limit in bytes per second (K, M, G suffixes)");
    command->add_option("--timeout", options.timeout, "Seconds allowed for each file (0: no limit)")
        ->check(SecondsValidator());
    command
        ->add_option("--idle-timeout", options.idleTimeout,
                     "Seconds without progress that end the copy (0: wait for ever)")
        ->capture_default_str()
        ->check(SecondsValidator());
    command->add_option("--speed-limit", options.speedLimit,
                        "Give a file up when it moves fewer bytes a second than this for --speed-time (K, M, G "
                        "suffixes; off by default)");
    command->add_option("--speed-time", options.speedTime, "Seconds of --speed-limit")
        ->capture_default_str()
        ->check(CLI::Range(1, 86400));
    command->add_flag("--overwrite", options.overwrite, "Replace files that exist at the destination");
    command->add_flag("--update", options.update,
                      "Leave files that already have the same size and MD5 (resumes a broken copy)");
    CLI::Option* plain = command->add_flag("--plain", options.plain,
                                           "Speak the original protocol, in clear, to a server that cannot speak TLS");
    CLI::Option* fingerprint =
        command->add_option("--fingerprint", options.fingerprint,
                            "Trust only the server whose certificate has this SHA256:... fingerprint (nothing is "
                            "recorded)");
    CLI::Option* caFile = command->add_option("--cacert", options.caFile,
                                              "Trust the server that a CA certificate of this PEM file vouches for");
    CLI::Option* tokenFile =
        command->add_option("--token-file", options.tokenFile,
                            "Prove the access token of this file (its first non-blank line; default: NORB_TOKEN)");
    // Excluding works in both directions in CLI11, so each pair is declared once.
    caFile->check(CLI::ExistingFile)->excludes(fingerprint);
    tokenFile->check(CLI::ExistingFile);
    plain->excludes(fingerprint)->excludes(caFile)->excludes(tokenFile);
}

// The client side of --plain, --fingerprint, --cacert and the token. Without a pin the
// server is checked against the known-servers file, which records a new one.
ClientSecurity CopySecurity(const CopyCommandOptions& options, std::unique_ptr<KnownServers>* known) {
    ClientSecurity security;
    security.tls = !options.plain;
    // Returns before AccessToken is called, so with --plain a token in NORB_TOKEN is left unused
    // and is no error here, unlike in ServeSecurity.
    if (!security.tls) return security;
    security.fingerprint = options.fingerprint;
    security.caFile = options.caFile;
    security.token = AccessToken(options.tokenFile);
    // The caller's pointer owns the object and the security settings carry a bare pointer to it,
    // so the owner has to live as long as they are used.
    if (security.fingerprint.empty() && security.caFile.empty()) {
        *known = std::make_unique<KnownServers>((fs::path(UserConfigFolder()) / "known_servers").string());
        security.knownServers = known->get();
    }
    return security;
}

// Written by the interrupt handler and read by the copy with atomic operations, which
// are lock-free for a 32-bit integer and so safe in a signal handler.
int32_t gInterrupted = 0;
// The address of this flag is also the copy's cancel pointer, so one store both stops the library
// and tells RunCopy why the copy ended.
void OnInterrupt() { __atomic_store_n(&gInterrupted, 1, __ATOMIC_RELEASE); }
bool Interrupted() { return __atomic_load_n(&gInterrupted, __ATOMIC_ACQUIRE) != 0; }

// Runs one pull or push with Ctrl-C (and termination requests) stopping the copy, which
// then removes what it was writing; an interrupted run ends with "interrupted" and exit
// code 130.
void RunCopy(const char* verb, const char* clientName, const CopyCommandOptions& command,
             const std::function<TransferResult(CSocketFileClient&, const TransferOptions&)>& copy) {
    TransferOptions options = ToTransferOptions(command);
    // Cleared before the hook is installed, so that no interrupt is wiped out.
    __atomic_store_n(&gInterrupted, 0, __ATOMIC_RELEASE);
    options.cancel = &gInterrupted;
    InterruptHook interrupts(OnInterrupt);
    // Declared outside the try block and before the client, so it is destroyed after the client
    // that uses it.
    std::unique_ptr<KnownServers> known;
    const ClientSecurity security = CopySecurity(command, &known);
    TransferResult result;
    try {
        // Lives inside the try block, so it is destroyed before the test for an interrupt below;
        // std::exit does not destroy local objects.
        CSocketFileClient client;
        ConnectFileClient(client, command.host, clientName, security);
        client.LimitLowSpeed(options.lowSpeed, options.lowSpeedSeconds);
        result = copy(client, options);
    } catch (const ToolError&) {
        // After an interrupt the error is just its consequence, so it is dropped and reported once
        // below. Any other error goes on with its own type.
        if (!Interrupted()) throw;
    }
    // Also holds when the copy finished just as the interrupt came: no result is printed and the
    // command still ends with 130, the shell's 128 plus 2 for SIGINT.
    if (Interrupted()) {
        std::fflush(stdout);
        std::fprintf(stderr, "norb: interrupted\n");
        std::exit(130);
    }
    PrintResult(verb, result);
}

}  // namespace

void AddRemoteCommands(CLI::App& app) {
    // Shared ownership, because parsing and the callback happen after this function has returned;
    // the copy held by the callback keeps the options alive until then.
    auto serve = std::make_shared<ServeOptions>();
    CLI::App* serveCommand = app.add_subcommand("serve", "Serve a folder to norb pull and push (Ctrl-C stops)");
    serveCommand->add_option("ROOT", serve->root, "The folder served; nothing outside it is reachable")
        ->required()
        ->check(CLI::ExistingDirectory);
    serveCommand->add_option("--port", serve->port, "TCP port (0: any free one)")->capture_default_str();
    serveCommand->add_option("--bind", serve->bind, "IPv4 address to listen on")
        ->capture_default_str()
        ->check(kIpv4Address);
    serveCommand->add_flag("--writable", serve->writable,
                           "Let clients write, rename and delete below ROOT (read-only without it)");
    CLI::Option* plain = serveCommand->add_flag(
        "--plain", serve->plain, "Serve the original protocol, in clear, for clients that cannot speak TLS");
    CLI::Option* cert = serveCommand->add_option(
        "--tls-cert", serve->tlsCert, "Certificate (chain) to show, PEM (default: one made and kept for serve)");
    CLI::Option* key = serveCommand->add_option("--tls-key", serve->tlsKey, "Private key of --tls-cert, PEM");
    CLI::Option* token = serveCommand->add_option(
        "--token-file", serve->tokenFile,
        "Clients must prove the token of this file (its first non-blank line; default: NORB_TOKEN)");
    serveCommand->add_flag("--insecure", serve->insecure,
                           "Allow --writable on an address other than loopback without a token");
    // In CLI11 a need goes one way, so it is declared from both sides; ChooseCertificate relies on
    // having both files or neither.
    cert->check(CLI::ExistingFile)->needs(key);
    key->check(CLI::ExistingFile)->needs(cert);
    token->check(CLI::ExistingFile);
    plain->excludes(cert)->excludes(key)->excludes(token);
    // The options are read when the callback runs, after parsing has filled them in.
    serveCommand->callback([serve] { RunServe(*serve); });

    auto pull = std::make_shared<CopyCommandOptions>();
    CLI::App* pullCommand = app.add_subcommand("pull", "Copy a file or folder from a norb server");
    pullCommand
        ->add_option("HOST", pull->host,
                     "HOST[:PORT] of the server (port " + std::to_string(kDefaultPort) + " by default)")
        ->required();
    pullCommand->add_option("REMOTE", pull->from, "Path below the served folder ('.' is all of it)")->required();
    pullCommand->add_option("LOCAL", pull->to, "Local path (an existing folder receives the copy)")->required();
    AddCopyOptions(pullCommand, *pull);
    // RunCopy does the connecting, the interrupts and the result line for both commands; the inner
    // function just chooses the direction and the order of the paths.
    pullCommand->callback([pull] {
        RunCopy("pulled", "pull", *pull, [pull](CSocketFileClient& client, const TransferOptions& options) {
            return Pull(client, pull->from, pull->to, options);
        });
    });

    auto push = std::make_shared<CopyCommandOptions>();
    CLI::App* pushCommand = app.add_subcommand("push", "Copy a file or folder to a norb server");
    pushCommand->add_option("HOST", push->host, "HOST[:PORT] of the server")->required();
    // The local path comes first here and goes into "from", so that Push gets its source and
    // destination in the order it expects.
    pushCommand->add_option("LOCAL", push->from, "Local file or folder")->required();
    pushCommand->add_option("REMOTE", push->to, "Path below the served folder (an existing folder receives it)")
        ->required();
    AddCopyOptions(pushCommand, *push);
    pushCommand->callback([push] {
        RunCopy("pushed", "push", *push, [push](CSocketFileClient& client, const TransferOptions& options) {
            return Push(client, push->from, push->to, options);
        });
    });
}

}  // namespace norbtool
