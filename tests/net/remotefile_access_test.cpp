// Access control of the file server: the read-only switch, the application's access hook,
// the root and the policy set before Create, and how clients and copies report refusals.
#include "tests/net/remotefile_fixture.h"
#include "tests/net/remotefile_wire.h"

#include "tests/eventually.h"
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
    // The root itself is no entry of the walk, so an emptied root gives an empty map. Keys use
    // forward slashes on each platform, as in sub/inner, and a folder gets a marker, so making or
    // removing an empty folder shows as well as a changed byte.
    for (const auto& entry : fs::recursive_directory_iterator(fs::u8path(root))) {
        const std::string name = fs::relative(entry.path(), fs::u8path(root)).generic_u8string();
        tree[name] = entry.is_directory() ? std::string("<folder>") : ReadFile(entry.path().u8string());
    }
    return tree;
}

// A served tree below root: data.bin, sub/inner, an empty folder and a private folder.
struct Tree {
    TempFolder dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::string root = dir / "root";
    Tree() {
        fs::create_directories(fs::u8path(dir / "root/sub"));
        fs::create_directories(fs::u8path(dir / "root/empty"));
        fs::create_directories(fs::u8path(dir / "root/private"));
        WriteFile(dir / "root/data.bin", "data");
        WriteFile(dir / "root/sub/inner", "inner");
        WriteFile(dir / "root/private/secret", "secret");
        // The upload sources lie beside root, not below it. The server cannot reach them by name
        // and Snapshot(root) does not count them.
        WriteFile(dir / "local.bin", Pattern(3000));
        fs::create_directories(fs::u8path(dir / "localtree/deeper"));
        WriteFile(dir / "localtree/top", "top");
        WriteFile(dir / "localtree/deeper/low", "low");
    }
};

// The path the server resolves a name below the tree's root to.
std::string Resolved(const Tree& tree, const std::string& name) {
    // Only the root goes through canonical, which fails on a path that does not exist: names such
    // as moved.bin or private/made may never come to exist. The name is appended as it stands, so
    // callers pass it without dot-dot parts.
    return (fs::canonical(fs::u8path(tree.root)) / fs::u8path(NativePath(name))).u8string();
}

