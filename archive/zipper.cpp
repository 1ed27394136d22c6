// CZipper: what goes into a zip archive (entry names, times, attributes, the folder
// walk); minizip writes the format.
#include <norb/archive.h>
#include <norb/foundation.h>

#include <minizip/zip.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "archive/archive_draft.h"
#include "archive/archive_path.h"
#include "archive/deflate_pool.h"
#include "platform/contained_path.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/full_path.h"

using namespace norb::detail;

namespace {

// Data moves in large chunks; the entries come out the same whatever the chunk size.
constexpr int64_t kChunkSize = 1 << 20;

// Entries of this size or more need zip64 records.
constexpr int64_t kZip64Size = 0xFFFFFFFFLL;

// The pieces an entry is cut into for the worker threads: large enough that priming each
// with the 32 KiB before it costs little, small enough that one large file keeps every
// thread busy.
constexpr int64_t kBlockSize = 512 << 10;

// Whatever a folder holds, at most this much waits per worker thread: the reading stops
// until the oldest piece has been written.
constexpr size_t kQueuedBytesPerThread = 4 * kBlockSize;
constexpr size_t kQueuedPiecesPerThread = 16;

// A caller asking for more threads than this gets this many.
constexpr int32_t kMaxThreads = 256;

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

// Reads until length bytes, the end of the file or a failure; *failed tells the last.
int64_t ReadFully(FileHandle file, int64_t offset, unsigned char* data, int64_t length, bool* failed) {
    int64_t done = 0;
    *failed = false;
    while (done < length) {
        int64_t got = FsReadAt(file, offset + done, data + done, length - done);
        if (got <= 0) {
            *failed = got < 0;
            break;
        }
        done += got;
    }
    return done;
}

// An entry on its way into the archive, in the order of the calls.
struct PendingEntry {
    std::string source;
    std::string name;
    zip_fileinfo info;
    bool folder = false;
    bool zip64 = false;
    bool ok = true;       // every read and write went through
    bool opened = false;  // minizip has begun the entry
    bool writing = true;  // its data still goes out (a write failed otherwise)
    uint32_t crc = 0;
    uint64_t size = 0;
    std::string failure;  // why ok is false

    void Fail(std::string reason) {
        if (ok) failure = std::move(reason);
        ok = false;
    }
};

// One entry (folders) or one piece of an entry's data, in archive order.
struct QueuedPiece {
    std::shared_ptr<PendingEntry> entry;
    std::shared_ptr<DeflateBlock> block;  // null for a folder entry
};

int32_t ResolveThreads(int32_t threads) {
    if (threads <= 0) threads = static_cast<int32_t>(std::thread::hardware_concurrency());
    return std::clamp(threads, 1, kMaxThreads);
}

// What a CZipper keeps behind its handle member: the open minizip archive, the thread
// setting, and the entries read but not yet written.
class ZipWriter {
public:
    // The counters and the archive's own handle are the CZipper's members.
    ZipWriter(int32_t& fileCount, uint32_t& uncompressedSize, const intptr_t& archiveFile)
        : mFileCount(fileCount), mUncompressedSize(uncompressedSize), mArchiveFile(archiveFile) {}

