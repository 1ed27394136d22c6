// C stdio streams on POSIX: names are UTF-8, offsets 64-bit through fseeko/ftello.
#include "platform/stdio_file.h"

#include "platform/text_convert.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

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

int64_t StdioFileSize(FILE* file) {
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(file);
    if (fseeko(file, 0, SEEK_SET) != 0) return -1;
    return size;
}

bool StdioSeek(FILE* file, int64_t offset, int whence) { return fseeko(file, static_cast<off_t>(offset), whence) == 0; }

int64_t StdioTell(FILE* file) { return ftello(file); }

}  // namespace norb::detail
