// Makes chosen calls of the C library, zlib, libdeflate and minizip fail, for suites that
// test how norb handles failures a good handle rarely gives: a full disk, a close that
// reports a lost write, a compressor without memory, a thread that cannot start.
//
// Loaded with LD_PRELOAD (Linux only: it interposes the shared libraries' symbols), it
// forwards every call to the real function (dlsym RTLD_NEXT) unless a rule says it fails.
// Rules come from NORB_FAULT when the library loads, or from norb_fault_set in the
// process, separated by ";":
//
//     function[:after=N][:times=N][:path=GLOB][:min=N][:errno=NAME][:result=N]
//
//   after   calls that match and go through before the first failure (0)
//   times   failures, then the calls go through again (no end)
//   path    only calls on a path matching the fnmatch pattern: a path argument (either of
//           two), or the file an open descriptor or stream is on (/proc/self/fd)
//   min     only calls that move or ask for at least N bytes (reads, writes, copies,
//           maps, allocations, the name and extra field unzGetCurrentFileInfo64 fills)
//   errno   the error set: a name (ENOSPC) or a number (EIO)
//   result  what an integer function returns instead of its failure value
//
// A failed close, fclose, zipClose, zipCloseFileInZipRaw64, unzCloseCurrentFile or
// unzClose releases what it closes all the same, as the real ones do when they fail; every
// other function fails without running. With NORB_FAULT_LOG set, the number of injected
// failures is written to that file as the process exits.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

enum { kMaxRules = 16, kNameSize = 64, kPatternSize = 512 };

struct Rule {
    char function[kNameSize];
    char pattern[kPatternSize];  // empty: every path
    long long after;
    long long times;
    long long min;
    int error;
    int hasResult;
    long long result;
    long long seen;  // matching calls so far, counted atomically
};

static struct Rule gRules[kMaxRules];
static int gRuleCount;  // read with acquire, so that a rule is whole before it is seen
static long long gHits;

struct Errno {
    const char* name;
    int value;
};

static const struct Errno kErrnos[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC},         {"EDQUOT", EDQUOT}, {"EACCES", EACCES},   {"EPERM", EPERM},
    {"ENOMEM", ENOMEM}, {"EAGAIN", EAGAIN},         {"EINTR", EINTR},   {"EEXIST", EEXIST},   {"ENOENT", ENOENT},
    {"EXDEV", EXDEV},   {"EINVAL", EINVAL},         {"ENOSYS", ENOSYS}, {"EMFILE", EMFILE},   {"EROFS", EROFS},
    {"EBADF", EBADF},   {"EOPNOTSUPP", EOPNOTSUPP}, {"EFBIG", EFBIG},   {"ENOTDIR", ENOTDIR}, {"EISDIR", EISDIR},
};

static int ParseErrno(const char* text) {
    for (size_t i = 0; i < sizeof kErrnos / sizeof kErrnos[0]; ++i) {
        if (strcmp(kErrnos[i].name, text) == 0) return kErrnos[i].value;
    }
    return atoi(text);
}

static void CopyField(char* out, size_t room, const char* from, size_t length) {
    if (length >= room) length = room - 1;
    memcpy(out, from, length);
    out[length] = 0;
}

// One rule from text[0 .. length); false when it names no function.
static int ParseRule(const char* text, size_t length, struct Rule* rule) {
    memset(rule, 0, sizeof *rule);
    rule->times = LLONG_MAX;
    rule->error = EIO;
    const char* end = text + length;
    const char* field = text;
    for (int first = 1; field < end; first = 0) {
        const char* stop = memchr(field, ':', (size_t)(end - field));
        if (!stop) stop = end;
        char value[kPatternSize];
        if (first) {
            CopyField(rule->function, sizeof rule->function, field, (size_t)(stop - field));
        } else {
            const char* equals = memchr(field, '=', (size_t)(stop - field));
            if (equals) {
                CopyField(value, sizeof value, equals + 1, (size_t)(stop - equals - 1));
                size_t key = (size_t)(equals - field);
                if (key == 5 && memcmp(field, "after", 5) == 0) rule->after = atoll(value);
                if (key == 5 && memcmp(field, "times", 5) == 0) rule->times = atoll(value);
                if (key == 4 && memcmp(field, "path", 4) == 0)
                    CopyField(rule->pattern, kPatternSize, value, strlen(value));
                if (key == 3 && memcmp(field, "min", 3) == 0) rule->min = atoll(value);
                if (key == 5 && memcmp(field, "errno", 5) == 0) rule->error = ParseErrno(value);
                if (key == 6 && memcmp(field, "result", 6) == 0) {
                    rule->hasResult = 1;
                    rule->result = atoll(value);
                }
            }
        }
        field = stop + 1;
    }
    return rule->function[0] != 0;
}

