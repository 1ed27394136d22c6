#include "archive/archive_draft.h"

#include <memory>

#include "archive/archive_path.h"
#include "platform/contained_path.h"
#include "platform/file_move.h"
#include "platform/file_system.h"

namespace norb::detail {

namespace {

// Attempts at a free name; a clash of 48 random bits is already rare.
constexpr int kNameAttempts = 8;

// Bytes copied through memory where the system cannot copy between the files itself.
constexpr size_t kCopyScratch = 1 << 20;

// Copies the whole of from into the start of to; false with the reason in *error.
bool CopyWhole(const std::string& from, FileHandle to, std::string* error) {
    FileHandle source = FsOpenFile(from.c_str(), FileOpenMode::kRead);
    if (source == kInvalidFile) {
        *error = FsLastErrorText();
        return false;
    }
    const int64_t size = FsFileSize(source);
    std::unique_ptr<char[]> scratch(new char[kCopyScratch]);
    const bool copied = size >= 0 && FsCopyRange(source, to, 0, size, scratch.get(), kCopyScratch) == size;
    if (!copied) *error = FsLastErrorText();
    FsCloseFile(source);
    return copied;
}

}  // namespace

bool ArchiveDraft::Begin(const std::string& target, bool withTarget, std::string* error) {
    Discard();
    PathParts parts = SplitLocalPath(target.c_str());
    FileHandle file = kInvalidFile;
    for (int attempt = 0; attempt < kNameAttempts && file == kInvalidFile; ++attempt) {
        std::string name = TemporaryName();
        if (name.empty()) {
            *error = "the system gives no random bytes";
            return false;
        }
        std::string path = JoinLocalPath(parts.drive, parts.folder, name, "");
        file = FsOpenFile(path.c_str(), FileOpenMode::kCreateNew);
        if (file != kInvalidFile) {
            mPath = path;
            break;
        }
        *error = FsLastErrorText();
        // Only a name that is taken gets another try.
        uint32_t attributes = 0;
        if (!FsFindEntry(path.c_str(), &attributes)) return false;
    }
    if (file == kInvalidFile) return false;
    mTarget = target;
    bool ok = !withTarget || CopyWhole(target, file, error);
    // A copy the system finishes late fails here.
    if (!FsCloseFile(file) && ok) {
        *error = FsLastErrorText();
        ok = false;
    }
    if (!ok) Discard();
    return ok;
}

bool ArchiveDraft::Commit(std::string* error) {
    if (mPath.empty()) return false;
    if (!FsMoveReplace(mPath.c_str(), mTarget.c_str())) {
        *error = FsLastErrorText();
        Discard();
        return false;
    }
    mPath.clear();
    return true;
}

void ArchiveDraft::Discard() {
    if (!mPath.empty()) FsDeleteFile(mPath.c_str());
    mPath.clear();
}

}  // namespace norb::detail