    // Reads the file and queues its entry; null when it cannot be added. The file is read
    // at reach; path is the one the caller knows it by.
    std::shared_ptr<PendingEntry> QueueFile(const std::string& reach, const std::string& path, const std::string& name);
    // Queues the entry of the folder at reach, known to the caller as path.
    void QueueFolder(const std::string& reach, const std::string& path, const std::string& name);
    // Queues the entry of the folder at reach (known as path) and, depth first, what it
    // holds but hidden names. Where the paths grow past what the system opens by name,
    // what a folder holds is reached through the folder's descriptor.
    void QueueTree(const std::string& path, const std::string& reach, const std::string& entryName, bool ignorePath,
                   int32_t& folderCount);
    // Writes every queued entry; the results of the files are in their entries then.
    void Flush();
    // Stops the workers and lets the spare blocks go (after Flush).
    void StopThreads() {
        mPool.reset();
        mSpareBlocks.clear();
    }
    // Tells the caller of a file left out, or stored in part.
    void LeftOut(const std::string& source, const std::string& reason) const {
        if (skip) skip(skipUser, source.c_str(), reason.c_str());
    }
    // Set by the CZipper.
    zipFile zip = nullptr;
    int32_t threads = 0;
    ZipProgressCallback progress = nullptr;
    uint64_t progressUser = 0;
    ZipSkipCallback skip = nullptr;
    uint64_t skipUser = 0;
    // What the archive is written into until it is closed.
    ArchiveDraft draft;
    // The archive the draft replaces, open for reading, so that a walk never stores it.
    FileHandle replaced = kInvalidFile;
    // Why the last open or close failed.
    std::string error;

private:
    bool Parallel() const { return ResolveThreads(threads) > 1; }
    // Counts bytes read from a file and tells the caller.
    void CountRead(int64_t bytes);
    void WriteFileInOneThread(FileHandle file, int64_t size, PendingEntry& entry);
    // The entry is written: a failed one is told.
    void EntryDone(const PendingEntry& entry) const {
        if (!entry.ok) LeftOut(entry.source, entry.failure);
    }
    bool IsArchive(FileHandle file) const {
        return (mArchiveFile != kInvalidFile && FsSameFile(file, mArchiveFile)) ||
               (replaced != kInvalidFile && FsSameFile(file, replaced));
    }
    void Enqueue(std::shared_ptr<PendingEntry> entry, std::shared_ptr<DeflateBlock> block);
    void WriteFinished();
    void WriteFront();
    void WritePiece(const QueuedPiece& piece);
    std::shared_ptr<DeflateBlock> NewBlock();

