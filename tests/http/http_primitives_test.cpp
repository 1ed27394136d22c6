// The libcurl loader and the plain HTTP functions, against real nginx and scripted servers.
#include <norb/http.h>

#include <curl/curl.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/http/http_fixture.h"
#include "tests/test_socket.h"

using norb_test::NginxServer;
using norb_test::PatternBytes;
using norb_test::ScriptedServer;

namespace {

int32_t OpenPlain(tagHTTPFILEINFO* info, const std::string& url, const CBaseBuffer* ca = nullptr) {
    return OpenHttpFile(info, url.c_str(), ca, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr);
}

int32_t GetPlain(const std::string& url, CBaseBuffer* response, const char* token = nullptr,
                 const char* header = nullptr, const CBaseBuffer* ca = nullptr) {
    return PerformHttpGetCommand(url.c_str(), ca, token, header, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                 response);
}

// What the last failed call on this thread said, for a failure message.
std::string LastHttpError() {
    int32_t curlCode = 0, responseCode = 0;
    char text[512] = {0};
    GetHttpLastError(&curlCode, &responseCode, text, sizeof text);
    return "curl " + std::to_string(curlCode) + ", response " + std::to_string(responseCode) + ": " + text;
}

std::string Text(const CBaseBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.GetBuffer()), buffer.GetAvailSize());
}

std::vector<uint8_t> Bytes(const CBaseBuffer& buffer) {
    return std::vector<uint8_t>(buffer.GetBuffer(), buffer.GetBuffer() + buffer.GetAvailSize());
}

// Collects a streamed body; can refuse bytes or end the transfer.
class Collector : public IHttpDataCallback {
public:
    std::vector<uint8_t> data;
    uint64_t userSeen = 0;
    bool refuse = false;
    bool abortTransfer = false;

    uint32_t OnHttpDataRecvCallback(const uint8_t* pData, uint32_t length, uint64_t userValue) override {
        userSeen = userValue;
        if (refuse) return length / 2;
        data.insert(data.end(), pData, pData + length);
        return length;
    }
    int32_t OnHttpDataProgressCallback(uint64_t) override { return abortTransfer ? 1 : 0; }
};

class HttpPrimitives : public HttpServersTest {};

TEST_F(HttpPrimitives, EveryFunctionRefusesUntilLibcurlIsLoaded) {
    DeInitSysLibCURL();
    DeInitSysLibCURL();  // safe with nothing loaded
    tagHTTPFILEINFO info;
    info.url.Set("kept");
    uint8_t bytes[16] = {0};
    CBaseBuffer response;
    CBaseBuffer body;
    Collector collector;
    const std::string url = sNginx->Url("/small.bin");
    const std::vector<std::function<int64_t()>> calls = {
        [&] { return OpenPlain(&info, url); },
        [&] {
            CloseHttpFile(&info);
            return 0;
        },
        [&] { return ReadHttpBody(&info, 0, bytes, sizeof bytes, 0, nullptr, nullptr); },
        [&] {
            ReadHttpBodyWithCustomCallback(&info, 0, &collector, 0);
            return 0;
        },
        [&] { return static_cast<int64_t>(GetHttpDownloadSpeedBPS(info.handle)); },
        [&] { return GetHttpFileMD5(url.c_str(), bytes); },
        [&] { return GetPlain(url, &response); },
        [&] {
            return PerformHttpPostCommand(url.c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr,
                                          nullptr, nullptr, &body, &response);
        },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        mLog.Clear();
        EXPECT_EQ(calls[i](), 0) << "call " << i;
        ASSERT_EQ(mLog.Lines().size(), 1u) << "call " << i;
        EXPECT_EQ(mLog.Lines()[0], "[W]=> MUST Init LibCURL first!\r\n");
        EXPECT_EQ(mLog.Levels()[0], 3);
    }
    EXPECT_STREQ(info.url.GetString(), "kept");  // a refused close leaves info alone

    mLog.Clear();
    ASSERT_EQ(InitSysLibCURL(), 1);
    EXPECT_EQ(mLog.CountContaining("curl_version = (libcurl/"), 1u);
    ASSERT_EQ(InitSysLibCURL(), 1);
    EXPECT_EQ(mLog.CountContaining("curl_version"), 1u);  // the second call loads nothing
}

// A path where no library is, a library without libcurl's entry points, and a second
// build of libcurl where the system has one.
#if defined(_WIN32)
const char* const kMissingLibrary = "C:\\nonexistent\\libcurl.dll";
const char* const kOtherLibrary = "version.dll";
const char* const kGnutlsCurl = nullptr;
#else
const char* const kMissingLibrary = "/nonexistent/libcurl.so.4";
const char* const kOtherLibrary = "libz.so.1";
const char* const kGnutlsCurl = "/usr/lib/x86_64-linux-gnu/libcurl-gnutls.so.4";
#endif

