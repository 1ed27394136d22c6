// The file server and client against each other, against a Python peer, and against
// servers that answer late, wrongly or never.
#include "tests/net/remotefile_fixture.h"
#include "tests/net/remotefile_wire.h"

#include <norb/checksum.h>

#include "tests/log_capture.h"
#include "tests/host_service.h"
#include "tests/run_command.h"

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#ifndef NORB_TEST_RF_PEER
#error "NORB_TEST_RF_PEER names the Python peer script"
#endif

using namespace rftest;

namespace {

// Knows one folder id, 7, and answers others with an empty path. It keeps the user value handed
// back with the call, so that a test can check it against the one given to SetFolderPathInterface.
// The member is atomic because the callback runs while the test's own thread waits for the Python
// client.
struct FolderIds : IServerFolderPathInterface {
    std::string folder;
    std::atomic<uint64_t> seenUser{0};
    void OnGetFolderPath(int32_t id, wchar16* path, uint64_t userValue) override {
        seenUser = userValue;
        if (id == 7) {
            wstring16 w = W(folder);
            std::copy(w.begin(), w.end(), path);
            // std::copy brings no terminator along, so the zero has to be set by hand behind the
            // last unit.
            path[w.size()] = 0;
        } else {
            path[0] = 0;
        }
    }
};

// Member order matters: the server is up before the client connects, and since members are
// destroyed in reverse, the client goes first and the server after it.
struct Connected {
    Served served;
    CSocketFileClient client;
    Connected() { EXPECT_EQ(client.Create("127.0.0.1", served.port, "rfclient"), 1); }
};

// The Python client reads the served folder itself and names it in its requests: one
// name for both, which a Windows server under Wine does not share with the host.
#if defined(_WIN32)
#define SKIP_WITHOUT_SHARED_PATHS() GTEST_SKIP() << "the peer and norb name the folder differently here"
#else
// Expands to a statement that does nothing, so the macro takes a semicolon in both forms. The
// skipping form returns from the function it stands in, so it belongs directly in a test's body.
#define SKIP_WITHOUT_SHARED_PATHS() (void)0
#endif

// Runs the Python client as a separate process against a server in this one. Its error output is
// merged into the text, so a failing check prints what the peer complained about. Both its closing
// line and its exit status are checked.
TEST(RemoteFile, EveryRequestAgainstPythonClient) {
    SKIP_WITHOUT_SHARED_PATHS();
    TempFolder dir;
    WriteFile(dir / "data.bin", Pattern(1024));
    fs::create_directories(dir / "sub/a");
    fs::create_directories(dir / "sub/bc");
    WriteFile(dir / "sub/x.txt", "x");
    Served served;
    FolderIds ids;
    ids.folder = dir.Path();
    served.server.SetFolderPathInterface(&ids, 99);
    // The data file has 1024 bytes, twice this maximum, so no single read answer can carry the
    // whole of it.
    served.server.SetMaxReadBytes(512);
    std::string out =
        RunCommand("python3 " NORB_TEST_RF_PEER " client " + std::to_string(served.port) + " " + dir.Path() + " 2>&1");
    EXPECT_NE(out.find("remotefile peer client ok"), std::string::npos) << out;
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
    EXPECT_EQ(ids.seenUser.load(), 99u);
}

// Takes one client through its calls in sequence. The steps build on each other: the file written
// under "up" is renamed, listed and removed, and the folder itself is emptied last, so moving a
// step changes what the later ones find.
TEST(RemoteFile, ClientCallsOnServer) {
    TempFolder dir;
    const std::string data = Pattern(70000);
    WriteFile(dir / "data.bin", data);
    Connected c;
    CSocketFileClient& client = c.client;

    // Starts as "x" so that the empty path seen afterwards must have been written by the call.
    wchar16 path[260] = {'x', 0};
    client.GetFolderPath(3, path);
    EXPECT_EQ(path[0], 0) << "no folder-path interface: an empty path";

    EXPECT_EQ(client.OpenFile(W(dir / "missing").c_str(), W16("rb")), 0);
    ASSERT_EQ(client.OpenFile(W(dir / "data.bin").c_str(), W16("rb")), 1);
    EXPECT_EQ(client.GetFileSize(), data.size());
    std::vector<uint8_t> buffer(80000);
    // Asks for 80000 bytes of a 70000-byte file. A read that meets the end returns what there is,
    // and the next one, which starts past the end, returns 0.
    EXPECT_EQ(client.ReadFile(0, buffer.data(), 80000, 5000), data.size());
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + data.size()), data);
    EXPECT_EQ(client.ReadFile(100000, buffer.data(), 10, 5000), 0u);
    EXPECT_EQ(client.ReadFile(5, buffer.data(), 0, 5000), 0u);
    EXPECT_EQ(client.CloseFile(), 1);
    EXPECT_EQ(client.CloseFile(), 0) << "no current file";

    uint8_t digest[16], local[16];
    EXPECT_EQ(client.GetFileMD5(W(dir / "data.bin").c_str(), digest), 1);
    // The free function of the same name digests the file locally, which gives the value the
    // server's answer is compared with.
    GetFileMD5(W(dir / "data.bin").c_str(), local);
    EXPECT_EQ(memcmp(digest, local, 16), 0);

    ASSERT_EQ(client.MakeDirectory(W(dir / "up").c_str()), 1);
    ASSERT_EQ(client.OpenFile(W(dir / "up/w.bin").c_str(), W16("wb")), 1);
    EXPECT_EQ(client.WriteFile(0, reinterpret_cast<const uint8_t*>("abcdef"), 6, 5000), 6u);
    // Overwrites in place: "abcdef" with "XY" at offset 2 becomes "abXYef". The four bytes around
    // it show that a write neither truncates the file nor ignores its offset.
    EXPECT_EQ(client.WriteFile(2, reinterpret_cast<const uint8_t*>("XY"), 2, 0), 2u);
    EXPECT_EQ(client.CloseFile(), 1);
    EXPECT_EQ(ReadFile(dir / "up/w.bin"), "abXYef");

    // The result 1 means the request was answered, not that the file moved. Here the target exists
    // and nothing is renamed, so the check has to look at the files themselves. Delete, make
    // folder and remove folder report in the same way.
    EXPECT_EQ(client.RenameFile(W(dir / "up/w.bin").c_str(), W(dir / "data.bin").c_str()), 1);
    EXPECT_EQ(ReadFile(dir / "data.bin"), data) << "an existing target stays";
    EXPECT_EQ(client.RenameFile(W(dir / "up/w.bin").c_str(), W(dir / "up/v.bin").c_str()), 1);
    EXPECT_TRUE(fs::exists(dir / "up/v.bin"));
    fs::create_directories(dir / "up/a");
    fs::create_directories(dir / "up/bc");

    CBaseStringW folders, files;
    client.GetFolderList(W(dir / "up").c_str(), folders, files);
    std::string f = N(folders.GetString());
    EXPECT_TRUE(f == "a;bc" || f == "bc;a") << f;
    EXPECT_EQ(N(files.GetString()), "v.bin");
    // With its one file gone, the folder's file list comes back as an empty text while the folder
    // list still has names.
    fs::remove(dir / "up/v.bin");
    files.Set(W16("kept"));
    client.GetFolderList(W(dir / "up").c_str(), folders, files);
    EXPECT_EQ(N(files.GetString()), "kept") << "an empty text leaves the string as it was";

    // An empty path names nothing, not the server's current folder.
    CBaseStringW none, noFiles;
    client.GetFolderList(W16(""), none, noFiles);
    EXPECT_EQ(none.GetLength() + noFiles.GetLength(), 0);

    EXPECT_EQ(client.DeleteFileW(W(dir / "nothing").c_str()), 1);
    // Remove folder takes away what the folder holds, here "a" and "bc", and leaves the folder
    // itself standing.
    EXPECT_EQ(client.RemoveDirectoryW(W(dir / "up").c_str()), 1);
    EXPECT_TRUE(fs::is_directory(dir / "up"));
    EXPECT_TRUE(fs::is_empty(dir / "up"));
}

