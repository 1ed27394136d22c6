// C stdio streams on POSIX: names are UTF-8, offsets 64-bit through fseeko/ftello.
#include "platform/stdio_file.h"

#include "platform/text_convert.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace norb::detail {

FILE* OpenStdioFile(const wchar16* path, const char* mode) { return OpenStdioFile(WideToNarrow(path).c_str(), mode); }

FILE* OpenStdioFile(const char* path, const char* mode) {
    FILE* file = fopen(path, mode);
    // glibc opens folders for reading; Windows refuses them, and so does norb.
    struct stat st;
    if (file && fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

bool StdioIsRegularFile(FILE* file) {
    struct stat st;
    return fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
}

uint64_t StdioWriteTime(FILE* file) {
    constexpr int64_t kUnixEpochIn1601 = 11644473600LL;
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || st.st_mtim.tv_sec < -kUnixEpochIn1601) return 0;
    return static_cast<uint64_t>(st.st_mtim.tv_sec + kUnixEpochIn1601) * 10000000ULL +
           static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
}

namespace {

bool RefuseUnlessRegular(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return false;
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    return true;
}

}  // namespace

FILE* OpenRegularStdioFile(const wchar16* path, const char* mode) {
    return OpenRegularStdioFile(ConfinedFolder(), path, mode);
}

FILE* OpenRegularStdioFile(const ConfinedFolder& folder, const wstring16& path, const char* mode) {
    const bool plus = strchr(mode, '+') != nullptr;
    int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    switch (mode[0]) {
    case 'r': flags |= plus ? O_RDWR : O_RDONLY; break;
    case 'w':
    case 'a':
        flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | (mode[0] == 'a' ? O_APPEND : 0);
        if (strchr(mode, 'x')) flags |= O_EXCL;
        break;
    default: errno = EINVAL; return nullptr;
    }
    // What is there already is looked at before it is opened, since opening some devices
    // does something; the descriptor is checked again, as the entry may change between.
    struct stat st;
    if (const int found = folder.Open(path, O_PATH | O_CLOEXEC); found >= 0) {
        const bool refused = fstat(found, &st) == 0 && RefuseUnlessRegular(st);
        const int error = errno;
        close(found);
        errno = error;
        if (refused) return nullptr;
    }
    int fd = folder.Open(path, flags, 0666);
    if (fd < 0) return nullptr;
    if (fstat(fd, &st) != 0 || RefuseUnlessRegular(st)) {
        int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    // Truncation waits until the file is known to be a regular one. An empty file is left
    // as it is: ext4 takes a truncation to mean "replacing a file" and writes the whole new
    // content out at close, which made the close of a 512 MiB upload take a quarter second.
    const bool truncate = mode[0] == 'w' && st.st_size > 0;
    if ((truncate && ftruncate(fd, 0) != 0) || fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    std::string streamMode;
    for (const char* c = mode; *c; ++c) {
        if (*c != 'x') streamMode += *c;
    }
    FILE* file = fdopen(fd, streamMode.c_str());
    if (!file) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

bool StdioReserve(FILE* file, uint64_t bytes) {
    return bytes <= static_cast<uint64_t>(INT64_MAX) &&
           fallocate(fileno(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0;
}

int64_t StdioFileSize(FILE* file) {
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(file);
    if (fseeko(file, 0, SEEK_SET) != 0) return -1;
    return size;
}

bool StdioSeek(FILE* file, int64_t offset, int whence) { return fseeko(file, static_cast<off_t>(offset), whence) == 0; }

int64_t StdioTell(FILE* file) { return ftello(file); }

void IgnoreFileSizeLimitSignal() {
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace norb::detail
