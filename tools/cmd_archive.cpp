// norb zip, norb unzip, norb ls.
#include "console.h"
#include "progress.h"
#include "tool_common.h"

#include <norb/archive.h>
#include <norb/system.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace norbtool {

namespace {

// zip and unzip draw their progress on a terminal; a log or a pipe gets the result alone.
bool ProgressOffTerminal() { return !StderrIsTerminal(); }

// Something of that name is there, a dangling link included.
bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// An output that is there already is a usage error unless --overwrite was given.
void RefuseExisting(const std::string& path, bool overwrite) {
    if (!overwrite && Exists(path)) throw CLI::ValidationError(path + " already exists (--overwrite replaces it)");
}

// Bytes of a file, 0 when it cannot be read.
uint64_t FileBytes(const fs::path& path) {
    std::error_code error;
    uint64_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Bytes of the files at or below path that the archive's folder walk stores: hidden
// names are left out and links to folders are not followed.
uint64_t BytesBelow(const fs::path& path) {
    std::error_code error;
    if (!fs::is_directory(path, error)) return FileBytes(path);
    uint64_t total = 0;
    for (auto it = fs::recursive_directory_iterator(path, error); !error && it != fs::end(it); it.increment(error)) {
        if (it->path().filename().native()[0] == '.') {
            it.disable_recursion_pending();
        } else if (it->is_regular_file(error)) {
            total += FileBytes(it->path());
        }
    }
    return total;
}

struct ZipOptions {
    std::string archive;
    std::vector<std::string> paths;
    bool overwrite = false;
    int32_t threads = 0;  // one per core
};

// The library reports the bytes it reads; the bar shows their running sum.
struct ZipProgress {
    Progress* progress;
    uint64_t done = 0;
};

void OnZipRead(uint64_t user, uint64_t bytes) {
    ZipProgress* state = reinterpret_cast<ZipProgress*>(static_cast<uintptr_t>(user));
    state->progress->Update(state->done += bytes);
}

// Each path goes in under its own name: a file as "name", a folder as "name/..." with
// everything below it but hidden names. A folder's entries are named from the folder
// above it, which is the archive's root folder while it is added. The entries are
// compressed on options.threads threads; the bar moves as the files are read.
void RunZip(const ZipOptions& options) {
    RefuseExisting(options.archive, options.overwrite);
    std::vector<fs::path> paths;
    uint64_t total = 0;
    for (const std::string& given : options.paths) {
        fs::path full = fs::absolute(given).lexically_normal();
        if (!full.has_filename()) full = full.parent_path();
        if (!IsFileExistA(full.string().c_str())) throw ToolError(given + " not found");
        paths.push_back(full);
        total += BytesBelow(full);
    }
    Progress progress("zip " + options.archive, total, ProgressOffTerminal());
    ZipProgress read{&progress};
    CZipper zipper;
    zipper.SetThreadCount(options.threads);
    zipper.SetProgressCallback(OnZipRead, reinterpret_cast<uintptr_t>(&read));
    std::string root;
    int32_t files = 0;
    bool open = false;
    for (size_t i = 0; i < paths.size(); ++i) {
        const fs::path& full = paths[i];
        std::string parent = full.parent_path().string();
        if (!open || parent != root) {
            Z_FileInfo info{};
            zipper.GetFileInfo(info);
            files += open ? info.nFileCount : 0;
            if (!zipper.OpenZip(options.archive.c_str(), parent.c_str(), open)) {
                throw ToolError("cannot create " + options.archive);
            }
            root = parent;
            open = true;
        }
        bool added = fs::is_directory(full) ? zipper.AddFolderToZip(full.string().c_str(), false)
                                            : zipper.AddFileToZip(full.string().c_str(), true);
        if (!added) {
            zipper.CloseZip();
            throw ToolError("cannot add " + options.paths[i] + " to " + options.archive);
        }
    }
    Z_FileInfo info{};
    zipper.GetFileInfo(info);
    files += info.nFileCount;
    if (!zipper.CloseZip()) throw ToolError("cannot finish " + options.archive);
    progress.Finish();
    std::printf("%s: %d file%s\n", options.archive.c_str(), files, files == 1 ? "" : "s");
}

void OpenArchive(CUnzipper& unzipper, const std::string& archive) {
    if (!IsFileExistA(archive.c_str())) throw ToolError(archive + " not found");
    if (!unzipper.OpenZip(archive.c_str())) throw ToolError(archive + " is not a zip archive");
}

// Visits every entry in stored order, in one walk from the first. False when an entry
// could not be read before the count the archive gives: its directory is damaged, and
// the walk ends there.
bool ForEachEntry(CUnzipper& unzipper, const std::function<void(const UZ_FileInfo&)>& visit) {
    int32_t walked = 0;
    for (bool more = unzipper.GotoFirstFile(nullptr); more; more = unzipper.GotoNextFile(nullptr)) {
        UZ_FileInfo info{};
        if (!unzipper.GetFileInfo(info)) break;
        visit(info);
        ++walked;
    }
    return walked >= unzipper.GetFileCount();
}

std::string DamagedDirectory(const std::string& archive) { return archive + ": damaged directory entry"; }

// An entry name as the archive stores it, with '/': the library hands names over with the
// platform's separator.
std::string StoredName(const char* name) { return fs::path(name).generic_string(); }

struct UnzipOptions {
    std::string archive;
    std::string folder;
    bool overwrite = false;
    int32_t threads = 0;
};

// Where a file entry lands below folder; empty for a name that would leave it (which
// the library refuses to extract).
fs::path EntryTarget(const std::string& folder, const char* name) {
    fs::path relative = fs::path(name).lexically_normal();
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return {};
    return fs::path(folder) / relative;
}

// What the library tells of each entry as it is extracted, in directory order.
struct UnzipRun {
    Progress& progress;
    int32_t entries = 0;
    int32_t extracted = 0;
    uint64_t done = 0;
    bool failed = false;

    // The first error ends the bar, so that the error lines stand alone.
    void Report(const std::string& error) {
        if (!failed) progress.Abandon();
        failed = true;
        std::fprintf(stderr, "norb: %s\n", error.c_str());
    }

    static void EntryDone(void* context, const UZ_FileInfo& info, bool extracted) {
        auto* run = static_cast<UnzipRun*>(context);
        ++run->entries;
        if (extracted) {
            if (!info.bFolder) ++run->extracted;
        } else {
            // Names that would land outside the folder, and data that another entry
            // shares, are refused by the library.
            run->Report("cannot extract " + StoredName(info.szFileName) +
                        " (unsafe name, overlapping or damaged data)");
        }
        run->done += info.dwUncompressedSize;
        if (!run->failed) run->progress.Update(run->done);
    }
};

void RunUnzip(const UnzipOptions& options) {
    CUnzipper unzipper;
    OpenArchive(unzipper, options.archive);
    std::string folder = options.folder;
    if (folder.empty()) folder = fs::path(options.archive).replace_extension().string();
    // One pass over the directory before anything is written: an existing file is
    // refused (nothing is there in a folder that is not) and the sizes give the bar its
    // total. A damaged directory is reported by the extraction, which ends where this
    // pass ends.
    const bool folderThere = Exists(folder);
    uint64_t total = 0;
    ForEachEntry(unzipper, [&](const UZ_FileInfo& info) {
        total += info.dwUncompressedSize;
        fs::path target = info.bFolder || !folderThere ? fs::path() : EntryTarget(folder, info.szFileName);
        if (!target.empty()) RefuseExisting(target.string(), options.overwrite);
    });
    // The library's folder calls take the platform's separator.
    const std::string nativeFolder = fs::path(folder).make_preferred().string();
    RecursiveCreateDirectoryA(nativeFolder.c_str());
    if (!IsDirExistA(nativeFolder.c_str())) throw ToolError("cannot create folder " + folder);
    Progress progress("unzip " + options.archive, total, ProgressOffTerminal());
    UnzipRun run{progress};
    unzipper.SetThreadCount(options.threads);
    unzipper.UnzipEach(nativeFolder.c_str(), false, UnzipRun::EntryDone, &run);
    // An entry that could not be read before the count the archive gives ends the walk.
    if (run.entries < unzipper.GetFileCount()) run.Report(DamagedDirectory(options.archive));
    if (!run.failed) progress.Finish();
    std::printf("%s: %d file%s extracted to %s\n", options.archive.c_str(), run.extracted,
                run.extracted == 1 ? "" : "s", folder.c_str());
    if (run.failed) throw ReportedFailure{};
}

void RunList(const std::string& archive) {
    CUnzipper unzipper;
    OpenArchive(unzipper, archive);
    std::printf("%-40s %12s %12s  %-19s  %s\n", "NAME", "SIZE", "COMPRESSED", "TIME", "CRC");
    bool complete = ForEachEntry(unzipper, [](const UZ_FileInfo& info) {
        // DOS date in the high half, DOS time in the low half.
        uint32_t date = info.dwDosDate >> 16, time = info.dwDosDate & 0xFFFF;
        std::printf("%-40s %12u %12u  %04u-%02u-%02u %02u:%02u:%02u  %08x\n", StoredName(info.szFileName).c_str(),
                    info.dwUncompressedSize, info.dwCompressedSize, 1980 + (date >> 9), (date >> 5) & 15, date & 31,
                    time >> 11, (time >> 5) & 63, (time & 31) * 2, info.dwCRC);
    });
    if (!complete) throw ToolError(DamagedDirectory(archive));
}

}  // namespace

void AddArchiveCommands(CLI::App& app) {
    auto zip = std::make_shared<ZipOptions>();
    CLI::App* zipCommand = app.add_subcommand("zip", "Make a zip archive of files and folders");
    zipCommand->add_option("ARCHIVE", zip->archive, "The archive written")->required();
    zipCommand->add_option("PATH", zip->paths, "Files and folders, each stored under its own name")->required();
    zipCommand->add_flag("--overwrite", zip->overwrite, "Replace the archive when it exists");
    zipCommand->add_option("--threads", zip->threads, "Threads that compress (default 0: one per core)")
        ->check(CLI::Range(0, 256));
    zipCommand->callback([zip] { RunZip(*zip); });

    auto unzip = std::make_shared<UnzipOptions>();
    CLI::App* unzipCommand = app.add_subcommand("unzip", "Extract a zip archive");
    unzipCommand->add_option("ARCHIVE", unzip->archive, "The archive")->required();
    unzipCommand->add_option("-d,--dir", unzip->folder,
                             "Folder to extract into (default: the archive's path without .zip)");
    unzipCommand->add_flag("--overwrite", unzip->overwrite, "Replace files that exist in the folder");
    unzipCommand->add_option("--threads", unzip->threads, "Threads that extract (default 0: one per processor)")
        ->check(CLI::NonNegativeNumber);
    unzipCommand->callback([unzip] { RunUnzip(*unzip); });

    auto list = std::make_shared<std::string>();
    CLI::App* listCommand = app.add_subcommand("ls", "List the entries of a zip archive");
    listCommand->add_option("ARCHIVE", *list, "The archive")->required();
    listCommand->callback([list] { RunList(*list); });
}

}  // namespace norbtool
