// CUnzipper: how entries are found, where they go on disk, folders and time stamps;
// minizip reads the format.
#include <norb/archive.h>

#include <minizip/unzip.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_path.h"
#include "platform/contained_path.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/full_path.h"

using namespace norb::detail;

namespace {

constexpr int kChunkSize = 1 << 18;

// minizip searches no names of this length or more.
constexpr size_t kLocateLimit = 256;

// Stored names, cut at 260 characters as the entry record holds them.
constexpr unsigned kNameRoom = 261;

// The fixed part of an entry of the central directory.
constexpr uint64_t kMinDirectoryEntry = 46;

// A directory that starts where the first entry lies (just after opening, the current
// one) and runs at most to the end of the file holds no more entries than this, whatever
// count its end record gives.
int32_t EntryRoom(unzFile unz, const char* path) {
    FileHandle file = FsOpenFile(path, FileOpenMode::kRead);
    if (file == kInvalidFile) return 0;
    int64_t size = FsFileSize(file);
    FsCloseFile(file);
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

bool WriteAll(FileHandle file, const char* data, int64_t length) {
    while (length > 0) {
        int64_t put = FsWrite(file, data, length);
        if (put <= 0) return false;
        data += put;
        length -= put;
    }
    return true;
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

// The data of the open entry through minizip: it inflates and checks the CRC when the
// entry closes after all its data; data that ends before its recorded size is as corrupt
// as a wrong CRC. The entry is closed.
bool CopyEntry(unzFile unz, FileHandle out, uint64_t expected) {
    std::unique_ptr<char[]> chunk(new char[kChunkSize]);
    uint64_t total = 0;
    int got;
    bool written = true;
    while ((got = unzReadCurrentFile(unz, chunk.get(), kChunkSize)) > 0) {
        if (!WriteAll(out, chunk.get(), got)) {
            written = false;
            break;
        }
        total += static_cast<uint64_t>(got);
    }
    bool ok = written && got == 0 && total == expected;
    return unzCloseCurrentFile(unz) == UNZ_OK && ok;
}

// A deflated entry open raw in minizip and inflated here, with its size and CRC checked.
// The entry is closed.
bool InflateEntry(unzFile unz, FileHandle out, uint64_t expected, uint32_t crc) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        unzCloseCurrentFile(unz);
        return false;
    }
    std::unique_ptr<unsigned char[]> in(new unsigned char[kChunkSize]);
    std::unique_ptr<unsigned char[]> data(new unsigned char[kChunkSize]);
    uint64_t total = 0;
    uLong sum = crc32(0, nullptr, 0);
    bool ended = false, ok = true;
    int got;
    while (ok && !ended && (got = unzReadCurrentFile(unz, in.get(), kChunkSize)) > 0) {
        stream.next_in = in.get();
        stream.avail_in = static_cast<uInt>(got);
        // Until the input is used up and the output no longer fills the buffer (then
        // nothing is held back inside zlib).
        bool more = true;
        while (ok && !ended && more) {
            stream.next_out = data.get();
            stream.avail_out = kChunkSize;
            int result = inflate(&stream, Z_NO_FLUSH);
            ended = result == Z_STREAM_END;
            ok = result == Z_OK || result == Z_BUF_ERROR || ended;
            uInt produced = kChunkSize - stream.avail_out;
            total += produced;
            sum = crc32(sum, data.get(), produced);
            ok = ok && total <= expected && WriteAll(out, reinterpret_cast<char*>(data.get()), produced);
            more = result != Z_BUF_ERROR && (stream.avail_in > 0 || stream.avail_out == 0);
        }
    }
    inflateEnd(&stream);
    unzCloseCurrentFile(unz);
    return ok && ended && total == expected && static_cast<uint32_t>(sum) == crc;
}

}  // namespace

// The data spans [start, end) of the entries extracted so far, by start, each with the
// directory position of its entry. No two entries may share data: entries that point at
// one stream, or whose data holds the next entry, let a small archive stand for any
// amount of output.
struct CUnzipper::OpenArchive {
    unzFile unz;
    // Entries the central directory has room for, whatever its end record claims.
    int32_t entryRoom;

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
};

