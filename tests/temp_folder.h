// A fresh folder of the test's own under the system's temporary folder, paths and links
// inside it.
#pragma once

#include <norb/types.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

// A path written with "/" in the platform's own form: "\\" on Windows.
inline std::string NativePath(std::string path) {
#if defined(_WIN32)
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

// Made empty, removed with all it holds. Paths are UTF-8 text.
class TempFolder {
public:
    TempFolder() {
        namespace fs = std::filesystem;
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100 && mPath.empty(); ++attempt) {
            fs::path candidate = fs::temp_directory_path() / ("norb_test_" + std::to_string(random() % 1000000000));
            std::error_code ec;
            if (fs::create_directory(candidate, ec)) mPath = candidate.u8string();
        }
        EXPECT_FALSE(mPath.empty());
    }
    ~TempFolder() {
        namespace fs = std::filesystem;
        std::error_code ec;
        // Read-only leftovers would survive removal: open them up first.
        for (auto it = fs::recursive_directory_iterator(fs::u8path(mPath), ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(fs::u8path(mPath), ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return mPath; }
    // name may go down several folders: "a/b.txt".
    std::string operator/(const std::string& name) const { return mPath + NativePath("/" + name); }

private:
    std::string mPath;
};

// Makes a symbolic link; false where the system makes none (Wine 8 accepts the call
// and makes nothing).
inline bool MakeLink(const std::string& target, const std::string& link, bool folder) {
    namespace fs = std::filesystem;
#if defined(_WIN32)
    std::wstring l = fs::u8path(link).native();
    CreateSymbolicLinkW(l.c_str(), fs::u8path(target).c_str(),
                        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    return GetFileAttributesW(l.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    std::error_code ec;
    if (folder)
        fs::create_directory_symlink(fs::u8path(target), fs::u8path(link), ec);
    else
        fs::create_symlink(fs::u8path(target), fs::u8path(link), ec);
    return !ec;
#endif
}
