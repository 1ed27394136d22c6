// CUnzipper: how entries are found, where they go on disk, folders and time stamps;
// minizip reads the directory and the local headers.
#include <norb/archive.h>

#include <minizip/unzip.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_path.h"
#include "archive/archive_reader.h"
#include "archive/entry_runner.h"
#include "archive/unzip_entry.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/full_path.h"

using namespace norb::detail;

namespace {

// minizip searches no names of this length or more.
constexpr size_t kLocateLimit = 256;

// Stored names, cut at 260 characters as the entry record holds them.
constexpr unsigned kNameRoom = 261;

// The fixed part of an entry of the central directory.
constexpr uint64_t kMinDirectoryEntry = 46;

// A directory that starts where the first entry lies (just after opening, the current
// one) and runs at most to the end of the file holds no more entries than this, whatever
// count its end record gives.
int32_t EntryRoom(unzFile unz, FileHandle file) {
    int64_t size = FsFileSize(file);
    unz64_file_pos first;
    uint64_t start = unzGetFilePos64(unz, &first) == UNZ_OK ? first.pos_in_zip_directory : 0;
    if (size <= 0 || start >= static_cast<uint64_t>(size)) return 0;
    uint64_t room = (static_cast<uint64_t>(size) - start) / kMinDirectoryEntry;
    return static_cast<int32_t>(std::min<uint64_t>(room, INT32_MAX));
}

// The final component of a stored name, "/" and "\" both separating.
const char* StoredFinalComponent(const char* name) {
    const char* last = name;
    for (const char* at = name; *at; ++at) {
        if (*at == '/' || *at == '\\') last = at + 1;
    }
    return last;
}

char FoldName(char c) {
    if (c == '\\') return '/';
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Names equal with ASCII letters folded and "/" and "\" taken as one separator.
bool SameStoredName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (FoldName(*a) != FoldName(*b)) return false;
    }
    return *a == *b;
}

bool ExtensionMatches(const char* name, const char* filter) {
    const char* final = StoredFinalComponent(name);
    const char* dot = strrchr(final, '.');
    return dot && EqualNoCase(dot + 1, filter);
}

// A DOS date and time (local) as a UTC file time, refusing what DosDateTimeToFileTime
// refuses.
bool DosToFileTime(uint32_t dosDateTime, FILETIME* utc) {
    uint32_t date = dosDateTime >> 16;
    uint32_t time = dosDateTime & 0xFFFF;
    SYSTEMTIME local{};
    local.wYear = static_cast<uint16_t>((date >> 9) + 1980);
    local.wMonth = static_cast<uint16_t>((date >> 5) & 15);
    local.wDay = static_cast<uint16_t>(date & 31);
    local.wHour = static_cast<uint16_t>(time >> 11);
    local.wMinute = static_cast<uint16_t>((time >> 5) & 63);
    local.wSecond = static_cast<uint16_t>((time & 31) * 2);
    if (local.wMonth < 1 || local.wMonth > 12 || local.wDay < 1 || local.wHour > 23 || local.wMinute > 59 ||
        local.wSecond > 59) {
        return false;
    }
    return FsLocalTimeToFileTime(local, utc);
}

// The size minizip reports for an entry whose real size is in a zip64 record.
constexpr uint32_t kLostSize = 0xFFFFFFFFu;

// The sizes of the current entry from the zip64 record of its central header.
bool ReadZip64Sizes(unzFile unz, uint64_t* uncompressed, uint64_t* compressed) {
    unz_file_info64 raw;
    std::vector<unsigned char> extra(0xFFFF);
    if (unzGetCurrentFileInfo64(unz, &raw, nullptr, 0, extra.data(), static_cast<uLong>(extra.size()), nullptr, 0) !=
        UNZ_OK) {
        return false;
    }
    size_t size = std::min<size_t>(raw.size_file_extra, extra.size());
    auto get = [&](size_t at, int bytes) {
        uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | extra[at + static_cast<size_t>(i)];
        return v;
    };
    for (size_t at = 0; at + 4 <= size;) {
        size_t id = get(at, 2), length = get(at + 2, 2);
        size_t data = at + 4;
        if (data + length > size) return false;
        if (id == 1) {
            // The record holds only the fields that are all ones in the header, in order.
            size_t field = data;
            auto next = [&](uint64_t headerValue, uint64_t* out) {
                if (headerValue != kLostSize) {
                    *out = headerValue;
                    return true;
                }
                if (field + 8 > data + length) return false;
                *out = get(field, 8);
                field += 8;
                return true;
            };
            return next(raw.uncompressed_size, uncompressed) && next(raw.compressed_size, compressed);
        }
        at = data + length;
    }
    return false;
}

