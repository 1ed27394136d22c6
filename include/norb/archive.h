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

// Told on the adding thread of each file or folder that a CZipper leaves out, or of a file
// it stores only in part, with its source path and the reason (the system's text where it
// has one).
typedef void (*ZipSkipCallback)(uint64_t user, const char* path, const char* reason);

// Writes a zip archive from files and folder trees; entries are compressed on worker threads
// unless SetThreadCount(1).
class NORB_API CZipper {
public:
    // With an archive path, opens it as OpenZip does (the result is lost: check with
    // GetFileInfo or CloseZip).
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
    // Writes what is still on its way and the central directory, and gives the archive its
    // name: false (the old archive kept) when it could not be finished; true when none was
    // open.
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
    // The counters since the archive was opened.
    void GetFileInfo(Z_FileInfo& info);
    // Threads that compress the entries: 0 (the default) one per core, 1 all on the
    // caller's thread. The entries come out in the order they were added either way.
    void SetThreadCount(int32_t threads);
    // Null stops the calls.
    void SetProgressCallback(ZipProgressCallback callback, uint64_t user);
    // Hears of each file or folder left out; null stops the calls.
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
    char szFileName[261];          // the entry name with the platform's separator
    char szComment[255];           // the entry's comment, cut to fit with its terminator
    uint32_t dwVersion;            // "version made by" of the central directory
    uint32_t dwVersionNeeded;      // version needed to extract
    uint32_t dwFlags;              // general purpose bit flags (bit 0: encrypted)
    uint32_t dwCompressionMethod;  // 0 stored, 8 deflated
    uint32_t dwDosDate;            // DOS date in the high 16 bits, DOS time in the low 16
    uint32_t dwCRC;                // CRC-32 of the uncompressed data
    uint32_t dwCompressedSize;     // low 32 bits for entries of 4 GiB or more
    uint32_t dwUncompressedSize;   // low 32 bits, as dwCompressedSize
    uint32_t dwInternalAttrib;     // internal file attributes
    uint32_t dwExternalAttrib;     // external attributes (system dependent)
    bool bFolder;                  // the entry is a folder (its name ends with a separator)
};

// Hears of each entry of a whole-archive extraction in directory order, one call at a
// time, from whichever thread extracted it: the entry and whether it was extracted.
typedef void (*UZ_EntryDone)(void* context, const UZ_FileInfo& info, bool extracted);
// The same, with why an entry was not extracted (the system's text where the system
// failed, such as a full disk); reason is empty for an extracted entry.
typedef void (*UZ_EntryResult)(void* context, const UZ_FileInfo& info, bool extracted, const char* reason);

// Lists a zip archive and extracts its entries, below a folder and nowhere else.
class NORB_API CUnzipper {
public:
    // With an archive path, opens it as OpenZip does.
    explicit CUnzipper(const char* archivePath = nullptr);
    virtual ~CUnzipper();
    CUnzipper(const CUnzipper&) = delete;
    CUnzipper& operator=(const CUnzipper&) = delete;

    // Opens an archive; its default output folder is its own path without extension.
    bool OpenZip(const char* archivePath);
    // True when an archive was open and closed cleanly.
    bool CloseZip();
    // The folder Unzip and UnzipFile (with a null folder) extract into, made with its parents;
    // false when it is longer than 259 characters, names a file, or cannot be made.
    bool SetOutputFolder(const char* folder);

    // The entries the archive records, at most as many as its central directory can hold.
    int32_t GetFileCount();
    // Filters are extensions without their dot ("txt"); null or empty matches everything.
    bool GotoFirstFile(const char* extension);
    // The next entry after the current one that passes the filter; false at the end.
    bool GotoNextFile(const char* extension);
    // Steps forward from the current entry when it lies before index, so that a walk by
    // index costs one step per entry.
    bool GotoFile(int32_t index);
    // The entry of that name, ASCII case ignored and either separator; with ignorePath, else
    // the first entry whose last name is name. False (the current entry kept) when none is.
    bool GotoFile(const char* name, bool ignorePath);
    // The current entry's record; false when no archive is open or the entry cannot be read.
    bool GetFileInfo(UZ_FileInfo& info);
    // GotoFile(index), then the record.
    bool GetFileInfo(int32_t index, UZ_FileInfo& info);

    // Extracts the current entry (or entry index) into folder (null: the output folder).
    // Entries whose names are absolute, carry a drive or climb with ".." fail, as do
    // entries whose data overlaps that of an entry extracted before. The file is written
    // under a temporary name and replaces what had its name only once complete.
    bool UnzipFile(const char* folder, bool ignorePath);
    // GotoFile(index), then UnzipFile.
    bool UnzipFile(int32_t index, const char* folder, bool ignorePath);
    // Whole archives: the first entry that fails ends the run with false; files already
    // extracted stay. With several threads every entry before the failed one is still
    // extracted and none after it starts once the failure is seen; one that had started
    // by then may complete.
    bool Unzip(bool ignorePath);
    // Unzip into folder (made with its parents) instead of the output folder.
    bool UnzipTo(const char* folder, bool ignorePath);
    // Opens archivePath and extracts it all into folder.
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
    // Makes the folder and its missing parents; true when it exists as a folder afterwards.
    static bool CreateFolder(const char* path);
    // Makes the folder a file path lies in; false for a path without a folder.
    static bool CreateFilePath(const char* filePath);
    // Sets the file's modification time from a DOS date (high 16 bits) and time (low 16).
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
    // Closes the stream (a written one gets its gzip trailer); nothing when closed.
    void Close();
    // 1 while a stream is open.
    int32_t IsOpen();
    // Bytes delivered, 0 at the end, -1 on error; 0 when closed.
    int32_t Read(void* buffer, int32_t length);
    // Bytes accepted, 0 on error or when closed.
    int32_t Write(const void* data, int32_t length);
    // The new position in uncompressed bytes, or -1; origin SEEK_SET or SEEK_CUR.
    int32_t Seek(int32_t offset, int32_t origin);
    // 1 when closed or at the end of the data.
    int32_t Eof();
    // zlib's handle of the open stream, null when closed; the object keeps owning it.
    gzFile_s* GetZipFileHandle();

private:
    gzFile_s* mFile;
};
