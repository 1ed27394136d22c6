// Whole files in memory: reading a file into one array, writing memory to a file, and
// comparing the contents of two files.
#include <norb/foundation.h>
#include <norb/system.h>

#include <string.h>

#include <algorithm>
#include <memory>

#include "base/caller_array.h"
#include "platform/file_system.h"
#include "platform/last_error.h"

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

// The whole file or nothing: *data (null for an empty file) and *size on success.
template <typename Ch>
bool ReadWholeFile(const Ch* path, uint8_t** data, int64_t* size) {
    ClearLastError();
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (!path || !data || !size)
        return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "read file", path, "no path or out pointer");
    FileHandle file = FsOpenFile(path, FileOpenMode::kRead);
    if (file == kInvalidFile) return RecordSystemFailure("open file", path);
    const int64_t length = FsFileSize(file);
    bool ok = length >= 0 || RecordSystemFailure("size of file", path);
    uint8_t* bytes = nullptr;
    if (ok && length > 0) {
        bytes = NewCallerArray<uint8_t>(static_cast<size_t>(length));
        // A file that shrank meanwhile ends the read without a system error.
        ClearSystemError();
        if (ReadFull(file, 0, bytes, length) != length) {
            ok = RecordSystemFailure("read file", path);
            Internal_DelArrayA(bytes);
        }
    }
    FsCloseFile(file);
    if (!ok) return false;
    *data = bytes;
    *size = length;
    return true;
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

// The system's text of a failure just recorded, for the log line.
std::string RecordedSystemText() { return SystemErrorMessage(ThreadLastError().systemError); }

// Every failure is logged and recorded as the last error: the open (with the truncation
// it implies), a write that stops short, and the close, where a file system may report a
// write it could not complete.
template <typename Ch>
bool WriteFileData(const Ch* path, const void* data, uint64_t length, bool append) {
    using Messages = WriteMessages<Ch>;
    if (!path || !data) return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "write file", path, "no path or data");
    FileHandle file = FsOpenFile(path, append ? FileOpenMode::kAppend : FileOpenMode::kWrite);
    if (file != kInvalidFile && !append && !FsSetFileSize(file, 0)) {
        RecordSystemFailure("truncate file", path);
        FsCloseFile(file);
        DbgOutputA(3, Messages::kCreate, path, RecordedSystemText().c_str());
        return false;
    }
    if (file == kInvalidFile) {
        RecordSystemFailure("create file", path);
        DbgOutputA(3, Messages::kCreate, path, RecordedSystemText().c_str());
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint64_t written = 0;
    bool ok = true;
    while (written < length) {
        int64_t n =
            FsWrite(file, bytes + written, static_cast<int64_t>(std::min<uint64_t>(length - written, 1u << 30)));
        if (n <= 0) {
            const char* kFull = "nothing more could be written";
            ok = n < 0 ? RecordSystemFailure("write file", path)
                       : RecordFailure(NORB_ERROR_INCOMPLETE, "write file", path, kFull);
            std::string error = n < 0 ? RecordedSystemText() : std::string(kFull);
            DbgOutputA(3, Messages::kWrite, path, static_cast<unsigned long long>(written),
                       static_cast<unsigned long long>(length), error.c_str());
            break;
        }
        written += static_cast<uint64_t>(n);
    }
    if (!FsCloseFile(file)) {
        const int32_t error = LastSystemErrorNumber();
        if (ok) ok = RecordSystemFailure(error, "close file", path);
        DbgOutputA(3, Messages::kClose, path, SystemErrorMessage(error).c_str());
    }
    return ok;
}

// Whether the files hold the same bytes (*equal); false, with the last error set, when
// one cannot be sized or read whole.
bool CompareFileData(FileHandle a, const char* pathA, FileHandle b, const char* pathB, bool* equal) {
    *equal = false;
    const int64_t size = FsFileSize(a);
    if (size < 0) return RecordSystemFailure("size of file", pathA);
    const int64_t sizeB = FsFileSize(b);
    if (sizeB < 0) return RecordSystemFailure("size of file", pathB);
    if (size != sizeB) return true;
    std::unique_ptr<uint8_t[]> bufferA(new uint8_t[kChunk]);
    std::unique_ptr<uint8_t[]> bufferB(new uint8_t[kChunk]);
    for (int64_t offset = 0; offset < size; offset += kChunk) {
        int64_t chunk = std::min(kChunk, size - offset);
        // Holes in both files read as zeros in both: nothing to read.
        if (FsIsHole(a, offset, chunk) && FsIsHole(b, offset, chunk)) continue;
        // A file that shrank meanwhile ends the read without a system error.
        ClearSystemError();
        if (ReadFull(a, offset, bufferA.get(), chunk) != chunk) return RecordSystemFailure("read file", pathA);
        if (ReadFull(b, offset, bufferB.get(), chunk) != chunk) return RecordSystemFailure("read file", pathB);
        if (memcmp(bufferA.get(), bufferB.get(), static_cast<size_t>(chunk)) != 0) return true;
    }
    *equal = true;
    return true;
}

bool CompareFiles(const char* path1, const char* path2, bool* equal) {
    *equal = false;
    if (!path1 || !path2) return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "compare files", path1, "no path");
    FileHandle a = FsOpenFile(path1, FileOpenMode::kRead);
    if (a == kInvalidFile) return RecordSystemFailure("open file", path1);
    FileHandle b = FsOpenFile(path2, FileOpenMode::kRead);
    if (b == kInvalidFile) {
        RecordSystemFailure("open file", path2);
        FsCloseFile(a);
        return false;
    }
    const bool compared = CompareFileData(a, path1, b, path2, equal);
    FsCloseFile(a);
    FsCloseFile(b);
    return compared;
}

}  // namespace

extern "C" {

int64_t ReadFileDataA(const char* path, uint8_t** data) { return ReadFileData(path, data); }
int64_t ReadFileDataW(const wchar16* path, uint8_t** data) { return ReadFileData(path, data); }

int32_t ReadFileDataCheckedA(const char* path, uint8_t** data, int64_t* size) {
    return ReadWholeFile(path, data, size) ? 1 : 0;
}

int32_t ReadFileDataCheckedW(const wchar16* path, uint8_t** data, int64_t* size) {
    return ReadWholeFile(path, data, size) ? 1 : 0;
}

void ReleaseFileData(void* data) { Internal_DelArrayA(data); }

int32_t WriteFileDataCheckedA(const char* path, const void* data, uint64_t length, int32_t append) {
    ClearLastError();
    return WriteFileData(path, data, length, append != 0) ? 1 : 0;
}

int32_t WriteFileDataCheckedW(const wchar16* path, const void* data, uint64_t length, int32_t append) {
    ClearLastError();
    return WriteFileData(path, data, length, append != 0) ? 1 : 0;
}

void WriteFileDataA(const char* path, const void* data, uint64_t length, int32_t append) {
    WriteFileDataCheckedA(path, data, length, append);
}

void WriteFileDataW(const wchar16* path, const void* data, uint64_t length, int32_t append) {
    WriteFileDataCheckedW(path, data, length, append);
}

int32_t IsFileDataEqualChecked(const char* path1, const char* path2, int32_t* pEqual) {
    ClearLastError();
    if (pEqual) *pEqual = 0;
    bool equal = false;
    if (!CompareFiles(path1, path2, &equal)) return 0;
    if (pEqual) *pEqual = equal ? 1 : 0;
    return 1;
}

int32_t IsFileDataEqual(const char* path1, const char* path2) {
    int32_t equal = 0;
    IsFileDataEqualChecked(path1, path2, &equal);
    return equal;
}

}  // extern "C"