// A read may return less than was asked although the file has more, so a caller has to go on from
// the count it got. With a maximum of 1000, the request for 5000 yields 1000, and so does the next
// one from offset 1000.
TEST(RemoteFile, ReadAboveServerMaximumIsCut) {
    TempFolder dir;
    WriteFile(dir / "data.bin", Pattern(5000));
    Connected c;
    c.served.server.SetMaxReadBytes(1000);
    ASSERT_EQ(c.client.OpenFile(W(dir / "data.bin").c_str(), W16("rb")), 1);
    std::vector<uint8_t> buffer(5000);
    EXPECT_EQ(c.client.ReadFile(0, buffer.data(), 5000, 5000), 1000u);
    EXPECT_EQ(c.client.ReadFile(1000, buffer.data(), 4000, 5000), 1000u);
}

// A read or write the server cannot serve is answered with no bytes, and the connection
// stays: a handle nobody was given, an offset no file can have, an answer past what one
// package carries.
TEST(RemoteFile, ReadsAndWritesThatCannotBeServedMoveNoBytes) {
    TempFolder dir;
    WriteFile(dir / "data.bin", Pattern(100));
    Served served;
    // Lifts the server's own read maximum out of the way. Otherwise the request for UINT32_MAX
    // bytes would be cut to that maximum and would not test the limit of one package.
    served.server.SetMaxReadBytes(UINT32_MAX);
    // The requests are built by hand because the client's calls take no handle: it works on its
    // current file and could not be made to send a foreign one.
    WireConnection wire(served.port);
    auto open = WireRequest<tagSOCKETFILEREQOPEN>(SOCKET_FILE_REQ_OPEN, 1);
    PutWirePath(open.path, dir / "data.bin");
    open.mode[0] = 'r';
    // The mode "r+b" allows both reading and writing on the one handle and does not truncate, so
    // the 100 bytes are still there for the check at the end.
    open.mode[1] = '+';
    open.mode[2] = 'b';
    tagSOCKETFILERESOPEN opened{};
    ASSERT_TRUE(wire.Send(open) && wire.Next(&opened));
    const uint64_t handle = opened.handle;
    ASSERT_NE(handle, 0u);
    // This is 2 to the power of 63, one more than a signed 64-bit offset can hold. The addition is
    // done unsigned because it would overflow in the signed type.
    const uint64_t past = static_cast<uint64_t>(INT64_MAX) + 1;
    const struct {
        const char* what;
        bool write;
        uint64_t handle;
        uint64_t offset;
        uint32_t count;
    } kCases[] = {
        {"read of an unknown handle", false, handle + 1, 0, 10},
        {"read past the largest offset", false, handle, past, 10},
        {"read answer past one package", false, handle, 0, UINT32_MAX},
        {"write to an unknown handle", true, handle + 1, 0, 0},
        {"write past the largest offset", true, handle, past, 0},
    };
    // The open took id 1. Each request after it gets the next number, so an answer that belongs to
    // an earlier request is noticed.
    uint32_t id = 2;
    // The answer's count, for a request and answer record of one type each.
    auto moved = [&](auto req, auto res, const auto& c) {
        req.handle = c.handle;
        req.offset = c.offset;
        req.count = c.count;
        EXPECT_TRUE(wire.Send(req) && wire.Next(&res));
        // The records are packed, and the check macros take their arguments by reference, so the
        // fields are copied into plain variables first. Other tests do the same with uint32_t{...}
        // around a field.
        const uint32_t asked = req.header.requestId, answered = res.header.requestId;
        EXPECT_EQ(answered, asked);
        return static_cast<uint32_t>(res.count);
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const uint32_t count =
            c.write ? moved(WireRequest<tagSOCKETFILEREQWRITE>(SOCKET_FILE_REQ_WRITE, id++), tagSOCKETFILERESWRITE{}, c)
                    : moved(WireRequest<tagSOCKETFILEREQREAD>(SOCKET_FILE_REQ_READ, id++), tagSOCKETFILERESREAD{}, c);
        EXPECT_EQ(count, 0u);
    }
    // The file is as it was and still answers.
    auto read = WireRequest<tagSOCKETFILEREQREAD>(SOCKET_FILE_REQ_READ, id);
    read.handle = handle;
    read.count = 100;
    ASSERT_TRUE(wire.Send(read));
    const std::vector<uint8_t> body = wire.Next();
    // A read answer is its fixed record followed directly by the bytes, so a full read of this
    // file is the record's size plus 100.
    ASSERT_EQ(body.size(), sizeof(tagSOCKETFILERESREAD) + 100);
    EXPECT_EQ(std::string(body.begin() + sizeof(tagSOCKETFILERESREAD), body.end()), Pattern(100));
}

// Every path that leads out of the root, by "..", by an absolute name or through a link,
// is answered as a failed operation; paths inside, relative ones included, work.
TEST(RemoteFile, RootFolderConfinesEveryRequest) {
    TempFolder dir;
    fs::create_directories(dir / "root/in");
    fs::create_directories(dir / "out");
    WriteFile(dir / "out/secret", "secret");
    WriteFile(dir / "root/in/file", "inside");
    // This first link decides whether the system can make links at all. Once it has worked, the
    // others are required to succeed.
    if (!MakeLink(dir / "out", dir / "root/escape", true)) GTEST_SKIP() << "this system makes no symbolic links";
    ASSERT_TRUE(MakeLink(dir / "out/secret", dir / "root/secretlink", false));
    ASSERT_TRUE(MakeLink(dir / "root/in/file", dir / "root/goodlink", false));
    ASSERT_TRUE(MakeLink(dir / "out/nothing", dir / "root/dangling", false));
    Connected c;
    // A folder that does not exist is refused as a root. The second call then sets the real one,
    // which is in force for the rest of the test.
    ASSERT_EQ(c.served.server.SetRootFolder(W(dir / "missing").c_str()), 0);
    ASSERT_EQ(c.served.server.SetRootFolder(W(dir / "root").c_str()), 1);
    CSocketFileClient& client = c.client;

    // The paths leave the root in different ways. "escape/secret" has no ".." and goes through a
    // link. "in\..\..\out\secret" counts the backslash as a separator: into "in", back to the
    // root, then above it. The last climbs out through a folder that does not exist, so a missing
    // part must not end the check early.
    const std::string outside[] = {
        dir / "out/secret",
        dir / "root/../out/secret",
        dir / "root/in/../../out/secret",
        dir / "root/escape/secret",
        "escape/secret",
        "../out/secret",
        dir / "root/secretlink",
        "in\\..\\..\\out\\secret",
        dir / "root/nothing/../../out/secret",
    };
    for (const std::string& p : outside) {
        SCOPED_TRACE(p);
        EXPECT_EQ(client.OpenFile(W(p).c_str(), W16("rb")), 0);
        // Starts with a 1 so that the zero seen afterwards has come from the call: a digest that
        // could not be made is answered as zeros.
        uint8_t digest[16] = {1};
        client.GetFileMD5(W(p).c_str(), digest);
        EXPECT_EQ(digest[0], 0);
    }
    // Opening a dangling link for writing would create the file it names, outside the root. It is
    // therefore not enough to check paths whose target already exists.
    EXPECT_EQ(client.OpenFile(W(dir / "root/dangling").c_str(), W16("wb")), 0);
    EXPECT_FALSE(fs::exists(dir / "out/nothing"));
    EXPECT_EQ(client.OpenFile(W(dir / "root/escape/new").c_str(), W16("wb")), 0);
    // These calls return 1 because an answer came. Whether the operation was held back can be seen
    // on disk, which the checks further down do.
    EXPECT_EQ(client.MakeDirectory(W(dir / "root/escape/made").c_str()), 1);
    EXPECT_EQ(client.DeleteFileW(W(dir / "root/escape/secret").c_str()), 1);
    EXPECT_EQ(client.RenameFile(W(dir / "out/secret").c_str(), W(dir / "root/taken").c_str()), 1);
    EXPECT_EQ(client.RenameFile(W(dir / "root/in/file").c_str(), W(dir / "root/escape/moved").c_str()), 1);
    EXPECT_EQ(client.RenameFile(W16("in/file"), W16("../out/moved")), 1);
    EXPECT_FALSE(fs::exists(dir / "out/moved"));
    EXPECT_EQ(ReadFile(dir / "root/in/file"), "inside");
    // Emptying the folder behind the link, or the root's parent, would delete out/secret. Its
    // content is checked below for both calls.
    EXPECT_EQ(client.RemoveDirectoryW(W(dir / "root/escape").c_str()), 1);
    EXPECT_EQ(client.RemoveDirectoryW(W(dir / "root/..").c_str()), 1);
    EXPECT_FALSE(fs::exists(dir / "out/made"));
    EXPECT_FALSE(fs::exists(dir / "root/taken"));
    EXPECT_EQ(ReadFile(dir / "out/secret"), "secret");
    CBaseStringW folders, files;
    client.GetFolderList(W(dir / "root/escape").c_str(), folders, files);
    // The strings are new and empty, and an empty list leaves them so; any length here would be a
    // name from outside the root.
    EXPECT_EQ(files.GetLength(), 0);

    const std::string inside[] = {dir / "root/in/file",  "in/file", "in\\file", dir / "root/in/../in/file",
                                  dir / "root/goodlink", "goodlink"};
    for (const std::string& p : inside) {
        SCOPED_TRACE(p);
        // Each round opens the next path without closing the last, and the size then comes from
        // the file opened latest. The 6 bytes are the text "inside".
        EXPECT_EQ(client.OpenFile(W(p).c_str(), W16("rb")), 1);
        EXPECT_EQ(client.GetFileSize(), 6u);
    }
    EXPECT_EQ(client.MakeDirectory(W16("in\\made")), 1);
    EXPECT_TRUE(fs::is_directory(dir / "root/in/made"));
    EXPECT_EQ(client.DeleteFileW(W16("goodlink")), 1);
    EXPECT_TRUE(fs::exists(dir / "root/in/file")) << "a link is deleted, not what it names";
    // fs::exists follows links, so symlink_status is asked instead: it tells whether the link
    // itself is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "root/goodlink")));
}

