// Zips a folder with CZipper::AddFolderToZip and extracts it with CUnzipper::UnzipTo,
// printing the seconds each took.
//   compare_zip <folder> <archive> <output folder>
#include <norb/archive.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s folder archive output\n", argv[0]);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    {
        CZipper zipper(argv[2]);
        if (!zipper.AddFolderToZip(argv[1], false) || !zipper.CloseZip()) return 1;
    }
    auto zipped = Clock::now();
    {
        CUnzipper unzipper(argv[2]);
        if (!unzipper.UnzipTo(argv[3], false)) return 1;
    }
    auto unzipped = Clock::now();
    std::printf("%.3f %.3f\n", std::chrono::duration<double>(zipped - start).count(),
                std::chrono::duration<double>(unzipped - zipped).count());
    return 0;
}