// Replaces the rules (null or "" clears them) and the count of injected failures. Call it
// while no other thread is inside a function it covers.
EXPORT void norb_fault_set(const char* rules) {
    __atomic_store_n(&gRuleCount, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&gHits, 0, __ATOMIC_RELAXED);
    int count = 0;
    for (const char* at = rules; at && *at && count < kMaxRules;) {
        const char* stop = strchr(at, ';');
        size_t length = stop ? (size_t)(stop - at) : strlen(at);
        if (ParseRule(at, length, &gRules[count])) ++count;
        at += length + (stop ? 1 : 0);
    }
    __atomic_store_n(&gRuleCount, count, __ATOMIC_RELEASE);
}

// Failures injected since the rules were set.
EXPORT long long norb_fault_hits(void) { return __atomic_load_n(&gHits, __ATOMIC_RELAXED); }

__attribute__((constructor)) static void LoadRules(void) { norb_fault_set(getenv("NORB_FAULT")); }

__attribute__((destructor)) static void WriteLog(void) {
    const char* log = getenv("NORB_FAULT_LOG");
    if (!log || !log[0]) return;
    const long long hits = norb_fault_hits();
    // The log's own calls go through.
    norb_fault_set(NULL);
    FILE* out = fopen(log, "w");
    if (!out) return;
    fprintf(out, "%lld\n", hits);
    fclose(out);
}

// What a call works on, for the rules' filters: up to two paths (relative ones below a
// folder descriptor), or an open descriptor; and the bytes it moves or asks for (-1: none).
struct Target {
    int folder1;
    const char* path1;
    int folder2;
    const char* path2;
    int fd;
    long long bytes;
};

#define NO_TARGET ((struct Target){AT_FDCWD, NULL, AT_FDCWD, NULL, -1, -1})
#define PATH_TARGET(p) ((struct Target){AT_FDCWD, (p), AT_FDCWD, NULL, -1, -1})
#define AT_TARGET(d, p) ((struct Target){(d), (p), AT_FDCWD, NULL, -1, -1})
#define TWO_PATHS(d1, p1, d2, p2) ((struct Target){(d1), (p1), (d2), (p2), -1, -1})
#define FD_TARGET(f) ((struct Target){AT_FDCWD, NULL, AT_FDCWD, NULL, (f), -1})
#define FD_BYTES(f, n) ((struct Target){AT_FDCWD, NULL, AT_FDCWD, NULL, (f), (long long)(n)})
#define BYTES(n) ((struct Target){AT_FDCWD, NULL, AT_FDCWD, NULL, -1, (long long)(n)})
#define STREAM_BYTES(s, n) FD_BYTES(StreamDescriptor(s), (n))
#define STREAM_TARGET(s) FD_TARGET(StreamDescriptor(s))

// fflush takes null for every stream.
static int StreamDescriptor(FILE* stream) { return stream ? fileno(stream) : -1; }

static int DescriptorPath(int fd, char* out, size_t room) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, out, room - 1);
    if (n < 0) return 0;
    out[n] = 0;
    return 1;
}

static int PathMatches(const char* pattern, int folder, const char* path) {
    if (!path) return 0;
    if (path[0] == '/' || folder == AT_FDCWD) return fnmatch(pattern, path, 0) == 0;
    char full[PATH_MAX * 2];
    if (!DescriptorPath(folder, full, PATH_MAX)) return 0;
    size_t used = strlen(full);
    snprintf(full + used, sizeof full - used, "/%s", path);
    return fnmatch(pattern, full, 0) == 0;
}

