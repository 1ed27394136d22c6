// Zips a folder with CZipper::AddFolderToZip on a given number of threads and prints
// the seconds it took.
//   zip_threads <folder> <archive> <threads>
#include <norb/archive.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s folder archive threads\n", argv[0]);
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    CZipper zipper(argv[2]);
    zipper.SetThreadCount(std::atoi(argv[3]));
    if (!zipper.AddFolderToZip(argv[1], false) || !zipper.CloseZip()) return 1;
    std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
