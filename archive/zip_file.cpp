// CZipFile: ownership of one zlib gzip stream. It needs zlib alone, so it builds where
// minizip is missing.
#include <norb/archive.h>

#include <zlib.h>

// A null mFile marks the closed state; Open fills it, Read, Write and Seek work on that stream,
// and Close or the destructor ends it.
CZipFile::CZipFile() : mFile(nullptr) {}

CZipFile::~CZipFile() { Close(); }

int32_t CZipFile::Open(const char* path, const char* mode) {
    // Runs before the argument check, so even a failed Open ends the previous stream.
    Close();
    if (!path || !mode) return 0;
    mFile = gzopen(path, mode);
    return mFile ? 1 : 0;
}

void CZipFile::Close() {
    if (mFile) gzclose(mFile);
    // gzclose frees the handle; clearing it keeps a later Close or the destructor from freeing it
    // twice.
    mFile = nullptr;
}

int32_t CZipFile::IsOpen() { return mFile ? 1 : 0; }

int32_t CZipFile::Read(void* buffer, int32_t length) {
    if (!mFile) return 0;
    if (!buffer && length > 0) return -1;
    return gzread(mFile, buffer, static_cast<unsigned>(length));
}

int32_t CZipFile::Write(const void* data, int32_t length) {
    if (!mFile || (!data && length > 0)) return 0;
    return gzwrite(mFile, data, static_cast<unsigned>(length));
}

int32_t CZipFile::Seek(int32_t offset, int32_t origin) { return static_cast<int32_t>(gzseek(mFile, offset, origin)); }

// A closed stream counts as ended, so loops waiting for Eof stop.
int32_t CZipFile::Eof() { return !mFile || gzeof(mFile) ? 1 : 0; }

gzFile_s* CZipFile::GetZipFileHandle() { return mFile; }