// A server of the tree, its policy set before Create, and a client.
struct Policed {
    CSocketFileServer server;
    uint16_t port = 0;
    CSocketFileClient client;
    explicit Policed(const Tree& tree, const std::function<void(CSocketFileServer&)>& policy = {}) {
        // Root first, then the policy, then Create: no request can arrive before the whole policy
        // is in force. The checks are EXPECT because ASSERT returns from the function, which a
        // constructor does not allow.
        EXPECT_EQ(server.SetRootFolder(W(tree.root).c_str()), 1);
        if (policy) policy(server);
        port = CreateOnFreePort(server);
        EXPECT_NE(port, 0);
        EXPECT_EQ(client.Create("127.0.0.1", port, "rfaccess"), 1);
    }
    // The port of the first client as the server sees it, once its accept thread has listed it.
    uint16_t ClientPort() {
        // The client's Create can return before the server has listed the connection, hence the
        // wait. Index 0 is the client of this struct only because it connects before any other;
        // tests that open more connections rely on that.
        EXPECT_TRUE(Eventually([&] { return server.GetClientCount() >= 1; }));
        server.LockClient();
        const tagCLIENTSOCKETINFO* info = server.GetClientSocketInfo_Locked(0);
        // The port is copied while the lock is held, since info points into the server's own list.
        // Without an entry the result is 0.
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

// Records every request and refuses those that the rule names (none at first).
struct Hook : IServerFileAccessInterface {
    // Guards the rule and the list: the server calls OnFileAccess on its side while the test swaps
    // the rule or takes what was asked.
    std::mutex mutex;
    std::function<bool(const Asked&)> refuse = [](const Asked&) { return false; };
    std::vector<Asked> asked;
    uint64_t userValue = 0;
    int32_t OnFileAccess(uint64_t value, const tagSOCKETFILEACCESS* r) override {
        // Both paths are turned into narrow strings here, so that rules and expectations can
        // compare them with Resolved.
        Asked a{r->address, r->port, r->identity, r->type, r->access, N(r->path), N(r->newPath)};
        std::lock_guard<std::mutex> guard(mutex);
        userValue = value;
        asked.push_back(a);
        // 0 refuses and 1 allows. The request was recorded before the rule is asked, so refused
        // ones are in the list too. The rule runs with the mutex held and must not call Take or
        // Refuse, which would lock it a second time.
        return refuse(a) ? 0 : 1;
    }
    void Refuse(std::function<bool(const Asked&)> rule) {
        std::lock_guard<std::mutex> guard(mutex);
        refuse = std::move(rule);
    }
    std::vector<Asked> Take() {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<Asked> all;
        // Swapping empties the list under the lock, so each call returns just what was asked since
        // the one before it.
        all.swap(asked);
        return all;
    }
};

// A request the client API has no form for: replace (27), answered with its result.
uint32_t WireReplace(uint16_t port, const std::string& from, const std::string& to) {
    // A connection of its own, so the server sees this request come from another port than the one
    // of Policed's client.
    WireConnection wire(port);
    auto req = WireRequest<tagSOCKETFILEREQREPLACE>(SOCKET_FILE_REQ_REPLACE, 1);
    PutWirePath(req.oldPath, from);
    PutWirePath(req.newPath, to);
    // Zeroed, so an answer that never came would read as a refusal; the two checks below tell the
    // cases apart.
    tagSOCKETFILERESREPLACE res{};
    EXPECT_TRUE(wire.Send(req));
    EXPECT_TRUE(wire.Next(&res));
    return res.result;
}

// The two counts of a folder list answer, as raw bytes carry them.
std::pair<int32_t, int32_t> WireListCounts(uint16_t port, const std::string& folder) {
    WireConnection wire(port);
    auto req = WireRequest<tagSOCKETFILEREQGETFOLDERLIST>(SOCKET_FILE_REQ_GETFOLDERLIST, 1);
    PutWirePath(req.path, folder);
    EXPECT_TRUE(wire.Send(req));
    std::vector<uint8_t> body = wire.Next();
    tagSOCKETFILERESGETFOLDERLIST res{};
    // Checked before the copy, because a short answer leaves res zeroed and 0, 0 is also the
    // answer for an empty folder. Names may follow the counts, so a longer body is fine.
    EXPECT_GE(body.size(), sizeof res);
    if (body.size() >= sizeof res) memcpy(&res, body.data(), sizeof res);
    return {res.folderBytes, res.fileBytes};
}

// For literals passed as file data. Callers give the length themselves, so the terminating zero is
// not written.
const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// Every request that would change the tree; refused, each gives 0.
struct Change {
    const char* what;
    // A wide integer as common result, so that calls with different return types can all be
    // compared with 0.
    std::function<int64_t(Policed&, const Tree&)> run;
};

// One entry for each way to alter the tree, built so that a nonzero result means the change went
// through. The entries are meant to run one after another against the same server while it refuses
// them; if they were let through, the delete of data.bin would leave nothing for the rename after
// it.
std::vector<Change> Changes() {
    // The closure keeps copies of the two pointers, not of the text, so what is passed must
    // outlive the list; string literals do.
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
             // This upload reports a status, not a yes or no. Comparing it with NET_COPY_DONE
             // makes it 1 for done and 0 for any other outcome, like its neighbours.
             tagNETCOPYOPTIONS options{};
             options.overwrite = 1;
             return int64_t{SocketFileCopyToServerChecked(&s.client, W(t.dir / "local.bin").c_str(), W16("data.bin"),
                                                          &options, nullptr, 0) == NET_COPY_DONE};
         }},
        {"folder upload",
         [](Policed& s, const Tree& t) {
             // The target folder exists already, so what has to be refused is what goes into it:
             // the file top and the sub-folder deeper.
             return int64_t{SocketFolderCopyToServerChecked(&s.client, W(t.dir / "localtree").c_str(), W16("empty"),
                                                            nullptr, nullptr, 0, nullptr)};
         }},
    };
}