// The spellings name the root in roundabout ways or name nothing below it. "sub/deep/../.." goes
// down two folders and up two and is the root again. One file at the top and one two folders down
// show a partial emptying as well as a full one.
TEST(RemoteFile, RemoveFolderNeverEmptiesTheRoot) {
    TempFolder dir;
    fs::create_directories(dir / "root/sub/deep");
    WriteFile(dir / "root/kept", "kept");
    WriteFile(dir / "root/sub/deep/kept", "kept");
    Connected c;
    ASSERT_EQ(c.served.server.SetRootFolder(W(dir / "root").c_str()), 1);
    const std::string spellings[] = {
        ".", "./", ".\\",        "sub/..",       "sub/deep/../..",    "./sub/../.",
        "",  "/",  dir / "root", dir / "root/.", dir / "root/sub/..",
    };
    for (const std::string& p : spellings) {
        SCOPED_TRACE(p);
        EXPECT_EQ(c.client.RemoveDirectoryW(W(p).c_str()), 1) << "handled";
        EXPECT_EQ(ReadFile(dir / "root/kept"), "kept");
        EXPECT_EQ(ReadFile(dir / "root/sub/deep/kept"), "kept");
    }
    // A folder below the root is still emptied.
    EXPECT_EQ(c.client.RemoveDirectoryW(W16("sub")), 1);
    EXPECT_TRUE(fs::is_directory(dir / "root/sub"));
    EXPECT_TRUE(fs::is_empty(dir / "root/sub"));
    EXPECT_EQ(ReadFile(dir / "root/kept"), "kept");
}

// The answer holds the bits that were asked for and that the server knows. Asking for 0 gives 0,
// and asking for 0xFFFFFFFF gives just the replace bit, so a client may send bits that an older or
// newer server has no meaning for.
TEST(RemoteFile, FeaturesNameOnlyWhatBothSidesKnow) {
    Served served;
    WireConnection wire(served.port);
    const uint32_t asked[] = {0, SOCKET_FILE_FEATURE_REPLACE, 0xFFFFFFFFu, 0xFFFFFFFEu};
    uint32_t id = 10;
    for (uint32_t bits : asked) {
        SCOPED_TRACE(bits);
        auto req = WireRequest<tagSOCKETFILEFEATURES>(SOCKET_FILE_REQ_FEATURES, ++id);
        req.features = bits;
        // The probe: features, then a size of handle 0 right behind it.
        ASSERT_TRUE(wire.Send(req));
        // Handle 0 belongs to no open file, but the request still gets an answer. Reading the two
        // answers in turn below also shows that the features answer comes first.
        ASSERT_TRUE(wire.Send(WireRequest<tagSOCKETFILEREQGETSIZE>(SOCKET_FILE_REQ_GETSIZE, ++id)));
        tagSOCKETFILEFEATURES features{};
        ASSERT_TRUE(wire.Next(&features));
        EXPECT_EQ(uint32_t{features.header.type}, SOCKET_FILE_RES_FEATURES);
        // Two ids are used up in each round. In the first, the features request has 11 and the
        // size request 12, so by now id stands one past the request this answer belongs to.
        EXPECT_EQ(uint32_t{features.header.requestId}, id - 1);
        EXPECT_EQ(uint64_t{features.header.context}, uint64_t{req.header.context});
        EXPECT_EQ(uint32_t{features.features}, bits & SOCKET_FILE_FEATURE_REPLACE);
        tagSOCKETFILERESGETSIZE size;
        ASSERT_TRUE(wire.Next(&size));
        EXPECT_EQ(uint32_t{size.header.type}, SOCKET_FILE_RES_GETSIZE);
    }
}

// Sends replace requests straight over the wire and compares both the result and the files with a
// table. Unlike the plain rename, replace reports in its result whether the file moved.
TEST(RemoteFile, ReplaceMovesOverAFileAndNothingElse) {
    TempFolder dir;
    fs::create_directories(dir / "root/folder");
    fs::create_directories(dir / "out");
    WriteFile(dir / "out/secret", "secret");
    Served served;
    ASSERT_EQ(served.server.SetRootFolder(W(dir / "root").c_str()), 1);
    WireConnection wire(served.port);
    struct Case {
        const char* from;
        const char* to;
        uint32_t result;
        const char* fromAfter;  // what the old path then holds ("" for nothing)
        const char* toAfter;    // what the new path then holds
    };
    const Case cases[] = {
        {"new", "placed", 1, "", "new"},         // no file there yet
        {"new", "old", 1, "", "new"},            // an existing file is replaced
        {"new", "folder", 0, "new", ""},         // a folder never is
        {"missing", "old", 0, "", "old"},        // nothing to move
        {"new", "../out/secret", 0, "new", ""},  // the new path leads out of the root
        {"../out/secret", "old", 0, "", "old"},  // and so does the old one
        {"new", "nofolder/x", 0, "new", ""},     // no folder to move into
    };
    uint32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        // The rounds change these files, so each starts from the same state: "new" and "old" hold
        // their own names as content, and "placed" does not exist.
        fs::remove(dir / "root/new");
        fs::remove(dir / "root/placed");
        WriteFile(dir / "root/new", "new");
        WriteFile(dir / "root/old", "old");
        auto req = WireRequest<tagSOCKETFILEREQREPLACE>(SOCKET_FILE_REQ_REPLACE, ++id);
        PutWirePath(req.oldPath, c.from);
        PutWirePath(req.newPath, c.to);
        ASSERT_TRUE(wire.Send(req));
        tagSOCKETFILERESREPLACE res;
        ASSERT_TRUE(wire.Next(&res));
        EXPECT_EQ(uint32_t{res.header.type}, SOCKET_FILE_RES_REPLACE);
        EXPECT_EQ(uint32_t{res.header.requestId}, id);
        EXPECT_EQ(uint32_t{res.result}, c.result);
        // After a success the old path must be empty. After a failure, an empty text in the table
        // means that there is nothing to compare here: the folder and the secret are checked once
        // behind the loop.
        if (c.result) {
            EXPECT_FALSE(fs::exists(dir / ("root/" + std::string(c.from))));
        } else if (*c.fromAfter) {
            EXPECT_EQ(ReadFile(dir / ("root/" + std::string(c.from))), c.fromAfter);
        }
        if (*c.toAfter) {
            EXPECT_EQ(ReadFile(dir / ("root/" + std::string(c.to))), c.toAfter);
        }
    }
    EXPECT_TRUE(fs::is_directory(dir / "root/folder"));
    EXPECT_EQ(ReadFile(dir / "out/secret"), "secret");
}

