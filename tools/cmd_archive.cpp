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

// The library reports the bytes it reads; the bar shows their running sum. Files it
// leaves out are named as they are met and counted.
struct ZipRun {
    Progress* progress;
    uint64_t done = 0;
    int32_t leftOut = 0;

    static void OnRead(uint64_t user, uint64_t bytes) {
        ZipRun* run = reinterpret_cast<ZipRun*>(static_cast<uintptr_t>(user));
        run->progress->Update(run->done += bytes);
    }
    static void OnLeftOut(uint64_t user, const char* path, const char* reason) {
        ZipRun* run = reinterpret_cast<ZipRun*>(static_cast<uintptr_t>(user));
        if (run->leftOut++ == 0) run->progress->Abandon();
        std::fprintf(stderr, "norb: %s not added: %s\n", path, reason);
    }
};

// "cannot do what: the system's reason", or without a reason when none is known.
std::string WithReason(const std::string& what, const char* reason) {
    return reason && reason[0] ? what + ": " + reason : what;
}

// Each path goes in under its own name: a file as "name", a folder as "name/..." with
// everything below it but hidden names. A folder's entries are named from the folder
// above it, the archive's root folder while it is added. The entries are compressed on
// options.threads threads; the bar moves as the files are read. The archive takes its
// name at the end in one step, so a run that fails or is killed leaves the old one.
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
    ZipRun run{&progress};
    CZipper zipper;
    zipper.SetThreadCount(options.threads);
    zipper.SetProgressCallback(ZipRun::OnRead, reinterpret_cast<uintptr_t>(&run));
    zipper.SetSkipCallback(ZipRun::OnLeftOut, reinterpret_cast<uintptr_t>(&run));
    if (!zipper.OpenZip(options.archive.c_str(), "", false)) {
        throw ToolError(WithReason("cannot create " + options.archive, zipper.GetErrorText()));
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        const fs::path& full = paths[i];
        const int32_t leftOutBefore = run.leftOut;
        bool added = zipper.SetRootFolder(full.parent_path().string().c_str()) &&
                     (fs::is_directory(full) ? zipper.AddFolderToZip(full.string().c_str(), false)
                                             : zipper.AddFileToZip(full.string().c_str(), true));
        // A path the library refused without telling why is left out all the same.
        if (!added && run.leftOut == leftOutBefore)
            ZipRun::OnLeftOut(reinterpret_cast<uintptr_t>(&run), full.string().c_str(), "cannot be added");
    }
    Z_FileInfo info{};
    zipper.GetFileInfo(info);
    const int32_t files = info.nFileCount;
    if (!zipper.CloseZip()) {
        if (run.leftOut == 0) progress.Abandon();
        throw ToolError(WithReason("cannot finish " + options.archive, zipper.GetErrorText()));
    }
    if (run.leftOut == 0) progress.Finish();
    std::printf("%s: %d file%s", options.archive.c_str(), files, files == 1 ? "" : "s");
    if (run.leftOut > 0) std::printf(", %d not added", run.leftOut);
    std::printf("\n");
    if (run.leftOut > 0) throw ReportedFailure{};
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

    static void EntryDone(void* context, const UZ_FileInfo& info, bool extracted, const char* reason) {
        auto* run = static_cast<UnzipRun*>(context);
        ++run->entries;
        if (extracted) {
            if (!info.bFolder) ++run->extracted;
        } else {
            // The library refuses names that would land outside the folder, data that
            // another entry shares and damaged data, and gives the system's reason where
            // the system failed (a full disk, a name another run took meanwhile).
            run->Report("cannot extract " + StoredName(info.szFileName) + " (" + reason + ")");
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
    if (!fs::is_directory(folder)) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) throw ToolError("cannot create folder " + folder + ": " + error.message());
    }
    Progress progress("unzip " + options.archive, total, ProgressOffTerminal());
    UnzipRun run{progress};
    unzipper.SetThreadCount(options.threads);
    // Without --overwrite a file that appears meanwhile is kept, not replaced.
    unzipper.SetOverwrite(options.overwrite);
    unzipper.UnzipEachWithReasons(nativeFolder.c_str(), false, UnzipRun::EntryDone, &run);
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