// Runs the whole list of changes against a read-only server and compares the tree before and
// after, then checks that reads still work, that each refusal is logged with its client and
// reason, and that the switch can be turned back while the server runs.
TEST(RemoteAccess, ReadOnlyRefusesEveryChangeAndLeavesEveryByte) {
    LogCapture log;
    Tree tree;
    Policed s(tree);
    // A file opened for writing before the switch is written no more.
    CSocketFileClient writer;
    ASSERT_EQ(writer.Create("127.0.0.1", s.port, "writer"), 1);
    // Mode r+b neither creates nor truncates, so the snapshot taken below still shows the file as
    // Tree wrote it.
    ASSERT_EQ(writer.OpenFile(W16("sub/inner"), W16("r+b")), 1);
    s.server.SetReadOnly(1);
    const auto before = Snapshot(tree.root);

    // The mode was granted while writing was allowed, so this holds only if the switch is looked
    // at for each write and not just on opening.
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
    // Eight bytes are asked for and the file has four, so the answer is 4: a short read at the end
    // of the file, not a refusal.
    EXPECT_EQ(s.client.ReadFile(0, buffer, 8, 5000), 4u);
    EXPECT_EQ(s.client.WriteFile(0, Bytes("X"), 1, 5000), 0u);
    CBaseStringW folders, files;
    EXPECT_EQ(s.client.TryGetFolderList(W16("."), folders, files), 1);
    // The refused opens and uploads named new.bin, fresh.bin, up.bin and moved.bin; one that got
    // through would be listed here beside data.bin.
    EXPECT_EQ(N(files.GetString()), "data.bin");
    EXPECT_EQ(Snapshot(tree.root), before);

    const std::vector<std::string> lines = log.Lines();
    // Taken after the lines and matched to them by index. A line logged between the two calls only
    // makes this list the longer one, so levels[i] stays within range.
    const std::vector<int32_t> levels = log.Levels();
    size_t refusals = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("CSocketFileServer: refused ") == std::string::npos) continue;
        ++refusals;
        EXPECT_EQ(levels[i], 3) << lines[i];
        EXPECT_NE(lines[i].find(" for 127.0.0.1:"), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(" (no identity): read-only"), std::string::npos) << lines[i];
    }
    // One line for each change and one for each of the two writes on open handles: 14 + 2 = 16. It
    // is a lower bound, because a copy can be refused at more than one of its steps.
    EXPECT_GE(refusals, Changes().size() + 2);
    EXPECT_EQ(log.CountContaining("CSocketFileServer: refused delete of " + Resolved(tree, "data.bin") +
                                  " for 127.0.0.1:" + std::to_string(s.ClientPort()) + " (no identity): read-only"),
              1u);
    // A rename names both ends, each resolved. The text stops before the port, since the count
    // matches any line that contains it.
    EXPECT_EQ(log.CountContaining("CSocketFileServer: refused rename of " + Resolved(tree, "data.bin") + " to " +
                                  Resolved(tree, "moved.bin") + " for 127.0.0.1:"),
              1u);

    // Switched back, the same server writes again.
    s.server.SetReadOnly(0);
    // The same request on the same connection was refused above, so the switch acts on clients
    // already connected.
    EXPECT_EQ(s.client.MakeDirectory(W16("made")), 1);
    EXPECT_TRUE(fs::is_directory(fs::u8path(tree.dir / "root/made")));
}

// One request of each kind, and what the hook must see of it.
struct Seen {
    const char* what;
    std::function<void(Policed&)> run;
    uint32_t type;
    // Kept apart from type because several requests share one access: rename and replace both ask
    // for SOCKET_FILE_ACCESS_RENAME, and size, read and MD5 all ask for SOCKET_FILE_ACCESS_READ.
    int32_t access;
    const char* path;     // below the root; "" for none
    const char* newPath;  // below the root; "" for none
};

// The order matters, because entries use what earlier ones left. Size and read need the handle on
// data.bin. The open for writing creates new.bin, the write fills it, the rename moves it to
// made/new.bin and the replace puts it over sub/inner, which is then deleted. By then made is
// empty and can be removed.
std::vector<Seen> EveryKind() {
    // Wraps a call that needs only the client into the form that takes a Policed; replace does
    // without it because it needs the port.
    auto client = [](std::function<void(CSocketFileClient&)> call) { return [call](Policed& s) { call(s.client); }; };
    return {
        {"folder path", client([](CSocketFileClient& c) {
             wchar16 path[SOCKET_FILE_PATH_UNITS];
             c.GetFolderPath(7, path);
         }),
         SOCKET_FILE_REQ_FOLDERPATH, SOCKET_FILE_ACCESS_FOLDERPATH, "", ""},
        {"open for reading", client([](CSocketFileClient& c) { c.OpenFile(W16("data.bin"), W16("rb")); }),
         SOCKET_FILE_REQ_OPEN, SOCKET_FILE_ACCESS_READ, "data.bin", ""},
        {"size", client([](CSocketFileClient& c) { c.GetFileSize(); }), SOCKET_FILE_REQ_GETSIZE,
         SOCKET_FILE_ACCESS_READ, "data.bin", ""},
        {"read", client([](CSocketFileClient& c) {
             uint8_t b[4];
             c.ReadFile(0, b, 4, 5000);
         }),
         SOCKET_FILE_REQ_READ, SOCKET_FILE_ACCESS_READ, "data.bin", ""},
        {"open for writing", client([](CSocketFileClient& c) { c.OpenFile(W16("sub/../new.bin"), W16("a+b")); }),
         SOCKET_FILE_REQ_OPEN, SOCKET_FILE_ACCESS_WRITE, "new.bin", ""},
        {"write", client([](CSocketFileClient& c) { c.WriteFile(0, Bytes("n"), 1, 5000); }), SOCKET_FILE_REQ_WRITE,
         SOCKET_FILE_ACCESS_WRITE, "new.bin", ""},
        {"MD5", client([](CSocketFileClient& c) {
             // Spelled with a backslash but expected as sub/inner: the hook gets the resolved
             // path, not the client's spelling. The same goes for sub/../new.bin above, which is
             // expected as new.bin.
             uint8_t d[16];
             c.GetFileMD5(W16("sub\\inner"), d);
         }),
         SOCKET_FILE_REQ_GETMD5, SOCKET_FILE_ACCESS_READ, "sub/inner", ""},
        {"folder list", client([](CSocketFileClient& c) {
             CBaseStringW f, g;
             c.TryGetFolderList(W16("sub"), f, g);
         }),
         SOCKET_FILE_REQ_GETFOLDERLIST, SOCKET_FILE_ACCESS_LIST, "sub", ""},
        {"make folder", client([](CSocketFileClient& c) { c.MakeDirectory(W16("made")); }), SOCKET_FILE_REQ_MKDIR,
         SOCKET_FILE_ACCESS_MKDIR, "made", ""},
        {"rename", client([](CSocketFileClient& c) { c.RenameFile(W16("new.bin"), W16("made/new.bin")); }),
         SOCKET_FILE_REQ_RENAME, SOCKET_FILE_ACCESS_RENAME, "new.bin", "made/new.bin"},
        {"replace", [](Policed& s) { WireReplace(s.port, "made/new.bin", "sub/inner"); }, SOCKET_FILE_REQ_REPLACE,
         SOCKET_FILE_ACCESS_RENAME, "made/new.bin", "sub/inner"},
        {"delete", client([](CSocketFileClient& c) { c.DeleteFileW(W16("sub/inner")); }), SOCKET_FILE_REQ_DELETE,
         SOCKET_FILE_ACCESS_DELETE, "sub/inner", ""},
        {"remove folder", client([](CSocketFileClient& c) { c.RemoveDirectoryW(W16("made")); }), SOCKET_FILE_REQ_RMDIR,
         SOCKET_FILE_ACCESS_RMDIR, "made", ""},
    };
}