// The data spans [start, end) of the entries extracted so far, by start, each with the
// directory position of its entry. No two entries may share data: entries that point at
// one stream, or whose data holds the next entry, let a small archive stand for any
// amount of output.
//
// minizip walks the directory and checks each local header through the reader, on the
// thread that plans; extraction reads the data by position, from as many threads as
// extract.
struct ArchiveState {
    // Takes the file; unz is null when it is no zip archive.
    explicit ArchiveState(FileHandle data)
        : file(data), reader(data), unz(reader.Open()), entryRoom(unz ? EntryRoom(unz, data) : 0) {}
    ~ArchiveState() {
        if (unz) {
            unzCloseCurrentFile(unz);
            unzClose(unz);
        }
        FsCloseFile(file);
    }
    ArchiveState(const ArchiveState&) = delete;
    ArchiveState& operator=(const ArchiveState&) = delete;

    FileHandle file;
    ArchiveReader reader;
    unzFile unz;
    // Entries the central directory has room for, whatever its end record claims.
    int32_t entryRoom;
    // The buffers of entries extracted one at a time, made at the first.
    std::unique_ptr<EntryScratch> scratch;
    // The last time converted: entries often share one.
    uint32_t lastDosTime = 0;
    bool lastTimed = false;
    FILETIME lastTime{};

    struct Span {
        uint64_t end;
        uint64_t entry;
    };
    std::map<uint64_t, Span> byStart;

    // Records the data of entry; false when it overlaps the data of another entry.
    bool Claim(uint64_t start, uint64_t length, uint64_t entry) {
        if (length == 0) return true;
        uint64_t end = length > UINT64_MAX - start ? UINT64_MAX : start + length;
        auto next = byStart.upper_bound(start);
        if (next != byStart.begin()) {
            auto before = std::prev(next);
            if (before->first == start && before->second.entry == entry) return true;
            if (before->second.end > start) return false;
        }
        if (next != byStart.end() && next->first < end) return false;
        byStart.emplace(start, Span{end, entry});
        return true;
    }

    bool ReadInfo(UZ_FileInfo& info, uint64_t* uncompressedSize, uint64_t* compressedSize, bool* nameFits);
    // The current entry's stored name whole, however long; false when it cannot be read
    // or holds a zero byte.
    bool WholeName(std::string* name);
    // What extracting the current entry takes; false when its record cannot
    // be read.
    bool Plan(bool ignorePath, EntryPlan* plan);
    // Whether extracted files replace files of their names.
    bool replace = true;
    // Every entry from the first, on threads threads.
    bool ExtractAll(const char* folder, bool ignorePath, int32_t threads, bool keepGoing, UZ_EntryResult done,
                    void* context);
};

}  // namespace

// The open archive's state is the file's own, so that none of it is exported.
struct CUnzipper::OpenArchive : ArchiveState {
    using ArchiveState::ArchiveState;
};

struct CUnzipper::Body {
    std::unique_ptr<OpenArchive> archive;
    int32_t threads = 0;
    bool overwrite = true;
};

// The state lives behind the one handle the class has always had, so the class keeps its
// size for applications built against earlier headers.
CUnzipper::Body* CUnzipper::Inner() const { return static_cast<Body*>(mUnzFile); }

CUnzipper::OpenArchive* CUnzipper::Archive() const { return Inner()->archive.get(); }

CUnzipper::CUnzipper(const char* archivePath) : mUnzFile(new Body), mOutputFolder{} {
    if (archivePath) OpenZip(archivePath);
}

