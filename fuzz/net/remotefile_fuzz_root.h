// What the remote file server targets share: a temporary root folder with a few files to
// serve, and the requests they leave out. Requests that change files (delete, rename,
// replace, write, make and remove folder) and opens other than "rb" are never sent: a fault
// in the confinement must not let the fuzzer damage the machine it runs on.
#pragma once

#include <norb/remotefile.h>

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

class FuzzRoot {
public:
    // Serves the new root folder from server, or ends the process.
    explicit FuzzRoot(CSocketFileServer* server) {
        std::string pattern = (std::filesystem::temp_directory_path() / "norb_fuzz_rf_XXXXXX").string();
        mRoot = mkdtemp(pattern.data());
        std::filesystem::create_directories(mRoot / "sub" / "a");
        std::ofstream(mRoot / "data.bin", std::ios::binary) << std::string(3000, 'x');
        std::ofstream(mRoot / "sub" / "x.txt") << "x";
        std::u16string wide;
        for (char c : mRoot.string()) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
        if (!server->SetRootFolder(wide.c_str())) abort();
    }
    ~FuzzRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }
    FuzzRoot(const FuzzRoot&) = delete;
    FuzzRoot& operator=(const FuzzRoot&) = delete;

    // Every folder and file below the root with the bytes of each.
    std::map<std::string, std::string> Contents() const {
        std::map<std::string, std::string> tree;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mRoot)) {
            std::ifstream in(entry.path(), std::ios::binary);
            tree[entry.path().string()] =
                entry.is_directory() ? std::string("<folder>") : std::string(std::istreambuf_iterator<char>(in), {});
        }
        return tree;
    }

private:
    std::filesystem::path mRoot;
};

inline bool ChangesFiles(uint32_t type) {
    switch (type) {
    case SOCKET_FILE_REQ_DELETE:
    case SOCKET_FILE_REQ_RENAME:
    case SOCKET_FILE_REQ_REPLACE:
    case SOCKET_FILE_REQ_WRITE:
    case SOCKET_FILE_REQ_MKDIR:
    case SOCKET_FILE_REQ_RMDIR: return true;
    default: return false;
    }
}

// An open request's mode made "rb"; record holds at least one open request.
inline void MakeReadOnlyOpen(std::string* record) {
    const char16_t mode[SOCKET_FILE_MODE_UNITS] = {u'r', u'b'};
    memcpy(&(*record)[offsetof(tagSOCKETFILEREQOPEN, mode)], mode, sizeof mode);
}
