/*
 * Small helpers shared by the subcommands: text conversion, sizes and durations, HOST:PORT
 * parsing, log output, hashing, file creation and error texts. Bad user input ends in a UsageError
 * and an output already in the way in a ToolError, while the helpers that read, hash or create a
 * file return false and leave the wording to the caller. Nothing is kept between calls except the
 * log callback that RouteLogToStderr registers.
 */
#include "tool_common.h"

#include <norb/checksum.h>
#include <norb/foundation.h>
#include <norb/last_error.h>
#include <norb/system.h>
#include <norb/text.h>

#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace norbtool {

CBaseStringW Wide(const std::string& text) { return CBaseStringW(text.c_str(), static_cast<int32_t>(text.size())); }

std::string Narrow(const wchar16* text) {
    CBaseStringA narrow(text);
    return std::string(narrow.GetString(), static_cast<size_t>(narrow.GetLength()));
}

std::string FormatBytes(double bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // 1536 is divided once and gives "1.5 KiB". The unit stops at TiB, beyond which only the
    // number grows.
    while (bytes >= 1024.0 && unit < 4) {
        bytes /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
    }
    return text;
}

std::string FormatDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return "?";
    // Rounded before the format is chosen, so 59.6 becomes 60 and prints as "1:00", not as "60 s".
    long long whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (seconds < 1) {
        std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000);
    } else if (seconds < 10) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    } else if (whole < 60) {
        std::snprintf(text, sizeof text, "%lld s", whole);
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    }
    return text;
}

uint64_t ParseSize(const std::string& text, const char* what) {
    const std::string invalid = std::string("invalid ") + what + " '" + text +
                                "' (a whole number of bytes, optionally with K, M or G: 500K, 2M)";
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    if (digits == 0) throw UsageError(invalid);
    const std::string suffix = text.substr(digits);
    unsigned shift = 0;
    if (suffix == "K" || suffix == "k") {
        shift = 10;
    } else if (suffix == "M" || suffix == "m") {
        shift = 20;
    } else if (suffix == "G" || suffix == "g") {
        shift = 30;
    } else if (!suffix.empty()) {
        throw UsageError(invalid);
    }
    // strtoull reports overflow through errno but never clears it, so an old ERANGE would be taken
    // for its own.
    errno = 0;
    const unsigned long long value = std::strtoull(text.substr(0, digits).c_str(), nullptr, 10);
    // The right side is the largest value that loses no bits in the shift below: with K it is 2^54
    // - 1, so 2^54 K is refused while 2M becomes 2097152.
    if (errno == ERANGE || value > (~0ULL >> shift)) {
        throw UsageError(std::string(what) + " '" + text + "' is too large (at most 2^64 - 1 bytes)");
    }
    return value << shift;
}

HostPort ParseHostPort(const std::string& text, uint16_t defaultPort) {
    HostPort result{text, defaultPort};
    // Without a colon the whole text is the host and defaultPort stays.
    size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        result.host = text.substr(0, colon);
        std::string port = text.substr(colon + 1);
        char* end = nullptr;
        errno = 0;
        unsigned long value = std::strtoul(port.c_str(), &end, 10);
        // strtoul would skip leading blanks and take a sign, so the first character must be a
        // digit; *end catches trailing text such as "80x".
        if (port.empty() || !std::isdigit(static_cast<unsigned char>(port[0])) || *end || errno || value == 0 ||
            value > 65535) {
            throw UsageError("invalid port '" + port + "' in '" + text + "' (a number from 1 to 65535)");
        }
        result.port = static_cast<uint16_t>(value);
    }
    if (result.host.empty()) throw UsageError("no host in '" + text + "' (HOST or HOST:PORT)");
    return result;
}

namespace {
// Log lines end in CR LF; a terminal wants LF alone.
void LogToStderr(void*, int32_t, const char* line, int32_t length) {
    size_t n = static_cast<size_t>(length);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    std::fwrite(line, 1, n, stderr);
    std::fputc('\n', stderr);
}
}  // namespace

void RouteLogToStderr() { DbgOutputAddCallback(LogToStderr, nullptr); }

std::string HexOf(const uint8_t* data, int32_t length) {
    CBaseStringA text;
    BufferToHexStringA(data, length, &text);
    return text.GetString();
}

bool ReadFileInPieces(const std::string& path, const std::function<void(const uint8_t*, size_t)>& feed) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    // The same buffer serves every piece, so feed must be done with the bytes when it returns.
    std::vector<char> piece(1 << 20);
    while (file) {
        file.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        std::streamsize got = file.gcount();
        // The last read usually comes up short and fails the stream, yet its bytes count: 2.5 MiB
        // arrives as 1, 1 and 0.5 MiB. An empty file never calls feed and still returns true.
        if (got > 0) feed(reinterpret_cast<const uint8_t*>(piece.data()), static_cast<size_t>(got));
    }
    // The loop also ends on a read error; only reaching the end of the file is success.
    return file.eof();
}

bool Md5OfFile(const std::string& path, std::string* hex) {
    uint8_t digest[16];
    if (!TryGetFileMD5(Wide(path).GetString(), digest)) return false;
    *hex = HexOf(digest, 16);
    return true;
}

void RefuseExisting(const std::string& path, bool overwrite) {
    if (!overwrite && IsFileExistA(path.c_str())) throw ToolError(path + " already exists (--overwrite replaces it)");
}

void AddOverwriteFlag(CLI::App* command, bool* overwrite) {
    command->add_flag("--overwrite", *overwrite, "Replace files that already exist");
}

// Call it right after the failed call, before anything else can change errno.
std::string LastSystemError() { return std::strerror(errno); }

std::string LastErrorText() {
    char text[512] = {};
    GetNorbLastError(nullptr, nullptr, text, sizeof text);
    return text;
}

// Checking and creating are one step here, unlike in RefuseExisting: with the exclusive flag the
// open fails if the name exists, and the file there stays untouched. On success an empty, closed
// file is left behind.
bool CreateNewFile(const std::string& path) {
#ifdef _WIN32
    const int fd = _wopen(Wide(path).GetString(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    return fd >= 0 && _close(fd) == 0;
#else
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    return fd >= 0 && close(fd) == 0;
#endif
}

}  // namespace norbtool
