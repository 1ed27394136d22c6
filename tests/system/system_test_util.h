// Helpers of the file-system suites: file fixtures and texts of either width, with the
// temporary folder (temp_folder.h) and the A and W forms of the exports (system_api.h).
#pragma once

#include <norb/norb.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text_convert.h"
#include "tests/system/system_api.h"
#include "tests/temp_folder.h"

namespace fs = std::filesystem;

// A path written with "/" in the platform's own form.
inline std::string N(std::string path) { return NativePath(std::move(path)); }

// A UTF-8 path as the standard library takes it on every platform.
inline fs::path FsPath(const std::string& path) { return fs::u8path(path); }

// Writes a file, making its folders. On Windows every entry whose name starts with a
// dot is given the hidden attribute, so the tests' hidden entries are hidden on both.
inline void WriteText(const std::string& path, const std::string& content) {
    fs::create_directories(FsPath(path).parent_path());
    std::ofstream(FsPath(path), std::ios::binary) << content;
#if defined(_WIN32)
    for (fs::path p = FsPath(path); p.has_relative_path(); p = p.parent_path()) {
        if (p.filename().native()[0] == L'.')
            SetFileAttributesW(p.c_str(), GetFileAttributesW(p.c_str()) | FILE_ATTRIBUTE_HIDDEN);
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