// An empty name has to stay empty. Resolved would turn it into the path of the root, while the
// hook gets an empty string for a path the request does not have.
std::string ResolvedOrEmpty(const Tree& tree, const char* name) { return name[0] ? Resolved(tree, name) : ""; }

// Sends one request of each kind and takes the hook's list after each, so that a request asked
// about twice, or not at all, fails under its own name.
TEST(RemoteAccess, HookSeesEveryRequestOnceWithItsClientAndResolvedPaths) {
    Tree tree;
    Hook hook;
    // The server is given the hook's address, so hook is declared before s and is destroyed after
    // it.
    Policed s(tree, [&](CSocketFileServer& server) { server.SetFileAccessInterface(&hook, 42); });
    // Read before the first replace opens a second connection, while the first entry can only be
    // the client of s.
    const uint16_t clientPort = s.ClientPort();
    for (const Seen& seen : EveryKind()) {
        SCOPED_TRACE(seen.what);
        seen.run(s);
        const std::vector<Asked> asked = hook.Take();
        // ASSERT and not EXPECT, because asked[0] is read next and the list may be empty.
        ASSERT_EQ(asked.size(), 1u);
        const Asked& a = asked[0];
        EXPECT_EQ(a.type, seen.type);
        EXPECT_EQ(a.access, seen.access);
        EXPECT_EQ(a.path, ResolvedOrEmpty(tree, seen.path));
        EXPECT_EQ(a.newPath, ResolvedOrEmpty(tree, seen.newPath));
        EXPECT_EQ(a.identity, "") << "a plain client proves no identity";
        EXPECT_EQ(a.address, "127.0.0.1");
        // Replace goes over a connection of its own.
        if (seen.type != SOCKET_FILE_REQ_REPLACE) {
            EXPECT_EQ(a.port, clientPort);
        }
    }
    EXPECT_EQ(hook.userValue, 42u);
    // Nothing is asked about a path outside the root, a handle that names no file, a close
    // or the features request.
    uint8_t digest[16];
    s.client.GetFileMD5(W16("../outside"), digest);
    s.client.OpenFile(W16("data.bin"), W16("rb"));
    hook.Take();
    s.client.CloseFile();
    WireConnection wire(s.port);
    // No handle is filled in, so the request names no open file.
    ASSERT_TRUE(wire.Send(WireRequest<tagSOCKETFILEREQGETSIZE>(SOCKET_FILE_REQ_GETSIZE, 1)));
    auto features = WireRequest<tagSOCKETFILEFEATURES>(SOCKET_FILE_REQ_FEATURES, 2);
    ASSERT_TRUE(wire.Send(features));
    tagSOCKETFILEFEATURES offered;
    // Only the arrival of the two answers counts, not their contents. With the second one in, both
    // requests have been dealt with and the hook's list can be judged.
    ASSERT_TRUE(wire.Next(&offered) && wire.Next(&offered));
    EXPECT_TRUE(hook.Take().empty());
}

