// norb zip, norb unzip, norb ls.
#include "tool_common.h"

#include <norb/archive.h>
#include <norb/system.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace norbtool {

namespace {

struct ZipOptions {
    std::string archive;
    std::vector<std::string> paths;
};

// Each path goes in under its own name: a file as "name", a folder as "name/..." with
// everything below it but hidden names. A folder's entries are named from the folder
// above it, which is the archive's root folder while it is added.
void RunZip(const ZipOptions& options) {
    std::vector<fs::path> paths;
    for (const std::string& given : options.paths) {
        fs::path full = fs::absolute(given).lexically_normal();
        if (!full.has_filename()) full = full.parent_path();
        if (!IsFileExistA(full.string().c_str())) throw ToolError(given + " not found");
        paths.push_back(full);
    }
    CZipper zipper;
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
    std::printf("%s: %d file%s\n", options.archive.c_str(), files, files == 1 ? "" : "s");
}

void OpenArchive(CUnzipper& unzipper, const std::string& archive) {
    if (!IsFileExistA(archive.c_str())) throw ToolError(archive + " not found");
    if (!unzipper.OpenZip(archive.c_str())) throw ToolError(archive + " is not a zip archive");
}

struct UnzipOptions {
    std::string archive;
    std::string folder;
};

void RunUnzip(const UnzipOptions& options) {
    CUnzipper unzipper;
    OpenArchive(unzipper, options.archive);
    std::string folder = options.folder;
    if (folder.empty()) folder = fs::path(options.archive).replace_extension().string();
    RecursiveCreateDirectoryA(folder.c_str());
    if (!IsDirExistA(folder.c_str())) throw ToolError("cannot create folder " + folder);
    int32_t extracted = 0;
    bool failed = false;
    const int32_t count = unzipper.GetFileCount();
    for (int32_t index = 0; index < count; ++index) {
        UZ_FileInfo info{};
        unzipper.GetFileInfo(index, info);
        if (unzipper.UnzipFile(index, folder.c_str(), false)) {
            if (!info.bFolder) ++extracted;
        } else {
            // Names that would land outside the folder are refused by the library.
            std::fprintf(stderr, "norb: cannot extract %s (unsafe name or damaged data)\n", info.szFileName);
            failed = true;
        }
    }
    std::printf("%s: %d file%s extracted to %s\n", options.archive.c_str(), extracted, extracted == 1 ? "" : "s",
                folder.c_str());
    if (failed) throw ReportedFailure{};
}

void RunList(const std::string& archive) {
    CUnzipper unzipper;
    OpenArchive(unzipper, archive);
    std::printf("%-40s %12s %12s  %-19s  %s\n", "NAME", "SIZE", "COMPRESSED", "TIME", "CRC");
    const int32_t count = unzipper.GetFileCount();
    for (int32_t index = 0; index < count; ++index) {
        UZ_FileInfo info{};
        if (!unzipper.GetFileInfo(index, info)) throw ToolError(archive + ": damaged directory entry");
        // DOS date in the high half, DOS time in the low half.
        uint32_t date = info.dwDosDate >> 16, time = info.dwDosDate & 0xFFFF;
        std::printf("%-40s %12u %12u  %04u-%02u-%02u %02u:%02u:%02u  %08x\n", info.szFileName,
                    info.dwUncompressedSize, info.dwCompressedSize, 1980 + (date >> 9), (date >> 5) & 15, date & 31,
                    time >> 11, (time >> 5) & 63, (time & 31) * 2, info.dwCRC);
    }
}

}  // namespace

void AddArchiveCommands(CLI::App& app) {
    auto zip = std::make_shared<ZipOptions>();
    CLI::App* zipCommand = app.add_subcommand("zip", "Make a zip archive of files and folders");
    zipCommand->add_option("ARCHIVE", zip->archive, "The archive written (replaced when it exists)")->required();
    zipCommand->add_option("PATH", zip->paths, "Files and folders, each stored under its own name")->required();
    zipCommand->callback([zip] { RunZip(*zip); });

    auto unzip = std::make_shared<UnzipOptions>();
    CLI::App* unzipCommand = app.add_subcommand("unzip", "Extract a zip archive");
    unzipCommand->add_option("ARCHIVE", unzip->archive, "The archive")->required();
    unzipCommand->add_option("-d,--dir", unzip->folder,
                             "Folder to extract into (default: the archive's path without .zip)");
    unzipCommand->callback([unzip] { RunUnzip(*unzip); });

    auto list = std::make_shared<std::string>();
    CLI::App* listCommand = app.add_subcommand("ls", "List the entries of a zip archive");
    listCommand->add_option("ARCHIVE", *list, "The archive")->required();
    listCommand->callback([list] { RunList(*list); });
}

}  // namespace norbtool