CUnzipper::~CUnzipper() {
    CloseZip();
    delete Inner();
}

bool CUnzipper::OpenZip(const char* archivePath) {
    CloseZip();
    std::string full;
    if (!archivePath || !archivePath[0] || !FsFullPath(archivePath, &full)) return false;
    FileHandle file = FsOpenFile(full.c_str(), FileOpenMode::kRead);
    if (file == kInvalidFile) return false;
    auto archive = std::make_unique<OpenArchive>(file);
    if (!archive->unz) return false;
    archive->replace = Inner()->overwrite;
    Inner()->archive = std::move(archive);
    PathParts parts = SplitLocalPath(full.c_str());
    std::string output = parts.drive + parts.folder + parts.base;
    memcpy(mOutputFolder, output.c_str(), output.size() + 1);
    return true;
}

bool CUnzipper::CloseZip() {
    if (!Archive()) return false;
    unzCloseCurrentFile(Archive()->unz);
    bool ok = unzClose(Archive()->unz) == UNZ_OK;
    Archive()->unz = nullptr;
    Inner()->archive.reset();
    mOutputFolder[0] = 0;
    return ok;
}

bool CUnzipper::SetOutputFolder(const char* folder) {
    if (!folder || strlen(folder) > kArchivePathText) return false;
    uint32_t attributes = 0;
    std::string trimmed = folder;
    while (trimmed.size() > 1 && IsLocalSeparator(trimmed.back())) trimmed.pop_back();
    if (FsFindEntry(trimmed.c_str(), &attributes) && !(attributes & kFileAttrFolder)) return false;
    memcpy(mOutputFolder, folder, strlen(folder) + 1);
    return CreateFolder(folder);
}

int32_t CUnzipper::GetFileCount() {
    unz_global_info64 global;
    if (!Archive() || unzGetGlobalInfo64(Archive()->unz, &global) != UNZ_OK) return 0;
    return static_cast<int32_t>(std::min<ZPOS64_T>(global.number_entry, static_cast<ZPOS64_T>(Archive()->entryRoom)));
}

bool CUnzipper::GotoFirstFile(const char* extension) {
    if (!Archive() || unzGoToFirstFile(Archive()->unz) != UNZ_OK) return false;
    if (!extension || !extension[0]) return true;
    UZ_FileInfo info;
    if (!GetFileInfo(info)) return false;
    if (ExtensionMatches(info.szFileName, extension)) return true;
    return GotoNextFile(extension);
}

bool CUnzipper::GotoNextFile(const char* extension) {
    if (!Archive()) return false;
    if (!extension || !extension[0]) return unzGoToNextFile(Archive()->unz) == UNZ_OK;
    UZ_FileInfo info;
    while (unzGoToNextFile(Archive()->unz) == UNZ_OK) {
        if (!GetFileInfo(info)) return false;
        if (ExtensionMatches(info.szFileName, extension)) return true;
    }
    return false;
}

bool CUnzipper::GotoFile(int32_t index) {
    if (!Archive() || index < 0 || index >= GetFileCount()) return false;
    unzFile unz = Archive()->unz;
    unz64_file_pos current;
    ZPOS64_T at = 0;
    if (unzGetFilePos64(unz, &current) == UNZ_OK && current.num_of_file <= static_cast<ZPOS64_T>(index)) {
        at = current.num_of_file;
    } else if (unzGoToFirstFile(unz) != UNZ_OK) {
        return false;
    }
    for (; at < static_cast<ZPOS64_T>(index); ++at) {
        if (unzGoToNextFile(unz) != UNZ_OK) return false;
    }
    return true;
}

