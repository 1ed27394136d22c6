// Files and a running file server on 127.0.0.1 for the remote file tests.
#pragma once

#include <norb/remotefile.h>

#include "tests/eventually.h"
#include "tests/net/socket_pair.h"
#include "platform/text_convert.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace rftest {

namespace fs = std::filesystem;
using norb::detail::wstring16;

inline wstring16 W(const std::string& text) { return norb::detail::NarrowToWide(text.c_str()); }
inline std::string N(const wchar16* text) { return norb::detail::WideToNarrow(text); }

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes that differ from block to block, so that a block in the wrong place shows.
inline std::string Pattern(size_t size, unsigned seed = 1) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

// Names of the entries of a folder that start with prefix.
inline int CountEntries(const fs::path& folder, const std::string& prefix) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().string().rfind(prefix, 0) == 0;
    return n;
}

inline uint16_t FreePort() {
    uint16_t port = 0;
    norb::detail::SocketClose(nettest::Listen(&port));
    return port;
}

// Starts server on a free port: the port, 0 when it did not start.
inline uint16_t CreateOnFreePort(CSocketFileServer& server) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const uint16_t port = FreePort();
        if (server.Create(port, "rftest")) return port;
    }
    return 0;
}

struct Served {
    CSocketFileServer server;
    uint16_t port = CreateOnFreePort(server);
    Served() { EXPECT_EQ(server.IsCreated(), 1); }
};

}  // namespace rftest
