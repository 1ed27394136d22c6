/*
 * Gets the access token from a file when one is named, else from the environment, trimmed of
 * blanks either way. A token file has its permissions checked before it is opened, and one that
 * fails in any way raises a ToolError instead of falling back to the environment.
 */
#include "secrets.h"

#include "tool_common.h"
#include "user_config.h"

#include <cstdlib>
#include <fstream>

namespace norbtool {

namespace {

// A token is a line; a bigger file is some other file given by mistake.
constexpr std::streamsize kMaxTokenFile = 64 * 1024;

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

void RequirePrivateFile(const std::string& path, const char* what) {
    const std::string open = OpenToOthers(path);
    // An empty text means the file passes; otherwise the text opens the message.
    if (!open.empty()) {
        throw ToolError(open + " of " + what + " " + path +
                        " let others read it: it must be readable by you only (chmod 600 " + path + ")");
    }
}

std::string ReadTokenFile(const std::string& path) {
    RequirePrivateFile(path, "token file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError("cannot read token file " + path);
    // One byte more than the limit, so that a file of exactly 65536 bytes passes and a longer one
    // shows itself without being read whole.
    std::string text(kMaxTokenFile + 1, '\0');
    in.read(&text[0], kMaxTokenFile + 1);
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > static_cast<size_t>(kMaxTokenFile))
        throw ToolError("token file " + path + " is over 64 KiB: not a token");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Trimming also takes the CR of a CR LF ending, so a line holding only "\r" counts as
        // blank.
        const std::string line = Trimmed(text.substr(start, end - start));
        if (!line.empty()) return line;
        start = end + 1;
    }
    throw ToolError("token file " + path + " holds no token (its first non-blank line is the token)");
}

std::string AccessToken(const std::string& tokenFile) {
    if (!tokenFile.empty()) return ReadTokenFile(tokenFile);
    const char* environment = std::getenv("NORB_TOKEN");
    return environment ? Trimmed(environment) : "";
}

}  // namespace norbtool