bool CUnzipper::GotoFile(const char* name, bool ignorePath) {
    if (!Archive() || !name) return false;
    unzFile unz = Archive()->unz;
    unz64_file_pos saved;
    bool hadCurrent = unzGetFilePos64(unz, &saved) == UNZ_OK;
    // First the whole name, then (with ignorePath) the final component alone.
    for (int pass = 0; pass < (ignorePath ? 2 : 1); ++pass) {
        if (pass == 0 && strlen(name) >= kLocateLimit) continue;
        char stored[kNameRoom];
        for (int at = unzGoToFirstFile(unz); at == UNZ_OK; at = unzGoToNextFile(unz)) {
            unz_file_info64 info;
            if (unzGetCurrentFileInfo64(unz, &info, stored, kNameRoom - 1, nullptr, 0, nullptr, 0) != UNZ_OK) break;
            stored[std::min<uLong>(info.size_filename, kNameRoom - 1)] = 0;
            if (SameStoredName(pass == 0 ? stored : StoredFinalComponent(stored), name)) return true;
        }
    }
    if (hadCurrent) unzGoToFilePos64(unz, &saved);
    return false;
}

bool ArchiveState::ReadInfo(UZ_FileInfo& info, uint64_t* uncompressedSize, uint64_t* compressedSize, bool* nameFits) {
    memset(&info, 0, sizeof info);
    unz_file_info64 raw;
    // The comment keeps room for its terminator.
    if (unzGetCurrentFileInfo64(unz, &raw, info.szFileName, kNameRoom - 1, nullptr, 0, info.szComment,
                                sizeof info.szComment - 1) != UNZ_OK) {
        return false;
    }
    info.dwVersion = static_cast<uint32_t>(raw.version);
    info.dwVersionNeeded = static_cast<uint32_t>(raw.version_needed);
    info.dwFlags = static_cast<uint32_t>(raw.flag);
    info.dwCompressionMethod = static_cast<uint32_t>(raw.compression_method);
    info.dwDosDate = static_cast<uint32_t>(raw.dosDate);
    info.dwCRC = static_cast<uint32_t>(raw.crc);
    info.dwCompressedSize = static_cast<uint32_t>(raw.compressed_size);
    info.dwUncompressedSize = static_cast<uint32_t>(raw.uncompressed_size);
    info.dwInternalAttrib = static_cast<uint32_t>(raw.internal_fa);
    info.dwExternalAttrib = static_cast<uint32_t>(raw.external_fa);
    size_t n = strlen(info.szFileName);
    // Tools that keep no DOS attributes mark folders by the trailing separator alone,
    // which a name cut to fit may have lost or gained.
    std::string whole;
    const bool cut = raw.size_filename > n;
    const char last = !cut ? (n > 0 ? info.szFileName[n - 1] : 0) : WholeName(&whole) ? whole.back() : 0;
    info.bFolder = (raw.external_fa & kFileAttrFolder) != 0 || last == '/' || last == '\\';
    for (char& c : info.szFileName) {
        if (c == '/' || c == '\\') c = kPathSeparator;
    }
    if (uncompressedSize) *uncompressedSize = raw.uncompressed_size;
    if (compressedSize) *compressedSize = raw.compressed_size;
    if (nameFits) *nameFits = raw.size_filename < kNameRoom - 1 && strlen(info.szFileName) == raw.size_filename;
    return true;
}

