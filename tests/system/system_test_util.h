// Helpers of the file-system suites: a temporary folder, file fixtures, and the A and W
// forms of the exports behind one name so that one test body serves both widths.
#pragma once

#include <norb/norb.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/text_convert.h"

namespace fs = std::filesystem;

// A path written with "/" in the platform's own form: "\\" on Windows.
inline std::string N(std::string path) {
#if defined(_WIN32)
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

// A UTF-8 path as the standard library takes it on every platform.
inline fs::path FsPath(const std::string& path) { return fs::u8path(path); }

// A fresh folder under the system's temporary folder, removed with all it holds.
class TempFolder {
public:
    TempFolder() {
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100 && mPath.empty(); ++attempt) {
            fs::path candidate = fs::temp_directory_path() / ("norb_system_" + std::to_string(random() % 1000000000));
            std::error_code ec;
            if (fs::create_directory(candidate, ec)) mPath = candidate.u8string();
        }
        EXPECT_FALSE(mPath.empty());
    }
    ~TempFolder() {
        std::error_code ec;
        // Read-only leftovers would survive removal: open them up first.
        for (auto it = fs::recursive_directory_iterator(mPath, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(mPath, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + N("/" + name); }

private:
    std::string mPath;
};

// Writes a file, making its folders. On Windows every entry whose name starts with a
// dot is given the hidden attribute, so the tests' hidden entries are hidden on both.
inline void WriteText(const std::string& path, const std::string& content) {
    fs::create_directories(FsPath(path).parent_path());
    std::ofstream(FsPath(path), std::ios::binary) << content;
#if defined(_WIN32)
    for (fs::path p = FsPath(path); p.has_relative_path(); p = p.parent_path()) {
        if (p.filename().native()[0] == L'.') SetFileAttributesW(p.c_str(), GetFileAttributesW(p.c_str()) | FILE_ATTRIBUTE_HIDDEN);
    }
#endif
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(FsPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Pattern(size_t size, uint32_t seed) {
    std::string data(size, 0);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = static_cast<char>(seed >> 16);
    }
    return data;
}

// Text of either width from UTF-8, and back.
template <typename Ch>
std::basic_string<Ch> T(const std::string& text);
template <>
inline std::string T<char>(const std::string& text) {
    return text;
}
template <>
inline std::basic_string<wchar16> T<wchar16>(const std::string& text) {
    return norb::detail::NarrowToWide(text.c_str(), static_cast<ptrdiff_t>(text.size()));
}

inline std::string U8(const char* text) { return text; }
inline std::string U8(const wchar16* text) { return norb::detail::WideToNarrow(text); }

// The texts of a file list as UTF-8, sorted (listing order is the file system's).
template <typename Ch>
std::vector<std::string> Texts(CPtrCtrl* list, bool sorted = true) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < list->GetCount(); ++i) texts.push_back(U8(static_cast<const Ch*>(list->GetAt(i))));
    if (sorted) std::sort(texts.begin(), texts.end());
    return texts;
}

template <typename Ch>
struct Api;

template <>
struct Api<char> {
    static constexpr auto FixToPathName = FixToPathNameA;
    static constexpr auto FixToFileName = FixToFileNameA;
    static constexpr auto CombinePathName = CombinePathNameA;
    static constexpr auto GetFileParentDir = GetFileParentDirA;
    static constexpr auto GetFileShortName = GetFileShortNameA;
    static constexpr auto SetFileExtName = SetFileExtNameA;
    static constexpr auto GetFileExtName = GetFileExtNameA;
    static constexpr auto GetFileRelativePath = GetFileRelativePathA;
    static constexpr auto GetFileAbsolutePath = GetFileAbsolutePathA;
    static constexpr auto GetLocalFolderFileList = GetLocalFolderFileListA;
    static constexpr auto GetSubFolderFileList = GetSubFolderFileListA;
    static constexpr auto FindFileInFolder = FindFileInFolderA;
    static constexpr auto FindFileInSubFolder = FindFileInSubFolderA;
    static constexpr auto FreeFileList = FreeFileListA;
    static constexpr auto IsDirExist = IsDirExistA;
    static constexpr auto IsFileExist = IsFileExistA;
    static constexpr auto ReadFileData = ReadFileDataA;
    static constexpr auto WriteFileData = WriteFileDataA;
    static constexpr auto RemoveFile = RemoveFileA;
    static constexpr auto RecursiveCreateDirectory = RecursiveCreateDirectoryA;
    static constexpr auto RecursiveCopyDirectory = RecursiveCopyDirectoryA;
    static constexpr auto GetFileSystemTime = GetFileSystemTimeA;
    static constexpr auto GetFileNameByNumber = GetFileNameByNumberA;
    static constexpr auto GetFileNameByDate = GetFileNameByDateA;
    static constexpr auto GetFileNameByRandom = GetFileNameByRandomA;
    using String = CBaseStringA;
    static constexpr auto FormatFileSize = FormatFileSizeA;
};

template <>
struct Api<wchar16> {
    static constexpr auto FixToPathName = FixToPathNameW;
    static constexpr auto FixToFileName = FixToFileNameW;
    static constexpr auto CombinePathName = CombinePathNameW;
    static constexpr auto GetFileParentDir = GetFileParentDirW;
    static constexpr auto GetFileShortName = GetFileShortNameW;
    static constexpr auto SetFileExtName = SetFileExtNameW;
    static constexpr auto GetFileExtName = GetFileExtNameW;
    static constexpr auto GetFileRelativePath = GetFileRelativePathW;
    static constexpr auto GetFileAbsolutePath = GetFileAbsolutePathW;
    static constexpr auto GetLocalFolderFileList = GetLocalFolderFileListW;
    static constexpr auto GetSubFolderFileList = GetSubFolderFileListW;
    static constexpr auto FindFileInFolder = FindFileInFolderW;
    static constexpr auto FindFileInSubFolder = FindFileInSubFolderW;
    static constexpr auto FreeFileList = FreeFileListW;
    static constexpr auto IsDirExist = IsDirExistW;
    static constexpr auto IsFileExist = IsFileExistW;
    static constexpr auto ReadFileData = ReadFileDataW;
    static constexpr auto WriteFileData = WriteFileDataW;
    static constexpr auto RemoveFile = RemoveFileW;
    static constexpr auto RecursiveCreateDirectory = RecursiveCreateDirectoryW;
    static constexpr auto RecursiveCopyDirectory = RecursiveCopyDirectoryW;
    static constexpr auto GetFileSystemTime = GetFileSystemTimeW;
    static constexpr auto GetFileNameByNumber = GetFileNameByNumberW;
    static constexpr auto GetFileNameByDate = GetFileNameByDateW;
    static constexpr auto GetFileNameByRandom = GetFileNameByRandomW;
    using String = CBaseStringW;
    static constexpr auto FormatFileSize = FormatFileSizeW;
};

using Widths = ::testing::Types<char, wchar16>;

// Names the typed suites after the width they run.
struct WidthName {
    template <typename Ch>
    static std::string GetName(int) {
        return sizeof(Ch) == 1 ? "A" : "W";
    }
};

// A text of either width that may stand for a null argument.
template <typename Ch>
struct Arg {
    explicit Arg(const char* text) : null(text == nullptr), value(text ? T<Ch>(N(text)) : std::basic_string<Ch>()) {}
    const Ch* get() const { return null ? nullptr : value.c_str(); }
    bool null;
    std::basic_string<Ch> value;
};

// Makes a symbolic link; false where the system makes none (Wine 8 accepts the call
// and makes nothing).
inline bool MakeLink(const std::string& target, const std::string& link, bool folder) {
#if defined(_WIN32)
    std::wstring l = FsPath(link).native();
    CreateSymbolicLinkW(l.c_str(), FsPath(target).c_str(),
                        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    return GetFileAttributesW(l.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    std::error_code ec;
    if (folder) fs::create_directory_symlink(target, link, ec);
    else fs::create_symlink(target, link, ec);
    return !ec;
#endif
}
