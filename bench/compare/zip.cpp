// One timed job of the archive comparison, at the library's default thread count:
//   compare_zip zip FOLDER ARCHIVE     CZipper::AddFolderToZip of FOLDER/ into a new archive
//   compare_zip unzip ARCHIVE FOLDER   CUnzipper::UnzipTo
// Prints the seconds it took; exits non-zero when it failed.
#include <norb/archive.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The folder is stored under its own name, whatever folder the archive goes to.
bool Zip(const char* folder, const char* archive) {
    const std::string path = folder;
    const size_t slash = path.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    CZipper zipper(archive, parent.c_str());
    return zipper.AddFolderToZip(folder, false) && zipper.CloseZip();
}

bool Unzip(const char* archive, const char* folder) {
    CUnzipper unzipper(archive);
    return unzipper.UnzipTo(folder, false);
}

}  // namespace

int main(int argc, char** argv) {
    const bool zip = argc == 4 && std::strcmp(argv[1], "zip") == 0;
    if (argc != 4 || (!zip && std::strcmp(argv[1], "unzip") != 0)) {
        std::fprintf(stderr, "usage: %s zip FOLDER ARCHIVE | unzip ARCHIVE FOLDER\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    if (!(zip ? Zip(argv[2], argv[3]) : Unzip(argv[2], argv[3]))) return 1;
    std::printf("%.4f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
