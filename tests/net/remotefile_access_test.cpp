// Access control of the file server: the read-only switch, the application's access hook,
// the root and the policy set before Create, and how clients and copies report refusals.
#include "tests/net/remotefile_fixture.h"
#include "tests/net/remotefile_wire.h"

#include "tests/host_service.h"
#include "tests/log_capture.h"

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#ifndef NORB_TEST_RF_PEER
#error "NORB_TEST_RF_PEER names the Python peer script"
#endif

using namespace rftest;

namespace {

// Every folder and file below root with the bytes of each: what must not change.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(fs::u8path(root))) {
        const std::string name = fs::relative(entry.path(), fs::u8path(root)).generic_u8string();
        tree[name] = entry.is_directory() ? std::string("<folder>") : ReadFile(entry.path().u8string());
    }
    return tree;
}

// A served tree below root: data.bin, sub/inner, an empty folder and a private folder.
struct Tree {
    TempFolder dir;
    std::string root = dir / "root";
    Tree() {
        fs::create_directories(fs::u8path(dir / "root/sub"));
        fs::create_directories(fs::u8path(dir / "root/empty"));
        fs::create_directories(fs::u8path(dir / "root/private"));
        WriteFile(dir / "root/data.bin", "data");
        WriteFile(dir / "root/sub/inner", "inner");
        WriteFile(dir / "root/private/secret", "secret");
        WriteFile(dir / "local.bin", Pattern(3000));
        fs::create_directories(fs::u8path(dir / "localtree/deeper"));
        WriteFile(dir / "localtree/top", "top");
        WriteFile(dir / "localtree/deeper/low", "low");
    }
};

// The path the server resolves a name below the tree's root to.
std::string Resolved(const Tree& tree, const std::string& name) {
    return (fs::canonical(fs::u8path(tree.root)) / fs::u8path(NativePath(name))).u8string();
}

// A server of the tree, its policy set before Create, and a client.
struct Policed {
    CSocketFileServer server;
    uint16_t port = 0;
    CSocketFileClient client;
    explicit Policed(const Tree& tree, const std::function<void(CSocketFileServer&)>& policy = {}) {
        EXPECT_EQ(server.SetRootFolder(W(tree.root).c_str()), 1);
        if (policy) policy(server);
        port = CreateOnFreePort(server);
        EXPECT_NE(port, 0);
        EXPECT_EQ(client.Create("127.0.0.1", port, "rfaccess"), 1);
    }
    // The port of the one client as the server sees it.
    uint16_t ClientPort() {
        server.LockClient();
        const tagCLIENTSOCKETINFO* info = server.GetClientSocketInfo_Locked(0);
        const uint16_t p = info ? info->port : 0;
        server.UnlockClient();
        return p;
    }
};

// What the hook was asked, copied out of the record.
struct Asked {
    std::string address;
    uint16_t port;
    std::string identity;
    uint32_t type;
    int32_t access;
    std::string path;
    std::string newPath;
};

// Records every request and refuses those that refuse() names.
struct Hook : IServerFileAccessInterface {
    std::function<bool(const Asked&)> refuse = [](const Asked&) { return false; };
    std::mutex mutex;
    std::vector<Asked> asked;
    uint64_t userValue = 0;
    int32_t OnFileAccess(uint64_t value, const tagSOCKETFILEACCESS* r) override {
        Asked a{r->address, r->port, r->identity, r->type, r->access, N(r->path), N(r->newPath)};
        std::lock_guard<std::mutex> guard(mutex);
        userValue = value;
        asked.push_back(a);
        return refuse(a) ? 0 : 1;
    }
    std::vector<Asked> Take() {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<Asked> all;
        all.swap(asked);
        return all;
    }
};

// A request the client API has no form for: replace (27), answered with its result.
uint32_t WireReplace(uint16_t port, const std::string& from, const std::string& to) {
    WireConnection wire(port);
    auto req = WireRequest<tagSOCKETFILEREQREPLACE>(SOCKET_FILE_REQ_REPLACE, 1);
    PutWirePath(req.oldPath, from);
    PutWirePath(req.newPath, to);
    tagSOCKETFILERESREPLACE res{};
    EXPECT_TRUE(wire.Send(req));
    EXPECT_TRUE(wire.Next(&res));
    return res.result;
}

const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// Every request that would change the tree, each with the result a refusal gives.
struct Change {
    const char* what;
    std::function<int64_t(Policed&, const Tree&)> run;
};

