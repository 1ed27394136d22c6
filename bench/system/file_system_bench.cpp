// File-system utilities: copy and compare of a 64 MiB file from the page cache, a folder
// listing of 1000 entries, path joins.
#include <norb/norb.h>

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A temporary folder with a 64 MiB file and 1000 small ones, made once.
struct Fixture {
    Fixture() {
        // An array rather than a pointer to the literal, because mkdtemp replaces the X characters
        // in place.
        char pattern[] = "/tmp/norb_bench_fs_XXXXXX";
        folder = mkdtemp(pattern);
        big = folder + "/big.bin";
        std::vector<uint8_t> data(64 << 20);
        // The multiplication varies the content from byte to byte, so the file isn't one repeated
        // value.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
        WriteFileDataA(big.c_str(), data.data(), data.size(), 0);
        RecursiveCreateDirectoryA((folder + "/many").c_str());
        for (int i = 0; i < 1000; ++i) {
            // Odd numbers become .txt and even ones .bin, such as f0.bin and f1.txt, so 500 of the
            // 1000 names end in the suffix the listing benchmark asks for.
            std::string name = folder + "/many/f" + std::to_string(i) + (i % 2 ? ".txt" : ".bin");
            WriteFileDataA(name.c_str(), "x", 1, 0);
        }
    }
    ~Fixture() {
        // Empties the folder first, as rmdir fails on one that still has entries.
        RemoveFileA(folder.c_str(), nullptr, 1, 1);
        rmdir(folder.c_str());
    }
    std::string folder;
    std::string big;
};

// The folder is built on the first call, before that benchmark's timed loop, and removed at exit.
// Later benchmarks reuse it.
Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

void BM_CopyFileWithCallback(benchmark::State& state) {
    Fixture& f = Files();
    std::string copy = f.folder + "/copy.bin";
    for (auto _ : state) {
        if (CopyFileWithCallback(f.big.c_str(), copy.c_str(), nullptr, 0) != 1) state.SkipWithError("copy failed");
        // Each copy makes a new file, as a replaced file is flushed on close by some file systems.
        state.PauseTiming();
        unlink(copy.c_str());
        state.ResumeTiming();
    }
    // The cast comes before the shift, so the product is 64-bit; each iteration counts 67108864
    // bytes.
    state.SetBytesProcessed(state.iterations() * (int64_t(64) << 20));
    unlink(copy.c_str());
}
BENCHMARK(BM_CopyFileWithCallback)->Unit(benchmark::kMillisecond);

void BM_IsFileDataEqual(benchmark::State& state) {
    Fixture& f = Files();
    std::string copy = f.folder + "/same.bin";
    // The copy is made once, outside the timing. Equal files are the longest case, since no
    // difference can end the comparison early.
    CopyFileWithCallback(f.big.c_str(), copy.c_str(), nullptr, 0);
    for (auto _ : state) {
        if (IsFileDataEqual(f.big.c_str(), copy.c_str()) != 1) state.SkipWithError("files differ");
    }
    // Counts the size of one file, although a comparison reads two.
    state.SetBytesProcessed(state.iterations() * (int64_t(64) << 20));
    unlink(copy.c_str());
}
BENCHMARK(BM_IsFileDataEqual)->Unit(benchmark::kMillisecond);

void BM_GetLocalFolderFileList(benchmark::State& state) {
    Fixture& f = Files();
    std::string many = f.folder + "/many";
    CPtrArrayCtrl files;
    for (auto _ : state) {
        GetLocalFolderFileListA(many.c_str(), nullptr, &files, ".txt", 0, 1);
        // The same array serves every iteration, so its entries are freed before the next listing;
        // the time measured includes this.
        FreeFileListA(&files);
    }
    // The rate counts the 1000 entries in the folder, not the 500 that have the requested suffix.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_GetLocalFolderFileList)->Unit(benchmark::kMicrosecond);

void BM_CombinePathName(benchmark::State& state) {
    char out[260];
    for (auto _ : state) {
        CombinePathNameA(out, "/home/user/projects/norb/build", "include/norb/system.h");
        // Keeps the joined path in use, so the compiler can't discard the work.
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_CombinePathName);

}  // namespace
BENCHMARK_MAIN();