// A digest of a large file takes seconds; a file of 8 GiB with one byte at its end costs
// no disk.
struct LargeSparseFile {
    std::string path;
    explicit LargeSparseFile(const TempFolder& dir) : path(dir / "sparse") {
        // The file has to exist before it can be resized. The size is 8 GiB, and the ull suffix is
        // needed because 8 << 30 does not fit an int.
        WriteFile(path, "");
        fs::resize_file(path, 8ull << 30);
    }
};

// Builds the request without sending it. Tests can thus queue many digests on one connection,
// where the client's GetFileMD5 would wait for each answer.
tagSOCKETFILEREQGETMD5 DigestRequest(uint32_t id, const std::string& path) {
    auto req = WireRequest<tagSOCKETFILEREQGETMD5>(SOCKET_FILE_REQ_GETMD5, id);
    PutWirePath(req.path, path);
    return req;
}

TEST(RemoteFile, LongDigestHoldsUpNoOtherRequest) {
    TempFolder dir;
    LargeSparseFile large(dir);
    WriteFile(dir / "small", "small");
    Served served;
    WireConnection busy(served.port);
    // Five digests of the large file: one runs, four wait their turn.
    for (uint32_t id = 1; id <= 5; ++id) ASSERT_TRUE(busy.Send(DigestRequest(id, large.path)));
    // The same client's quick request is answered meanwhile...
    ASSERT_TRUE(busy.Send(WireRequest<tagSOCKETFILEREQGETSIZE>(SOCKET_FILE_REQ_GETSIZE, 6)));
    tagSOCKETFILERESGETSIZE size;
    // Next takes the package that arrives first. That it has id 6 shows the size answer overtook
    // the five digests sent ahead of it.
    ASSERT_TRUE(busy.Next(&size));
    EXPECT_EQ(uint32_t{size.header.requestId}, 6u);
    // ...and so are other clients, their long requests too.
    CSocketFileClient other;
    ASSERT_EQ(other.Create("127.0.0.1", served.port, "other"), 1);
    ASSERT_EQ(other.OpenFile(W(dir / "small").c_str(), W16("rb")), 1);
    EXPECT_EQ(other.GetFileSize(), 5u);
    uint8_t digest[16], local[16];
    EXPECT_EQ(other.GetFileMD5(W(dir / "small").c_str(), digest), 1);
    GetFileMD5(W(dir / "small").c_str(), local);
    EXPECT_EQ(memcmp(digest, local, 16), 0);
    CBaseStringW folders, files;
    EXPECT_EQ(other.TryGetFolderList(W(dir.Path()).c_str(), folders, files), 1);
    // Guards the test itself: if a digest had already been answered, the quick answers above would
    // prove nothing about being served alongside it.
    EXPECT_FALSE(busy.HasWaiting()) << "the large digest was done before the others were served";
    // The server closes with that work still running.
}

TEST(RemoteFile, ClientThatGoesAwayCancelsItsLongWork) {
    TempFolder dir;
    LargeSparseFile large(dir);
    Served served;
    {
        // The connection lives in this block only. Leaving the block drops it while both digests
        // are still outstanding.
        WireConnection gone(served.port);
        ASSERT_TRUE(gone.Send(DigestRequest(1, large.path)));
        ASSERT_TRUE(gone.Send(DigestRequest(2, large.path)));
        ASSERT_TRUE(gone.Send(WireRequest<tagSOCKETFILEREQGETSIZE>(SOCKET_FILE_REQ_GETSIZE, 3)));
        tagSOCKETFILERESGETSIZE size;
        ASSERT_TRUE(gone.Next(&size)) << "the digests were taken in before the connection goes";
    }
    // Torn down without waiting for the digests to end.
    EXPECT_TRUE(Eventually([&] { return served.server.GetClientCount() == 0; }));
    // A new client opens the very file the abandoned digests were reading, which shows that the
    // server still takes connections and requests.
    CSocketFileClient next;
    ASSERT_EQ(next.Create("127.0.0.1", served.port, "next"), 1);
    EXPECT_EQ(next.OpenFile(W(large.path).c_str(), W16("rb")), 1);
}

// Fills one client's queue with work that does not finish during the test, so the first answer to
// arrive has to be a refusal. A refused digest has the usual answer type and sixteen zero bytes.
TEST(RemoteFile, LongRequestsWaitingPerClientAreBounded) {
    TempFolder dir;
    LargeSparseFile large(dir);
    Served served;
    WireConnection busy(served.port);
    // One running and sixteen waiting are taken; the eighteenth is answered at once, as failed
    // (the seventeenth too when the first has not started running by the time it comes).
    for (uint32_t id = 1; id <= 18; ++id) ASSERT_TRUE(busy.Send(DigestRequest(id, large.path)));
    tagSOCKETFILERESGETMD5 refused;
    ASSERT_TRUE(busy.Next(&refused));
    EXPECT_GE(uint32_t{refused.header.requestId}, 17u);
    EXPECT_EQ(uint32_t{refused.header.type}, SOCKET_FILE_RES_GETMD5);
    const uint8_t zero[16] = {};
    EXPECT_EQ(memcmp(refused.digest, zero, 16), 0);
}