TEST_F(HttpPrimitives, LoadsFromAnExplicitPathAndRejectsOtherLibraries) {
    DeInitSysLibCURL();
    EXPECT_EQ(InitSysLibCURLFromPath(kMissingLibrary), 0);
    EXPECT_EQ(InitSysLibCURLFromPath(nullptr), 0);
    EXPECT_EQ(InitSysLibCURLFromPath(""), 0);
    EXPECT_EQ(mLog.Lines().size(), 0u);

    // A library without the entry points is unloaded again, with the first missing name logged.
    EXPECT_EQ(InitSysLibCURLFromPath(kOtherLibrary), 0);
    EXPECT_EQ(mLog.Lines(), std::vector<std::string>{"[E]=> get function curl_version failed\r\n"});
    tagHTTPFILEINFO info;
    mLog.Clear();
    EXPECT_EQ(OpenPlain(&info, sNginx->Url("/small.bin")), 0);
    EXPECT_EQ(mLog.CountContaining("MUST Init LibCURL first!"), 1u);

    if (kGnutlsCurl && access(kGnutlsCurl, R_OK) == 0) {
        mLog.Clear();
        ASSERT_EQ(InitSysLibCURLFromPath(kGnutlsCurl), 1);
        EXPECT_EQ(mLog.CountContaining("GnuTLS"), 1u);
        ASSERT_EQ(OpenPlain(&info, sNginx->Url("/small.bin")), 1);
        EXPECT_EQ(info.fileSize, 1000u);
        CloseHttpFile(&info);
        DeInitSysLibCURL();
    }
    ASSERT_EQ(InitSysLibCURL(), 1);
    // Without a path the answer is whether a libcurl is loaded.
    EXPECT_EQ(InitSysLibCURLFromPath(nullptr), 1);
    EXPECT_EQ(InitSysLibCURLFromPath(""), 1);
}

std::string FakeCurlPath(const std::string& variant) {
    return std::string(NORB_FAKE_CURL_FOLDER) + "fake_curl_" + variant + NORB_FAKE_CURL_SUFFIX;
}

// The loader names the first entry point a library lacks, in the order it looks them up,
// and leaves nothing loaded.
TEST_F(HttpPrimitives, LoaderNamesTheEntryPointALibraryLacks) {
    DeInitSysLibCURL();
    std::vector<std::string> names;
    std::string list = NORB_FAKE_CURL_ENTRY_POINTS;
    for (size_t comma; (comma = list.find(',')) != std::string::npos; list.erase(0, comma + 1)) {
        names.push_back(list.substr(0, comma));
    }
    names.push_back(list);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        mLog.Clear();
        EXPECT_EQ(InitSysLibCURLFromPath(FakeCurlPath("without_" + name).c_str()), 0);
        std::vector<std::string> expected;
        if (name != "curl_version") expected.push_back("[I]=> curl_version = (fake-curl/0)\r\n");
        expected.push_back("[E]=> get function " + name + " failed\r\n");
        EXPECT_EQ(mLog.Lines(), expected);
        mLog.Clear();
        CBaseBuffer response;
        EXPECT_EQ(GetPlain(sNginx->Url("/small.bin"), &response), 0);
        EXPECT_EQ(mLog.CountContaining("MUST Init LibCURL first!"), 1u);
    }
    ASSERT_EQ(InitSysLibCURL(), 1);
}