    int32_t& mFileCount;
    uint32_t& mUncompressedSize;
    const intptr_t& mArchiveFile;
    std::deque<QueuedPiece> mQueue;
    size_t mQueuedBytes = 0;
    // Written blocks kept for the next pieces; never more than the queue holds.
    std::vector<std::shared_ptr<DeflateBlock>> mSpareBlocks;
    // Last, so that its workers stop before the blocks they work on go.
    std::unique_ptr<DeflatePool> mPool;
};

std::shared_ptr<PendingEntry> ZipWriter::QueueFile(const std::string& reach, const std::string& path,
                                                   const std::string& entryName) {
    auto entry = std::make_shared<PendingEntry>();
    entry->source = path;
    entry->info = EntryInfo(reach.c_str());
    FileHandle file = FsOpenFile(reach.c_str(), FileOpenMode::kRead);
    if (file == kInvalidFile) {
        LeftOut(entry->source, FsLastErrorText());
        return nullptr;
    }
    entry->name = ToEntryName(entryName);
    // The archive never goes into itself, neither the one being written (reading it while
    // it grows would not end) nor the one it replaces.
    if (entry->name.empty() || IsArchive(file)) {
        FsCloseFile(file);
        return nullptr;
    }
    // What the file holds when it is opened is what goes in; a file that grows meanwhile
    // cannot outgrow the records chosen for it.
    int64_t size = std::max<int64_t>(FsFileSize(file), 0);
    entry->zip64 = size >= kZip64Size;
    if (!Parallel()) {
        WriteFileInOneThread(file, size, *entry);
        FsCloseFile(file);
        EntryDone(*entry);
        return entry;
    }
    if (!mPool) mPool = std::make_unique<DeflatePool>(ResolveThreads(threads));
    std::shared_ptr<DeflateBlock> previous;
    for (int64_t offset = 0;;) {
        std::shared_ptr<DeflateBlock> block = NewBlock();
        int64_t want = std::min(kBlockSize, size - offset);
        if (previous && kPiecesTakeDictionary) block->dictionarySize = std::min(kDeflateWindow, previous->input.size());
        block->input.resize(block->dictionarySize + static_cast<size_t>(want));
        if (block->dictionarySize > 0) {
            std::copy(previous->input.end() - static_cast<ptrdiff_t>(block->dictionarySize), previous->input.end(),
                      block->input.begin());
        }
        bool failed = false;
        int64_t got = ReadFully(file, offset, block->input.data() + block->dictionarySize, want, &failed);
        // A file cut short while it is read ends its entry there; a failed read fails the
        // entry, which keeps what was read before.
        if (failed) entry->Fail(FsLastErrorText());
        block->input.resize(block->dictionarySize + static_cast<size_t>(got));
        offset += got;
        CountRead(got);
        block->last = got < want || offset >= size;
        bool last = block->last;
        Enqueue(entry, block);
        if (last) break;
        previous = std::move(block);
    }
    FsCloseFile(file);
    return entry;
}

void ZipWriter::WriteFileInOneThread(FileHandle file, int64_t size, PendingEntry& entry) {
    if (zipOpenNewFileInZip64(zip, entry.name.c_str(), &entry.info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, entry.zip64 ? 1 : 0) != ZIP_OK) {
        entry.Fail(FsLastErrorText());
    } else {
        ++mFileCount;
        int64_t chunkSize = std::min(std::max<int64_t>(size, 1), kChunkSize);
        std::unique_ptr<char[]> chunk(new char[static_cast<size_t>(chunkSize)]);
        for (int64_t offset = 0; offset < size;) {
            int64_t got = FsReadAt(file, offset, chunk.get(), std::min(chunkSize, size - offset));
            if (got <= 0) {
                // A file cut short while it is read ends its entry there; a failed read
                // fails the entry.
                if (got < 0) entry.Fail(FsLastErrorText());
                break;
            }
            offset += got;
            CountRead(got);
            if (zipWriteInFileInZip(zip, chunk.get(), static_cast<unsigned>(got)) != ZIP_OK) {
                entry.Fail(FsLastErrorText());
                break;
            }
        }
    }
    // Closed also after a failed open; a failed close (the data could not be written)
    // fails the entry.
    if (zipCloseFileInZip(zip) != ZIP_OK) entry.Fail(FsLastErrorText());
}

void ZipWriter::CountRead(int64_t bytes) {
    mUncompressedSize += static_cast<uint32_t>(bytes);
    if (progress && bytes > 0) progress(progressUser, static_cast<uint64_t>(bytes));
}

void ZipWriter::QueueFolder(const std::string& reach, const std::string& path, const std::string& name) {
    auto entry = std::make_shared<PendingEntry>();
    entry->source = path;
    entry->info = EntryInfo(reach.c_str());
    entry->name = name;
    entry->folder = true;
    Enqueue(std::move(entry), nullptr);
}

void ZipWriter::QueueTree(const std::string& path, const std::string& reach, const std::string& entryName,
                          bool ignorePath, int32_t& folderCount) {
    std::string name = ToEntryName(entryName);
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (!name.empty()) {
        // A folder entry's name ends with "/".
        name.push_back('/');
        QueueFolder(reach, path, name);
    }
    FolderHandle folder = FsFolderOpen(reach.c_str());
    if (!folder) {
        // What the folder holds is left out.
        LeftOut(path, FsLastErrorText());
        return;
    }
    // Held open while the folder's children are reached through it.
    std::unique_ptr<ContainedBase> anchor;
    std::string child;
    uint32_t attributes = 0;
    while (FsFolderNext(folder, &child, &attributes)) {
        // Names with a leading dot are hidden ("." and ".." among them). Links to folders
        // are not followed, so the walk stays in its tree and cannot run round a cycle.
        if (child.empty() || child[0] == '.') continue;
        if ((attributes & kFileAttrFolder) && (attributes & kFileAttrLink)) continue;
        const std::string childPath = JoinLocalName(path, child);
        std::string childReach = JoinLocalName(reach, child);
        if (childReach.size() > kLongestOpenPath) {
            if (!anchor) anchor = std::make_unique<ContainedBase>(reach.c_str());
            childReach = anchor->Reach(child);
        }
        const std::string childName = ignorePath ? child : JoinLocalName(entryName, child);
        if (attributes & kFileAttrFolder) {
            ++folderCount;
            QueueTree(childPath, childReach, childName, ignorePath, folderCount);
        } else {
            LogFileAdded(childPath.c_str());
            // Compressed while the walk goes on; a failed file does not stop it.
            QueueFile(childReach, childPath, childName);
        }
    }
    FsFolderClose(folder);
}

void ZipWriter::Enqueue(std::shared_ptr<PendingEntry> entry, std::shared_ptr<DeflateBlock> block) {
    const size_t workers = static_cast<size_t>(ResolveThreads(threads));
    const size_t bytes = block ? block->input.size() : 0;
    while (!mQueue.empty() && (mQueuedBytes + bytes > workers * kQueuedBytesPerThread ||
                               mQueue.size() >= workers * kQueuedPiecesPerThread)) {
        WriteFront();
    }
    if (block) mPool->Submit(block.get());
    mQueue.push_back(QueuedPiece{std::move(entry), std::move(block)});
    mQueuedBytes += bytes;
    WriteFinished();
}

void ZipWriter::WriteFinished() {
    while (!mQueue.empty() && (!mQueue.front().block || mPool->IsFinished(mQueue.front().block.get()))) WriteFront();
}

void ZipWriter::Flush() {
    while (!mQueue.empty()) WriteFront();
}

void ZipWriter::WriteFront() {
    QueuedPiece piece = std::move(mQueue.front());
    mQueue.pop_front();
    if (piece.block) {
        mPool->Wait(piece.block.get());
        mQueuedBytes -= piece.block->input.size();
    }
    WritePiece(piece);
    // The reading may still hold the block for the next piece's dictionary.
    if (piece.block && piece.block.use_count() == 1) mSpareBlocks.push_back(std::move(piece.block));
}

std::shared_ptr<DeflateBlock> ZipWriter::NewBlock() {
    if (mSpareBlocks.empty()) return std::make_shared<DeflateBlock>();
    std::shared_ptr<DeflateBlock> block = std::move(mSpareBlocks.back());
    mSpareBlocks.pop_back();
    block->Reuse();
    return block;
}

void ZipWriter::WritePiece(const QueuedPiece& piece) {
    PendingEntry& entry = *piece.entry;
    if (entry.folder) {
        // A folder is an entry without data; one that cannot be written is told as a file
        // is, an empty folder would be lost unseen otherwise.
        if (zipOpenNewFileInZip64(zip, entry.name.c_str(), &entry.info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 0) != ZIP_OK) {
            entry.Fail(FsLastErrorText());
        }
        if (zipCloseFileInZip(zip) != ZIP_OK) entry.Fail(FsLastErrorText());
        EntryDone(entry);
        return;
    }
    const DeflateBlock& block = *piece.block;
    if (!entry.opened && entry.writing) {
        // The data is deflated already: minizip stores it as it comes and takes the size
        // and CRC at the close.
        entry.opened = zipOpenNewFileInZip2_64(zip, entry.name.c_str(), &entry.info, nullptr, 0, nullptr, 0, nullptr,
                                               Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1, entry.zip64 ? 1 : 0) == ZIP_OK;
        if (entry.opened) {
            ++mFileCount;
        } else {
            entry.Fail(FsLastErrorText());
            entry.writing = false;
        }
    }
    if (entry.writing) {
        if (!block.compressed) {
            entry.Fail("cannot compress");
            entry.writing = false;
        } else if (zipWriteInFileInZip(zip, block.output.data(), static_cast<unsigned>(block.output.size())) !=
                   ZIP_OK) {
            entry.Fail(FsLastErrorText());
            entry.writing = false;
        } else {
            entry.crc =
                static_cast<uint32_t>(crc32_combine(entry.crc, block.crc, static_cast<z_off_t>(block.DataSize())));
            entry.size += block.DataSize();
        }
    }
    // Closed also after a failed open; a failed close (the data could not be written)
    // fails the entry.
    if (!block.last) return;
    if (zipCloseFileInZipRaw64(zip, entry.size, entry.crc) != ZIP_OK) entry.Fail(FsLastErrorText());
    EntryDone(entry);
}

// The root folder OpenZip keeps for rootFolder: null takes the archive's own folder;
// false when it is too long.
bool RootFolderText(const char* rootFolder, const std::string& archive, char* out) {
    std::string root;
    if (!rootFolder) {
        PathParts parts = SplitLocalPath(archive.c_str());
        root = parts.drive + parts.folder;
    } else if (rootFolder[0]) {
        root = rootFolder;
        if (!IsLocalSeparator(root.back())) root.push_back(kPathSeparator);
    }
    return CopyText(out, root);
}

// The path a file is read from, relative paths below root: the limit of 260 characters
// holds for the callers' buffers, not for the files an archive stores.
std::string SourcePath(const char* root, const char* path) {
    return IsAbsolutePath(path) ? std::string(path) : JoinLocalName(root, path);
}

ZipWriter* State(void* handle) { return static_cast<ZipWriter*>(handle); }

}  // namespace