// A folder list or remove-folder that finds no room is refused as such, so that no client
// reads it as an empty folder or an emptied one.
TEST(RemoteFile, LongRequestsBeyondTheBoundAreRefused) {
    TempFolder dir;
    LargeSparseFile large(dir);
    fs::create_directories(dir / "full");
    WriteFile(dir / "full/kept", "kept");
    Served served;
    // All the requests go over one connection because the bound is counted for each client.
    WireConnection busy(served.port);
    for (uint32_t id = 1; id <= 17; ++id) ASSERT_TRUE(busy.Send(DigestRequest(id, large.path)));
    // The digests never end while the test runs, so at most one more place opens: when the
    // seventeenth came before the first had started and was refused. Of two lists and two
    // removals after them, three are refused; the one taken would answer only after the digests.
    for (uint32_t id = 18; id <= 19; ++id) {
        auto list = WireRequest<tagSOCKETFILEREQGETFOLDERLIST>(SOCKET_FILE_REQ_GETFOLDERLIST, id);
        PutWirePath(list.path, dir.Path());
        ASSERT_TRUE(busy.Send(list));
    }
    for (uint32_t id = 20; id <= 21; ++id) {
        auto remove = WireRequest<tagSOCKETFILEREQRMDIR>(SOCKET_FILE_REQ_RMDIR, id);
        PutWirePath(remove.path, dir / "full");
        ASSERT_TRUE(busy.Send(remove));
    }
    int lists = 0, removals = 0;
    // Three refusals out of two lists and two removals must include at least one of each kind,
    // which is what the two checks after the loop rely on.
    while (lists + removals < 3) {
        std::vector<uint8_t> answer = busy.Next();
        tagSOCKETFILEHEADER header{};
        // The header is copied out of the answer to learn its type, so a package shorter than a
        // header must stop the test before the copy reads past its end.
        ASSERT_GE(answer.size(), sizeof header);
        memcpy(&header, answer.data(), sizeof header);
        if (header.type == SOCKET_FILE_RES_GETMD5) continue;  // the seventeenth digest, refused
        if (header.type == SOCKET_FILE_RES_GETFOLDERLIST) {
            tagSOCKETFILERESGETFOLDERLIST refusedList{};
            ASSERT_EQ(answer.size(), sizeof refusedList);
            memcpy(&refusedList, answer.data(), sizeof refusedList);
            // The refusal is a value of its own in both counts. Zeros would read as a folder with
            // nothing in it.
            EXPECT_EQ(int32_t{refusedList.folderBytes}, SOCKET_FILE_LIST_REFUSED);
            EXPECT_EQ(int32_t{refusedList.fileBytes}, SOCKET_FILE_LIST_REFUSED);
            ++lists;
        } else {
            tagSOCKETFILERESRMDIR refusedRemove{};
            ASSERT_EQ(answer.size(), sizeof refusedRemove);
            memcpy(&refusedRemove, answer.data(), sizeof refusedRemove);
            EXPECT_EQ(uint32_t{refusedRemove.header.type}, SOCKET_FILE_RES_RMDIR);
            // A removal that was carried out or taken in hand answers differently from this 0, so
            // a client can tell that the folder was not emptied.
            EXPECT_EQ(uint32_t{refusedRemove.result}, 0u);
            ++removals;
        }
    }
    EXPECT_GE(lists, 1);
    EXPECT_GE(removals, 1);
    // This holds even if one removal was taken, since it would still be waiting behind the
    // digests.
    EXPECT_EQ(ReadFile(dir / "full/kept"), "kept");
}

TEST(RemoteFile, OpenFilesPerClientAreCapped) {
    TempFolder dir;
    WriteFile(dir / "f", "f");
    Served served;
    // Returns the handle, or 0 when the open is refused. The lambda returns a value, so it uses
    // EXPECT_TRUE: the ASSERT macros work only in functions that return void. The zeroed record
    // makes a missing answer read as a refusal too.
    auto open = [&](WireConnection& wire, uint32_t id) {
        auto req = WireRequest<tagSOCKETFILEREQOPEN>(SOCKET_FILE_REQ_OPEN, id);
        PutWirePath(req.path, dir / "f");
        req.mode[0] = 'r';
        req.mode[1] = 'b';
        tagSOCKETFILERESOPEN res{};
        EXPECT_TRUE(wire.Send(req) && wire.Next(&res));
        return res.handle;
    };
    WireConnection greedy(served.port), other(served.port);
    // The default: 64.
    std::vector<uint64_t> handles;
    for (uint32_t id = 1; id <= 64; ++id) {
        handles.push_back(open(greedy, id));
        ASSERT_NE(handles.back(), 0u) << id;
    }
    EXPECT_EQ(open(greedy, 65), 0u);
    EXPECT_NE(open(other, 66), 0u) << "another client is not held to the first one's files";
    auto close = WireRequest<tagSOCKETFILEREQCLOSE>(SOCKET_FILE_REQ_CLOSE, 67);
    close.handle = handles.front();
    tagSOCKETFILERESCLOSE closed;
    // Next waits for the close to be answered, so the place is free before the following open is
    // sent.
    ASSERT_TRUE(greedy.Send(close) && greedy.Next(&closed));
    EXPECT_NE(open(greedy, 68), 0u) << "a closed file makes room";
    // A lower setting holds for the next opens.
    served.server.SetMaxOpenFilesPerClient(2);
    // This client already holds the file from request 66. With the limit now 2, request 69 brings
    // its second file and request 70 would be a third.
    EXPECT_NE(open(other, 69), 0u);
    EXPECT_EQ(open(other, 70), 0u);
}

// Three clients each hold a file of their own. The sizes at the end, 4 and 2, show that each
// handle still leads to its owner's file after the third client has gone.
TEST(RemoteFile, HandlesBelongToTheirClient) {
    TempFolder dir;
    WriteFile(dir / "a", "aaaa");
    WriteFile(dir / "b", "bb");
    Served served;
    CSocketFileClient one, two;
    ASSERT_EQ(one.Create("127.0.0.1", served.port, "one"), 1);
    ASSERT_EQ(two.Create("127.0.0.1", served.port, "two"), 1);
    ASSERT_EQ(one.OpenFile(W(dir / "a").c_str(), W16("rb")), 1);
    ASSERT_EQ(two.OpenFile(W(dir / "b").c_str(), W16("rb")), 1);
    // A write is in the file once answered; the disconnection closes the file.
    CSocketFileClient three;
    ASSERT_EQ(three.Create("127.0.0.1", served.port, "three"), 1);
    ASSERT_EQ(three.OpenFile(W(dir / "c").c_str(), W16("wb")), 1);
    ASSERT_EQ(three.WriteFile(0, reinterpret_cast<const uint8_t*>("ccc"), 3, 5000), 3u);
    // Read while the server still has the file open, so the bytes cannot have been waiting for the
    // close to write them out.
    EXPECT_EQ(ReadFile(dir / "c"), "ccc") << "an answered write is in the file";
    three.Close();
    EXPECT_TRUE(Eventually([&] { return ReadFile(dir / "c") == "ccc"; }));
    EXPECT_EQ(one.GetFileSize(), 4u);
    EXPECT_EQ(two.GetFileSize(), 2u);
}

