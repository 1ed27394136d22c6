// File times on POSIX: stat for reading, futimens for writing. Linux lets no one set a
// file's birth time, so only the modification time is written.
#include "platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace norb::detail {

namespace {

constexpr int64_t kUnixEpochIn1601 = 11644473600LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

int64_t Ticks(const FILETIME& time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

FILETIME FromTicks(int64_t ticks) {
    if (ticks < 0) ticks = 0;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<uint32_t>(ticks);
    ft.dwHighDateTime = static_cast<uint32_t>(static_cast<uint64_t>(ticks) >> 32);
    return ft;
}

timespec ToTimespec(const FILETIME& time) {
    int64_t ticks = Ticks(time);
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ticks / kTicksPerSecond - kUnixEpochIn1601);
    ts.tv_nsec = static_cast<long>(ticks % kTicksPerSecond * 100);
    return ts;
}

}  // namespace

bool FsGetWriteTime(const char* path, FILETIME* write) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return false;
    *write = FromTicks((static_cast<int64_t>(st.st_mtim.tv_sec) + kUnixEpochIn1601) * kTicksPerSecond +
                       st.st_mtim.tv_nsec / 100);
    return true;
}

bool FsSetWriteTime(FileHandle file, const FILETIME& write) {
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = ToTimespec(write);
    return futimens(static_cast<int>(file), times) == 0;
}

bool FsSetWriteTime(const char* path, const FILETIME& write) {
    if (!path) return false;
    FileHandle file = FsOpenFile(path, FileOpenMode::kRead);
    if (file == kInvalidFile) return false;
    // futimens needs ownership or write access, as SetFileTime needs a handle opened
    // for writing; a descriptor opened for reading serves both cases.
    bool ok = FsSetWriteTime(file, write);
    FsCloseFile(file);
    return ok;
}

bool FsLocalTimeToFileTime(const SYSTEMTIME& local, FILETIME* utc) {
    tm t{};
    t.tm_year = local.wYear - 1900;
    t.tm_mon = local.wMonth - 1;
    t.tm_mday = local.wDay;
    t.tm_hour = local.wHour;
    t.tm_min = local.wMinute;
    t.tm_sec = local.wSecond;
    t.tm_isdst = -1;
    time_t seconds = mktime(&t);
    if (seconds == static_cast<time_t>(-1)) return false;
    *utc = FromTicks((static_cast<int64_t>(seconds) + kUnixEpochIn1601) * kTicksPerSecond +
                     static_cast<int64_t>(local.wMilliseconds) * 10000);
    return true;
}

}  // namespace norb::detail
