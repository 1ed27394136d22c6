// Every line that reaches the debug log ends with its own "\r\n", exactly once: a short,
// real run of each subsystem while a callback collects what they log.
#include <norb/norb.h>

#include "tests/eventually.h"
#include "tests/log_capture.h"
#include "tests/net/remotefile_fixture.h"
#include "platform/text_convert.h"
#include "tests/temp_folder.h"

#if defined(NORB_LOG_TEST_HTTP)
#include "tests/http/test_servers.h"
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

using norb::detail::NarrowToWide;

// The stack dump closes each section with an empty line, as its texts are written.
const char* const kSectionEnds[] = {"dump thread callstack...\r\n\r\n", " dump complete\r\n\r\n"};

// The size is compared first because the subtraction would wrap around for a text shorter than the
// end, and compare would then throw.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Takes off the final "\r\n" and looks at what is left. "a\r\n" leaves "a" and passes;
// "a\r\n\r\n", "a\n\r\n" and "a\r\r\n" leave another line end and fail, unless the line closes a
// stack dump section. A line that is only "\r\n" leaves nothing and passes.
bool EndsWithOneLineEnd(const std::string& line) {
    if (!EndsWith(line, "\r\n")) return false;
    const std::string before = line.substr(0, line.size() - 2);
    if (!EndsWith(before, "\r\n") && !EndsWith(before, "\n") && !EndsWith(before, "\r")) return true;
    for (const char* end : kSectionEnds)
        if (EndsWith(line, end)) return true;
    return false;
}

// The line with its control characters spelled out, for the failure report.
std::string Visible(const std::string& line) {
    std::string out;
    for (char c : line) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// ---------------------------------------------------------------- the uses

struct Counter : IThreadFuncInterface {
    // Atomic because the started thread counts while the test's thread polls the value.
    std::atomic<int> calls{0};
    int32_t ThreadLoop(uint64_t) override {
        ++calls;
        HQ_Sleep(1);
        return 1;
    }
};

void UseThreadsAndStackDump() {
    // Declared before the thread, so it is destroyed after it: the thread calls into this object.
    Counter counter;
    CBaseThread thread;
    // An ASSERT in one of these helpers leaves only the helper; the test still checks the lines
    // logged so far and goes on with the next step.
    ASSERT_EQ(thread.StartThread("logcheck", &counter, 0), 1);
    // The loop must have run once, so that the dump is taken while a started thread is alive.
    EXPECT_TRUE(Eventually([&] { return counter.calls.load() > 0; }));
    DumpAllThreadsStack(nullptr);
    thread.StopThread();
}

// The parent folders do not exist, so the open returns 0 and logs the failure that the test looks
// for at the end.
void UseLogFile(const TempFolder& dir) { EXPECT_EQ(DbgOutputSetFileA((dir / "no/such/app.log").c_str(), 0, 1), 0); }

void UseContainers() {
    CPtrListCtrl list;
    CPtrArrayCtrl array;
    for (uintptr_t v = 1; v <= 3; ++v) {
        // The stored pointers are just the numbers 1 to 3, not addresses of objects, so nothing on
        // this path may follow them, Dump included.
        list.AddData(reinterpret_cast<const void*>(v), -1);
        array.AddData(reinterpret_cast<const void*>(v), -1);
    }
    list.Dump(true);
    array.Dump(false);
    CBaseBuffer buffer;
    buffer.SetBuffer("abc", 3);
    EXPECT_EQ(buffer.GetAvailSize(), 3u);
}

void UseChecksums(const TempFolder& dir) {
    CCRC32 crc;
    crc.AppendData("123456789", 9);
    EXPECT_EQ(crc.GetResult(), 0x0376E6E7u);  // CRC-32/MPEG-2 check value
    const std::string path = dir / "digest.bin";
    rftest::WriteFile(path, "abc");
    uint8_t digest[16] = {0};
    // Success is 0 here, unlike the calls around it that return 1.
    EXPECT_EQ(GetFileMD5(NarrowToWide(path.c_str()).c_str(), digest), 0);
    EXPECT_EQ(digest[0], 0x90);  // MD5("abc") = 900150983cd2...
}

struct EchoServer : IServerSocketListener {
    // Borrowed, and set before Create, because the callback uses it as soon as data arrives.
    CSocketServer* server = nullptr;
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* client, const uint8_t* data, int32_t length) override {
        server->SendData(client->socket, data, length);
        return 1;
    }
};