static int TargetMatches(const char* pattern, const struct Target* target) {
    if (!pattern[0]) return 1;
    if (target->fd >= 0) {
        char path[PATH_MAX];
        return DescriptorPath(target->fd, path, sizeof path) && fnmatch(pattern, path, 0) == 0;
    }
    return PathMatches(pattern, target->folder1, target->path1) || PathMatches(pattern, target->folder2, target->path2);
}

// Whether this call of function fails; then *rule is the rule that fails it.
static int ShouldFail(const char* function, struct Target target, const struct Rule** failing) {
    int count = __atomic_load_n(&gRuleCount, __ATOMIC_ACQUIRE);
    int fail = 0;
    for (int i = 0; i < count; ++i) {
        struct Rule* rule = &gRules[i];
        if (strcmp(rule->function, function) != 0 || (rule->min > 0 && target.bytes < rule->min) ||
            !TargetMatches(rule->pattern, &target)) {
            continue;
        }
        long long seen = __atomic_add_fetch(&rule->seen, 1, __ATOMIC_RELAXED);
        if (!fail && seen > rule->after && seen - rule->after <= rule->times) {
            fail = 1;
            *failing = rule;
        }
    }
    if (fail) __atomic_add_fetch(&gHits, 1, __ATOMIC_RELAXED);
    return fail;
}

static void* Real(const char* name) {
    void* real = dlsym(RTLD_NEXT, name);
    if (!real) {
        static const char message[] = "fault injection: a function to forward to is missing\n";
        ssize_t ignored = syscall(SYS_write, 2, message, sizeof message - 1);
        (void)ignored;
        abort();
    }
    return real;
}