std::vector<Change> Changes() {
    auto open = [](const wchar16* name, const wchar16* mode) {
        return [name, mode](Policed& s, const Tree&) { return int64_t{s.client.OpenFile(name, mode)}; };
    };
    return {
        {"open wb of a new file", open(W16("new.bin"), W16("wb"))},
        {"open wb of data.bin", open(W16("data.bin"), W16("wb"))},
        {"open ab", open(W16("data.bin"), W16("ab"))},
        {"open r+b", open(W16("data.bin"), W16("r+b"))},
        {"open w+", open(W16("data.bin"), W16("w+"))},
        {"open wx of a new file", open(W16("fresh.bin"), W16("wx"))},
        {"delete", [](Policed& s, const Tree&) { return int64_t{s.client.DeleteFileW(W16("data.bin"))}; }},
        {"rename",
         [](Policed& s, const Tree&) { return int64_t{s.client.RenameFile(W16("data.bin"), W16("moved.bin"))}; }},
        {"replace", [](Policed& s, const Tree&) { return int64_t{WireReplace(s.port, "data.bin", "sub/inner")}; }},
        {"make folder", [](Policed& s, const Tree&) { return int64_t{s.client.MakeDirectory(W16("made"))}; }},
        {"remove folder", [](Policed& s, const Tree&) { return int64_t{s.client.RemoveDirectoryW(W16("sub"))}; }},
        {"file upload",
         [](Policed& s, const Tree& t) {
             return int64_t{
                 SocketFileCopyToServer(&s.client, W(t.dir / "local.bin").c_str(), W16("up.bin"), 0, nullptr, 0)};
         }},
        {"checked upload over a file",
         [](Policed& s, const Tree& t) {
             tagNETCOPYOPTIONS options{};
             options.overwrite = 1;
             return int64_t{SocketFileCopyToServerChecked(&s.client, W(t.dir / "local.bin").c_str(), W16("data.bin"),
                                                          &options, nullptr, 0) == NET_COPY_DONE};
         }},
        {"folder upload",
         [](Policed& s, const Tree& t) {
             return int64_t{SocketFolderCopyToServerChecked(&s.client, W(t.dir / "localtree").c_str(), W16("empty"),
                                                            nullptr, nullptr, 0, nullptr)};
         }},
    };
}

TEST(RemoteAccess, ReadOnlyRefusesEveryChangeAndLeavesEveryByte) {
    LogCapture log;
    Tree tree;
    Policed s(tree);
    // A file opened for writing before the switch is written no more.
    CSocketFileClient writer;
    ASSERT_EQ(writer.Create("127.0.0.1", s.port, "writer"), 1);
    ASSERT_EQ(writer.OpenFile(W16("sub/inner"), W16("r+b")), 1);
    s.server.SetReadOnly(1);
    const auto before = Snapshot(tree.root);

    EXPECT_EQ(writer.WriteFile(0, Bytes("XX"), 2, 5000), 0u);
    for (const Change& change : Changes()) {
        SCOPED_TRACE(change.what);
        EXPECT_EQ(change.run(s, tree), 0);
    }
    EXPECT_EQ(Snapshot(tree.root), before);

    // Reading goes on.
    ASSERT_EQ(s.client.OpenFile(W16("data.bin"), W16("rb")), 1);
    EXPECT_EQ(s.client.GetFileSize(), 4u);
    uint8_t buffer[8];
    EXPECT_EQ(s.client.ReadFile(0, buffer, 8, 5000), 4u);
    EXPECT_EQ(s.client.WriteFile(0, Bytes("X"), 1, 5000), 0u);
    CBaseStringW folders, files;
    EXPECT_EQ(s.client.TryGetFolderList(W16("."), folders, files), 1);
    EXPECT_EQ(N(files.GetString()), "data.bin");
    EXPECT_EQ(Snapshot(tree.root), before);

    const std::vector<std::string> lines = log.Lines();
    const std::vector<int32_t> levels = log.Levels();
    size_t refusals = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("CSocketFileServer: refused ") == std::string::npos) continue;
        ++refusals;
        EXPECT_EQ(levels[i], 3) << lines[i];
        EXPECT_NE(lines[i].find(" for 127.0.0.1:"), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(" (no identity): read-only"), std::string::npos) << lines[i];
    }
    EXPECT_GE(refusals, Changes().size() + 2);
    EXPECT_EQ(log.CountContaining("CSocketFileServer: refused delete of " + Resolved(tree, "data.bin") +
                                  " for 127.0.0.1:" + std::to_string(s.ClientPort()) + " (no identity): read-only"),
              1u);
    EXPECT_EQ(log.CountContaining("CSocketFileServer: refused rename of " + Resolved(tree, "data.bin") + " to " +
                                  Resolved(tree, "moved.bin") + " for 127.0.0.1:"),
              1u);

    // Switched back, the same server writes again.
    s.server.SetReadOnly(0);
    EXPECT_EQ(s.client.MakeDirectory(W16("made")), 1);
    EXPECT_TRUE(fs::is_directory(fs::u8path(tree.dir / "root/made")));
}

}  // namespace