struct EchoClient : IClientSocketListener {
    // TCP may deliver the four bytes of "ping" in pieces, so the lengths are added up and the wait
    // is for the total, not for one call.
    std::atomic<int> received{0};
    int32_t OnClientReceiveData(uint64_t, uint64_t, const uint8_t*, int32_t length) override {
        received += length;
        return 1;
    }
};

void UseSockets() {
    CTCPSocketServer server;
    EchoServer serverEvents;
    serverEvents.server = &server;
    uint16_t port = 0;
    // Another process can take the free port before Create binds it, so a failed attempt tries
    // again with a new port, five times at most.
    for (int attempt = 0; attempt < 5 && !server.IsCreated(); ++attempt) {
        port = rftest::FreePort();
        server.Create(port, 0, 1, &serverEvents, 0, "logcheck");
    }
    ASSERT_EQ(server.IsCreated(), 1);
    CTCPSocketClient client;
    EchoClient clientEvents;
    ASSERT_EQ(client.Create("127.0.0.1", port, 0, 1, &clientEvents, 0, "logcheck"), 1);
    EXPECT_EQ(client.SendData(SOCKET_TARGET_SERVER, "ping", 4), 1);
    EXPECT_TRUE(Eventually([&] { return clientEvents.received.load() == 4; }));
    client.Close();
    // Waits until the server has noticed that the client left, so that its handling of a
    // disconnect runs before the server itself closes.
    EXPECT_TRUE(Eventually([&] { return server.GetClientCount() == 0; }));
    // Locals go in reverse order, serverEvents before server, so the server is closed while its
    // listener still exists.
    server.Close();
}

void UseRemoteFiles(const TempFolder& dir) {
    const std::string path = dir / "remote.txt";
    rftest::WriteFile(path, "remote bytes");
    rftest::Served served;
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", served.port, "logcheck"), 1);
    ASSERT_EQ(client.OpenFile(NarrowToWide(path.c_str()).c_str(), W16("rb")), 1);
    EXPECT_EQ(client.GetFileSize(), 12u);
    uint8_t bytes[12];
    EXPECT_EQ(client.ReadFile(0, bytes, sizeof bytes, 10000), 12u);
    client.CloseFile();
    // The refused open must leave the connection usable: the folder listing and the copy below go
    // through the same client.
    EXPECT_EQ(client.OpenFile(NarrowToWide((dir / "missing.txt").c_str()).c_str(), W16("rb")), 0);
    CBaseStringW folders, files;
    // The result is not checked; the call is here for what it logs.
    client.GetFolderList(NarrowToWide(dir.Path().c_str()).c_str(), folders, files);
    const std::string copy = dir / "copied.txt";
    EXPECT_EQ(SocketFileCopyFromServer(&client, NarrowToWide(path.c_str()).c_str(), NarrowToWide(copy.c_str()).c_str(),
                                       10000, nullptr, 0),
              1);
    client.Close();
}

#if defined(NORB_LOG_TEST_HTTP)
void UseHttp(const TempFolder& dir) {
    // The web root is a folder of its own, so the page.txt downloaded into dir cannot overwrite
    // the one being served.
    TempFolder site;
    rftest::WriteFile(site / "page.txt", "served by nginx");
    norb_test::NginxServer nginx;
    ASSERT_TRUE(nginx.Start(site.Path()));
    // Sets up libcurl before the first request; DeInitSysLibCURL at the end is its counterpart.
    ASSERT_EQ(InitSysLibCURL(), 1);
    const std::string url = nginx.Url("/page.txt");
    CBaseBuffer body;
    EXPECT_EQ(PerformHttpGetCommand(url.c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr, nullptr,
                                    nullptr, &body),
              1);
    CHttpFileClient client;
    EXPECT_EQ(HttpFileCopyFromServer(&client, url.c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0,
                                     nullptr, nullptr, nullptr, (dir / "page.txt").c_str(), 10000, nullptr, 0),
              1);
    // The site has no such page, so nginx answers with an error status, and the command reports
    // that as 0 although the server was reached.
    EXPECT_EQ(PerformHttpGetCommand(nginx.Url("/missing").c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0,
                                    nullptr, nullptr, nullptr, &body),
              0);
    DeInitSysLibCURL();
}
#endif