// A libcurl that makes no transfer handle fails every open and command with that reason.
TEST_F(HttpPrimitives, LibcurlThatMakesNoHandleFailsEveryCall) {
    DeInitSysLibCURL();
    ASSERT_EQ(InitSysLibCURLFromPath(FakeCurlPath("complete").c_str()), 1);
    const std::string url = sNginx->Url("/small.bin");
    CBaseBuffer body;
    CBaseBuffer response;
    tagHTTPFILEINFO info;
    struct Case {
        std::function<int32_t()> call;
        std::string line;
    };
    const std::vector<Case> cases = {
        {[&] { return OpenPlain(&info, url); }, "[I]=> gfnCurlEasyInit failed\r\n"},
        {[&] { return GetPlain(url, &response); }, "[I]=> gfnCurlEasyInit failed\r\n"},
        {[&] {
             return PerformHttpPostCommand(url.c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr,
                                           nullptr, nullptr, &body, &response);
         },
         "[I]=> curl_easy_init failed\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        mLog.Clear();
        EXPECT_EQ(c.call(), 0);
        ASSERT_FALSE(mLog.Lines().empty());
        EXPECT_EQ(mLog.Lines()[0], c.line);
        int32_t curlCode = -1;
        char text[128];
        EXPECT_EQ(GetHttpLastError(&curlCode, nullptr, text, sizeof text), 1);
        EXPECT_EQ(curlCode, CURLE_FAILED_INIT);
        EXPECT_STREQ(text, "libcurl could not make a transfer handle");
    }
    EXPECT_EQ(info.handle, nullptr);
    DeInitSysLibCURL();
    ASSERT_EQ(InitSysLibCURL(), 1);
}

// A loopback port that nobody listens on: bound, never listened, then let go.
static int ClosedLoopbackPort() {
    TestSocket fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    CloseTestSocket(fd);
    return ntohs(addr.sin_port);
}

TEST_F(HttpPrimitives, OpenLearnsTheSizeOrFailsWithTheReason) {
    const int closedPort = ClosedLoopbackPort();
    struct Case {
        std::string url;
        int32_t ok;
        uint64_t size;
        std::string message;
    };
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort) + "/x";
    const std::vector<Case> cases = {
        {sNginx->Url("/small.bin"), 1, 1000, "[I]=> OpenHttpFile: 1000\r\n"},
        {sScripted->Url("/nolength/500"), 1, 0, "[I]=> OpenHttpFile: 0\r\n"},
        {sScripted->Url("/redirect/nolength/500"), 1, 0, "[I]=> OpenHttpFile: 0\r\n"},
        {sNginx->Url("/missing.bin"), 0, 0, "[I]=> <" + sNginx->Url("/missing.bin") + "> response: 404\r\n"},
        {refused, 0, 0, "[I]=> <" + refused + "> open failed: Couldn't connect to server\r\n"},
    };
    for (const Case& c : cases) {
        mLog.Clear();
        tagHTTPFILEINFO info;
        EXPECT_EQ(OpenPlain(&info, c.url), c.ok) << c.url;
        EXPECT_EQ(info.handle != nullptr, c.ok == 1) << c.url;
        EXPECT_STREQ(info.url.GetString(), c.url.c_str());
        EXPECT_EQ(info.fileSize, c.size) << c.url;
        const std::vector<std::string> lines = mLog.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), c.message);
        EXPECT_EQ(lines.back(), c.ok ? c.message : "[I]=> OpenHttpFile: 0\r\n");
        CloseHttpFile(&info);
        EXPECT_EQ(info.handle, nullptr);
        EXPECT_EQ(info.url.GetLength(), 0);
        EXPECT_EQ(info.fileSize, 0u);
    }
}

