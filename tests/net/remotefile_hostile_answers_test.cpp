// The file client against answers no honest server gives: each matching but malformed answer
// fails its call at once, writes nothing into the caller's memory, and keeps the connection.
#include <norb/foundation.h>
#include <norb/remotefile.h>

#include "tests/net/answering_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Copies the value's memory as it lies, so integers go out in the host's byte order and the type
// must hold plain data. Bytes(uint32_t{10}) gives four bytes, which is how a read answer's count
// is put in front of its data.
template <typename Value>
std::string Bytes(Value value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// The counts and the carried bytes are set apart from each other, so a case can promise more than
// it sends: FolderList(8, 8, 15) claims 16 bytes of text and carries 15.
std::string FolderList(int32_t folderBytes, int32_t fileBytes, size_t carried) {
    return Bytes(folderBytes) + Bytes(fileBytes) + std::string(carried, 'a');
}

// One call, what comes back for it, and whether the call failed with the caller's memory
// untouched (a canary of 0xEE on every byte it may write).
struct Hostile {
    const char* what;
    std::string body;
    // Size, read, write and close work on the client's current file, so these cases need a
    // successful open first. Without one the call could fail before the hostile answer plays any
    // part.
    bool needsOpenFile;
    std::function<bool(CSocketFileClient&)> failsCleanly;
};

bool Untouched(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != 0xEE) return false;
    return true;
}

// Asks for 16 bytes but guards all 64, so a copy that runs past the request shows up as well as
// one into the requested part.
bool ReadFails(CSocketFileClient& client) {
    uint8_t buffer[64];
    memset(buffer, 0xEE, sizeof buffer);
    return client.ReadFile(0, buffer, 16, 5000) == 0 && Untouched(buffer, sizeof buffer);
}

// Both strings start as "kept", which tells a list left alone from one that was cleared or partly
// filled.
bool ListFails(CSocketFileClient& client) {
    CBaseStringW folders(W16("kept")), files(W16("kept"));
    return client.TryGetFolderList(W16("x"), folders, files) == 0 &&
           std::u16string(reinterpret_cast<const char16_t*>(folders.GetString())) == u"kept" &&
           std::u16string(reinterpret_cast<const char16_t*>(files.GetString())) == u"kept";
}

// Most list cases break one rule each. In the last, both counts are even and positive, but
// 0x7FFFFFFE twice makes 0xFFFFFFFC, which is -4 in 32 signed bits and would slip under a plain
// "sum fits the package" test.
const Hostile kHostile[] = {
    {"open answer too short", std::string(7, '\1'), false,
     [](CSocketFileClient& c) { return c.OpenFile(W16("x"), W16("rb")) == 0; }},
    {"size answer too short", std::string(4, '\1'), true, [](CSocketFileClient& c) { return c.GetFileSize() == 0; }},
    {"read without its count", std::string(3, '\0'), true, ReadFails},
    {"read claiming more than it carries", Bytes(uint32_t{10}) + std::string(9, 'x'), true, ReadFails},
    {"read claiming four billion", Bytes(uint32_t{0xFFFFFFFF}) + std::string(16, 'x'), true, ReadFails},
    {"write answer too short", std::string(3, '\0'), true,
     [](CSocketFileClient& c) { return c.WriteFile(0, reinterpret_cast<const uint8_t*>("abcd"), 4, 5000) == 0; }},
    {"close answer too short", std::string(2, '\1'), true, [](CSocketFileClient& c) { return c.CloseFile() == 0; }},
    {"delete answer too short", std::string(), false,
     [](CSocketFileClient& c) { return c.DeleteFileW(W16("x")) == 0; }},
    {"rename answer too short", std::string(1, '\1'), false,
     [](CSocketFileClient& c) { return c.RenameFile(W16("x"), W16("y")) == 0; }},
    {"make folder answer too short", std::string(3, '\1'), false,
     [](CSocketFileClient& c) { return c.MakeDirectory(W16("x")) == 0; }},
    {"remove folder answer too short", std::string(3, '\1'), false,
     [](CSocketFileClient& c) { return c.RemoveDirectoryW(W16("x")) == 0; }},
    {"digest of 15 bytes", std::string(15, '\1'), false,
     [](CSocketFileClient& c) {
         uint8_t digest[16];
         memset(digest, 0xEE, sizeof digest);
         return c.GetFileMD5(W16("x"), digest) == 0 && Untouched(digest, sizeof digest);
     }},
    {"folder path too short", std::string(SOCKET_FILE_PATH_UNITS * 2 - 1, 'a'), false,
     [](CSocketFileClient& c) {
         wchar16 path[SOCKET_FILE_PATH_UNITS];
         memset(path, 0xEE, sizeof path);
         c.GetFolderPath(1, path);
         // The result of GetFolderPath is not looked at here; the untouched array is what shows
         // that the short answer was dropped.
         return Untouched(reinterpret_cast<const uint8_t*>(path), sizeof path);
     }},
    {"list without its counts", std::string(7, '\0'), false, ListFails},
    {"list with a negative count", FolderList(-2, 2, 2), false, ListFails},
    {"list with an odd count", FolderList(2, 3, 5), false, ListFails},
    {"list longer than its package", FolderList(8, 8, 15), false, ListFails},
    {"list counts that overflow a sum", FolderList(0x7FFFFFFE, 0x7FFFFFFE, 4), false, ListFails},
};

TEST(RemoteFileHostileAnswers, EachFailsItsCallAtOnceAndTouchesNothing) {
    AnsweringServer server;
    ASSERT_NE(server.port, 0);
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", server.port, "hostile"), 1);
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.what);
        // The previous case left its malformed body in the server, and the open below needs a
        // proper answer.
        server.WellFormed();
        if (h.needsOpenFile) {
            ASSERT_EQ(client.OpenFile(W16("x"), W16("rb")), 1);
        }
        server.Answer(h.body);
        const uint32_t start = MS_GetTime();
        EXPECT_TRUE(h.failsCleanly(client));
        // The calls wait 5 s for an answer that does not come: a malformed one ends them first.
        EXPECT_LT(MS_GetTime() - start, 4000u) << "waited for the time-out";
        // One client serves the whole table, so a case that cost the connection would spoil those
        // after it.
        EXPECT_EQ(client.IsConnect(), 1);
    }
    // And the connection still serves well-formed answers.
    server.WellFormed();
    ASSERT_EQ(client.OpenFile(W16("x"), W16("rb")), 1);
    EXPECT_EQ(client.GetFileSize(), 100u);
}

// A read answer longer than the call asked for is cut to what was asked.
TEST(RemoteFileHostileAnswers, ReadAnswerBeyondTheRequestIsCut) {
    AnsweringServer server;
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", server.port, "hostile"), 1);
    ASSERT_EQ(client.OpenFile(W16("x"), W16("rb")), 1);
    // The count and the bytes carried agree, so this answer is well formed in itself and merely
    // longer than the 16 bytes requested.
    server.Answer(Bytes(uint32_t{200}) + std::string(200, 'z'));
    uint8_t buffer[64];
    memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(client.ReadFile(0, buffer, 16, 5000), 16u);
    EXPECT_EQ(std::string(buffer, buffer + 16), std::string(16, 'z'));
    EXPECT_TRUE(Untouched(buffer + 16, sizeof buffer - 16));
}

}  // namespace
