// Shared pieces of the norb tool: its error type, text and number helpers, the
// debug-log switch.
#pragma once

#include <norb/core.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace norbtool {

// A failure the user reads as one line on stderr; main turns it into exit code 1.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& what) : std::runtime_error(what) {}
};

// A server whose certificate is not the one known for it: exit code 3, so that scripts
// can tell a possible impostor from a failed copy.
class ServerNotTrusted : public ToolError {
public:
    using ToolError::ToolError;
};
constexpr int kExitServerNotTrusted = 3;

// A bad value on the command line, named with what would be accepted; main prints it as it
// prints CLI11's own usage errors and exits with code 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& what) : std::runtime_error(what) {}
};

// A failure already reported on stderr, one line per cause; exit code 1.
struct ReportedFailure {};

// UTF-16 text of a narrow (UTF-8) path, as the W functions of norb take it.
CBaseStringW Wide(const std::string& text);
std::string Narrow(const wchar16* text);

// "1.5 MiB", "312 B".
std::string FormatBytes(double bytes);
// "250 ms", "1.5 s", "12 s", "1:05".
std::string FormatDuration(double seconds);
// "500", "64K", "2M", "1G" (powers of 1024) in bytes; throws UsageError on anything else.
uint64_t ParseSize(const std::string& text, const char* what);

// HOST or HOST:PORT; the port falls back to defaultPort. Throws UsageError.
struct HostPort {
    std::string host;
    uint16_t port;
};
HostPort ParseHostPort(const std::string& text, uint16_t defaultPort);

// The port the file server listens on unless told otherwise.
constexpr uint16_t kDefaultPort = 9750;

// Routes the library's debug log to stderr (the -v flag).
void RouteLogToStderr();

// Streams a file through feed in 1 MiB pieces; false when it cannot be read.
bool ReadFileInPieces(const std::string& path, const std::function<void(const uint8_t*, size_t)>& feed);
// The MD5 of a file as 32 hex digits (the library's TryGetFileMD5); false when it cannot be read.
bool Md5OfFile(const std::string& path, std::string* hex);

// The rule of every subcommand that writes files: an existing path is refused, with
// "<path> already exists (--overwrite replaces it)", unless overwrite is set.
void RefuseExisting(const std::string& path, bool overwrite);
// The --overwrite flag of such a subcommand.
void AddOverwriteFlag(CLI::App* command, bool* overwrite);
// Hex digits of bytes.
std::string HexOf(const uint8_t* data, int32_t length);

// "No such file or directory" of the last failed system call.
std::string LastSystemError();
// The text of the thread's last error record of the library ("" when it holds none).
std::string LastErrorText();
// Creates an empty file, never one that exists already (errno EEXIST then); false with
// errno set when it was not made.
bool CreateNewFile(const std::string& path);

// Subcommands register themselves on the application.
void AddChecksumCommands(CLI::App& app);
void AddDeviceCommands(CLI::App& app);
void AddRemoteCommands(CLI::App& app);
void AddArchiveCommands(CLI::App& app);
void AddImagingCommands(CLI::App& app);
void AddFetchCommand(CLI::App& app);
void AddDemoCommand(CLI::App& app);

}  // namespace norbtool