CZipper::CZipper(const char* archivePath, const char* rootFolder, bool append)
    : mZipFile(nullptr),
      mRootFolder{},
      mFileCount(0),
      mFolderCount(0),
      mUncompressedSize(0),
      mArchiveFile(kInvalidFile) {
    mZipFile = new ZipWriter(mFileCount, mUncompressedSize, mArchiveFile);
    if (archivePath) OpenZip(archivePath, rootFolder, append);
}

CZipper::~CZipper() {
    CloseZip();
    delete State(mZipFile);
}

void CZipper::SetThreadCount(int32_t threads) {
    State(mZipFile)->StopThreads();
    State(mZipFile)->threads = std::max(threads, 0);
}

void CZipper::SetProgressCallback(ZipProgressCallback callback, uint64_t user) {
    State(mZipFile)->progress = callback;
    State(mZipFile)->progressUser = user;
}

void CZipper::SetSkipCallback(ZipSkipCallback callback, uint64_t user) {
    State(mZipFile)->skip = callback;
    State(mZipFile)->skipUser = user;
}

const char* CZipper::GetErrorText() const { return State(mZipFile)->error.c_str(); }

void CZipper::Clear() {
    ZipWriter* writer = State(mZipFile);
    for (FileHandle* file : {&mArchiveFile, &writer->replaced}) {
        if (*file != kInvalidFile) FsCloseFile(*file);
        *file = kInvalidFile;
    }
    writer->zip = nullptr;
    mRootFolder[0] = 0;
    mFileCount = 0;
    mFolderCount = 0;
    mUncompressedSize = 0;
}

