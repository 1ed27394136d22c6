// Archives: zip archives written from files and folder trees (CZipper) and listed and
// extracted (CUnzipper), both on minizip; gzip file streams on zlib (CZipFile).
//
// Paths are narrow text in the active code page (UTF-8 on POSIX) of at most 259
// characters, with the platform's separator ("/" on POSIX, "\" on Windows; "/" too on
// Windows); the files a folder walk stores and the names an archive extracts may be
// longer where the platform takes them. Entry names inside an archive always use "/" as
// the zip format requires; folder entries end with "/". The reader accepts "/" and "\"
// in stored names and reports them with the platform's separator.
//
// The three classes own an open archive or stream, so they cannot be copied.
#pragma once

#include <norb/types.h>

#include <stdint.h>

struct gzFile_s;

// The counters of a CZipper since its archive was opened.
struct Z_FileInfo {
    int32_t nFileCount;           // files added
    int32_t nFolderCount;         // AddFolderToZip calls, those of the folder walk included
    uint32_t dwUncompressedSize;  // bytes read from the added files, modulo 2^32
};

// Told on the adding thread as a CZipper reads the files: bytes is what was read since
// the previous call.
typedef void (*ZipProgressCallback)(uint64_t user, uint64_t bytes);

// Told on the adding thread of each file that a CZipper leaves out, or stores only in
// part, with its source path and the reason (the system's text where it has one).
typedef void (*ZipSkipCallback)(uint64_t user, const char* path, const char* reason);

class NORB_API CZipper {
public:
    CZipper(const char* archivePath = nullptr, const char* rootFolder = nullptr, bool append = false);
    virtual ~CZipper();
    CZipper(const CZipper&) = delete;
    CZipper& operator=(const CZipper&) = delete;

    // Creates the archive (replacing a file of that name), or with append adds to an
    // existing one. Files inside the root folder are stored under their path relative to
    // it; without a root folder the archive's own folder is the root. The archive is
    // written beside its path under a hidden name and takes its name at CloseZip, in one
    // step: until then (and when the run is killed or fails) the old archive stays
    // whole, and an append starts from a copy of it.
    bool OpenZip(const char* archivePath, const char* rootFolder, bool append);
    // Finishes the archive and gives it its name; false (the old archive kept) when it
    // could not be finished.
    bool CloseZip();
    // The system's reason for the last failed OpenZip or CloseZip; empty when none is
    // known.
    const char* GetErrorText() const;
    // A new root folder for the files added from now on, as OpenZip takes it; false
    // without an open archive or for a root that is too long.
    bool SetRootFolder(const char* rootFolder);

    // Stores one file: under its name alone (ignorePath), under its path below the root
    // folder (absolute paths), or under the relative path itself.
    bool AddFileToZip(const char* filePath, bool ignorePath);
    // Stores one file under folderInArchive (null or empty: at the top).
    bool AddFileToZip(const char* filePath, const char* folderInArchive);
    // Stores a folder entry and, depth first, everything in it but hidden names.
    bool AddFolderToZip(const char* folderPath, bool ignorePath);
    void GetFileInfo(Z_FileInfo& info);
    // Threads that compress the entries: 0 (the default) one per core, 1 all on the
    // caller's thread. The entries come out in the order they were added either way.
    void SetThreadCount(int32_t threads);
    // Null stops the calls.
    void SetProgressCallback(ZipProgressCallback callback, uint64_t user);
    // Hears of each file left out; null stops the calls.
    void SetSkipCallback(ZipSkipCallback callback, uint64_t user);

    // file.ext -> file.zip next to it.
    static bool ZipFile(const char* filePath);
    // folder -> folder.zip next to it.
    static bool ZipFolder(const char* folderPath, bool ignorePath);

protected:
    // Puts the root folder before a relative path in a buffer of 260 characters; empties
    // the buffer when the result would not fit.
    void PrepareSourcePath(char* path);

private:
    void Clear();
    bool AddEntry(const char* sourcePath, const char* entryName);
    void AddFolderTree(const char* sourcePath, const char* entryName, bool ignorePath);

    // The writer behind the class: the open archive, the thread setting and the entries
    // on their way.
    void* mZipFile;
    char mRootFolder[261];
    int32_t mFileCount;
    int32_t mFolderCount;
    uint32_t mUncompressedSize;
    // The archive itself, open for reading, so that a walk never adds it to itself.
    intptr_t mArchiveFile;
};

// One entry of an archive.
struct UZ_FileInfo {
    char szFileName[261];  // the entry name with the platform's separator
    char szComment[255];   // the entry's comment, cut to fit with its terminator
    uint32_t dwVersion;
    uint32_t dwVersionNeeded;
    uint32_t dwFlags;
    uint32_t dwCompressionMethod;  // 0 stored, 8 deflated
    uint32_t dwDosDate;            // DOS date in the high 16 bits, DOS time in the low 16
    uint32_t dwCRC;
    uint32_t dwCompressedSize;  // low 32 bits for entries of 4 GiB or more
    uint32_t dwUncompressedSize;
    uint32_t dwInternalAttrib;
    uint32_t dwExternalAttrib;
    bool bFolder;
};