// The next definition of the function being defined, found once.
#define REAL(function)                                                            \
    static __typeof__(&function) real_slot_;                                      \
    __typeof__(&function) real_ = __atomic_load_n(&real_slot_, __ATOMIC_ACQUIRE); \
    if (!real_) {                                                                 \
        real_ = (__typeof__(&function))Real(#function);                           \
        __atomic_store_n(&real_slot_, real_, __ATOMIC_RELEASE);                   \
    }

// A function that fails without running: failure is what it returns then, or the rule's
// result for functions that return an integer.
#define FAIL_BEFORE(type, function, target, failure)                   \
    do {                                                               \
        const struct Rule* rule_ = NULL;                               \
        if (ShouldFail(function, target, &rule_)) {                    \
            errno = rule_->error;                                      \
            return rule_->hasResult ? (type)rule_->result : (failure); \
        }                                                              \
    } while (0)

#define HOOK(ret, name, rule, params, args, target, failure) \
    EXPORT ret name params {                                 \
        REAL(name)                                           \
        FAIL_BEFORE(ret, rule, target, failure);             \
        return real_ args;                                   \
    }
// A function that runs and then reports failure: what it closes is released either way.
#define HOOK_AFTER(ret, name, params, args, target, failure)      \
    EXPORT ret name params {                                      \
        REAL(name)                                                \
        const struct Rule* rule_ = NULL;                          \
        int fail_ = ShouldFail(#name, target, &rule_);            \
        ret result_ = real_ args;                                 \
        if (!fail_) return result_;                               \
        errno = rule_->error;                                     \
        return rule_->hasResult ? (ret)rule_->result : (failure); \
    }

// ---- the C library ----

// open and openat take a mode only where they may create.
static mode_t ModeArgument(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

#define OPEN_HOOK(name)                                  \
    EXPORT int name(const char* path, int flags, ...) {  \
        REAL(name)                                       \
        va_list args;                                    \
        va_start(args, flags);                           \
        mode_t mode = ModeArgument(flags, args);         \
        va_end(args);                                    \
        FAIL_BEFORE(int, "open", PATH_TARGET(path), -1); \
        return real_(path, flags, mode);                 \
    }
#define OPENAT_HOOK(name)                                           \
    EXPORT int name(int folder, const char* path, int flags, ...) { \
        REAL(name)                                                  \
        va_list args;                                               \
        va_start(args, flags);                                      \
        mode_t mode = ModeArgument(flags, args);                    \
        va_end(args);                                               \
        FAIL_BEFORE(int, "openat", AT_TARGET(folder, path), -1);    \
        return real_(folder, path, flags, mode);                    \
    }
OPEN_HOOK(open)
OPEN_HOOK(open64)
OPENAT_HOOK(openat)
OPENAT_HOOK(openat64)

HOOK(ssize_t, read, "read", (int fd, void* data, size_t size), (fd, data, size), FD_BYTES(fd, size), -1)
HOOK(ssize_t, pread, "pread", (int fd, void* data, size_t size, off_t at), (fd, data, size, at), FD_BYTES(fd, size), -1)
HOOK(ssize_t, pread64, "pread", (int fd, void* data, size_t size, off_t at), (fd, data, size, at), FD_BYTES(fd, size),
     -1)
HOOK(ssize_t, write, "write", (int fd, const void* data, size_t size), (fd, data, size), FD_BYTES(fd, size), -1)
HOOK(ssize_t, pwrite, "pwrite", (int fd, const void* data, size_t size, off_t at), (fd, data, size, at),
     FD_BYTES(fd, size), -1)
HOOK(ssize_t, pwrite64, "pwrite", (int fd, const void* data, size_t size, off_t at), (fd, data, size, at),
     FD_BYTES(fd, size), -1)
HOOK(int, fsync, "fsync", (int fd), (fd), FD_TARGET(fd), -1)
HOOK(int, fdatasync, "fdatasync", (int fd), (fd), FD_TARGET(fd), -1)
HOOK(int, fstat, "fstat", (int fd, struct stat* st), (fd, st), FD_TARGET(fd), -1)
HOOK(int, fallocate, "fallocate", (int fd, int mode, off_t at, off_t length), (fd, mode, at, length), FD_TARGET(fd), -1)
HOOK(int, fallocate64, "fallocate", (int fd, int mode, off_t at, off_t length), (fd, mode, at, length), FD_TARGET(fd),
     -1)
HOOK(int, ftruncate, "ftruncate", (int fd, off_t length), (fd, length), FD_TARGET(fd), -1)
HOOK(int, ftruncate64, "ftruncate", (int fd, off_t length), (fd, length), FD_TARGET(fd), -1)
HOOK(ssize_t, copy_file_range, "copy_file_range",
     (int in, loff_t* inAt, int out, loff_t* outAt, size_t length, unsigned flags),
     (in, inAt, out, outAt, length, flags), FD_BYTES(out, length), -1)
HOOK(void*, mmap, "mmap", (void* at, size_t length, int protection, int flags, int fd, off_t offset),
     (at, length, protection, flags, fd, offset), FD_BYTES(fd, length), MAP_FAILED)
HOOK(void*, mmap64, "mmap", (void* at, size_t length, int protection, int flags, int fd, off_t offset),
     (at, length, protection, flags, fd, offset), FD_BYTES(fd, length), MAP_FAILED)
HOOK(int, rename, "rename", (const char* from, const char* to), (from, to), TWO_PATHS(AT_FDCWD, from, AT_FDCWD, to), -1)
HOOK(int, renameat, "renameat", (int fromFolder, const char* from, int toFolder, const char* to),
     (fromFolder, from, toFolder, to), TWO_PATHS(fromFolder, from, toFolder, to), -1)
HOOK(int, renameat2, "renameat2", (int fromFolder, const char* from, int toFolder, const char* to, unsigned flags),
     (fromFolder, from, toFolder, to, flags), TWO_PATHS(fromFolder, from, toFolder, to), -1)
HOOK(int, link, "link", (const char* from, const char* to), (from, to), TWO_PATHS(AT_FDCWD, from, AT_FDCWD, to), -1)
HOOK(int, linkat, "linkat", (int fromFolder, const char* from, int toFolder, const char* to, int flags),
     (fromFolder, from, toFolder, to, flags), TWO_PATHS(fromFolder, from, toFolder, to), -1)
HOOK(int, mkdir, "mkdir", (const char* path, mode_t mode), (path, mode), PATH_TARGET(path), -1)
HOOK(int, mkdirat, "mkdirat", (int folder, const char* path, mode_t mode), (folder, path, mode),
     AT_TARGET(folder, path), -1)
HOOK(DIR*, opendir, "opendir", (const char* path), (path), PATH_TARGET(path), NULL)
HOOK(ssize_t, getrandom, "getrandom", (void* data, size_t length, unsigned flags), (data, length, flags), NO_TARGET, -1)
HOOK(FILE*, fopen, "fopen", (const char* path, const char* mode), (path, mode), PATH_TARGET(path), NULL)
HOOK(FILE*, fopen64, "fopen", (const char* path, const char* mode), (path, mode), PATH_TARGET(path), NULL)
HOOK(size_t, fwrite, "fwrite", (const void* data, size_t size, size_t count, FILE* stream), (data, size, count, stream),
     STREAM_BYTES(stream, size* count), 0)
HOOK(size_t, fread, "fread", (void* data, size_t size, size_t count, FILE* stream), (data, size, count, stream),
     STREAM_BYTES(stream, size* count), 0)
HOOK(int, fflush, "fflush", (FILE * stream), (stream), STREAM_TARGET(stream), EOF)
HOOK_AFTER(int, close, (int fd), (fd), FD_TARGET(fd), -1)
HOOK_AFTER(int, fclose, (FILE * stream), (stream), STREAM_TARGET(stream), EOF)

// pthread_create gives its error as its result, not in errno.
EXPORT int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    REAL(pthread_create)
    const struct Rule* rule = NULL;
    if (ShouldFail("pthread_create", NO_TARGET, &rule)) return rule->hasResult ? (int)rule->result : rule->error;
    return real_(thread, attributes, start, argument);
}

// operator new(size_t, nothrow_t const&) and operator new[]: null where memory runs out.
// A sanitizer's allocator replaces them in the program itself, before this library.
HOOK(void*, _ZnwmRKSt9nothrow_t, "new_nothrow", (size_t size, const void* tag), (size, tag), BYTES(size), NULL)
HOOK(void*, _ZnamRKSt9nothrow_t, "new_nothrow", (size_t size, const void* tag), (size, tag), BYTES(size), NULL)

// ---- zlib (its own failure codes) ----
enum { kZStreamError = -2, kZDataError = -3, kZMemError = -4 };
HOOK(int, deflateInit2_, "deflateInit2_",
     (void* stream, int level, int method, int bits, int memLevel, int strategy, const char* version, int size),
     (stream, level, method, bits, memLevel, strategy, version, size), NO_TARGET, kZMemError)
HOOK(int, deflate, "deflate", (void* stream, int flush), (stream, flush), NO_TARGET, kZStreamError)
HOOK(int, deflateReset, "deflateReset", (void* stream), (stream), NO_TARGET, kZStreamError)
HOOK(int, deflateSetDictionary, "deflateSetDictionary", (void* stream, const void* data, unsigned length),
     (stream, data, length), NO_TARGET, kZStreamError)
HOOK(int, inflateInit2_, "inflateInit2_", (void* stream, int bits, const char* version, int size),
     (stream, bits, version, size), NO_TARGET, kZMemError)
HOOK(int, inflate, "inflate", (void* stream, int flush), (stream, flush), NO_TARGET, kZDataError)
HOOK(int, inflateReset, "inflateReset", (void* stream), (stream), NO_TARGET, kZStreamError)
HOOK(void*, gzopen, "gzopen", (const char* path, const char* mode), (path, mode), PATH_TARGET(path), NULL)
HOOK(void*, gzopen64, "gzopen", (const char* path, const char* mode), (path, mode), PATH_TARGET(path), NULL)
HOOK(int, gzread, "gzread", (void* file, void* data, unsigned length), (file, data, length), NO_TARGET, -1)
HOOK(int, gzwrite, "gzwrite", (void* file, const void* data, unsigned length), (file, data, length), NO_TARGET, 0)

// ---- libdeflate ----
enum { kLibdeflateBadData = 1 };
HOOK(void*, libdeflate_alloc_compressor, "libdeflate_alloc_compressor", (int level), (level), NO_TARGET, NULL)
HOOK(void*, libdeflate_alloc_decompressor, "libdeflate_alloc_decompressor", (void), (), NO_TARGET, NULL)
HOOK(size_t, libdeflate_deflate_compress, "libdeflate_deflate_compress",
     (void* compressor, const void* in, size_t inSize, void* out, size_t outRoom),
     (compressor, in, inSize, out, outRoom), NO_TARGET, 0)
HOOK(int, libdeflate_deflate_decompress, "libdeflate_deflate_decompress",
     (void* decompressor, const void* in, size_t inSize, void* out, size_t outRoom, size_t* produced),
     (decompressor, in, inSize, out, outRoom, produced), NO_TARGET, kLibdeflateBadData)

// ---- minizip: the functions the others end in, so that one rule covers every variant ----
enum { kZipErrno = -1, kZipParamError = -102 };
HOOK(void*, zipOpen3, "zipOpen3", (const void* path, int append, const char** comment, void* functions),
     (path, append, comment, functions), PATH_TARGET((const char*)path), NULL)
HOOK(int, zipOpenNewFileInZip4_64, "zipOpenNewFileInZip4_64",
     (void* zip, const char* name, const void* info, const void* localExtra, unsigned localExtraSize,
      const void* globalExtra, unsigned globalExtraSize, const char* comment, int method, int level, int raw,
      int windowBits, int memLevel, int strategy, const char* password, unsigned long crc, unsigned long versionMadeBy,
      unsigned long flagBase, int zip64),
     (zip, name, info, localExtra, localExtraSize, globalExtra, globalExtraSize, comment, method, level, raw,
      windowBits, memLevel, strategy, password, crc, versionMadeBy, flagBase, zip64),
     PATH_TARGET(name), kZipErrno)
HOOK(int, zipWriteInFileInZip, "zipWriteInFileInZip", (void* zip, const void* data, unsigned length),
     (zip, data, length), NO_TARGET, kZipErrno)
HOOK_AFTER(int, zipCloseFileInZipRaw64, (void* zip, unsigned long long size, unsigned long crc), (zip, size, crc),
           NO_TARGET, kZipErrno)
HOOK_AFTER(int, zipClose, (void* zip, const char* comment), (zip, comment), NO_TARGET, kZipErrno)
HOOK(void*, unzOpen2_64, "unzOpen2_64", (const void* path, void* functions), (path, functions),
     PATH_TARGET((const char*)path), NULL)
HOOK(int, unzGetGlobalInfo64, "unzGetGlobalInfo64", (void* unz, void* info), (unz, info), NO_TARGET, kZipErrno)
HOOK(int, unzGoToFirstFile, "unzGoToFirstFile", (void* unz), (unz), NO_TARGET, kZipErrno)
HOOK(int, unzGoToNextFile, "unzGoToNextFile", (void* unz), (unz), NO_TARGET, kZipErrno)
HOOK(int, unzGetCurrentFileInfo64, "unzGetCurrentFileInfo64",
     (void* unz, void* info, char* name, unsigned long nameSize, void* extra, unsigned long extraSize, char* comment,
      unsigned long commentSize),
     (unz, info, name, nameSize, extra, extraSize, comment, commentSize), BYTES(nameSize + extraSize), kZipErrno)
HOOK(int, unzGetFilePos64, "unzGetFilePos64", (void* unz, void* position), (unz, position), NO_TARGET, kZipParamError)
HOOK(int, unzOpenCurrentFile3, "unzOpenCurrentFile3",
     (void* unz, int* method, int* level, int raw, const char* password), (unz, method, level, raw, password),
     NO_TARGET, kZipErrno)
HOOK(int, unzReadCurrentFile, "unzReadCurrentFile", (void* unz, void* data, unsigned length), (unz, data, length),
     NO_TARGET, kZipErrno)
HOOK_AFTER(int, unzCloseCurrentFile, (void* unz), (unz), NO_TARGET, kZipErrno)
HOOK_AFTER(int, unzClose, (void* unz), (unz), NO_TARGET, kZipErrno)
