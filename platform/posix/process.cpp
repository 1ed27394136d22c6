// Processes on Linux: /proc for ids, parents and image paths, kill(SIGKILL) to end
// them, flock on a file in the runtime folder for single-instance markers, and
// /bin/sh -c behind posix_spawn for commands.
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "base/pe_version.h"
#include "platform/posix/local_time.h"
#include "platform/posix/proc_files.h"

extern char** environ;

namespace norb::detail {

namespace {

// XDG_RUNTIME_DIR belongs to the user and lives as long as the session; without it
// the temporary folder serves.
std::string RuntimeFolder() {
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = getenv(variable);
        struct stat st;
        if (value && value[0] == '/' && stat(value, &st) == 0 && S_ISDIR(st.st_mode)) return value;
    }
    return "/tmp";
}

// The marker's file name carries the name with every byte outside [A-Za-z0-9._-]
// escaped, so no name can reach another folder.
std::string MarkerPath(const wstring16& name) {
    std::string path = RuntimeFolder() + "/norb-instance-";
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : WideToNarrow(name.c_str(), static_cast<ptrdiff_t>(name.size()))) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
            c == '-') {
            path.push_back(static_cast<char>(c));
        } else {
            path.push_back('%');
            path.push_back(kHex[c >> 4]);
            path.push_back(kHex[c & 0xF]);
        }
    }
    return path + ".lock";
}

// Opens the marker file and tries its lock; the descriptor comes back locked, or -1.
int LockMarker(const wstring16& name, MarkerState* state) {
    const std::string path = MarkerPath(name);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *state = errno == EACCES || errno == EPERM || errno == ELOOP ? MarkerState::Denied : MarkerState::Free;
        return -1;
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        *state = errno == EWOULDBLOCK ? MarkerState::Held : MarkerState::Free;
        close(fd);
        return -1;
    }
    *state = MarkerState::Free;
    return fd;
}

bool ReadLink(const std::string& link, std::string* target) {
    char buffer[4096];
    ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
    target->assign(buffer, static_cast<size_t>(n));
    return true;
}

struct OpenFile {
    int fd;
    uint64_t size;
};

bool ReadFileAt(void* context, uint64_t offset, void* buffer, size_t count) {
    const auto* file = static_cast<const OpenFile*>(context);
    if (offset > file->size || count > file->size - offset) return false;
    auto* out = static_cast<char*>(buffer);
    while (count > 0) {
        ssize_t n = pread(file->fd, out, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// An empty name is an unnamed mutex on Windows: nobody else can ever hold it.
MarkerState MarkerProbe(const wstring16& name) {
    if (name.empty()) return MarkerState::Free;
    MarkerState state;
    int fd = LockMarker(name, &state);
    if (fd >= 0) close(fd);  // closing drops the lock
    return state;
}

bool MarkerHold(const wstring16& name) {
    if (name.empty()) return true;
    MarkerState state;
    // The descriptor stays open (and locked) until the process ends.
    return LockMarker(name, &state) >= 0;
}

bool ProcessImagePathA(uint32_t pid, std::string* path) {
    return pid != 0 && ReadLink("/proc/" + std::to_string(pid) + "/exe", path);
}

bool ProcessImagePathW(uint32_t pid, wstring16* path) {
    std::string narrow;
    if (!ProcessImagePathA(pid, &narrow)) return false;
    *path = NarrowToWide(narrow.c_str(), static_cast<ptrdiff_t>(narrow.size()));
    return true;
}

int32_t ProcessParentId(int32_t pid) {
    if (pid <= 0) return -1;
    // "state ppid ..."
    const std::string fields = StatFieldsAfterName(("/proc/" + std::to_string(pid) + "/stat").c_str());
    char state;
    int parent;
    if (sscanf(fields.c_str(), " %c %d", &state, &parent) != 2) return -1;
    return parent;
}

std::vector<uint32_t> ProcessIds() { return NumberedEntries("/proc"); }

bool ProcessTerminate(uint32_t pid) {
    return pid != 0 && pid <= static_cast<uint32_t>(INT32_MAX) && kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

bool RunShellCommandA(const char* command, ShellOutputSink sink, void* context, int32_t* exitCode) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies; the originals close at exec.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    char* argv[] = {sh, dashC, const_cast<char*>(command), nullptr};
    pid_t child;
    const int rc = posix_spawn(&child, sh, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }

    char piece[4096];
    for (;;) {
        ssize_t n = read(fds[0], piece, sizeof piece - 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        piece[n] = 0;
        if (sink) sink(context, piece, static_cast<size_t>(n));
    }
    close(fds[0]);

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            status = -1;
            break;
        }
    }
    if (exitCode) {
        // A child ended by a signal reports 128 + the signal number, as shells do.
        if (status == -1) {
            *exitCode = -1;
        } else if (WIFEXITED(status)) {
            *exitCode = WEXITSTATUS(status);
        } else {
            *exitCode = 128 + WTERMSIG(status);
        }
    }
    return true;
}

bool RunShellCommandW(const wchar16* command, ShellOutputSink sink, void* context, int32_t* exitCode) {
    const std::string narrow = WideToNarrow(command);
    return RunShellCommandA(narrow.c_str(), sink, context, exitCode);
}

bool ExecutableLastWriteTime(SYSTEMTIME* local) {
    struct stat st;
    if (stat("/proc/self/exe", &st) != 0) return false;
    return ToLocalSystemTime(st.st_mtime, st.st_mtim.tv_nsec / 1000000, local);
}

bool FileVersionText(const wstring16& path, wstring16* value, bool* hasValue) {
    value->clear();
    *hasValue = false;
    const std::string narrow = WideToNarrow(path.c_str(), static_cast<ptrdiff_t>(path.size()));
    int fd = open(narrow.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    std::vector<uint8_t> block;
    bool found = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        OpenFile file{fd, static_cast<uint64_t>(st.st_size)};
        found = PeReadVersionResource(&ReadFileAt, &file, &block);
    }
    close(fd);
    return found && VersionBlockFileVersion(block.data(), block.size(), value, hasValue);
}

}  // namespace norb::detail