// Tries each kind of request on a folder the hook protects and checks the form its refusal takes
// for the caller: 0, a digest of zeros or a marked list. Then it changes the rule while a file is
// open, to show that a handle gives no lasting right.
TEST(RemoteAccess, HookRefusalsAreAnsweredAsFailedAndLogged) {
    LogCapture log;
    Tree tree;
    Hook hook;
    // Everything about the private folder is refused; the rest is not.
    hook.Refuse([](const Asked& a) { return (a.path + a.newPath).find("private") != std::string::npos; });
    Policed s(tree, [&](CSocketFileServer& server) { server.SetFileAccessInterface(&hook, 0); });
    const auto before = Snapshot(tree.root);
    CSocketFileClient& c = s.client;

    EXPECT_EQ(c.OpenFile(W16("private/secret"), W16("rb")), 0);
    EXPECT_EQ(c.OpenFile(W16("private/new"), W16("wb")), 0);
    // The first byte starts as 1, so sixteen zeros afterwards must have been written by the call
    // and are not a buffer left untouched.
    uint8_t digest[16] = {1};
    EXPECT_EQ(c.GetFileMD5(W16("private/secret"), digest), 1) << "answered";
    EXPECT_EQ(std::vector<uint8_t>(digest, digest + 16), std::vector<uint8_t>(16, 0));
    CBaseStringW folders, files;
    // A marker that must survive: a refused list returns 0 and leaves the caller's string as it
    // was, so it cannot pass for an empty folder.
    files.Set(W16("kept"));
    EXPECT_EQ(c.TryGetFolderList(W16("private"), folders, files), 0);
    EXPECT_EQ(N(files.GetString()), "kept");
    // On the wire the refusal is a special value in both counts, which keeps it distinct from the
    // 0, 0 of a folder with nothing in it.
    EXPECT_EQ(WireListCounts(s.port, "private"), std::make_pair(SOCKET_FILE_LIST_REFUSED, SOCKET_FILE_LIST_REFUSED));
    EXPECT_EQ(WireListCounts(s.port, "empty"), std::make_pair(0, 0)) << "an empty folder is no refusal";
    EXPECT_EQ(c.DeleteFileW(W16("private/secret")), 0);
    EXPECT_EQ(c.RenameFile(W16("private/secret"), W16("taken")), 0);
    EXPECT_EQ(c.RenameFile(W16("data.bin"), W16("private/data.bin")), 0);
    EXPECT_EQ(WireReplace(s.port, "data.bin", "private/secret"), 0u);
    EXPECT_EQ(c.MakeDirectory(W16("private/made")), 0);
    EXPECT_EQ(c.RemoveDirectoryW(W16("private")), 0);
    EXPECT_EQ(Snapshot(tree.root), before);
    EXPECT_EQ(log.CountContaining("CSocketFileServer: refused open for reading of " + Resolved(tree, "private/secret") +
                                  " for 127.0.0.1:" + std::to_string(s.ClientPort()) +
                                  " (no identity): refused by the access hook"),
              1u);
    // Eleven requests touch private: two opens, the MD5, two lists (the client's and the raw one),
    // the delete, two renames, the replace, the make and the remove. The list of empty was allowed
    // and is not counted.
    EXPECT_EQ(log.CountContaining("): refused by the access hook"), 11u);
    EXPECT_EQ(log.CountContaining("the server refused the request of type 19"), 1u);

    // Handles opened before a refusal began: reads, writes and sizes of them are refused.
    ASSERT_EQ(c.OpenFile(W16("data.bin"), W16("r+b")), 1);
    // From here on only opens pass. The handle from the line above stays valid, yet each request
    // that uses it is put to the new rule.
    hook.Refuse([](const Asked& a) { return a.type != SOCKET_FILE_REQ_OPEN; });
    uint8_t buffer[8];
    EXPECT_EQ(c.ReadFile(0, buffer, 8, 5000), 0u);
    EXPECT_EQ(c.WriteFile(0, Bytes("XX"), 2, 5000), 0u);
    EXPECT_EQ(c.GetFileSize(), 0u);
    EXPECT_EQ(c.CloseFile(), 1) << "a close is never refused";
    EXPECT_EQ(Snapshot(tree.root), before);
}

// A root that was asked for and could not be set must not end in a server without one: the failure
// is remembered and Create returns 0 until a later SetRootFolder succeeds.
TEST(RemoteAccess, RootThatCannotBeSetStopsCreate) {
    LogCapture log;
    TempFolder dir;
    CSocketFileServer server;
    EXPECT_EQ(server.SetRootFolder(W(dir / "missing").c_str()), 0);
    const uint16_t port = FreePort();
    EXPECT_EQ(server.Create(port, "rftest"), 0);
    EXPECT_EQ(server.IsCreated(), 0);
    const std::vector<std::string> lines = log.Lines();
    const std::vector<int32_t> levels = log.Levels();
    // The size of the list stands for not found. The ASSERT_LT below turns that into a failure
    // before levels is indexed with it.
    size_t at = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("CSocketFileServer::Create: the root folder could not be set") != std::string::npos) at = i;
    }
    ASSERT_LT(at, lines.size());
    EXPECT_EQ(levels[at], 4);

    // Another failure keeps it stopped; a root that can be set lets it start.
    EXPECT_EQ(server.SetRootFolder(W(dir / "missing/too").c_str()), 0);
    EXPECT_EQ(server.Create(port, "rftest"), 0);
    ASSERT_EQ(server.SetRootFolder(W(dir.Path()).c_str()), 1);
    ASSERT_NE(CreateOnFreePort(server), 0);
    server.Close();
    // Asking for the whole file system is a root that is set too.
    EXPECT_EQ(server.SetRootFolder(W(dir / "missing").c_str()), 0);
    // Null asks for no root at all. Its success clears the failure from the line above, so Create
    // goes through.
    EXPECT_EQ(server.SetRootFolder(nullptr), 1);
    EXPECT_NE(CreateOnFreePort(server), 0);
}