bool CZipper::OpenZip(const char* archivePath, const char* rootFolder, bool append) {
    CloseZip();
    ZipWriter* writer = State(mZipFile);
    writer->error.clear();
    std::string full;
    if (!archivePath || !archivePath[0] || !FsFullPath(archivePath, &full)) return false;
    char root[sizeof mRootFolder];
    if (!RootFolderText(rootFolder, full, root)) return false;
    uint32_t attributes = 0;
    const bool exists = FsFindEntry(full.c_str(), &attributes);
    if (exists && (attributes & kFileAttrFolder)) {
        writer->error = "a folder has that name";
        return false;
    }
    append = append && exists;
    if (!writer->draft.Begin(full, append, &writer->error)) return false;
    const char* draft = writer->draft.Path().c_str();
    zipFile zip = nullptr;
    if (append) {
        // Adding to an existing archive keeps its entries; a file that is no archive
        // (a self-extractor stub, say) gets a new archive after its data.
        zip = zipOpen64(draft, APPEND_STATUS_ADDINZIP);
        if (!zip) zip = zipOpen64(draft, APPEND_STATUS_CREATEAFTER);
    } else {
        zip = zipOpen64(draft, APPEND_STATUS_CREATE);
    }
    if (!zip) {
        writer->error = FsLastErrorText();
        writer->draft.Discard();
        return false;
    }
    writer->zip = zip;
    memcpy(mRootFolder, root, sizeof mRootFolder);
    mArchiveFile = FsOpenFile(draft, FileOpenMode::kRead);
    if (exists) writer->replaced = FsOpenFile(full.c_str(), FileOpenMode::kRead);
    return true;
}

