// CZipper: what goes into a zip archive (entry names, times, attributes, the folder
// walk); minizip writes the format.
#include <norb/archive.h>
#include <norb/foundation.h>

#include <minizip/zip.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include "archive/archive_path.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/full_path.h"

using namespace norb::detail;

namespace {

// Data moves in large chunks; the entries come out the same whatever the chunk size.
constexpr int64_t kChunkSize = 1 << 20;

// Entries of this size or more need zip64 records.
constexpr int64_t kZip64Size = 0xFFFFFFFFLL;

zipFile Handle(void* zip) { return static_cast<zipFile>(zip); }

bool CopyText(char* out, const std::string& text) {
    if (text.size() > kArchivePathText) return false;
    memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// Attributes and local modification time of a file or folder. DOS dates run from 1980 to
// 2107: times outside are pinned to the nearest end, since minizip would wrap them.
zip_fileinfo EntryInfo(const char* sourcePath) {
    zip_fileinfo info{};
    uint32_t attributes = 0;
    info.external_fa = FsFindEntry(sourcePath, &attributes) ? attributes : 0xFFFFFFFFu;
    FILETIME write;
    SYSTEMTIME local{};
    if (FsGetWriteTime(sourcePath, &write)) FsFileTimeToLocalTime(write, &local);
    if (local.wYear < 1980) {
        local = SYSTEMTIME{};
        local.wYear = 1980;
        local.wMonth = 1;
        local.wDay = 1;
    } else if (local.wYear > 2107) {
        local = SYSTEMTIME{};
        local.wYear = 2107;
        local.wMonth = 12;
        local.wDay = 31;
        local.wHour = 23;
        local.wMinute = 59;
        local.wSecond = 58;
    }
    info.tmz_date.tm_sec = local.wSecond;
    info.tmz_date.tm_min = local.wMinute;
    info.tmz_date.tm_hour = local.wHour;
    info.tmz_date.tm_mday = local.wDay;
    info.tmz_date.tm_mon = local.wMonth - 1u;
    info.tmz_date.tm_year = local.wYear;
    return info;
}

// Every file stored by path, also from a folder walk.
void LogFileAdded(const char* path) { DbgOutputA(2, "CZipper::AddFileToZip(%s)\r\n", path); }

bool IsFolder(const char* path) {
    uint32_t attributes = 0;
    return FsFindEntry(path, &attributes) && (attributes & kFileAttrFolder);
}

}  // namespace

CZipper::CZipper(const char* archivePath, const char* rootFolder, bool append)
    : mZipFile(nullptr), mRootFolder{}, mFileCount(0), mFolderCount(0), mUncompressedSize(0),
      mArchiveFile(kInvalidFile) {
    if (archivePath) OpenZip(archivePath, rootFolder, append);
}

CZipper::~CZipper() { CloseZip(); }

void CZipper::Clear() {
    if (mArchiveFile != kInvalidFile) FsCloseFile(mArchiveFile);
    mArchiveFile = kInvalidFile;
    mZipFile = nullptr;
    mRootFolder[0] = 0;
    mFileCount = 0;
    mFolderCount = 0;
    mUncompressedSize = 0;
}

bool CZipper::OpenZip(const char* archivePath, const char* rootFolder, bool append) {
    CloseZip();
    std::string full;
    if (!archivePath || !archivePath[0] || !FsFullPath(archivePath, &full)) return false;
    std::string root;
    if (!rootFolder) {
        PathParts parts = SplitLocalPath(full.c_str());
        root = parts.drive + parts.folder;
    } else if (rootFolder[0]) {
        root = rootFolder;
        if (!IsLocalSeparator(root.back())) root.push_back(kPathSeparator);
    }
    if (root.size() > kArchivePathText) return false;
    uint32_t attributes = 0;
    if (append && !FsFindEntry(full.c_str(), &attributes)) append = false;
    zipFile zip = nullptr;
    if (append) {
        // Adding to an existing archive keeps its entries; a file that is no archive
        // (a self-extractor stub, say) gets a new archive after its data.
        zip = zipOpen64(full.c_str(), APPEND_STATUS_ADDINZIP);
        if (!zip) zip = zipOpen64(full.c_str(), APPEND_STATUS_CREATEAFTER);
    } else {
        zip = zipOpen64(full.c_str(), APPEND_STATUS_CREATE);
    }
    if (!zip) return false;
    mZipFile = zip;
    CopyText(mRootFolder, root);
    mArchiveFile = FsOpenFile(full.c_str(), FileOpenMode::kRead);
    return true;
}

bool CZipper::CloseZip() {
    bool ok = true;
    if (mZipFile) ok = zipClose(Handle(mZipFile), nullptr) == ZIP_OK;
    Clear();
    return ok;
}

void CZipper::PrepareSourcePath(char* path) {
    if (!path || IsAbsolutePath(path)) return;
    if (!CopyText(path, JoinLocalName(mRootFolder, path))) path[0] = 0;
}

bool CZipper::AddEntry(const char* sourcePath, const char* entryName) {
    zip_fileinfo info = EntryInfo(sourcePath);
    FileHandle file = FsOpenFile(sourcePath, FileOpenMode::kRead);
    if (file == kInvalidFile) return false;
    std::string name = ToEntryName(entryName);
    // The archive never goes into itself: reading it while it grows would not end.
    if (name.empty() || (mArchiveFile != kInvalidFile && FsSameFile(file, mArchiveFile))) {
        FsCloseFile(file);
        return false;
    }
    // What the file holds when it is opened is what goes in; a file that grows meanwhile
    // cannot outgrow the records chosen for it.
    int64_t size = FsFileSize(file);
    if (size < 0) size = 0;
    zipFile zip = Handle(mZipFile);
    bool ok = zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, size >= kZip64Size ? 1 : 0) == ZIP_OK;
    if (ok) {
        ++mFileCount;
        int64_t chunkSize = std::min(std::max<int64_t>(size, 1), kChunkSize);
        std::unique_ptr<char[]> chunk(new char[static_cast<size_t>(chunkSize)]);
        for (int64_t offset = 0; offset < size;) {
            int64_t got = FsReadAt(file, offset, chunk.get(), std::min(chunkSize, size - offset));
            if (got <= 0) {
                // A file cut short while it is read ends its entry there; a failed read
                // fails the entry.
                ok = got == 0;
                break;
            }
            offset += got;
            mUncompressedSize += static_cast<uint32_t>(got);
            if (zipWriteInFileInZip(zip, chunk.get(), static_cast<unsigned>(got)) != ZIP_OK) {
                ok = false;
                break;
            }
        }
    }
    // Closed also after a failed open; a failed close (the data could not be written)
    // fails the entry.
    if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
    FsCloseFile(file);
    return ok;
}