// Hears of each entry of a whole-archive extraction in directory order, one call at a
// time, from whichever thread extracted it: the entry and whether it was extracted.
typedef void (*UZ_EntryDone)(void* context, const UZ_FileInfo& info, bool extracted);
// The same, with why an entry was not extracted (the system's text where the system
// failed, such as a full disk); reason is empty for an extracted entry.
typedef void (*UZ_EntryResult)(void* context, const UZ_FileInfo& info, bool extracted, const char* reason);

class NORB_API CUnzipper {
public:
    explicit CUnzipper(const char* archivePath = nullptr);
    virtual ~CUnzipper();
    CUnzipper(const CUnzipper&) = delete;
    CUnzipper& operator=(const CUnzipper&) = delete;

    // Opens an archive; its default output folder is its own path without extension.
    bool OpenZip(const char* archivePath);
    // True when an archive was open and closed cleanly.
    bool CloseZip();
    bool SetOutputFolder(const char* folder);

    // The entries the archive records, at most as many as its central directory can hold.
    int32_t GetFileCount();
    // Filters are extensions without their dot ("txt"); null or empty matches everything.
    bool GotoFirstFile(const char* extension);
    bool GotoNextFile(const char* extension);
    // Steps forward from the current entry when it lies before index, so that a walk by
    // index costs one step per entry.
    bool GotoFile(int32_t index);
    bool GotoFile(const char* name, bool ignorePath);
    bool GetFileInfo(UZ_FileInfo& info);
    bool GetFileInfo(int32_t index, UZ_FileInfo& info);

    // Extracts the current entry (or entry index) into folder (null: the output folder).
    // Entries whose names are absolute, carry a drive or climb with ".." fail, as do
    // entries whose data overlaps that of an entry extracted before. The file is written
    // under a temporary name and replaces what had its name only once complete.
    bool UnzipFile(const char* folder, bool ignorePath);
    bool UnzipFile(int32_t index, const char* folder, bool ignorePath);
    // Whole archives: the first entry that fails ends the run with false; files already
    // extracted stay. With several threads every entry before the failed one is still
    // extracted and none after it starts once the failure is seen; one that had started
    // by then may complete.
    bool Unzip(bool ignorePath);
    bool UnzipTo(const char* folder, bool ignorePath);
    static bool Unzip(const char* archivePath, const char* folder, bool ignorePath);
    // Extracts every entry it can, as UnzipTo does, but a failed entry does not end the
    // run; done (may be null) hears of each. False when an entry failed or the directory
    // is damaged.
    bool UnzipEach(const char* folder, bool ignorePath, UZ_EntryDone done, void* context);
    // UnzipEach, telling why each entry that failed did.
    bool UnzipEachWithReasons(const char* folder, bool ignorePath, UZ_EntryResult done, void* context);
    // Whether an extracted file replaces one of its name (the default). Without, an entry
    // whose name is taken when its file is put in place is not extracted: the check and
    // the placing are one step, so two extractions into one folder never replace each
    // other's files.
    void SetOverwrite(bool overwrite);
    // Threads that extract a whole archive: 0 (the default) one for each processor, 1 the
    // calling thread alone, at most 64. Entries whose paths meet keep their directory
    // order.
    void SetThreadCount(int32_t threads);

protected:
    static bool CreateFolder(const char* path);
    static bool CreateFilePath(const char* filePath);
    static bool SetFileModTime(const char* filePath, uint32_t dosDateTime);

private:
    // What the one pointer member holds: the settings, and the archive while one is open.
    struct Body;
    struct OpenArchive;
    Body* Inner() const;
    // Null when no archive is open.
    OpenArchive* Archive() const;

    bool ReadCurrentInfo(UZ_FileInfo& info, uint64_t* uncompressedSize, uint64_t* compressedSize, bool* nameFits);
    bool ExtractCurrent(const char* folder, bool ignorePath);

    void* mUnzFile;
    char mOutputFolder[261];
};

// One gzip file stream.
class NORB_API CZipFile {
public:
    CZipFile();
    virtual ~CZipFile();
    CZipFile(const CZipFile&) = delete;
    CZipFile& operator=(const CZipFile&) = delete;

    // mode is zlib's gzopen mode ("rb", "wb", "wb9", "ab"...). 1 on success.
    int32_t Open(const char* path, const char* mode);
    void Close();
    int32_t IsOpen();
    // Bytes delivered, 0 at the end, -1 on error; 0 when closed.
    int32_t Read(void* buffer, int32_t length);
    // Bytes accepted, 0 on error or when closed.
    int32_t Write(const void* data, int32_t length);
    // The new position in uncompressed bytes, or -1; origin SEEK_SET or SEEK_CUR.
    int32_t Seek(int32_t offset, int32_t origin);
    // 1 when closed or at the end of the data.
    int32_t Eof();
    gzFile_s* GetZipFileHandle();

private:
    gzFile_s* mFile;
};
