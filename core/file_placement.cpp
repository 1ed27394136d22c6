#include "core/file_placement.h"

#include "platform/file_move.h"
#include "platform/file_system.h"
#include "platform/secure_random.h"
#include "platform/stdio_file.h"

#include <errno.h>
#include <random>

namespace norb::detail {

namespace {

// 48 bits from the system's generator, or from the standard library's where it has none.
uint64_t RandomName() {
    uint64_t value = 0;
    if (!SecureRandomBytes(&value, sizeof value)) {
        std::random_device device;
        value = (static_cast<uint64_t>(device()) << 32) ^ device();
    }
    return value & 0xFFFFFFFFFFFFULL;
}

}  // namespace

FILE* CreateFileBeside(const wstring16& target, const char* suffix, wstring16* tempPath) {
    tempPath->clear();
    if (target.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // A name that is taken is another's file: a few fresh names are tried, never that one.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char middle[16];
        snprintf(middle, sizeof middle, ".%012llx", static_cast<unsigned long long>(RandomName()));
        *tempPath = target + NarrowToWide(middle) + NarrowToWide(suffix);
        const FileHandle created = FsOpenFile(tempPath->c_str(), FileOpenMode::kCreateNew);
        if (created == kInvalidFile) {
            uint32_t attributes = 0;
            if (FsFindEntry(tempPath->c_str(), &attributes)) continue;
            return nullptr;
        }
        FsCloseFile(created);
        FILE* file = OpenRegularStdioFile(tempPath->c_str(), "r+b");
        if (!file) FsDeleteFile(tempPath->c_str());
        return file;
    }
    return nullptr;
}

bool PlaceFile(const wstring16& temp, const wstring16& target, bool replace) {
    return replace ? FsMoveReplace(temp.c_str(), target.c_str()) : FsMoveNoReplace(temp.c_str(), target.c_str());
}

}  // namespace norb::detail