// Each open, GET or POST leaves the reason of its failure for its own thread.
TEST_F(HttpPrimitives, LastErrorTellsWhyAnOpenOrCommandFailed) {
    const int closedPort = ClosedLoopbackPort();
    struct Case {
        std::string url;
        bool get;  // PerformHttpGetCommand instead of OpenHttpFile
        int32_t failed, curlCode, responseCode;
        std::string text;  // contained in the reason
    };
    const std::string port = std::to_string(closedPort);
    const std::vector<Case> cases = {
        {sNginx->Url("/small.bin"), false, 0, 0, 0, ""},
        {sNginx->Url("/missing.bin"), false, 1, 0, 404, "HTTP response 404"},
        {sScripted->Url("/status/500"), true, 1, 0, 500, "HTTP response 500"},
        {"http://127.0.0.1:" + port + "/x", false, 1, CURLE_COULDNT_CONNECT, 0, "127.0.0.1 port " + port},
        {"nosuch://127.0.0.1/x", false, 1, CURLE_UNSUPPORTED_PROTOCOL, 0, "nosuch"},
        {"http://[::1/x", true, 1, CURLE_URL_MALFORMAT, 0, "URL"},
        {sNginx->Url("/ten.bin"), true, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        CBaseBuffer response;
        tagHTTPFILEINFO info;
        const int32_t ok = c.get ? GetPlain(c.url, &response) : OpenPlain(&info, c.url);
        CloseHttpFile(&info);
        EXPECT_EQ(ok, c.failed ? 0 : 1);
        int32_t curlCode = -1, responseCode = -1;
        char text[256];
        memset(text, 'x', sizeof text);
        EXPECT_EQ(GetHttpLastError(&curlCode, &responseCode, text, sizeof text), c.failed);
        EXPECT_EQ(curlCode, c.curlCode);
        EXPECT_EQ(responseCode, c.responseCode);
        if (c.failed) {
            EXPECT_NE(std::string(text).find(c.text), std::string::npos) << text;
        } else {
            EXPECT_STREQ(text, "");
        }
        // The library's last error tells the same.
        int32_t code = -1;
        char norbText[256];
        EXPECT_EQ(GetNorbLastError(&code, nullptr, norbText, sizeof norbText), c.failed);
        EXPECT_EQ(code, c.failed ? NORB_ERROR_HTTP : NORB_ERROR_NONE);
        EXPECT_STREQ(norbText, text);
    }

    // The text is cut to the room given; another thread's failure is its own.
    ASSERT_EQ(OpenPlain(nullptr, sNginx->Url("/small.bin")), 0);
    char shortText[5];
    EXPECT_EQ(GetHttpLastError(nullptr, nullptr, shortText, sizeof shortText), 1);
    EXPECT_EQ(strlen(shortText), 4u);
    std::thread([&] {
        tagHTTPFILEINFO info;
        EXPECT_EQ(OpenPlain(&info, sNginx->Url("/missing.bin")), 0);
    }).join();
    int32_t curlCode = -1;
    EXPECT_EQ(GetHttpLastError(&curlCode, nullptr, nullptr, 0), 1);
    EXPECT_EQ(curlCode, CURLE_BAD_FUNCTION_ARGUMENT);
}

TEST_F(HttpPrimitives, RangeReadAsksForExactlyTheBytesWanted) {
    const size_t earlier = Requests("/ten.bin").size();
    tagHTTPFILEINFO info;
    ASSERT_EQ(OpenPlain(&info, sNginx->Url("/ten.bin")), 1);
    std::vector<uint8_t> got(50);
    int32_t timedOut = 7;
    EXPECT_EQ(ReadHttpBody(&info, 100, got.data(), 50, 0, nullptr, &timedOut), 50u);
    EXPECT_EQ(timedOut, 0);
    EXPECT_EQ(got, PatternBytes(100, 50));
    // The same handle serves further ranges; a zero length sends nothing.
    EXPECT_EQ(ReadHttpBody(&info, 9990, got.data(), 50, 0, nullptr, nullptr), 10u);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 10), PatternBytes(9990, 10));
    EXPECT_EQ(ReadHttpBody(&info, 0, got.data(), 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(ReadHttpBody(&info, 0, nullptr, 10, 0, nullptr, nullptr), 0u);
    CloseHttpFile(&info);
    EXPECT_EQ(ReadHttpBody(&info, 0, got.data(), 10, 0, nullptr, nullptr), 0u);

    const std::vector<std::string> all = Requests("/ten.bin");
    EXPECT_EQ(
        std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(earlier), all.end()),
        (std::vector<std::string>{"/ten.bin - 200", "/ten.bin bytes=100-149 206", "/ten.bin bytes=9990-10039 206"}));
}

TEST_F(HttpPrimitives, RangeReadRefusesWhatTheServerSendsBeyondTheRange) {
    tagHTTPFILEINFO info;
    ASSERT_EQ(OpenPlain(&info, sScripted->Url("/overrange")), 1);
    std::vector<uint8_t> got(100);
    int32_t stop = 0;
    EXPECT_EQ(ReadHttpBody(&info, 10, got.data(), 100, 0, &stop, nullptr), 100u);
    EXPECT_EQ(got, PatternBytes(10, 100));
    EXPECT_EQ(mLog.CountContaining("[I]=> curl_write_cbuffer_func: recv data len "), 1u);
    EXPECT_EQ(mLog.CountContaining("need stop=FALSE\r\n"), 1u);
    EXPECT_EQ(mLog.CountContaining("[I]=> readfile failed, read count=100: Failed writing received data"), 1u);
    CloseHttpFile(&info);
}

TEST_F(HttpPrimitives, RangeReadFromAServerThatIgnoresRangesReturnsNothing) {
    tagHTTPFILEINFO info;
    ASSERT_EQ(OpenPlain(&info, sScripted->Url("/norange")), 1);
    std::vector<uint8_t> got(100);
    EXPECT_EQ(ReadHttpBody(&info, 10, got.data(), 100, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(mLog.CountContaining("[I]=> readfile: the server sent the whole file instead of bytes 10-109\r\n"), 1u);
    // From the start the whole file holds the bytes asked for.
    EXPECT_EQ(ReadHttpBody(&info, 0, got.data(), 100, 0, nullptr, nullptr), 100u);
    EXPECT_EQ(got, PatternBytes(0, 100));
    CloseHttpFile(&info);
}

TEST_F(HttpPrimitives, StopFlagAndTimeOutEndARangeRead) {
    tagHTTPFILEINFO info;
    ASSERT_EQ(OpenPlain(&info, sScripted->Url("/slow/200000")), 1);
    std::vector<uint8_t> got(200000);
    int32_t stop = 1;
    int32_t timedOut = 7;
    EXPECT_EQ(ReadHttpBody(&info, 0, got.data(), 200000, 0, &stop, &timedOut), 0u);
    EXPECT_EQ(timedOut, 0);
    EXPECT_EQ(mLog.CountContaining("[I]=> curl_progress_func: stop transfer....\r\n"), 1u);
    EXPECT_EQ(mLog.CountContaining("readfile failed, read count=0: Operation was aborted by an application callback"),
              1u);

    // The limit counts from the start, while data keeps arriving (the body takes seconds).
    mLog.Clear();
    stop = 0;
    const uint32_t n = ReadHttpBody(&info, 0, got.data(), 200000, 300, &stop, &timedOut);
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, 200000u);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + n), PatternBytes(0, n));
    EXPECT_EQ(timedOut, 0);
    EXPECT_EQ(mLog.CountContaining("[I]=> curl_progress_func: transer timeout, startTime is "), 1u);
    CloseHttpFile(&info);
}

