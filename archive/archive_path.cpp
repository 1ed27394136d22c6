/*
 * Takes path text apart and puts it back together by string work alone, with no state kept between
 * calls. Local paths follow the platform's rules through IsLocalSeparator and DrivePrefixLength,
 * while stored entry names are split at both slashes on every platform. ToEntryName leads from the
 * local form to the stored one; SplitEntryName takes a stored name apart and refuses those that
 * could leave the target folder.
 */
#include "archive/archive_path.h"

#include <string.h>

#include <algorithm>

namespace norb::detail {

namespace {

// ASCII letters in one case, and the separators of local paths as one.
char FoldPathChar(char c) {
    if (IsLocalSeparator(c)) return '/';
    // Bytes outside A to Z pass unchanged, so non-ASCII letters match only when their bytes are
    // equal.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

PathParts SplitLocalPath(const char* path) {
    PathParts parts;
    if (!path) return parts;
    std::string text(path);
    const size_t drive = DrivePrefixLength(text.c_str(), text.size());
    parts.drive = text.substr(0, drive);
    text.erase(0, drive);
    size_t sep = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsLocalSeparator(text[i])) sep = i;
    }
    size_t nameAt = sep == std::string::npos ? 0 : sep + 1;
    parts.folder = text.substr(0, nameAt);
    size_t dot = text.rfind('.');
    // A dot inside the folder is no extension: "a.b/c" has its last dot at 1 and its name at 4, so
    // the extension stays empty.
    if (dot == std::string::npos || dot < nameAt) dot = text.size();
    parts.base = text.substr(nameAt, dot - nameAt);
    parts.extension = text.substr(dot);
    return parts;
}

std::string JoinLocalPath(const std::string& drive, const std::string& folder, const std::string& base,
                          const std::string& extension) {
    std::string out = drive;
    out += folder;
    // An empty folder gets no separator, as one after a bare drive would turn a drive-relative
    // path into an absolute one.
    if (!folder.empty() && !IsLocalSeparator(folder.back())) out.push_back(kPathSeparator);
    out += base;
    if (!extension.empty() && extension[0] != '.') out.push_back('.');
    out += extension;
    return out;
}

std::string FinalComponent(const char* path) {
    PathParts parts = SplitLocalPath(path);
    return parts.base + parts.extension;
}

std::string JoinLocalName(const std::string& folder, const std::string& name) {
    std::string out = folder;
    if (!out.empty() && !IsLocalSeparator(out.back())) out.push_back(kPathSeparator);
    out += name;
    return out;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++prefix, ++text) {
        if (!*text || FoldPathChar(*text) != FoldPathChar(*prefix)) return false;
    }
    return true;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && StartsWithNoCase(a.c_str(), b.c_str());
}

std::string ToEntryName(const std::string& localName) {
    std::string name = localName;
    for (char& c : name) {
        if (IsLocalSeparator(c)) c = '/';
    }
    name.erase(0, DrivePrefixLength(name.c_str(), name.size()));
    // Runs after the drive is cut, which can expose a leading separator; a name of separators
    // alone becomes empty.
    size_t lead = name.find_first_not_of('/');
    name.erase(0, lead == std::string::npos ? name.size() : lead);
    // A doubled separator of the caller's path would make an empty part of the name.
    name.erase(std::unique(name.begin(), name.end(), [](char a, char b) { return a == '/' && b == '/'; }), name.end());
    return name;
}

bool SplitEntryName(const char* name, std::vector<std::string>* parts) {
    parts->clear();
    if (name[0] == '/' || name[0] == '\\') return false;
    if (IsDriveLetter(name[0]) && name[1] == ':') return false;
    const char* at = name;
    while (*at) {
        size_t n = strcspn(at, "/\\");
        std::string part(at, n);
        // Components before this one are already in parts, so "a/../b" returns false with "a" left
        // there.
        if (part == "..") return false;
        // A colon names a drive or a stream where paths have drives.
        if (kDrivePaths && part.find(':') != std::string::npos) return false;
        if (!part.empty() && part != ".") parts->push_back(std::move(part));
        at += n;
        // Steps over one separator but never the terminator; "a//b" then yields an empty part,
        // which is dropped.
        if (*at) ++at;
    }
    return true;
}

}  // namespace norb::detail