bool ArchiveState::WholeName(std::string* name) {
    unz_file_info64 raw;
    if (unzGetCurrentFileInfo64(unz, &raw, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    std::vector<char> text(raw.size_filename + 1);
    if (unzGetCurrentFileInfo64(unz, &raw, text.data(), static_cast<uLong>(text.size()), nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
        return false;
    }
    name->assign(text.data(), std::min<size_t>(raw.size_filename, text.size() - 1));
    return name->find('\0') == std::string::npos;
}

bool CUnzipper::ReadCurrentInfo(UZ_FileInfo& info, uint64_t* uncompressedSize, uint64_t* compressedSize,
                                bool* nameFits) {
    return Archive() && Archive()->ReadInfo(info, uncompressedSize, compressedSize, nameFits);
}

bool CUnzipper::GetFileInfo(UZ_FileInfo& info) { return ReadCurrentInfo(info, nullptr, nullptr, nullptr); }

bool CUnzipper::GetFileInfo(int32_t index, UZ_FileInfo& info) { return GotoFile(index) && GetFileInfo(info); }

bool ArchiveState::Plan(bool ignorePath, EntryPlan* plan) {
    using Action = EntryPlan::Action;
    *plan = EntryPlan{};
    plan->replace = replace;
    uint64_t expected = 0, compressed = 0;
    bool nameFits = false;
    if (!ReadInfo(plan->info, &expected, &compressed, &nameFits)) return false;
    const UZ_FileInfo& info = plan->info;
    // The record holds names of up to 259 characters; longer ones are read whole, since
    // archives and file systems have no such limit. One that would leave the folder is
    // never written.
    std::string name = info.szFileName;
    if (!nameFits && !WholeName(&name)) return true;
    std::vector<std::string>& parts = plan->parts;
    if (!SplitEntryName(name.c_str(), &parts)) return true;
    if (info.bFolder) {
        plan->action = ignorePath ? Action::kNothing : Action::kFolder;
        return true;
    }
    if (parts.empty()) return true;
    if (ignorePath) parts.erase(parts.begin(), parts.end() - 1);
    // Debian's minizip 1.1 does not pick up the zip64 sizes of an entry on 64-bit Linux;
    // norb reads them from the entry's zip64 record itself.
    uint64_t zip64Expected = 0, zip64Compressed = 0;
    if ((info.dwUncompressedSize == kLostSize || info.dwCompressedSize == kLostSize) &&
        ReadZip64Sizes(unz, &zip64Expected, &zip64Compressed)) {
        expected = zip64Expected;
        compressed = zip64Compressed;
    }
    // From here on a refused entry has made its folders, as the file is made before its
    // data is looked at. minizip checks the local header against the central one as it
    // opens the entry raw, and gives where the data starts.
    plan->action = Action::kRefusedData;
    plan->refusal = "damaged local header";
    unz64_file_pos entry;
    if (unzGetFilePos64(unz, &entry) != UNZ_OK || unzOpenCurrentFile2(unz, nullptr, nullptr, 1) != UNZ_OK) return true;
    plan->dataStart = unzGetCurrentFileZStreamPos64(unz);
    unzCloseCurrentFile(unz);
    // Stored or deflated, and not encrypted: no password is ever given.
    plan->refusal = "unsupported compression or encryption";
    if ((info.dwCompressionMethod != 0 && info.dwCompressionMethod != Z_DEFLATED) || (info.dwFlags & 1)) return true;
    // Data said to run past the end of the archive is damaged; claimed, it would shut out
    // the data of every entry after it.
    plan->refusal = "damaged data";
    const uint64_t archiveSize = static_cast<uint64_t>(std::max<int64_t>(reader.Size(), 0));
    if (plan->dataStart > archiveSize || compressed > archiveSize - plan->dataStart) return true;
    plan->refusal = "data overlapping another entry's";
    if (!Claim(plan->dataStart, compressed, entry.pos_in_zip_directory)) return true;
    plan->compressed = compressed;
    plan->size = expected;
    plan->action = Action::kFile;
    if (info.dwDosDate != lastDosTime || !lastTimed) {
        lastDosTime = info.dwDosDate;
        lastTimed = DosToFileTime(lastDosTime, &lastTime);
    }
    plan->timed = lastTimed;
    plan->time = lastTime;
    return true;
}

bool ArchiveState::ExtractAll(const char* folder, bool ignorePath, int32_t threads, bool keepGoing, UZ_EntryResult done,
                              void* context) {
    unz_global_info64 global;
    if (unzGetGlobalInfo64(unz, &global) != UNZ_OK) return false;
    const uint64_t count = std::min<uint64_t>(global.number_entry, static_cast<uint64_t>(entryRoom));
    if (count == 0 || unzGoToFirstFile(unz) != UNZ_OK) return false;
    if (threads == 0) threads = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    EntryRunner runner(static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(threads), count)), folder, file,
                       keepGoing, done, context);
    bool walked = true;
    for (;;) {
        EntryPlan plan;
        if (!Plan(ignorePath, &plan)) {
            walked = false;
            break;
        }
        if (!runner.Add(std::move(plan))) break;
        int next = unzGoToNextFile(unz);
        // Only the end of the list ends the run well; a damaged directory fails it.
        if (next != UNZ_OK) {
            walked = next == UNZ_END_OF_LIST_OF_FILE;
            break;
        }
    }
    return runner.Finish() && walked;
}

bool CUnzipper::ExtractCurrent(const char* folder, bool ignorePath) {
    if (!Archive()) return false;
    if (!folder) folder = mOutputFolder;
    if (!CreateFolder(folder)) return false;
    OpenArchive& archive = *Archive();
    if (!archive.scratch) archive.scratch = std::make_unique<EntryScratch>();
    EntryPlan plan;
    std::string failure;
    return archive.Plan(ignorePath, &plan) &&
           ExtractEntry(plan, ContainedBase(folder), archive.file, *archive.scratch, &failure);
}

bool CUnzipper::UnzipFile(const char* folder, bool ignorePath) { return ExtractCurrent(folder, ignorePath); }

bool CUnzipper::UnzipFile(int32_t index, const char* folder, bool ignorePath) {
    return GotoFile(index) && ExtractCurrent(folder, ignorePath);
}

bool CUnzipper::UnzipTo(const char* folder, bool ignorePath) {
    return Archive() && folder && CreateFolder(folder) &&
           Archive()->ExtractAll(folder, ignorePath, Inner()->threads, false, nullptr, nullptr);
}

namespace {

// An entry callback that takes no reason, behind one that does.
struct DoneWithoutReason {
    UZ_EntryDone done;
    void* context;

    static void Call(void* self, const UZ_FileInfo& info, bool extracted, const char*) {
        auto* target = static_cast<DoneWithoutReason*>(self);
        target->done(target->context, info, extracted);
    }
};

}  // namespace

bool CUnzipper::UnzipEach(const char* folder, bool ignorePath, UZ_EntryDone done, void* context) {
    DoneWithoutReason target{done, context};
    return UnzipEachWithReasons(folder, ignorePath, done ? DoneWithoutReason::Call : nullptr, &target);
}

bool CUnzipper::UnzipEachWithReasons(const char* folder, bool ignorePath, UZ_EntryResult done, void* context) {
    return Archive() && folder && CreateFolder(folder) &&
           Archive()->ExtractAll(folder, ignorePath, Inner()->threads, true, done, context);
}

void CUnzipper::SetThreadCount(int32_t threads) { Inner()->threads = std::max(0, threads); }

void CUnzipper::SetOverwrite(bool overwrite) {
    Inner()->overwrite = overwrite;
    if (Archive()) Archive()->replace = overwrite;
}

bool CUnzipper::Unzip(bool ignorePath) { return Archive() && UnzipTo(mOutputFolder, ignorePath); }

bool CUnzipper::Unzip(const char* archivePath, const char* folder, bool ignorePath) {
    CUnzipper unzipper;
    return unzipper.OpenZip(archivePath) && folder && unzipper.UnzipTo(folder, ignorePath);
}

bool CUnzipper::CreateFolder(const char* path) {
    if (!path || !path[0]) return false;
    std::string text = path;
    while (text.size() > 1 && IsLocalSeparator(text.back())) text.pop_back();
    if (IsRootPath(text.c_str())) return true;
    uint32_t attributes = 0;
    if (FsFindEntry(text.c_str(), &attributes)) return (attributes & kFileAttrFolder) != 0;
    size_t sep = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsLocalSeparator(text[i])) sep = i;
    }
    // A single name counts as present, as a drive does.
    if (sep == std::string::npos) return true;
    std::string parent = sep == 0 ? text.substr(0, 1) : text.substr(0, sep);
    return CreateFolder(parent.c_str()) && FsCreateFolder(text.c_str());
}

bool CUnzipper::CreateFilePath(const char* filePath) {
    if (!filePath) return false;
    std::string text = filePath;
    size_t sep = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsLocalSeparator(text[i])) sep = i;
    }
    if (sep == std::string::npos) return false;
    std::string parent = sep == 0 ? text.substr(0, 1) : text.substr(0, sep);
    return CreateFolder(parent.c_str());
}

bool CUnzipper::SetFileModTime(const char* filePath, uint32_t dosDateTime) {
    FILETIME time;
    return filePath && DosToFileTime(dosDateTime, &time) && FsSetWriteTime(filePath, time);
}