// libcurl's own time-out is the 10 s connect limit set at the open: a server whose accept
// queue is full never completes the handshake of a second connection.
TEST_F(HttpPrimitives, TimedOutFlagReportsLibcurlsOwnTimeOut) {
    TestSocket listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/file";
    std::thread server([listener] {
        // Answers the probe on the first connection, then accepts nobody.
        TestSocket c = accept(listener, nullptr, nullptr);
        char request[4096];
        ssize_t got = recv(c, request, sizeof request, 0);
        (void)got;
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n";
        ssize_t sent = send(c, reply, sizeof reply - 1, 0);
        (void)sent;
        CloseTestSocket(c);
    });
    tagHTTPFILEINFO info;
    ASSERT_EQ(OpenPlain(&info, url), 1);
    server.join();
    std::vector<TestSocket> fillers;
    for (int i = 0; i < 4; ++i) {
        TestSocket fd = socket(AF_INET, SOCK_STREAM, 0);
        SetTestSocketNonBlocking(fd);
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    std::vector<uint8_t> got(100);
    int32_t timedOut = 0;
    EXPECT_EQ(ReadHttpBody(&info, 0, got.data(), 100, 0, nullptr, &timedOut), 0u);
    EXPECT_EQ(timedOut, 1);
    EXPECT_EQ(mLog.CountContaining("readfile failed, read count=0: Timeout was reached"), 1u);
    CloseHttpFile(&info);
    for (TestSocket fd : fillers) CloseTestSocket(fd);
    CloseTestSocket(listener);
}

TEST_F(HttpPrimitives, StreamedReadDeliversTheBodyFromTheOffset) {
    tagHTTPFILEINFO info;
    ASSERT_EQ(OpenPlain(&info, sNginx->Url("/ten.bin")), 1);
    Collector all;
    ReadHttpBodyWithCustomCallback(&info, 500, &all, 77);
    EXPECT_EQ(all.data, PatternBytes(500, 9500));
    EXPECT_EQ(all.userSeen, 77u);

    // Range and offset reads on one handle do not leak into each other.
    std::vector<uint8_t> got(50);
    EXPECT_EQ(ReadHttpBody(&info, 100, got.data(), 50, 0, nullptr, nullptr), 50u);
    EXPECT_EQ(got, PatternBytes(100, 50));
    Collector whole;
    ReadHttpBodyWithCustomCallback(&info, 0, &whole, 0);
    EXPECT_EQ(whole.data, PatternBytes(0, 10000));

    mLog.Clear();
    Collector refusing;
    refusing.refuse = true;
    ReadHttpBodyWithCustomCallback(&info, 0, &refusing, 0);
    EXPECT_EQ(mLog.CountContaining("[I]=> ReadHttpBodyWithCustomCallback failed, res=23: "), 1u);

    mLog.Clear();
    Collector aborting;
    aborting.abortTransfer = true;
    ReadHttpBodyWithCustomCallback(&info, 0, &aborting, 0);
    EXPECT_EQ(mLog.CountContaining("ReadHttpBodyWithCustomCallback failed"), 0u);
    ReadHttpBodyWithCustomCallback(&info, 0, nullptr, 0);  // accepts and drops everything
    ReadHttpBodyWithCustomCallback(nullptr, 0, &all, 0);
    EXPECT_GT(GetHttpDownloadSpeedBPS(info.handle), 0.0);
    EXPECT_EQ(GetHttpDownloadSpeedBPS(nullptr), 0.0);
    CloseHttpFile(&info);
}

TEST_F(HttpPrimitives, GetAndPostAppendTheBodyToTheResponse) {
    CBaseBuffer response;
    response.SetBuffer("abc", 3);
    EXPECT_EQ(GetPlain(sNginx->Url("/small.bin"), &response), 1);
    std::vector<uint8_t> expected = {'a', 'b', 'c'};
    const std::vector<uint8_t> body = PatternBytes(0, 1000);
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(Bytes(response), expected);

    struct Case {
        std::string url;
        int32_t ok;
        std::string body;
        std::string message;
    };
    const std::vector<Case> cases = {
        {sScripted->Url("/status/500"), 0, "error body 500", "response: 500"},
        {sScripted->Url("/status/404"), 0, "error body 404", "response: 404"},
        {sScripted->Url("/redirect/md5"), 1, "00112233445566778899aabbccddeeff", ""},
    };
    for (const Case& c : cases) {
        mLog.Clear();
        CBaseBuffer out;
        EXPECT_EQ(GetPlain(c.url, &out), c.ok) << c.url;
        EXPECT_EQ(Text(out), c.body);
        if (!c.message.empty()) {
            EXPECT_EQ(mLog.CountContaining("<" + c.url + "> " + c.message + "\r\n"), 1u);
        }
    }
    EXPECT_EQ(GetPlain("", &response), 0);
    EXPECT_EQ(GetPlain(sNginx->Url("/small.bin"), nullptr), 0);

    const std::string echo = sScripted->Url("/echo");
    CBaseBuffer post;
    post.SetBuffer("hello \0 world", 13);
    CBaseBuffer answer;
    EXPECT_EQ(PerformHttpPostCommand(echo.c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr,
                                     nullptr, nullptr, &post, &answer),
              1);
    EXPECT_EQ(Text(answer), std::string("hello \0 world", 13));
    // An empty body goes out as an empty body.
    CBaseBuffer empty;
    CBaseBuffer emptyAnswer;
    EXPECT_EQ(PerformHttpPostCommand(echo.c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr,
                                     nullptr, nullptr, &empty, &emptyAnswer),
              1);
    EXPECT_EQ(emptyAnswer.GetAvailSize(), 0u);
    EXPECT_EQ(PerformHttpPostCommand(echo.c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr,
                                     nullptr, nullptr, nullptr, &answer),
              0);
}

// Missing arguments fail (or do nothing) without a request, and name the reason.
TEST_F(HttpPrimitives, MissingArgumentsFailWithoutARequest) {
    const std::string url = sNginx->Url("/small.bin");
    const size_t earlier = Requests("/small.bin").size();
    CBaseBuffer body;
    CBaseBuffer response;
    const std::vector<std::function<int32_t()>> calls = {
        [&] { return GetPlain("", &response); },
        [&] {
            return PerformHttpGetCommand(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr,
                                         nullptr, nullptr, &response);
        },
        [&] {
            return PerformHttpPostCommand(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr,
                                          nullptr, nullptr, &body, &response);
        },
        [&] {
            return PerformHttpPostCommand("", nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr, nullptr,
                                          nullptr, &body, &response);
        },
        [&] {
            return PerformHttpPostCommand(url.c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr,
                                          nullptr, nullptr, &body, nullptr);
        },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i](), 0) << "call " << i;
        int32_t curlCode = -1;
        EXPECT_EQ(GetHttpLastError(&curlCode, nullptr, nullptr, 0), 1) << "call " << i;
        EXPECT_EQ(curlCode, CURLE_BAD_FUNCTION_ARGUMENT) << "call " << i;
    }
    EXPECT_EQ(Requests("/small.bin").size(), earlier);

    // An open without a URL asks libcurl, which refuses it; the info is still filled in.
    tagHTTPFILEINFO info;
    info.url.Set("before");
    EXPECT_EQ(OpenPlain(&info, std::string()), 0);
    EXPECT_EQ(
        OpenHttpFile(&info, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr),
        0);
    EXPECT_EQ(info.handle, nullptr);
    EXPECT_STREQ(info.url.GetString(), "");
    int32_t curlCode = 0;
    EXPECT_EQ(GetHttpLastError(&curlCode, nullptr, nullptr, 0), 1);
    EXPECT_EQ(curlCode, CURLE_URL_MALFORMAT);

    // Reads of no info or of a closed one deliver nothing.
    uint8_t bytes[16];
    int32_t timedOut = 7;
    EXPECT_EQ(ReadHttpBody(nullptr, 0, bytes, sizeof bytes, 0, nullptr, &timedOut), 0u);
    EXPECT_EQ(timedOut, 0);
    Collector collector;
    ReadHttpBodyWithCustomCallback(&info, 0, &collector, 0);
    EXPECT_TRUE(collector.data.empty());
    CloseHttpFile(nullptr);

    // The digest is fetched even where no room for it was given.
    EXPECT_EQ(GetHttpFileMD5(sScripted->Url("/md5").c_str(), nullptr), 1);
}

