// norb serve, norb pull, norb push.
#include "file_server.h"
#include "progress.h"
#include "remote.h"
#include "tool_common.h"

#include <norb/system.h>

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace norbtool {

namespace {

// ---------------------------------------------------------------- remote paths

// Remote paths are written with "/"; "." is the served root.
std::string JoinRemote(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == "." || folder == "/") return name;
    return folder + "/" + name;
}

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

bool IsRemoteRoot(const std::string& path) { return path.empty() || path == "." || path == "./" || path == "/"; }

std::vector<std::string> SplitNames(const CBaseStringW& text) {
    std::vector<std::string> names;
    std::string all = Narrow(text.GetString());
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos) end = all.size();
        if (end > start) names.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

enum class Kind { Missing, File, Folder };

// The server tells files from folders in the listing of their parent.
Kind RemoteKind(CSocketFileClient& client, const std::string& path) {
    if (IsRemoteRoot(path)) return Kind::Folder;
    std::string parent, name;
    SplitRemote(path, &parent, &name);
    CBaseStringW folders, files;
    client.GetFolderList(Wide(parent).GetString(), folders, files);
    for (const std::string& folder : SplitNames(folders)) {
        if (folder == name) return Kind::Folder;
    }
    for (const std::string& file : SplitNames(files)) {
        if (file == name) return Kind::File;
    }
    return Kind::Missing;
}

uint64_t RemoteFileSize(CSocketFileClient& client, const std::string& path) {
    if (!client.OpenFile(Wide(path).GetString(), W16("rb"))) return 0;
    uint64_t size = client.GetFileSize();
    client.CloseFile();
    return size;
}

// Files below a remote folder (paths relative to it) with their sizes.
void WalkRemote(CSocketFileClient& client, const std::string& folder, const std::string& relative,
                std::map<std::string, uint64_t>* files) {
    CBaseStringW folderText, fileText;
    client.GetFolderList(Wide(folder).GetString(), folderText, fileText);
    for (const std::string& name : SplitNames(folderText)) {
        WalkRemote(client, JoinRemote(folder, name), JoinRemote(relative, name), files);
    }
    for (const std::string& name : SplitNames(fileText)) {
        (*files)[JoinRemote(relative, name)] = RemoteFileSize(client, JoinRemote(folder, name));
    }
}

// The files a folder copy takes from here: hidden names stay behind, as the library's
// folder listing leaves them out.
std::map<std::string, uint64_t> WalkLocal(const std::string& folder) {
    std::map<std::string, uint64_t> files;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        if (it->path().filename().string()[0] == '.') {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) {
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

// Counts the files of want that are missing from or of another size in got.
uint32_t Missing(const std::map<std::string, uint64_t>& want, const std::map<std::string, uint64_t>& got) {
    uint32_t missing = 0;
    for (const auto& entry : want) {
        auto found = got.find(entry.first);
        if (found == got.end() || found->second != entry.second) ++missing;
    }
    return missing;
}

std::string LocalName(const std::string& path) {
    fs::path p(path);
    if (!p.has_filename()) p = p.parent_path();
    return p.filename().string();
}

// ---------------------------------------------------------------- progress

// One bar over every file of a copy; also carries the rate limit to the library.
class CopyProgress : public INetFolderCopyProgressListener {
public:
    CopyProgress(const std::string& label, uint64_t total, const TransferOptions& options)
        : mProgress(label, total, options.quiet), mLimit(options.limit) {}

    int32_t OnNetFileCopyProgress(uint64_t, uint64_t copied, uint64_t, double, uint64_t* pSpeedLimit) override {
        mCurrent = copied;
        mProgress.Update(mBase + mCurrent);
        if (pSpeedLimit) *pSpeedLimit = mLimit;
        return 1;
    }
    void OnNetFileCopyBegin(uint64_t, const wchar16*, const wchar16*) override {
        mBase += mCurrent;
        mCurrent = 0;
    }
    void Abandon() { mProgress.Abandon(); }
    TransferResult Finish(uint32_t files) {
        mProgress.Finish();
        return TransferResult{mBase + mCurrent, files, mProgress.Seconds()};
    }

private:
    Progress mProgress;
    uint64_t mLimit;
    uint64_t mBase = 0;
    uint64_t mCurrent = 0;
};

std::string LostSuffix(CSocketFileClient& client) {
    return client.IsConnect() ? "" : " (connection to the server lost)";
}

}  // namespace

// ---------------------------------------------------------------- copies

void ConnectFileClient(CSocketFileClient& client, const std::string& hostPort, const char* name) {
    HostPort target = ParseHostPort(hostPort, kDefaultPort);
    if (!client.Create(target.host.c_str(), target.port, name)) {
        throw ToolError("cannot connect to " + target.host + ":" + std::to_string(target.port));
    }
}

TransferResult Pull(CSocketFileClient& client, const std::string& remote, const std::string& local,
                    const TransferOptions& options) {
    Kind kind = RemoteKind(client, remote);
    if (kind == Kind::Missing) throw ToolError("remote " + remote + " not found" + LostSuffix(client));
    std::string destination = local;
    if (IsDirExistA(local.c_str()) && !IsRemoteRoot(remote)) {
        std::string parent, name;
        SplitRemote(remote, &parent, &name);
        destination = (fs::path(local) / name).string();
    }

    if (kind == Kind::File) {
        if (IsFileExistA(destination.c_str())) throw ToolError(destination + " already exists");
        CopyProgress progress("pull " + remote, RemoteFileSize(client, remote), options);
        if (!SocketFileCopyFromServer(&client, Wide(remote).GetString(), Wide(destination).GetString(),
                                      options.timeoutMs, &progress, 0)) {
            progress.Abandon();
            throw ToolError("pull of " + remote + " failed" + LostSuffix(client));
        }
        return progress.Finish(1);
    }

    std::error_code error;
    if (IsFileExistA(destination.c_str()) && !(IsDirExistA(destination.c_str()) && fs::is_empty(destination, error))) {
        throw ToolError(destination + " already exists");
    }
    std::map<std::string, uint64_t> files;
    WalkRemote(client, remote, "", &files);
    RecursiveCreateDirectoryA(destination.c_str());
    if (!IsDirExistA(destination.c_str())) throw ToolError("cannot create folder " + destination);
    CopyProgress progress("pull " + remote, Sum(files), options);
    SocketFolderCopyFromServer(&client, Wide(remote).GetString(), Wide(destination).GetString(), options.timeoutMs,
                               &progress, 0);
    std::map<std::string, uint64_t> arrived = WalkLocal(destination);
    uint32_t missing = Missing(files, arrived);
    if (missing) progress.Abandon();
    TransferResult result = progress.Finish(static_cast<uint32_t>(files.size()));
    if (missing) {
        throw ToolError(std::to_string(missing) + " of " + std::to_string(files.size()) + " files of " + remote +
                        " did not arrive" + LostSuffix(client));
    }
    return result;
}

TransferResult Push(CSocketFileClient& client, const std::string& local, const std::string& remote,
                    const TransferOptions& options) {
    if (!IsFileExistA(local.c_str())) throw ToolError(local + " not found");
    bool folder = IsDirExistA(local.c_str()) != 0;
    std::string destination = remote;
    Kind kind = RemoteKind(client, remote);
    if (kind == Kind::Folder) {
        destination = JoinRemote(remote, LocalName(local));
        kind = RemoteKind(client, destination);
    }
    if (kind == Kind::File) throw ToolError("remote " + destination + " already exists");

    if (!folder) {
        std::error_code error;
        CopyProgress progress("push " + local, fs::file_size(local, error), options);
        if (!SocketFileCopyToServer(&client, Wide(local).GetString(), Wide(destination).GetString(),
                                    options.timeoutMs, &progress, 0)) {
            progress.Abandon();
            throw ToolError("push of " + local + " failed" + LostSuffix(client));
        }
        return progress.Finish(1);
    }

    std::map<std::string, uint64_t> files = WalkLocal(local);
    if (kind == Kind::Missing && !client.MakeDirectory(Wide(destination).GetString())) {
        throw ToolError("cannot create remote folder " + destination + LostSuffix(client));
    }
    CopyProgress progress("push " + local, Sum(files), options);
    SocketFolderCopyToServer(&client, Wide(local).GetString(), Wide(destination).GetString(), options.timeoutMs,
                             &progress, 0);
    std::map<std::string, uint64_t> arrived;
    if (client.IsConnect()) WalkRemote(client, destination, "", &arrived);
    uint32_t missing = Missing(files, arrived);
    if (missing) progress.Abandon();
    TransferResult result = progress.Finish(static_cast<uint32_t>(files.size()));
    if (missing) {
        throw ToolError(std::to_string(missing) + " of " + std::to_string(files.size()) + " files of " + local +
                        " did not arrive" + LostSuffix(client));
    }
    return result;
}

// ---------------------------------------------------------------- commands

namespace {

struct ServeOptions {
    std::string root;
    uint16_t port = kDefaultPort;
    std::string bind = "0.0.0.0";
};

// A dotted IPv4 address; a refusal names the whole text.
const CLI::Validator kIpv4Address(
    [](std::string& text) {
        std::string checked = text;
        return CLI::ValidIPV4(checked).empty() ? std::string()
                                               : "'" + text + "' is not an IPv4 address such as 127.0.0.1";
    },
    "IPV4");

void RunServe(const ServeOptions& options) {
    // Blocked before the server's threads start, so that they inherit the mask and the
    // signals reach sigwait below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    ToolFileServer server(true);
    server.Start(options.root, options.bind, options.port);
    std::printf("serving %s on %s:%u (Ctrl-C stops)\n", options.root.c_str(), options.bind.c_str(), server.Port());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    server.Close();
    std::printf("stopped\n");
}

struct CopyCommandOptions {
    std::string host;
    std::string from;
    std::string to;
    std::string limit;
    double timeout = 0;
};

TransferOptions ToTransferOptions(const CopyCommandOptions& options) {
    TransferOptions transfer;
    if (!options.limit.empty()) transfer.limit = ParseSize(options.limit, "rate");
    transfer.timeoutMs = static_cast<uint64_t>(options.timeout * 1000);
    return transfer;
}

void PrintResult(const char* verb, const TransferResult& result) {
    std::printf("%s %u file%s, %s in %s (%s/s)\n", verb, result.files, result.files == 1 ? "" : "s",
                FormatBytes(static_cast<double>(result.bytes)).c_str(), FormatDuration(result.seconds).c_str(),
                FormatBytes(result.seconds > 0 ? result.bytes / result.seconds : 0).c_str());
}

void AddCopyOptions(CLI::App* command, CopyCommandOptions& options) {
    command->add_option("--limit", options.limit, "Rate limit in bytes per second (K, M, G suffixes)");
    command->add_option("--timeout", options.timeout, "Seconds allowed for each file (0: no limit)")
        ->check(CLI::NonNegativeNumber);
}

}  // namespace

void AddRemoteCommands(CLI::App& app) {
    auto serve = std::make_shared<ServeOptions>();
    CLI::App* serveCommand = app.add_subcommand("serve", "Serve a folder to norb pull and push (Ctrl-C stops)");
    serveCommand->add_option("ROOT", serve->root, "The folder served; nothing outside it is reachable")
        ->required()
        ->check(CLI::ExistingDirectory);
    serveCommand->add_option("--port", serve->port, "TCP port (0: any free one)")->capture_default_str();
    serveCommand->add_option("--bind", serve->bind, "IPv4 address to listen on")
        ->capture_default_str()
        ->check(kIpv4Address);
    serveCommand->callback([serve] { RunServe(*serve); });

    auto pull = std::make_shared<CopyCommandOptions>();
    CLI::App* pullCommand = app.add_subcommand("pull", "Copy a file or folder from a norb server");
    pullCommand->add_option("HOST", pull->host, "HOST[:PORT] of the server (port " + std::to_string(kDefaultPort) +
                                                    " by default)")->required();
    pullCommand->add_option("REMOTE", pull->from, "Path below the served folder ('.' is all of it)")->required();
    pullCommand->add_option("LOCAL", pull->to, "Local path (an existing folder receives the copy)")->required();
    AddCopyOptions(pullCommand, *pull);
    pullCommand->callback([pull] {
        TransferOptions options = ToTransferOptions(*pull);
        CSocketFileClient client;
        ConnectFileClient(client, pull->host, "pull");
        PrintResult("pulled", Pull(client, pull->from, pull->to, options));
    });

    auto push = std::make_shared<CopyCommandOptions>();
    CLI::App* pushCommand = app.add_subcommand("push", "Copy a file or folder to a norb server");
    pushCommand->add_option("HOST", push->host, "HOST[:PORT] of the server")->required();
    pushCommand->add_option("LOCAL", push->from, "Local file or folder")->required();
    pushCommand->add_option("REMOTE", push->to, "Path below the served folder (an existing folder receives it)")
        ->required();
    AddCopyOptions(pushCommand, *push);
    pushCommand->callback([push] {
        TransferOptions options = ToTransferOptions(*push);
        CSocketFileClient client;
        ConnectFileClient(client, push->host, "push");
        PrintResult("pushed", Push(client, push->from, push->to, options));
    });
}

}  // namespace norbtool
