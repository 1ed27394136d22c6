// Absolute paths on POSIX: the current folder from getcwd, then the components resolved
// in the text, as GetFullPathName does on Windows. Links are not resolved.
#include "platform/full_path.h"

#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <vector>

namespace norb::detail {

bool FsFullPath(const char* path, std::string* full) {
    if (!path || !path[0]) return false;
    std::string text;
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return false;
        text = cwd;
        text.push_back('/');
    }
    text.append(path);
    bool trailing = text.back() == '/';
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('/', at);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        at = end + 1;
    }
    std::string result;
    for (const std::string& part : parts) {
        result.push_back('/');
        result += part;
    }
    if (result.empty() || trailing) result.push_back('/');
    if (result.size() >= 260) return false;
    *full = std::move(result);
    return true;
}

}  // namespace norb::detail