// Credentials are optional parts of both the server's and the proxy's authentication.
TEST_F(HttpPrimitives, AuthenticationAndProxyWorkWithoutCredentials) {
    struct Case {
        const char* userName;
        const char* password;
        std::string authorization;  // the header the server saw, empty: none
    };
    const std::vector<Case> cases = {
        {"user", "pw", "Authorization: Basic dXNlcjpwdw=="},
        {"user", nullptr, "Authorization: Basic dXNlcjo="},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.authorization);
        CBaseBuffer seen;
        ASSERT_EQ(PerformHttpGetCommand(sScripted->Url("/headers").c_str(), nullptr, nullptr, nullptr, 1 /* basic */,
                                        c.userName, c.password, 0, 0, nullptr, nullptr, nullptr, &seen),
                  1);
        const std::string headers = Text(seen);
        if (c.authorization.empty()) {
            EXPECT_EQ(headers.find("Authorization"), std::string::npos) << headers;
        } else {
            EXPECT_NE(headers.find(c.authorization), std::string::npos) << headers;
        }
    }

    // nginx answers a proxy's request for one of its own files.
    const std::string proxy = "127.0.0.1:" + std::to_string(sNginx->Port());
    CBaseBuffer body;
    EXPECT_EQ(PerformHttpGetCommand(sNginx->Url("/small.bin").c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                    1, CURLPROXY_HTTP, proxy.c_str(), nullptr, nullptr, &body),
              1)
        << LastHttpError();
    EXPECT_EQ(Bytes(body), PatternBytes(0, 1000));
}