// The open archive's state lives behind the one handle the class has always had, so the
// class keeps its size for applications built against earlier headers.
CUnzipper::OpenArchive* CUnzipper::Archive() const { return static_cast<OpenArchive*>(mUnzFile); }

CUnzipper::CUnzipper(const char* archivePath) : mUnzFile(nullptr), mOutputFolder{} {
    if (archivePath) OpenZip(archivePath);
}

CUnzipper::~CUnzipper() { CloseZip(); }

bool CUnzipper::OpenZip(const char* archivePath) {
    CloseZip();
    std::string full;
    if (!archivePath || !archivePath[0] || !FsFullPath(archivePath, &full)) return false;
    unzFile unz = unzOpen64(full.c_str());
    if (!unz) return false;
    mUnzFile = new OpenArchive{unz, EntryRoom(unz, full.c_str()), {}};
    PathParts parts = SplitLocalPath(full.c_str());
    std::string output = parts.drive + parts.folder + parts.base;
    memcpy(mOutputFolder, output.c_str(), output.size() + 1);
    return true;
}

bool CUnzipper::CloseZip() {
    if (!mUnzFile) return false;
    unzCloseCurrentFile(Archive()->unz);
    bool ok = unzClose(Archive()->unz) == UNZ_OK;
    delete Archive();
    mUnzFile = nullptr;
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
    if (!mUnzFile || unzGetGlobalInfo64(Archive()->unz, &global) != UNZ_OK) return 0;
    return static_cast<int32_t>(std::min<ZPOS64_T>(global.number_entry, static_cast<ZPOS64_T>(Archive()->entryRoom)));
}

bool CUnzipper::GotoFirstFile(const char* extension) {
    if (!mUnzFile || unzGoToFirstFile(Archive()->unz) != UNZ_OK) return false;
    if (!extension || !extension[0]) return true;
    UZ_FileInfo info;
    if (!GetFileInfo(info)) return false;
    if (ExtensionMatches(info.szFileName, extension)) return true;
    return GotoNextFile(extension);
}

bool CUnzipper::GotoNextFile(const char* extension) {
    if (!mUnzFile) return false;
    if (!extension || !extension[0]) return unzGoToNextFile(Archive()->unz) == UNZ_OK;
    UZ_FileInfo info;
    while (unzGoToNextFile(Archive()->unz) == UNZ_OK) {
        if (!GetFileInfo(info)) return false;
        if (ExtensionMatches(info.szFileName, extension)) return true;
    }
    return false;
}