#if defined(NORB_LOG_TEST_ZIP)
void UseArchives(const TempFolder& dir) {
    rftest::WriteFile(dir / "zipped.txt", "zipped bytes");
    const std::string archive = dir / "logcheck.zip";
    {
        // The inner scope ends the zipper before the archive is opened for reading.
        CZipper zipper;
        ASSERT_TRUE(zipper.OpenZip(archive.c_str(), dir.Path().c_str(), false));
        EXPECT_TRUE(zipper.AddFileToZip((dir / "zipped.txt").c_str(), true));
        // A file that cannot be added must not spoil the archive: CloseZip still succeeds and the
        // count below is 1, for zipped.txt alone.
        EXPECT_FALSE(zipper.AddFileToZip((dir / "missing.txt").c_str(), true));
        EXPECT_TRUE(zipper.CloseZip());
    }
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.OpenZip(archive.c_str()));
    EXPECT_EQ(unzipper.GetFileCount(), 1);
    EXPECT_TRUE(unzipper.UnzipTo((dir / "unzipped").c_str(), false));
    EXPECT_TRUE(unzipper.CloseZip());
    CUnzipper missing;
    EXPECT_FALSE(missing.OpenZip((dir / "missing.zip").c_str()));
}
#endif

void UseSerialPort() {
    CSerialUtil port;
    // No port has this name, so the open fails on every machine, whatever hardware it has.
    // CancelRead is then called on a port that never opened and has to cope with that.
    EXPECT_EQ(port.OpenSerial("NORBLOGCHECK", 9600), 0);
    port.CancelRead();
}

struct Posted : IDelayMSGPostCallback {
    // Atomic because the engine's thread raises it while the test polls.
    std::atomic<int> count{0};
    void OnDelayMsgPosted(HWND, HWND, uint32_t, uint64_t, int64_t, uint64_t) override { ++count; }
};

// The engine is what logs (its thread); where the message lands does not matter here.
void UseMessages() {
    // Declared before the engine so that it outlives it; the engine holds its address until the
    // message is posted.
    Posted posted;
    CDelayPostMsgEngine engine;
    engine.Start();
    engine.DelayPostMsg(1, nullptr, nullptr, 0x401, 1, 2, &posted, 0);
    EXPECT_TRUE(Eventually([&] { return posted.count.load() == 1; }));
    engine.Stop();
}

