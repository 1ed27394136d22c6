#include "user_config.h"

#include "tool_common.h"

#include <windows.h>

#include <shlobj.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace norbtool {

// The program runs with the UTF-8 code page: narrow paths and the A functions are UTF-8.

namespace {

std::string SystemErrorText(DWORD code) {
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = text ? text : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

std::string RoamingAppData() {
    PWSTR folder = nullptr;
    const bool found = SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder));
    std::string path;
    if (found) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, folder, -1, nullptr, 0, nullptr, nullptr);
        path.resize(size > 0 ? size : 0);
        if (size > 0) WideCharToMultiByte(CP_UTF8, 0, folder, -1, &path[0], size, nullptr, nullptr);
        if (!path.empty()) path.pop_back();
    }
    CoTaskMemFree(folder);
    if (path.empty()) {
        throw ToolError(
            "no configuration folder: the system names no application data folder (NORB_CONFIG_DIR "
            "names one)");
    }
    return path;
}

}  // namespace

std::string UserConfigFolder() {
    const char* own = std::getenv("NORB_CONFIG_DIR");
    const fs::path folder = own && *own ? fs::path(own) : fs::path(RoamingAppData()) / "norb";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw ToolError("cannot create folder " + folder.string() + ": " + error.message());
    return folder.string();
}

std::string OpenToOthers(const std::string&) { return ""; }

void ReplaceFile(const std::string& from, const std::string& to) {
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw ToolError("cannot replace " + to + ": " + SystemErrorText(GetLastError()));
    }
}

}  // namespace norbtool