bool CZipper::AddFileToZip(const char* filePath, bool ignorePath) {
    if (!mZipFile || !filePath) return false;
    // On Windows "/" separates names as "\" does.
    if (!ignorePath && strncmp(filePath, "..", 2) == 0 && IsLocalSeparator(filePath[2])) return false;
    LogFileAdded(filePath);
    std::string name;
    if (ignorePath) {
        name = FinalComponent(filePath);
    } else if (IsAbsolutePath(filePath)) {
        if (!StartsWithNoCase(filePath, mRootFolder)) return false;
        name = filePath + strlen(mRootFolder);
    } else {
        name = filePath;
        if (name.size() >= 2 && name[0] == '.' && IsLocalSeparator(name[1])) name.erase(0, 2);
    }
    char source[kMaxPathChars];
    if (!CopyText(source, filePath)) return false;
    PrepareSourcePath(source);
    return source[0] && AddEntry(source, name.c_str());
}

bool CZipper::AddFileToZip(const char* filePath, const char* folderInArchive) {
    if (!mZipFile || !filePath || (folderInArchive && strchr(folderInArchive, ':'))) return false;
    char source[kMaxPathChars];
    if (!CopyText(source, filePath)) return false;
    PrepareSourcePath(source);
    if (!source[0]) return false;
    std::string name = JoinLocalName(folderInArchive ? folderInArchive : "", FinalComponent(filePath));
    return AddEntry(source, name.c_str());
}

void CZipper::AddFolderTree(const char* sourcePath, const char* entryName, bool ignorePath) {
    std::string name = ToEntryName(entryName);
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (!name.empty()) {
        // A folder is an entry without data; its name ends with "/".
        zip_fileinfo info = EntryInfo(sourcePath);
        name.push_back('/');
        zipFile zip = Handle(mZipFile);
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0);
        zipCloseFileInZip(zip);
    }
    FolderHandle folder = FsFolderOpen(sourcePath);
    if (!folder) return;
    std::string child;
    uint32_t attributes = 0;
    while (FsFolderNext(folder, &child, &attributes)) {
        // Names with a leading dot are hidden ("." and ".." among them). Links to folders
        // are not followed, so the walk stays in its tree and cannot run round a cycle.
        if (child.empty() || child[0] == '.') continue;
        if ((attributes & kFileAttrFolder) && (attributes & kFileAttrLink)) continue;
        std::string childPath = JoinLocalName(sourcePath, child);
        if (childPath.size() > kArchivePathText) continue;
        std::string childName = ignorePath ? child : JoinLocalName(entryName, child);
        if (attributes & kFileAttrFolder) {
            ++mFolderCount;
            AddFolderTree(childPath.c_str(), childName.c_str(), ignorePath);
        } else {
            LogFileAdded(childPath.c_str());
            AddEntry(childPath.c_str(), childName.c_str());
        }
    }
    FsFolderClose(folder);
}

bool CZipper::AddFolderToZip(const char* folderPath, bool ignorePath) {
    if (!mZipFile) return false;
    ++mFolderCount;
    char source[kMaxPathChars];
    if (!folderPath || !CopyText(source, folderPath)) return false;
    PrepareSourcePath(source);
    if (!source[0]) return false;
    // A missing folder adds nothing: that is a failure, not an empty folder.
    std::string trimmed = source;
    while (trimmed.size() > 1 && IsLocalSeparator(trimmed.back())) trimmed.pop_back();
    if (!IsFolder(trimmed.c_str())) return false;
    std::string name;
    if (ignorePath) {
        name = FinalComponent(folderPath);
    } else {
        if (!StartsWithNoCase(source, mRootFolder)) return false;
        name = source + strlen(mRootFolder);
    }
    AddFolderTree(source, name.c_str(), ignorePath);
    return true;
}

void CZipper::GetFileInfo(Z_FileInfo& info) {
    info.nFileCount = mFileCount;
    info.nFolderCount = mFolderCount;
    info.dwUncompressedSize = mUncompressedSize;
}

bool CZipper::ZipFile(const char* filePath) {
    if (!filePath) return false;
    PathParts parts = SplitLocalPath(filePath);
    std::string archive = JoinLocalPath(parts.drive, parts.folder, parts.base, "zip");
    CZipper zipper;
    return zipper.OpenZip(archive.c_str(), nullptr, false) && zipper.AddFileToZip(filePath, false);
}

bool CZipper::ZipFolder(const char* folderPath, bool ignorePath) {
    if (!folderPath) return false;
    std::string archive = JoinLocalPath("", "", folderPath, "zip");
    CZipper zipper;
    return zipper.OpenZip(archive.c_str(), nullptr, false) && zipper.AddFolderToZip(folderPath, ignorePath);
}