// Six threads share one client, mixing digests, sizes and reads. Every answer has a known value
// for its thread, so one handed to the wrong call is counted as wrong.
TEST(RemoteFile, ConcurrentCallsOfOneClientPairUp) {
    TempFolder dir;
    const int kFiles = 6;
    for (int i = 0; i < kFiles; ++i) WriteFile(dir / ("f" + std::to_string(i)), Pattern(1000 + i * 3000, i));
    WriteFile(dir / "big", Pattern(300000, 9));
    Connected c;
    ASSERT_EQ(c.client.OpenFile(W(dir / "big").c_str(), W16("rb")), 1);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kFiles; ++t) {
        // The thread number is captured by value because the loop goes on changing it while the
        // thread runs.
        threads.emplace_back([&, t] {
            std::string name = dir / ("f" + std::to_string(t));
            uint8_t want[16];
            GetFileMD5(W(name).c_str(), want);
            std::string big = Pattern(300000, 9);
            std::vector<uint8_t> buffer(4096);
            for (int round = 0; round < 20; ++round) {
                uint8_t got[16];
                if (!c.client.GetFileMD5(W(name).c_str(), got) || memcmp(got, want, 16) != 0) ++wrong;
                if (c.client.GetFileSize() != 300000) ++wrong;
                // Threads start 40000 bytes apart and move on by 100 each round, so no two reads
                // ask for the same place. The furthest is 5 * 40000 + 19 * 100 = 201900, which
                // leaves room for 4096 bytes in a file of 300000.
                uint64_t offset = static_cast<uint64_t>(t * 40000 + round * 100);
                if (c.client.ReadFile(offset, buffer.data(), 4096, 5000) != 4096 ||
                    memcmp(buffer.data(), big.data() + offset, 4096) != 0) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(RemoteFile, NoCurrentFile) {
    LogCapture log;
    Connected c;
    uint8_t buffer[8];
    EXPECT_EQ(c.client.ReadFile(0, buffer, 8, 100), 0u);
    EXPECT_EQ(c.client.WriteFile(0, buffer, 8, 100), 0u);
    // Counted before the size is asked for, so the two lines belong to the read and the write.
    EXPECT_EQ(log.CountContaining("Net Closed!!"), 2u);
    EXPECT_EQ(c.client.GetFileSize(), 0u);
}

// The times follow from size over limit: 524288 bytes at 524288 a second take 1 s, and 131072
// bytes at 262144 a second take half a second. Only a lower bound is checked, as a busy machine
// may take longer.
TEST(RemoteFile, SpeedLimitWaitsTheWholeTime) {
    TempFolder dir;
    WriteFile(dir / "data.bin", Pattern(524288));
    Connected c;
    ASSERT_EQ(c.client.OpenFile(W(dir / "data.bin").c_str(), W16("rb")), 1);
    std::vector<uint8_t> buffer(524288);
    c.client.LimitReadSpeed(524288);
    uint32_t start = MS_GetTime();
    EXPECT_EQ(c.client.ReadFile(0, buffer.data(), 524288, 5000), 524288u);
    EXPECT_GE(MS_GetTime() - start, 1000u);
    c.client.LimitReadSpeed(0);
    ASSERT_EQ(c.client.OpenFile(W(dir / "w.bin").c_str(), W16("wb")), 1);
    c.client.LimitWriteSpeed(262144);
    start = MS_GetTime();
    EXPECT_EQ(c.client.WriteFile(0, buffer.data(), 131072, 5000), 131072u);
    EXPECT_GE(MS_GetTime() - start, 500u);
}

// A package-mode server that answers open requests only, and counts what it got.
struct Mute : IServerSocketListener {
    CTCPSocketServer* server = nullptr;
    std::atomic<int> requests{0};
    std::atomic<uint64_t> client{NORB_INVALID_SOCKET};
    bool badVersion = false;
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* c, const uint8_t* data, int32_t length) override {
        ++requests;
        // Remembered so that a test can close this connection from the server's side.
        client = c->socket;
        tagSOCKETFILEHEADER h;
        memcpy(&h, data, sizeof h);
        if (h.type == SOCKET_FILE_REQ_OPEN && length >= 572) {
            // Repeats the request's id and context, by which the client pairs answers with calls.
            // With badVersion set, the version is the one field that is off, so nothing else can
            // be the cause of a rejection.
            tagSOCKETFILERESOPEN res{{badVersion ? SOCKET_FILE_VERSION + 1 : SOCKET_FILE_VERSION, h.requestId,
                                      SOCKET_FILE_RES_OPEN, h.context},
                                     42};
            server->SendData(c->socket, &res, sizeof res);
        }
        return 1;
    }
};

struct MuteServer {
    Mute mute;  // outlives the server that calls it
    CTCPSocketServer server;
    uint16_t port = FreePort();
    explicit MuteServer(bool badVersion = false) {
        // The pointer and the flag are set before Create, since the listener may be called as soon
        // as the server runs.
        mute.server = &server;
        mute.badVersion = badVersion;
        EXPECT_EQ(server.Create(port, 0, 1, &mute, 0, "mute"), 1);
    }
};

// A read waits as long as its caller says, here 200 ms, while GetFileSize has no such argument and
// waits its own 5 s. Each logs one line under its own name.
TEST(RemoteFile, TimeOutsAndTheirLogLines) {
    LogCapture log;
    MuteServer mute;
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", mute.port, "late"), 1);
    ASSERT_EQ(client.OpenFile(W16("x"), W16("rb")), 1);
    uint8_t buffer[16];
    EXPECT_EQ(client.ReadFile(0, buffer, 16, 200), 0u);
    EXPECT_EQ(log.CountContaining("CSocketFileClient::ReadFile: wait response timeout"), 1u);
    uint32_t start = MS_GetTime();
    EXPECT_EQ(client.GetFileSize(), 0u);
    EXPECT_GE(MS_GetTime() - start, 5000u);
    EXPECT_EQ(log.CountContaining("CSocketFileClient::GetFileSize: wait response timeout"), 1u);
}

TEST(RemoteFile, DisconnectionWakesEveryWaitingCall) {
    LogCapture log;
    MuteServer mute;
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", mute.port, "woken"), 1);
    ASSERT_EQ(client.OpenFile(W16("x"), W16("rb")), 1);
    const int kWaiting = 4;
    std::atomic<int> returned{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiting; ++i) {
        threads.emplace_back([&, i] {
            uint8_t buffer[16];
            // Odd threads read with a wait of 0, which has no end, and even ones ask for a digest.
            // Both kinds must be woken by the disconnection and return failure.
            if (i % 2) {
                EXPECT_EQ(client.ReadFile(0, buffer, 16, 0), 0u);
            } else {
                EXPECT_EQ(client.GetFileMD5(W16("x"), buffer), 0);
            }
            ++returned;
        });
    }
    // The count is one open plus the four waiting calls. Closing earlier could catch a thread
    // before its request was sent, and that call would not have been waiting. The socket was
    // stored with the open, so it is known by now.
    ASSERT_TRUE(Eventually([&] { return mute.mute.requests.load() == kWaiting + 1; }));
    uint32_t start = MS_GetTime();
    mute.server.CloseClient(mute.mute.client.load());
    for (auto& t : threads) t.join();
    // Far below the MD5 wait of 60 s and the endless read wait.
    EXPECT_LT(MS_GetTime() - start, 30000u);
    EXPECT_EQ(returned.load(), kWaiting);
    EXPECT_EQ(log.CountContaining("Disconnect"), 1u);
    EXPECT_EQ(client.ReadFile(0, nullptr, 0, 0), 0u) << "the current file is gone";
}

// The answer matches the open in id and context, so its version is believed: the call fails, the
// client logs it and closes. The same version under an id nobody asked for does not end the
// session, as a later test shows.
TEST(RemoteFile, ResponseOfAnotherVersionClosesTheClient) {
    LogCapture log;
    MuteServer mute(true);
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", mute.port, "version"), 1);
    EXPECT_EQ(client.OpenFile(W16("x"), W16("rb")), 0);
    EXPECT_TRUE(Eventually([&] { return client.IsConnect() == 0; }));
    EXPECT_EQ(log.CountContaining("CSocketFileClient::OnClientReceiveData: Net File Version NOT MATCH"), 1u);
}

TEST(RemoteFile, NorbClientAgainstPythonServer) {
    TempFolder dir;
    norb_test::HostProcess peer;
    ASSERT_TRUE(peer.Start({"python3", NORB_TEST_RF_PEER, "server"}, {}, true));
    // The peer prints the port it listens on as its first line. atoi gives 0 for any other text,
    // which the next check catches.
    const int port = atoi(peer.FirstLine().c_str());
    ASSERT_GT(port, 0) << peer.FirstLine();
    {
        CSocketFileClient client;
        ASSERT_EQ(client.Create("127.0.0.1", static_cast<uint16_t>(port), "py"), 1);
        wchar16 path[260];
        client.GetFolderPath(1, path);
        EXPECT_EQ(N(path), "C:\\share");
        ASSERT_EQ(client.OpenFile(W16("C:\\share\\f"), W16("rb")), 1);
        EXPECT_EQ(client.GetFileSize(), 3000u);

        // The stub answers an MD5 request only after the next request, which thus
        // overtakes it: each call still gets its own answer.
        uint8_t digest[16] = {};
        std::thread md5([&] { EXPECT_EQ(client.GetFileMD5(W16("C:\\share\\f"), digest), 1); });
        // Gives the digest request time to go out first. If the read went ahead of it, the answers
        // would not cross.
        HQ_Sleep(100);
        std::vector<uint8_t> buffer(100);
        // The file has 3000 bytes, so a read of 100 from 2990 returns the last 10. Each byte is
        // its offset modulo 251, which makes the first of them 2990 % 251 = 229.
        EXPECT_EQ(client.ReadFile(2990, buffer.data(), 100, 5000), 10u);
        md5.join();
        for (int i = 0; i < 16; ++i) EXPECT_EQ(digest[i], i);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer[i], (2990 + i) % 251);

        EXPECT_EQ(SocketFileCopyFromServer(&client, W16("C:\\share\\f"), W(dir / "f").c_str(), 0, nullptr, 0), 1);
        std::string f = ReadFile(dir / "f");
        ASSERT_EQ(f.size(), 3000u);
        for (size_t i = 0; i < f.size(); ++i) ASSERT_EQ(static_cast<uint8_t>(f[i]), i % 251);

        // Names that are not plain names never become local paths.
        fs::create_directories(dir / "into");
        SocketFolderCopyFromServer(&client, W16("C:\\share"), W(dir / "into").c_str(), 0, nullptr, 0);
        EXPECT_EQ(ReadFile(dir / "into/f1.txt").size(), 3000u);
        EXPECT_EQ(ReadFile(dir / "into/d1/f2.txt").size(), 3000u);
        // This path lies one level above the target folder, so a file here would mean that a
        // listed name had climbed out of it.
        EXPECT_FALSE(fs::exists(dir / "evil.txt"));
        EXPECT_FALSE(fs::exists(dir / "into/x"));
        EXPECT_EQ(CountEntries(dir / "into", ""), 2);

        uint8_t none[16];
        // For this path the call fails and the client drops the connection, so it has to be the
        // last request of the block.
        EXPECT_EQ(client.GetFileMD5(W16("badversion"), none), 0);
        EXPECT_TRUE(Eventually([&] { return client.IsConnect() == 0; }));
    }
    // The client's block has ended, so its connection is gone before the test waits for the peer
    // process to finish.
    const norb_test::HostRun rest = peer.Wait();
    EXPECT_EQ(rest.status, 0) << rest.output;
    EXPECT_NE(rest.output.find("remotefile peer server done"), std::string::npos) << rest.output;
}

}  // namespace

namespace {

// The accept callback runs on the accept thread after the client is already being
// served; a server whose callback comes late must still send whole large answers.
struct LateAcceptServer : CSocketFileServer {
    // Its threads stop before the object stops being of this class.
    ~LateAcceptServer() override { Close(); }
    int32_t OnServerAcceptClient(uint64_t userValue, tagCLIENTSOCKETINFO* pClient) override {
        // Holds the callback back long enough for the client's open and its large read to arrive
        // before the base class has handled the accept.
        HQ_Sleep(500);
        return CSocketFileServer::OnServerAcceptClient(userValue, pClient);
    }
};

TEST(RemoteFile, LargeAnswerBeforeTheAcceptCallbackArrivesWhole) {
    TempFolder dir;
    // This is 8 MiB, sent as the answer to a single read.
    const size_t size = 8u << 20;
    WriteFile(dir / "big.bin", Pattern(size));
    LateAcceptServer server;
    uint16_t port = 0;
    // Another process may take the port between FreePort and Create, so each of up to five
    // attempts picks a new one. The assignment inside the call keeps the port that worked for the
    // client below.
    for (int attempt = 0; attempt < 5 && !server.IsCreated(); ++attempt) server.Create(port = FreePort(), "late");
    ASSERT_EQ(server.IsCreated(), 1);
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", port, "late"), 1);
    ASSERT_EQ(client.OpenFile(W(dir / "big.bin").c_str(), W16("rb")), 1);
    std::vector<uint8_t> buffer(size);
    ASSERT_EQ(client.ReadFile(0, buffer.data(), static_cast<uint32_t>(size), 20000), size);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), Pattern(size));
}

}  // namespace