bool CZipper::SetRootFolder(const char* rootFolder) {
    if (!State(mZipFile)->zip) return false;
    char root[sizeof mRootFolder];
    if (!RootFolderText(rootFolder, State(mZipFile)->draft.Path(), root)) return false;
    memcpy(mRootFolder, root, sizeof mRootFolder);
    return true;
}

bool CZipper::CloseZip() {
    ZipWriter* writer = State(mZipFile);
    const bool open = writer->zip != nullptr;
    bool ok = true;
    if (open) {
        writer->Flush();
        ok = zipClose(writer->zip, nullptr) == ZIP_OK;
        if (!ok) writer->error = FsLastErrorText();
    }
    writer->StopThreads();
    // The handles go first: Windows renames no file that is open.
    Clear();
    if (!open) return true;
    if (!ok) {
        writer->draft.Discard();
        return false;
    }
    return writer->draft.Commit(&writer->error);
}

void CZipper::PrepareSourcePath(char* path) {
    if (!path || IsAbsolutePath(path)) return;
    if (!CopyText(path, JoinLocalName(mRootFolder, path))) path[0] = 0;
}

bool CZipper::AddEntry(const char* sourcePath, const char* entryName) {
    std::shared_ptr<PendingEntry> entry = State(mZipFile)->QueueFile(sourcePath, sourcePath, entryName);
    State(mZipFile)->Flush();
    return entry && entry->ok;
}

bool CZipper::AddFileToZip(const char* filePath, bool ignorePath) {
    if (!State(mZipFile)->zip || !filePath) return false;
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
    return AddEntry(SourcePath(mRootFolder, filePath).c_str(), name.c_str());
}

bool CZipper::AddFileToZip(const char* filePath, const char* folderInArchive) {
    if (!State(mZipFile)->zip || !filePath || (folderInArchive && strchr(folderInArchive, ':'))) return false;
    std::string name = JoinLocalName(folderInArchive ? folderInArchive : "", FinalComponent(filePath));
    return AddEntry(SourcePath(mRootFolder, filePath).c_str(), name.c_str());
}

void CZipper::AddFolderTree(const char* sourcePath, const char* entryName, bool ignorePath) {
    State(mZipFile)->QueueTree(sourcePath, sourcePath, entryName, ignorePath, mFolderCount);
}

bool CZipper::AddFolderToZip(const char* folderPath, bool ignorePath) {
    if (!State(mZipFile)->zip) return false;
    ++mFolderCount;
    if (!folderPath) return false;
    const std::string source = SourcePath(mRootFolder, folderPath);
    // A missing folder adds nothing: that is a failure, not an empty folder.
    std::string trimmed = source;
    while (trimmed.size() > 1 && IsLocalSeparator(trimmed.back())) trimmed.pop_back();
    if (!IsFolder(trimmed.c_str())) return false;
    std::string name;
    if (ignorePath) {
        name = FinalComponent(folderPath);
    } else {
        if (!StartsWithNoCase(source.c_str(), mRootFolder)) return false;
        name = source.substr(strlen(mRootFolder));
    }
    AddFolderTree(source.c_str(), name.c_str(), ignorePath);
    State(mZipFile)->Flush();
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