void UseText() {
    const uint8_t bytes[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    PrintHexBuffer(bytes, sizeof bytes, 16);
    EXPECT_EQ(FindStringFromStringWithSepratorA("ab;cd", -1, "cd", -1, ";", -1, 0), 1);
    // The prefix and digits of either case are accepted.
    EXPECT_EQ(HexStringToUint32A("0x1A2b", -1), 0x1A2Bu);
}

void UseFileSystem(const TempFolder& dir) {
    CPtrListCtrl folders, files;
    GetLocalFolderFileListA(dir.Path().c_str(), &folders, &files, ".txt", 0, 1);
    // The test writes listed.txt into dir before any step, so at least one .txt file is there
    // whichever steps ran before.
    EXPECT_GT(files.GetCount(), 0);
    // The entries the listing put into the lists are released by this call, before the lists
    // themselves go out of scope.
    FreeFileListA(&folders);
    FreeFileListA(&files);
    // The folder is missing, so the write fails at creating the file, and that message is looked
    // for at the end.
    WriteFileDataA((dir / "no-such-folder/file.bin").c_str(), "x", 1, 0);
    int32_t exitCode = -1;
    // Returns 1 although the command exits with 3: the result does not reflect the command's own
    // status. The wide call below uses 4, so the log shows which of the two calls wrote a line.
    EXPECT_EQ(do_syscmd_A(nullptr, 0, &exitCode, "exit 3"), 1);
    EXPECT_EQ(do_syscmd_W(nullptr, 0, &exitCode, W16("exit 4")), 1);
    // The name should match no process, so nothing is ended.
    KillPidByNameA("norb-no-such-process", 0);
}

void UseImaging(const TempFolder& dir) {
    // 3 by 2 pixels of 3 bytes each, 18 bytes in all and 9 to a row.
    const uint8_t pixels[3 * 2 * 3] = {0};
    SaveRgbBufferToBmpFile(pixels, 3, 2, 24, 9, nullptr, 0, (dir / "picture.bmp").c_str());
#if !defined(_WIN32)
    // On Linux this device opens normally but refuses each write as if the disk were full, so the
    // failure comes from writing and not from opening.
    SaveRgbBufferToBmpFile(pixels, 3, 2, 24, 9, nullptr, 0, "/dev/full");
#endif
    uint32_t table[256];
    InitHotImageColorTable(table);
}

void UseNumerics() {
    RECT r = {0, 0, 10, 10};
    InflatRect(&r, 2, 2);
    // The right edge moves out by 2, from 10 to 12.
    EXPECT_EQ(r.right, 12);
}

struct Step {
    // Used only in the failure report, to tell during which step a bad line appeared.
    const char* name;
    std::function<void()> run;
};

TEST(LogLineEndings, EveryLineOfEverySubsystemEndsWithOneLineEnd) {
    TempFolder dir;
    rftest::WriteFile(dir / "listed.txt", "listed");
    // The lambdas hold dir by reference, so dir has to outlive this list. The steps run in the
    // order given here.
    const std::vector<Step> steps = {
        {"threads and stack dump", UseThreadsAndStackDump},
        {"log file", [&] { UseLogFile(dir); }},
        {"containers", UseContainers},
        {"checksums", [&] { UseChecksums(dir); }},
        {"sockets", UseSockets},
        {"remote files", [&] { UseRemoteFiles(dir); }},
#if defined(NORB_LOG_TEST_HTTP)
        {"http", [&] { UseHttp(dir); }},
#endif
#if defined(NORB_LOG_TEST_ZIP)
        {"archives", [&] { UseArchives(dir); }},
#endif
        {"serial port", UseSerialPort},
        {"messages", UseMessages},
        {"text", UseText},
        {"file system and processes", [&] { UseFileSystem(dir); }},
        {"imaging", [&] { UseImaging(dir); }},
        {"numerics", UseNumerics},
    };
    // The capture starts after the setup above and stays for all steps, so its list of lines keeps
    // growing.
    LogCapture log;
    LogCapture::Plain();
    size_t seen = 0;
    for (const Step& step : steps) {
        step.run();
        // One copy serves both the loop and the new value of seen, so a line that a background
        // thread adds meanwhile is not skipped but checked after the next step, under that step's
        // name.
        const std::vector<std::string> lines = log.Lines();
        for (size_t i = seen; i < lines.size(); ++i)
            if (!EndsWithOneLineEnd(lines[i]))
                ADD_FAILURE() << "line end missing or doubled, during " << step.name << ": " << Visible(lines[i]);
        seen = lines.size();
    }
    // Each subsystem that logs was heard from.
    for (const char* text : {"thread create success", "debug log file open failed", "dump thread callstack",
                             "Dump, Asce", "TCPRecv_logcheck", "Prepare Open Serial", "DelayMsg", "PrintHexBuffer",
                             "WriteFile failed create file", "Call cmd:exit 3", "Call cmd:exit 4"})
        EXPECT_GT(log.CountContaining(text), 0u) << text;
#if defined(NORB_LOG_TEST_HTTP)
    EXPECT_GT(log.CountContaining("curl_version"), 0u);
#endif
#if !defined(_WIN32)
    // Shows that the write to the full device was really tried and its failure logged; without
    // this, a silent step would pass the line end check.
    EXPECT_GT(log.CountContaining("BmpFile failed write file:/dev/full"), 0u);
#endif
}

}  // namespace