namespace {

// Before every true answer, packages that only look like answers: the request's id with
// another context, its id and context with another type, a wrong version under an id
// nobody asked for (as a relay from another client delivers it), guesses at counted ids,
// and a piece too short for a header.
struct Forger : IServerSocketListener {
    CTCPSocketServer* server = nullptr;
    // Guards the list of requests, which the server's callback fills and the test reads at its
    // end.
    std::mutex mutex;
    std::vector<tagSOCKETFILEHEADER> requests;
    template <typename Record>
    void Send(uint64_t client, Record record) {
        server->SendData(client, &record, sizeof record);
    }
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* c, const uint8_t* data, int32_t length) override {
        tagSOCKETFILEHEADER h;
        if (length < static_cast<int32_t>(sizeof h)) return 1;
        memcpy(&h, data, sizeof h);
        {
            // The lock covers the list alone and is released before the sends below.
            std::lock_guard<std::mutex> g(mutex);
            requests.push_back(h);
        }
        // The answer type of a request is the request's type plus one. This is the header of the
        // true answer, and the forged ones are made from it by changing one field.
        const tagSOCKETFILEHEADER answer{SOCKET_FILE_VERSION, h.requestId, h.type + 1, h.context};
        // Sends an answer of the right shape for the request: four equal bytes for a read,
        // otherwise a header with one 64-bit value. An open and a size answer share that shape, so
        // one record type serves both.
        auto forged = [&](tagSOCKETFILEHEADER head, uint64_t value, uint8_t byte) {
            if (h.type == SOCKET_FILE_REQ_READ) {
                uint8_t record[sizeof(tagSOCKETFILERESREAD) + 4];
                tagSOCKETFILERESREAD res{head, 4};
                memcpy(record, &res, sizeof res);
                memset(record + sizeof res, byte, 4);
                server->SendData(c->socket, record, sizeof record);
            } else {
                Send(c->socket, tagSOCKETFILERESOPEN{head, value});
            }
        };
        tagSOCKETFILEHEADER wrongContext = answer, wrongType = answer;
        // Flipping one bit makes sure that the context differs, whatever value the client drew.
        wrongContext.context ^= 1;
        wrongType.type += 2;
        forged(wrongContext, 666, 'X');
        forged(wrongType, 666, 'X');
        Send(c->socket, tagSOCKETFILEHEADER{SOCKET_FILE_VERSION + 1, h.requestId + 1, h.type + 1, 0});
        for (uint32_t id = 0; id < 8; ++id) forged({SOCKET_FILE_VERSION, id, h.type + 1, 0}, 666, 'X');
        const uint8_t scrap[10] = {};
        server->SendData(c->socket, scrap, sizeof scrap);
        // The true answer goes last. Had the client taken any package before it, the test would
        // see 666 or "X" in place of 1234 or "A".
        forged(answer, h.type == SOCKET_FILE_REQ_OPEN ? 42 : 1234, 'A');
        return 1;
    }
};

// Each round runs three calls through the forger and expects the true values. The log must show
// that packages were turned away, since the test would otherwise also pass if none had arrived.
TEST(RemoteFile, OnlyTheAnswerToAnOutstandingRequestCounts) {
    LogCapture log;
    Forger forger;  // outlives the server that calls it
    CTCPSocketServer server;
    forger.server = &server;
    uint16_t port = FreePort();
    ASSERT_EQ(server.Create(port, 0, 1, &forger, 0, "forger"), 1);
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", port, "forged"), 1);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(client.OpenFile(W16("x"), W16("rb")), 1);
        EXPECT_EQ(client.GetFileSize(), 1234u);
        uint8_t bytes[4] = {};
        ASSERT_EQ(client.ReadFile(0, bytes, 4, 5000), 4u);
        EXPECT_EQ(std::string(bytes, bytes + 4), "AAAA");
    }
    EXPECT_EQ(client.IsConnect(), 1) << "a forged package ended the session";
    EXPECT_EQ(log.CountContaining("Net File Version NOT MATCH"), 0u);
    EXPECT_GT(log.CountContaining("answers no request waiting here"), 0u);
    EXPECT_GT(log.CountContaining("too short for an answer"), 0u);

    // Ids and contexts are drawn, not counted: no two alike, none following the last.
    std::lock_guard<std::mutex> g(forger.mutex);
    std::set<uint32_t> ids;
    std::set<uint64_t> contexts;
    int counted = 0;
    uint32_t last = 0;
    for (size_t i = 0; i < forger.requests.size(); ++i) {
        // Copies: the packed fields bind no references.
        const uint32_t id = forger.requests[i].requestId;
        const uint64_t context = forger.requests[i].context;
        ids.insert(id);
        contexts.insert(context);
        // A sequence that counts up would give itself away here, because each id would be the one
        // before it plus one.
        if (i > 0 && id == last + 1) ++counted;
        last = id;
    }
    // A set drops duplicates, so equal sizes mean that no value was drawn twice.
    EXPECT_EQ(ids.size(), forger.requests.size());
    EXPECT_EQ(contexts.size(), forger.requests.size());
    EXPECT_EQ(counted, 0);
}

