// Zips a folder with CZipper::AddFolderToZip on a given number of threads and prints
// the seconds it took. The entries are named from the folder's parent, wherever the
// archive is.
//   zip_threads <folder> <archive> <threads>
#include <norb/archive.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s folder archive threads\n", argv[0]);
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    std::string root = std::filesystem::absolute(argv[1]).parent_path().string();
    CZipper zipper(argv[2], root.c_str());
    zipper.SetThreadCount(std::atoi(argv[3]));
    if (!zipper.AddFolderToZip(argv[1], false) || !zipper.CloseZip()) return 1;
    std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
