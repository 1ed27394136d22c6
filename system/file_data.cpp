// Whole files in memory: reading a file into one array, writing memory to a file, and
// comparing the contents of two files.
#include <norb/foundation.h>
#include <norb/system.h>

#include <string.h>

#include <algorithm>
#include <memory>

#include "base/caller_array.h"
#include "platform/file_system.h"

using namespace norb::detail;

namespace {

constexpr int64_t kChunk = 0x100000;

// Reads at offset until length bytes are in, the file ends or a read fails; gives the
// bytes read.
int64_t ReadFull(FileHandle file, int64_t offset, uint8_t* data, int64_t length) {
    int64_t done = 0;
    while (done < length) {
        int64_t n = FsReadAt(file, offset + done, data + done, length - done);
        if (n <= 0) break;
        done += n;
    }
    return done;
}

template <typename Ch>
int64_t ReadFileData(const Ch* path, uint8_t** data) {
    if (data) *data = nullptr;
    if (!path) return 0;
    FileHandle file = FsOpenFile(path, FileOpenMode::kRead);
    if (file == kInvalidFile) return 0;
    int64_t size = FsFileSize(file);
    if (size <= 0 || !data) {
        FsCloseFile(file);
        return size > 0 ? size : 0;
    }
    uint8_t* bytes = NewCallerArray<uint8_t>(static_cast<size_t>(size));
    *data = bytes;
    int64_t read = ReadFull(file, 0, bytes, size);
    FsCloseFile(file);
    return read;
}

// The log lines of WriteFileData; the W form shows its UTF-16 path with %ls.
template <typename Ch>
struct WriteMessages;

template <>
struct WriteMessages<char> {
    static constexpr const char* kCreate = "WriteFile failed create file:%s, error=%s\r\n";
    static constexpr const char* kWrite = "WriteFile failed write file:%s, %llu of %llu bytes written, error=%s\r\n";
    static constexpr const char* kClose = "WriteFile failed close file:%s, error=%s\r\n";
};

template <>
struct WriteMessages<wchar16> {
    static constexpr const char* kCreate = "WriteFile failed create file:%ls, error=%s\r\n";
    static constexpr const char* kWrite = "WriteFile failed write file:%ls, %llu of %llu bytes written, error=%s\r\n";
    static constexpr const char* kClose = "WriteFile failed close file:%ls, error=%s\r\n";
};

// Every failure is logged: the open (with the truncation it implies), a write that stops
// short, and the close, where a file system may report a write it could not complete.
template <typename Ch>
void WriteFileData(const Ch* path, const void* data, uint64_t length, bool append) {
    using Messages = WriteMessages<Ch>;
    if (!path || !data) return;
    FileHandle file = FsOpenFile(path, append ? FileOpenMode::kAppend : FileOpenMode::kWrite);
    if (file != kInvalidFile && !append && !FsSetFileSize(file, 0)) {
        std::string error = FsLastErrorText();
        FsCloseFile(file);
        DbgOutputA(3, Messages::kCreate, path, error.c_str());
        return;
    }
    if (file == kInvalidFile) {
        DbgOutputA(3, Messages::kCreate, path, FsLastErrorText().c_str());
        return;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint64_t written = 0;
    while (written < length) {
        int64_t n =
            FsWrite(file, bytes + written, static_cast<int64_t>(std::min<uint64_t>(length - written, 1u << 30)));
        if (n <= 0) {
            std::string error = n < 0 ? FsLastErrorText() : std::string("nothing more could be written");
            DbgOutputA(3, Messages::kWrite, path, static_cast<unsigned long long>(written),
                       static_cast<unsigned long long>(length), error.c_str());
            break;
        }
        written += static_cast<uint64_t>(n);
    }
    if (!FsCloseFile(file)) DbgOutputA(3, Messages::kClose, path, FsLastErrorText().c_str());
}

bool FileDataEqual(FileHandle a, FileHandle b) {
    int64_t size = FsFileSize(a);
    if (size < 0 || size != FsFileSize(b)) return false;
    if (size == 0) return true;
    std::unique_ptr<uint8_t[]> bufferA(new uint8_t[kChunk]);
    std::unique_ptr<uint8_t[]> bufferB(new uint8_t[kChunk]);
    for (int64_t offset = 0; offset < size; offset += kChunk) {
        int64_t chunk = std::min(kChunk, size - offset);
        // Holes in both files read as zeros in both: nothing to read.
        if (FsIsHole(a, offset, chunk) && FsIsHole(b, offset, chunk)) continue;
        if (ReadFull(a, offset, bufferA.get(), chunk) != chunk || ReadFull(b, offset, bufferB.get(), chunk) != chunk ||
            memcmp(bufferA.get(), bufferB.get(), static_cast<size_t>(chunk)) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

int64_t ReadFileDataA(const char* path, uint8_t** data) { return ReadFileData(path, data); }
int64_t ReadFileDataW(const wchar16* path, uint8_t** data) { return ReadFileData(path, data); }

void ReleaseFileData(void* data) { Internal_DelArrayA(data); }

void WriteFileDataA(const char* path, const void* data, uint64_t length, int32_t append) {
    WriteFileData(path, data, length, append != 0);
}

void WriteFileDataW(const wchar16* path, const void* data, uint64_t length, int32_t append) {
    WriteFileData(path, data, length, append != 0);
}

int32_t IsFileDataEqual(const char* path1, const char* path2) {
    if (!path1 || !path2) return 0;
    FileHandle a = FsOpenFile(path1, FileOpenMode::kRead);
    if (a == kInvalidFile) return 0;
    FileHandle b = FsOpenFile(path2, FileOpenMode::kRead);
    if (b == kInvalidFile) {
        FsCloseFile(a);
        return 0;
    }
    bool equal = FileDataEqual(a, b);
    FsCloseFile(a);
    FsCloseFile(b);
    return equal ? 1 : 0;
}

}  // extern "C"
