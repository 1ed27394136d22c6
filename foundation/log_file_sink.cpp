// The debug log's file sink.
#include "foundation/log_file_sink.h"

#include "platform/file_move.h"

namespace norb::detail {

LogFileSink::~LogFileSink() { Close(); }

bool LogFileSink::Open(const wstring16& path, uint64_t maxBytes, int32_t fileCount) {
    Close();
    mPath = path;
    mMaxBytes = maxBytes;
    mFileCount = fileCount < 1 ? 1 : fileCount;
    if (Reopen()) return true;
    mPath.clear();
    return false;
}

void LogFileSink::Close() {
    if (mFile != kInvalidFile) FsCloseFile(mFile);
    mFile = kInvalidFile;
    mPath.clear();
}

bool LogFileSink::Reopen() {
    if (mFile != kInvalidFile) FsCloseFile(mFile);
    mFile = FsOpenFile(mPath.c_str(), FileOpenMode::kAppend);
    if (mFile == kInvalidFile) return false;
    mSize = FsFileSize(mFile);
    if (mSize < 0) mSize = 0;
    return true;
}

wstring16 LogFileSink::RotatedName(int32_t index) const {
    return mPath + NarrowToWide(("." + std::to_string(index)).c_str());
}

bool LogFileSink::CutTo(int64_t size) {
    // Windows lets an append-only handle write at the end and nothing else: the cut goes
    // through a handle of its own.
    FileHandle file = FsOpenFile(mPath.c_str(), FileOpenMode::kWrite);
    if (file == kInvalidFile) return false;
    const bool cut = FsSetFileSize(file, size);
    FsCloseFile(file);
    if (cut) mSize = size;
    return cut;
}

void LogFileSink::Rotate() {
    if (mFileCount == 1) {
        if (!CutTo(0)) Fail();
        return;
    }
    FsCloseFile(mFile);
    mFile = kInvalidFile;
    // The oldest is replaced by the one before it; gaps in the series are no failure.
    for (int32_t i = mFileCount - 1; i > 1; --i) FsMoveReplace(RotatedName(i - 1).c_str(), RotatedName(i).c_str());
    // A file that cannot be moved (another program holds it) keeps growing.
    if (!FsMoveReplace(mPath.c_str(), RotatedName(1).c_str())) Fail();
    Reopen();
}

void LogFileSink::Write(const std::string& line) {
    if (!IsOpen()) return;
    if (mFile == kInvalidFile && !Reopen()) {
        Fail();
        return;
    }
    const int64_t length = static_cast<int64_t>(line.size());
    if (mMaxBytes && mSize > 0 && static_cast<uint64_t>(mSize + length) > mMaxBytes) {
        Rotate();
        if (mFile == kInvalidFile) {
            Fail();
            return;
        }
    }
    int64_t written = 0;
    while (written < length) {
        const int64_t n = FsWrite(mFile, line.data() + written, length - written);
        if (n <= 0) break;
        written += n;
    }
    if (written == length) {
        mSize += length;
        return;
    }
    // A full disk: the part that went in is taken back, so the file holds whole lines.
    if (written > 0) CutTo(mSize);
    Fail();
}

}  // namespace norb::detail