// The root is held open only while the server runs: once closed, the application may
// remove its folder (on Windows an open folder cannot go). A root gone by the next Create
// stops it; put back, it is served again.
TEST(RemoteAccess, ClosedServerLetsGoOfItsRoot) {
    LogCapture log;
    TempFolder dir;
    const fs::path root = fs::u8path(dir / "root");
    fs::create_directories(root);
    CSocketFileServer server;
    ASSERT_EQ(server.SetRootFolder(W(dir / "root").c_str()), 1);
    ASSERT_NE(CreateOnFreePort(server), 0);
    server.Close();
    // With an error_code, remove_all reports a failure instead of throwing, and the message can be
    // shown.
    std::error_code failed;
    fs::remove_all(root, failed);
    EXPECT_FALSE(failed) << failed.message();
    EXPECT_FALSE(fs::exists(root));

    // The root was not set again, so Create goes by the path it was given earlier and finds no
    // folder there.
    EXPECT_EQ(CreateOnFreePort(server), 0);
    bool logged = false;
    for (const std::string& line : log.Lines()) {
        logged =
            logged || line.find("CSocketFileServer::Create: the root folder cannot be opened") != std::string::npos;
    }
    EXPECT_TRUE(logged);

    // A new folder under the old name. Serving it takes a fresh open by path on Create, since
    // nothing held from the first run could lead to it.
    fs::create_directories(root);
    WriteFile(dir / "root/back.txt", "back");
    const uint16_t port = CreateOnFreePort(server);
    ASSERT_NE(port, 0);
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", port, "rftest"), 1);
    ASSERT_EQ(client.OpenFile(W16("back.txt"), W16("rb")), 1);
    // back.txt holds the four bytes of back and did not exist in the first folder, so this size
    // can only come from the new one.
    EXPECT_EQ(client.GetFileSize(), 4u);
}

TEST(RemoteAccess, PolicySetBeforeCreateHoldsFromTheFirstRequest) {
    Tree tree;
    // The file exists just above the root, so failing to open it is due to the root and not to a
    // missing file.
    WriteFile(tree.dir / "outside", "outside");
    Hook hook;
    // Only the MD5 is refused by the hook. Each failure below can therefore be traced to one of
    // the settings.
    hook.Refuse([](const Asked& a) { return a.type == SOCKET_FILE_REQ_GETMD5; });
    Policed s(tree, [&](CSocketFileServer& server) {
        server.SetReadOnly(1);
        server.SetFileAccessInterface(&hook, 0);
        server.SetMaxOpenFilesPerClient(1);
        server.SetMaxReadBytes(2);
    });
    EXPECT_EQ(s.client.OpenFile(W16("../outside"), W16("rb")), 0) << "the root";
    EXPECT_EQ(s.client.MakeDirectory(W16("made")), 0) << "read-only";
    uint8_t digest[16] = {1};
    s.client.GetFileMD5(W16("data.bin"), digest);
    EXPECT_EQ(digest[0], 0) << "the hook";
    WireConnection wire(s.port);
    // Both opens go over one connection and the first is not closed: with a limit of 1, id 1 gets
    // a handle and id 2 gets 0.
    for (uint32_t id = 1; id <= 2; ++id) {
        auto open = WireRequest<tagSOCKETFILEREQOPEN>(SOCKET_FILE_REQ_OPEN, id);
        PutWirePath(open.path, "data.bin");
        PutWirePath(open.mode, "rb");
        ASSERT_TRUE(wire.Send(open));
        tagSOCKETFILERESOPEN res;
        ASSERT_TRUE(wire.Next(&res));
        EXPECT_EQ(res.handle != 0, id == 1) << "one open file per client";
    }
    // The limit counts for each client, so the handle still held by wire does not use up this
    // one's.
    ASSERT_EQ(s.client.OpenFile(W16("data.bin"), W16("rb")), 1);
    uint8_t buffer[4];
    // Four bytes are asked for and data.bin has four, but the maximum set above is 2, so 2 come
    // back.
    EXPECT_EQ(s.client.ReadFile(0, buffer, 4, 5000), 2u) << "the read maximum";
    EXPECT_FALSE(fs::exists(fs::u8path(tree.dir / "root/made")));
}

