#include "user_config.h"

#include "tool_common.h"

#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace norbtool {

namespace {

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    passwd record{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &record, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    throw ToolError("no configuration folder: HOME is not set (NORB_CONFIG_DIR names one)");
}

// Makes folder and the ones above it; the last one is the user's only.
void MakeFolder(const std::string& folder, mode_t mode) {
    if (mkdir(folder.c_str(), mode) == 0 || errno == EEXIST) return;
    if (errno == ENOENT) {
        const size_t slash = folder.find_last_of('/');
        if (slash != std::string::npos && slash > 0) {
            MakeFolder(folder.substr(0, slash), 0755);
            if (mkdir(folder.c_str(), mode) == 0 || errno == EEXIST) return;
        }
    }
    throw ToolError("cannot create folder " + folder + ": " + std::strerror(errno));
}

}  // namespace

std::string UserConfigFolder() {
    std::string folder;
    if (const char* own = std::getenv("NORB_CONFIG_DIR"); own && *own) {
        folder = own;
    } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        folder = std::string(xdg) + "/norb";
    } else {
        folder = HomeFolder() + "/.config/norb";
    }
    MakeFolder(folder, 0700);
    return folder;
}

std::string OpenToOthers(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) throw ToolError("cannot read " + path + ": " + std::strerror(errno));
    if ((status.st_mode & 077) == 0) return "";
    char text[64];
    std::snprintf(text, sizeof text, "permissions %04o", static_cast<unsigned>(status.st_mode & 07777));
    return text;
}

void ReplaceFile(const std::string& from, const std::string& to) {
    if (rename(from.c_str(), to.c_str()) != 0) {
        throw ToolError("cannot replace " + to + ": " + std::strerror(errno));
    }
}

}  // namespace norbtool