// A matching answer that arrives malformed fails its call at once instead of after the
// call's time-out; a list whose byte counts are odd is one such.
struct OddList : IServerSocketListener {
    CTCPSocketServer* server = nullptr;
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* c, const uint8_t* data, int32_t) override {
        tagSOCKETFILEHEADER h;
        memcpy(&h, data, sizeof h);
        uint8_t record[sizeof(tagSOCKETFILERESGETFOLDERLIST) + 3] = {};
        // Claims 3 bytes of folder names and none of file names, and carries exactly 3. The
        // lengths agree, so what is left to object to is that 3 bytes are no whole number of
        // 16-bit characters.
        tagSOCKETFILERESGETFOLDERLIST res{{SOCKET_FILE_VERSION, h.requestId, h.type + 1, h.context}, 3, 0};
        memcpy(record, &res, sizeof res);
        server->SendData(c->socket, record, sizeof record);
        return 1;
    }
};

TEST(RemoteFile, MalformedFolderListFailsAtOnce) {
    OddList odd;
    CTCPSocketServer server;
    odd.server = &server;
    uint16_t port = FreePort();
    ASSERT_EQ(server.Create(port, 0, 1, &odd, 0, "odd"), 1);
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", port, "odd"), 1);
    CBaseStringW folders, files;
    folders.Set(W16("kept"));
    uint32_t start = MS_GetTime();
    EXPECT_EQ(client.TryGetFolderList(W16("x"), folders, files), 0);
    // The list call would wait 5 s for an answer, so staying under 4 s shows that the malformed
    // one ended it.
    EXPECT_LT(MS_GetTime() - start, 4000u) << "waited for the time-out";
    EXPECT_EQ(N(folders.GetString()), "kept");
    EXPECT_EQ(client.IsConnect(), 1);
}

// The strings are empty in both cases, so the result has to tell them apart: 1 when the server
// answered with an empty list, 0 when no answer came.
TEST(RemoteFile, TryGetFolderListTellsSilenceFromAnEmptyFolder) {
    TempFolder dir;
    fs::create_directories(dir / "empty");
    Connected c;
    CBaseStringW folders, files;
    EXPECT_EQ(c.client.TryGetFolderList(W(dir / "empty").c_str(), folders, files), 1);
    EXPECT_EQ(folders.GetLength() + files.GetLength(), 0);
    MuteServer mute;
    CSocketFileClient silent;
    ASSERT_EQ(silent.Create("127.0.0.1", mute.port, "silent"), 1);
    EXPECT_EQ(silent.TryGetFolderList(W16("x"), folders, files), 0);
}

// Links to folders are left out of listings, so that a tree walk cannot run round them;
// links to files are listed as files. So is a name with ";", which a list cannot carry.
TEST(RemoteFile, ListingsLeaveOutLinksToFoldersAndNamesWithSemicolons) {
    LogCapture log;
    TempFolder dir;
    fs::create_directories(dir / "root/real");
    WriteFile(dir / "root/file", "f");
    WriteFile(dir / "root/x;y", "xy");
    // The link names the folder it lies in, so a walk that followed it would come back to the same
    // place without end. The next one does the same through the relative name ".".
    if (!MakeLink(dir / "root", dir / "root/a", true)) GTEST_SKIP() << "this system makes no symbolic links";
    ASSERT_TRUE(MakeLink(".", dir / "root/b", true));
    ASSERT_TRUE(MakeLink(dir / "root/file", dir / "root/filelink", false));
    Connected c;
    CBaseStringW folders, files;
    ASSERT_EQ(c.client.TryGetFolderList(W(dir / "root").c_str(), folders, files), 1);
    EXPECT_EQ(N(folders.GetString()), "real");
    std::string f = N(files.GetString());
    EXPECT_TRUE(f == "file;filelink" || f == "filelink;file") << f;
    EXPECT_EQ(log.CountContaining("x;y in "), 1u);
    const auto lines = log.Lines();
    const auto levels = log.Levels();
    // Lines and levels are parallel lists, so the level of the line that reports the skipped name
    // is found at the same index.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("x;y in ") != std::string::npos) {
            EXPECT_EQ(levels[i], 3);
        }
    }
}

}  // namespace

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A FIFO has nobody at its other end: opening it would hold the server until someone
// comes. Such paths, and folders, are refused at once, and the server goes on serving.
TEST(RemoteFile, FifoAndOtherNonFilesAreRefusedAtOnce) {
    TempFolder dir;
    fs::create_directories(dir / "root/folder");
    WriteFile(dir / "root/file", "data");
    const std::string fifo = dir / "root/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Should a request hang in the FIFO all the same, this lets it go at the end.
    struct Release {
        std::string path;
        ~Release() {
            int fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
            if (fd >= 0) close(fd);
        }
    } release{fifo};
    Connected c;
    ASSERT_EQ(c.served.server.SetRootFolder(W(dir / "root").c_str()), 1);
    // A plain open of a FIFO for reading waits for a writer, and one for writing or appending
    // waits for a reader, so both directions are tried. The bound of 3 s is below the client's own
    // wait, so a timed-out call would not pass as a refusal.
    for (const char* mode : {"rb", "wb", "ab", "r+b"}) {
        SCOPED_TRACE(mode);
        uint32_t start = MS_GetTime();
        EXPECT_EQ(c.client.OpenFile(W16("pipe"), W(mode).c_str()), 0);
        EXPECT_LT(MS_GetTime() - start, 3000u);
    }
    EXPECT_EQ(c.client.OpenFile(W16("folder"), W16("rb")), 0);
    uint8_t digest[16] = {1};
    uint32_t start = MS_GetTime();
    // The 1 says that an answer came. That there was nothing to digest shows in the zero, which
    // replaces the 1 the array started with.
    EXPECT_EQ(c.client.GetFileMD5(W16("pipe"), digest), 1);
    EXPECT_LT(MS_GetTime() - start, 3000u);
    EXPECT_EQ(digest[0], 0);
    // Ordinary files are still read, created and written after the refusals, so no request is left
    // hanging in the server.
    ASSERT_EQ(c.client.OpenFile(W16("file"), W16("rb")), 1);
    EXPECT_EQ(c.client.GetFileSize(), 4u);
    ASSERT_EQ(c.client.OpenFile(W16("new"), W16("wb")), 1);
    EXPECT_EQ(c.client.WriteFile(0, reinterpret_cast<const uint8_t*>("ab"), 2, 5000), 2u);
    EXPECT_EQ(c.client.CloseFile(), 1);
    EXPECT_EQ(ReadFile(dir / "root/new"), "ab");
    // Writing truncates, but only once the file is known to be a regular one.
    ASSERT_EQ(c.client.OpenFile(W16("new"), W16("wb")), 1);
    EXPECT_EQ(c.client.CloseFile(), 1);
    // Nothing was written between the open and the close, so the earlier "ab" was removed by the
    // open itself.
    EXPECT_EQ(ReadFile(dir / "root/new"), "");
}

}  // namespace
#endif
