// Temporary folders, files and a running file server on 127.0.0.1 for the remote file tests.
#pragma once

#include <norb/remotefile.h>

#include "net/socket_pair.h"
#include "platform/text_convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace rftest {

namespace fs = std::filesystem;
using norb::detail::wstring16;

inline wstring16 W(const std::string& text) { return norb::detail::NarrowToWide(text.c_str()); }
inline std::string N(const wchar16* text) { return norb::detail::WideToNarrow(text); }

// A fresh folder under the system's temporary folder, removed with everything in it.
struct TempDir {
    fs::path path;
    TempDir() {
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
            fs::path candidate = fs::temp_directory_path() / ("norb_rf_" + std::to_string(random() % 1000000000));
            std::error_code ec;
            if (fs::create_directory(candidate, ec)) path = candidate;
        }
        EXPECT_FALSE(path.empty());
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Makes a symbolic link; false where the system makes none (Wine 8 accepts the call
// and makes nothing; the Windows standard library makes no links at all).
inline bool MakeLink(const fs::path& target, const fs::path& link, bool folder) {
#if defined(_WIN32)
    CreateSymbolicLinkW(link.c_str(), target.c_str(),
                        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    std::error_code ec;
    if (folder) fs::create_directory_symlink(target, link, ec);
    else fs::create_symlink(target, link, ec);
    return !ec;
#endif
}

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

struct Served {
    CSocketFileServer server;
    uint16_t port = 0;
    Served() {
        for (int attempt = 0; attempt < 5 && !server.IsCreated(); ++attempt) {
            port = FreePort();
            server.Create(port, "rftest");
        }
        EXPECT_EQ(server.IsCreated(), 1);
    }
};

template <class Cond>
bool Eventually(Cond cond) {
    for (int i = 0; i < 10000; ++i) {
        if (cond()) return true;
        HQ_Sleep(1);
    }
    return cond();
}

}  // namespace rftest
