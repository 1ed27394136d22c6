// Opens bytes as a zip archive and walks, finds and extracts every entry into a scratch
// folder; then reads the same bytes as a gzip stream. Nothing may crash or hang.
#include <norb/archive.h>

#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string gScratch;

void RemoveScratch() {
    std::error_code ec;
    fs::remove_all(gScratch, ec);
}

// One scratch folder per fuzzer process, removed when it exits.
const std::string& Scratch() {
    if (gScratch.empty()) {
        std::string pattern = (fs::temp_directory_path() / "norb_fuzz_archive_XXXXXX").string();
        if (!mkdtemp(pattern.data())) abort();
        gScratch = pattern;
        std::atexit(RemoveScratch);
    }
    return gScratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& scratch = Scratch();
    std::string archive = scratch + "/input.zip";
    std::string out = scratch + "/out";
    {
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        CUnzipper unzipper(archive.c_str());
        int32_t count = unzipper.GetFileCount();
        UZ_FileInfo info;
        for (bool more = unzipper.GotoFirstFile("txt"); more; more = unzipper.GotoNextFile("txt")) {
            unzipper.GetFileInfo(info);
        }
        if (count > 0 && unzipper.GetFileInfo(count - 1, info)) {
            unzipper.GotoFile(info.szFileName, false);
            unzipper.GotoFile(info.szFileName, true);
        }
        unzipper.UnzipTo(out.c_str(), false);
        for (int32_t i = 0; i < count && i < 64; ++i) unzipper.UnzipFile(i, out.c_str(), true);
    }
    std::error_code ec;
    fs::remove_all(out, ec);

    CZipFile gz;
    if (gz.Open(archive.c_str(), "rb")) {
        char buffer[4096];
        while (gz.Read(buffer, sizeof buffer) > 0) {
        }
        gz.Eof();
    }
    return 0;
}
