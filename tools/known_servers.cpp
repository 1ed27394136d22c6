#include "known_servers.h"

#include "tool_common.h"
#include "user_config.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

namespace norbtool {

namespace {

// The lines of the file; none when it does not exist yet.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// "HOST:PORT" and the fingerprint of one line; false for blank lines and comments.
bool ParseLine(const std::string& line, std::string* server, std::string* fingerprint) {
    std::istringstream fields(line);
    if (!(fields >> *server) || (*server)[0] == '#' || !(fields >> *fingerprint)) return false;
    return true;
}

// Fingerprints are hex: a line written by hand may use capitals.
bool SameFingerprint(std::string a, std::string b) {
    for (std::string* text : {&a, &b}) {
        for (char& c : *text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return a == b;
}

std::string TemporaryName(const std::string& path) {
    std::random_device seed;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(seed()));
    return path + suffix;
}

}  // namespace

KnownServers::KnownServers(std::string path) : mPath(std::move(path)) {}

int32_t KnownServers::OnTlsServerCertificate(uint64_t, const char* host, uint16_t port, const char* fingerprint) {
    const std::string server = std::string(host) + ":" + std::to_string(port);
    const std::vector<std::string> lines = ReadLines(mPath);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string known, knownFingerprint;
        if (!ParseLine(lines[i], &known, &knownFingerprint) || known != server) continue;
        if (SameFingerprint(knownFingerprint, fingerprint)) return 1;
        mRefusedServer = server;
        mRefusedKnown = knownFingerprint;
        mRefusedShown = fingerprint;
        mRefusedLine = i + 1;
        return 0;
    }
    try {
        Record(server, fingerprint);
    } catch (const ToolError& error) {
        // The copy may go on; the next connection asks again.
        std::fprintf(stderr, "not recorded: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "recorded %s %s in %s (the first connection to it)\n", server.c_str(), fingerprint,
                 mPath.c_str());
    return 1;
}

// Written through a temporary file and one rename: a reader sees the old file or the new
// one, never half of it.
void KnownServers::Record(const std::string& server, const std::string& fingerprint) {
    const std::string temporary = TemporaryName(mPath);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string& line : ReadLines(mPath)) out << line << '\n';
        out << server << ' ' << fingerprint << '\n';
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            throw ToolError("cannot write " + temporary);
        }
    }
    try {
        ReplaceFile(temporary, mPath);
    } catch (const ToolError&) {
        std::remove(temporary.c_str());
        throw;
    }
}

std::string KnownServers::RefusalText() const {
    return "the certificate of " + mRefusedServer + " has changed: it shows " + mRefusedShown + ", known as " +
           mRefusedKnown + " (" + mPath + " line " + std::to_string(mRefusedLine) +
           "). Someone may pose as the server; if it was given a new certificate, delete that line to record the "
           "new one, or pin it with --fingerprint";
}

}  // namespace norbtool