bool CUnzipper::GotoFile(int32_t index) {
    if (!mUnzFile || index < 0 || index >= GetFileCount()) return false;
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
    if (!mUnzFile || !name) return false;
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

bool CUnzipper::ReadCurrentInfo(UZ_FileInfo& info, uint64_t* uncompressedSize, uint64_t* compressedSize,
                                bool* nameFits) {
    if (!mUnzFile) return false;
    memset(&info, 0, sizeof info);
    unz_file_info64 raw;
    // The comment keeps room for its terminator.
    if (unzGetCurrentFileInfo64(Archive()->unz, &raw, info.szFileName, kNameRoom - 1, nullptr, 0, info.szComment,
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
    // Tools that keep no DOS attributes mark folders by the trailing separator alone.
    info.bFolder = (raw.external_fa & kFileAttrFolder) != 0 ||
                   (n > 0 && (info.szFileName[n - 1] == '/' || info.szFileName[n - 1] == '\\'));
    for (char& c : info.szFileName) {
        if (c == '/' || c == '\\') c = kPathSeparator;
    }
    if (uncompressedSize) *uncompressedSize = raw.uncompressed_size;
    if (compressedSize) *compressedSize = raw.compressed_size;
    if (nameFits) *nameFits = raw.size_filename < kNameRoom - 1 && strlen(info.szFileName) == raw.size_filename;
    return true;
}

bool CUnzipper::GetFileInfo(UZ_FileInfo& info) { return ReadCurrentInfo(info, nullptr, nullptr, nullptr); }

bool CUnzipper::GetFileInfo(int32_t index, UZ_FileInfo& info) { return GotoFile(index) && GetFileInfo(info); }

bool CUnzipper::ExtractCurrent(const char* folder, bool ignorePath) {
    if (!mUnzFile) return false;
    if (!folder) folder = mOutputFolder;
    if (!CreateFolder(folder)) return false;
    UZ_FileInfo info;
    uint64_t expected = 0, compressed = 0;
    bool nameFits = false;
    if (!ReadCurrentInfo(info, &expected, &compressed, &nameFits)) return false;
    // A name that was cut, or one that would leave the folder, is never written.
    std::vector<std::string> parts;
    if (!nameFits || !SplitEntryName(info.szFileName, &parts)) return false;
    if (info.bFolder) {
        if (ignorePath) return true;
        return FsCreateFoldersBelow(folder, parts);
    }
    if (parts.empty()) return false;
    if (ignorePath) parts.erase(parts.begin(), parts.end() - 1);
    std::string target = folder;
    for (const std::string& part : parts) target = JoinLocalName(target, part);
    if (target.size() > kArchivePathText) return false;
    unzFile unz = Archive()->unz;
    // Debian's minizip 1.1 does not pick up the zip64 sizes of an entry on 64-bit Linux,
    // so it would stop such an entry at 4 GiB and call it corrupt. Its raw reading is
    // bounded by the compressed size alone: norb inflates and checks those entries itself
    // whenever that size is right.
    uint64_t zip64Expected = 0, zip64Compressed = 0;
    bool zip64 = (info.dwUncompressedSize == kLostSize || info.dwCompressedSize == kLostSize) &&
                 ReadZip64Sizes(unz, &zip64Expected, &zip64Compressed);
    if (zip64) {
        expected = zip64Expected;
        compressed = zip64Compressed;
    }
    bool own = zip64 && info.dwUncompressedSize == kLostSize && compressed < kLostSize &&
               info.dwCompressionMethod == Z_DEFLATED;
    FileBelow out;
    unz64_file_pos entry;
    if (!out.Create(folder, parts) || unzGetFilePos64(unz, &entry) != UNZ_OK ||
        unzOpenCurrentFile2(unz, nullptr, nullptr, own ? 1 : 0) != UNZ_OK) {
        return false;
    }
    if (!Archive()->Claim(unzGetCurrentFileZStreamPos64(unz), compressed, entry.pos_in_zip_directory)) {
        unzCloseCurrentFile(unz);
        return false;
    }
    bool ok = own ? InflateEntry(unz, out.File(), expected, info.dwCRC) : CopyEntry(unz, out.File(), expected);
    FILETIME time;
    if (ok && DosToFileTime(info.dwDosDate, &time)) FsSetWriteTime(out.File(), time);
    // Only a complete entry takes its name; a failed one leaves what was there.
    return ok && out.Place();
}

bool CUnzipper::UnzipFile(const char* folder, bool ignorePath) { return ExtractCurrent(folder, ignorePath); }

bool CUnzipper::UnzipFile(int32_t index, const char* folder, bool ignorePath) {
    return GotoFile(index) && ExtractCurrent(folder, ignorePath);
}

bool CUnzipper::UnzipTo(const char* folder, bool ignorePath) {
    if (!mUnzFile || !folder || !CreateFolder(folder)) return false;
    unzFile unz = Archive()->unz;
    if (GetFileCount() == 0 || unzGoToFirstFile(unz) != UNZ_OK) return false;
    for (;;) {
        if (!ExtractCurrent(folder, ignorePath)) return false;
        int next = unzGoToNextFile(unz);
        // Only the end of the list ends the run well; a damaged directory fails it.
        if (next != UNZ_OK) return next == UNZ_END_OF_LIST_OF_FILE;
    }
}

bool CUnzipper::Unzip(bool ignorePath) { return mUnzFile && UnzipTo(mOutputFolder, ignorePath); }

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