TEST_F(HttpPrimitives, HeaderListCarriesTheTokenAndTheExtraLine) {
    CBaseBuffer granted;
    EXPECT_EQ(GetPlain(sScripted->Url("/bearer"), &granted, "secret-token"), 1);
    EXPECT_EQ(Text(granted), "welcome");
    CBaseBuffer denied;
    EXPECT_EQ(GetPlain(sScripted->Url("/bearer"), &denied), 0);
    EXPECT_EQ(Text(denied), "denied");

    CBaseBuffer headers;
    EXPECT_EQ(GetPlain(sScripted->Url("/headers"), &headers, "secret-token", "X-Norb-Test: yes"), 1);
    const std::string seen = Text(headers);
    EXPECT_NE(seen.find("Authorization: Bearer secret-token"), std::string::npos) << seen;
    EXPECT_NE(seen.find("X-Norb-Test: yes"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("Expect"), std::string::npos) << seen;
    CBaseBuffer onlyExtra;
    EXPECT_EQ(GetPlain(sScripted->Url("/headers"), &onlyExtra, "", "X-Norb-Test: alone"), 1);
    EXPECT_NE(Text(onlyExtra).find("X-Norb-Test: alone"), std::string::npos);
    EXPECT_EQ(Text(onlyExtra).find("Authorization"), std::string::npos);

    // The handle kept by an open carries the headers into its body transfers.
    tagHTTPFILEINFO info;
    ASSERT_EQ(OpenHttpFile(&info, sScripted->Url("/headers").c_str(), nullptr, nullptr, "X-Norb-Test: kept", 0, nullptr,
                           nullptr, 0, 0, nullptr, nullptr, nullptr),
              1);
    Collector collector;
    ReadHttpBodyWithCustomCallback(&info, 0, &collector, 0);
    const std::string kept(collector.data.begin(), collector.data.end());
    EXPECT_NE(kept.find("X-Norb-Test: kept"), std::string::npos) << kept;
    CloseHttpFile(&info);
}

TEST_F(HttpPrimitives, SecretsNeverReachTheLog) {
    const std::string withPassword =
        "http://user:url-secret@127.0.0.1:" + std::to_string(sScripted->Port()) + "/status/404";
    CBaseBuffer out;
    EXPECT_EQ(PerformHttpGetCommand(withPassword.c_str(), nullptr, "token-secret", nullptr, 1 /* basic */, "user",
                                    "password-secret", 0, 0, nullptr, nullptr, nullptr, &out),
              0);
    tagHTTPFILEINFO info;
    EXPECT_EQ(
        OpenHttpFile(&info, withPassword.c_str(), nullptr, "token-secret", nullptr, 1, "user", "password-secret", 1, 0,
                     ("127.0.0.1:" + std::to_string(sScripted->Port())).c_str(), "proxy-user", "proxy-secret"),
        0);
    const std::string masked = "<http://user:***@127.0.0.1:" + std::to_string(sScripted->Port()) + "/status/404>";
    EXPECT_EQ(mLog.CountContaining(masked), 2u);
    for (const std::string& line : mLog.Lines()) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

TEST_F(HttpPrimitives, DigestTextFillsSixteenBytes) {
    uint8_t md5[16];
    memset(md5, 0xEE, sizeof md5);
    EXPECT_EQ(GetHttpFileMD5(sScripted->Url("/md5").c_str(), md5), 1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(md5[i], i * 0x11) << i;
    memset(md5, 0xEE, sizeof md5);
    EXPECT_EQ(GetHttpFileMD5(sScripted->Url("/status/404").c_str(), md5), 0);
    for (uint8_t b : md5) EXPECT_EQ(b, 0xEE);
}

// What md5sum writes is a digest text too; a body that gives no digest is a failure and
// leaves the array as it was.
TEST_F(HttpPrimitives, DigestTextInMd5sumFormat) {
    const std::string digest = "00112233445566778899aabbccddeeff";
    const std::string other = "ffeeddccbbaa99887766554433221100";
    struct Case {
        const char* name;  // served by nginx
        std::string body;
        int32_t result;
    };
    const Case cases[] = {
        {"a.bin.md5", digest + "  a.bin\n", 1},
        {"b.bin.md5", digest + " *b.bin\r\n", 1},
        {"c.bin.md5", other + "  other.bin\n" + digest + "  dir/c.bin\n", 1},
        {"d.bin.md5", other + "  x.bin\n" + digest + "  y.bin\n", 0},
        {"e.bin.md5", "not a digest\n", 0},
        {"f.bin.md5", "", 0},
        {"g.bin.md5", digest.substr(0, 30) + "  g.bin\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(*sDocs / c.name, std::ios::binary) << c.body;
        uint8_t md5[16];
        memset(md5, 0xEE, sizeof md5);
        EXPECT_EQ(GetHttpFileMD5(sNginx->Url(std::string("/") + c.name).c_str(), md5), c.result);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(md5[i], c.result ? i * 0x11 : 0xEE) << i;
    }
}

TEST_F(HttpPrimitives, HttpsChecksTheServerAgainstTheGivenBundle) {
    TempFolder dir;
    norb_test::TlsFiles tls;
    norb_test::TlsFiles stranger;
    ASSERT_TRUE(norb_test::MakeTlsFiles(dir.Path(), "good", &tls));
    ASSERT_TRUE(norb_test::MakeTlsFiles(dir.Path(), "other", &stranger));
    NginxServer https;
    ASSERT_TRUE(https.Start(sDocs->Path(), &tls));

    const std::vector<uint8_t> pem = norb_test::ReadWholeFile(tls.caPem);
    CBaseBuffer ca;
    ca.SetBuffer(pem.data(), static_cast<uint32_t>(pem.size()));
    const std::vector<uint8_t> otherPem = norb_test::ReadWholeFile(stranger.caPem);
    CBaseBuffer wrong;
    wrong.SetBuffer(otherPem.data(), static_cast<uint32_t>(otherPem.size()));

    // libcurl 7.88 with Schannel matches the host only against the certificate's DNS
    // names, so an address in the URL fails its name check there.
#if defined(_WIN32)
    const std::vector<std::string> hosts = {"localhost"};
#else
    const std::vector<std::string> hosts = {"127.0.0.1", "localhost"};
#endif
    for (const std::string& host : hosts) {
        const std::string url = "https://" + host + ":" + std::to_string(https.Port()) + "/small.bin";
        tagHTTPFILEINFO info;
        ASSERT_EQ(OpenPlain(&info, url, &ca), 1) << url << " " << LastHttpError();
        EXPECT_EQ(info.fileSize, 1000u);
        std::vector<uint8_t> got(10);
        EXPECT_EQ(ReadHttpBody(&info, 990, got.data(), 10, 0, nullptr, nullptr), 10u);
        EXPECT_EQ(got, PatternBytes(990, 10));
        CloseHttpFile(&info);
        CBaseBuffer body;
        EXPECT_EQ(GetPlain(url, &body, nullptr, nullptr, &ca), 1);
        EXPECT_EQ(Bytes(body), PatternBytes(0, 1000));

        mLog.Clear();
        EXPECT_EQ(OpenPlain(&info, url, &wrong), 0);
        EXPECT_EQ(info.handle, nullptr);
        EXPECT_EQ(mLog.CountContaining("<" + url + "> open failed: "), 1u);
        CBaseBuffer refused;
        EXPECT_EQ(GetPlain(url, &refused, nullptr, nullptr, &wrong), 0);
        EXPECT_EQ(refused.GetAvailSize(), 0u);
    }
}

}  // namespace