// A refused step of an upload fails it, and no file takes the destination's name.
TEST(RemoteAccess, RefusedUploadFailsAndPlacesNothing) {
    struct Case {
        const char* what;
        bool readOnly;
        // Null leaves the hook with its first rule, which refuses nothing.
        std::function<bool(const Asked&)> refuse;
        const char* destination;  // "data.bin" exists
        int32_t overwrite;
    };
    // The last two cases share a rule but not a request: a new name is taken by a rename, an
    // existing one by a replace, and both ask for the same access. In these two the data itself is
    // accepted and only the final step fails, so whatever was written until then has to be gone
    // again.
    const Case cases[] = {
        {"read-only", true, nullptr, "up.bin", 0},
        {"read-only over a file", true, nullptr, "data.bin", 1},
        {"writes refused", false, [](const Asked& a) { return a.type == SOCKET_FILE_REQ_WRITE; }, "up.bin", 0},
        {"rename refused", false, [](const Asked& a) { return a.access == SOCKET_FILE_ACCESS_RENAME; }, "up.bin", 0},
        {"replace refused", false, [](const Asked& a) { return a.access == SOCKET_FILE_ACCESS_RENAME; }, "data.bin", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Tree, hook and server are made anew for each case, so nothing one upload leaves can hide
        // in the next one's snapshot.
        Tree tree;
        Hook hook;
        if (c.refuse) hook.Refuse(c.refuse);
        Policed s(tree, [&](CSocketFileServer& server) {
            server.SetReadOnly(c.readOnly ? 1 : 0);
            server.SetFileAccessInterface(&hook, 0);
        });
        const auto before = Snapshot(tree.root);
        const wstring16 local = W(tree.dir / "local.bin");
        const wstring16 remote = W(c.destination);
        // The plain copy is tried only where the destination is still free; the checked copy below
        // runs in all the cases.
        if (!c.overwrite) {
            EXPECT_EQ(SocketFileCopyToServer(&s.client, local.c_str(), remote.c_str(), 0, nullptr, 0), 0);
            EXPECT_EQ(Snapshot(tree.root), before);
        }
        tagNETCOPYOPTIONS options{};
        options.overwrite = c.overwrite;
        EXPECT_EQ(SocketFileCopyToServerChecked(&s.client, local.c_str(), remote.c_str(), &options, nullptr, 0),
                  NET_COPY_FAILED);
        // Compares the whole tree and not just the destination, so a partial file left under some
        // other name fails the test too.
        EXPECT_EQ(Snapshot(tree.root), before);
    }
}

// Results of every entry of a folder copy, by path.
struct FolderResults : INetFolderCopyResultListener {
    std::map<std::string, int32_t> byPath;
    int32_t OnNetFileCopyProgress(uint64_t, uint64_t, uint64_t, double, uint64_t*) override { return 1; }
    void OnNetFileCopyResult(uint64_t, const wchar16* remote, const wchar16*, int32_t result) override {
        // The key is the last part of the remote path alone: sub/inner is stored as inner. Two
        // entries of the same name would share one slot, so the trees copied here use distinct
        // names.
        byPath[fs::u8path(N(remote)).filename().u8string()] = result;
    }
};

// Copies a folder in each direction with one step refused. The copy as a whole returns 0, the
// refused folder appears in the results and the count, and the entries beside it still arrive.
TEST(RemoteAccess, FolderCopiesAccountForRefusedFolders) {
    Tree tree;
    Hook hook;
    // Two refusals in one rule: listing private matters for the download, making any folder
    // matters for the upload.
    hook.Refuse([](const Asked& a) {
        return (a.access == SOCKET_FILE_ACCESS_LIST && a.path.find("private") != std::string::npos) ||
               a.access == SOCKET_FILE_ACCESS_MKDIR;
    });
    Policed s(tree, [&](CSocketFileServer& server) { server.SetFileAccessInterface(&hook, 0); });

    // A folder whose list is refused is no empty folder.
    fs::create_directories(fs::u8path(tree.dir / "down"));
    FolderResults down;
    tagNETFOLDERCOPYSUMMARY summary{};
    EXPECT_EQ(SocketFolderCopyFromServerChecked(&s.client, W16("."), W(tree.dir / "down").c_str(), nullptr, &down, 0,
                                                &summary),
              0);
    // Only private counts as failed. Its file secret is never heard of, because the list that
    // would name it was refused.
    EXPECT_EQ(summary.entriesFailed, 1u);
    // Asked before the subscript, which would otherwise add the missing key with the value 0.
    ASSERT_EQ(down.byPath.count("private"), 1u);
    EXPECT_EQ(down.byPath["private"], NET_COPY_MISSING);
    EXPECT_EQ(ReadFile(tree.dir / "down/sub/inner"), "inner");

    // A sub-folder that could not be made is reported, and nothing below it is tried.
    FolderResults up;
    EXPECT_EQ(SocketFolderCopyToServerChecked(&s.client, W(tree.dir / "localtree").c_str(), W16("empty"), nullptr, &up,
                                              0, &summary),
              0);
    ASSERT_EQ(up.byPath.count("deeper"), 1u);
    EXPECT_EQ(up.byPath["deeper"], NET_COPY_FAILED);
    // The local file deeper/low exists but has no result of its own; the failure of its folder
    // stands for it.
    EXPECT_EQ(up.byPath.count("low"), 0u);
    EXPECT_EQ(up.byPath["top"], NET_COPY_DONE);
    // The summary is the one the download filled. It says 1 and not 2, so each copy starts its
    // count afresh.
    EXPECT_EQ(summary.entriesFailed, 1u);
}

// A peer written apart from norb reads the refusals from the bytes alone.
TEST(RemoteAccess, PythonPeerSeesTheBytesOfEveryRefusal) {
    TempFolder dir;
    WriteFile(dir / "data.bin", Pattern(40));
    fs::create_directories(fs::u8path(dir / "sub"));
    fs::create_directories(fs::u8path(dir / "empty"));
    fs::create_directories(fs::u8path(dir / "private"));
    WriteFile(dir / "sub/x.txt", "x");
    WriteFile(dir / "private/secret", "secret");
    Hook hook;
    hook.Refuse([](const Asked& a) { return (a.path + a.newPath).find("private") != std::string::npos; });
    CSocketFileServer server;
    ASSERT_EQ(server.SetRootFolder(W(dir.Path()).c_str()), 1);
    // Both policies are on at once, so the peer meets refusals from the switch and from the hook
    // on the same server.
    server.SetReadOnly(1);
    server.SetFileAccessInterface(&hook, 0);
    const uint16_t port = CreateOnFreePort(server);
    ASSERT_NE(port, 0);
    // The peer gets the port and the served folder as arguments. Its error output is joined to the
    // rest, so a failed check can show it.
    const norb_test::HostRun peer =
        norb_test::RunOnHost("python3 " NORB_TEST_RF_PEER " refusals " + std::to_string(port) + " " +
                             norb_test::HostWord(dir.Path()) + " 2>&1");
    // The closing line and the exit status are both needed: the first shows that the peer got
    // through its refusals, the second that it ended without an error.
    EXPECT_NE(peer.output.find("remotefile peer refusals ok"), std::string::npos) << peer.output;
    EXPECT_EQ(peer.status, 0) << peer.output;
}

// An IPv6 client is named with its address in brackets, apart from its port.
TEST(RemoteAccess, RefusalOfAnIpv6ClientNamesItsAddressInBrackets) {
    LogCapture log;
    Tree tree;
    CSocketFileServer server;
    ASSERT_EQ(server.SetRootFolder(W(tree.root).c_str()), 1);
    ASSERT_EQ(server.SetBindAddress("::1"), 1);
    server.SetReadOnly(1);
    const uint16_t port = CreateOnFreePort(server);
    ASSERT_NE(port, 0);
    // The file client speaks IPv4 only; a package-mode client carries the record.
    CTCPSocketClient client;
    ASSERT_EQ(client.CreateEx("::1", port, 0, 1, nullptr, 0, "rfaccess6"), 1);
    auto request = WireRequest<tagSOCKETFILEREQDELETE>(SOCKET_FILE_REQ_DELETE, 1);
    PutWirePath(request.path, "data.bin");
    ASSERT_EQ(client.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), &request, sizeof request), 1);
    // The request is sent without waiting for an answer, so the log line is what tells that the
    // server has handled it.
    ASSERT_TRUE(Eventually([&] { return log.CountContaining("CSocketFileServer: refused delete") == 1; }));
    server.LockClient();
    // Copied into a string of its own while the lock is held, as the entry belongs to the server's
    // list.
    const std::string address = server.GetClientSocketInfo_Locked(0)->address.GetString();
    const uint16_t clientPort = server.GetClientSocketInfo_Locked(0)->port;
    server.UnlockClient();
    EXPECT_EQ(address, "::1");
    // The stored address is the bare ::1; the brackets appear only in the log. Without them the
    // port would read as one more group of the address, as in ::1:5000 instead of [::1]:5000.
    EXPECT_EQ(log.CountContaining("CSocketFileServer: refused delete of " + Resolved(tree, "data.bin") +
                                  " for [::1]:" + std::to_string(clientPort) + " (no identity): read-only"),
              1u);
    EXPECT_EQ(ReadFile(tree.dir / "root/data.bin"), "data");
}

}  // namespace
