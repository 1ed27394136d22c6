// Downloads a file in blocks with CMultiThreadDownload and keeps the block records in a
// file, as an application that wants to resume after a crash does; dies by SIGKILL
// after the given number of pieces, so that the stress suite can resume from the records.
//   http_block_helper URL LOCAL RECORDS BLOCKS SIZE KILL_AFTER_PIECES
// RECORDS holds one "start end copied" line per block, replaced whole (write, rename)
// after every piece, so that it never lists bytes that are not in LOCAL yet.
#include <norb/http.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex gMutex;
std::vector<std::unique_ptr<tagMTDOWNLOAD_BLOCK>> gBlocks;
// What each block's listener last heard, under gMutex: the downloader's own copied
// sizes belong to its threads.
std::vector<uint64_t> gCopied;
std::string gRecords;
std::atomic<long> gPiecesLeft{0};

void SaveRecords() {
    const std::string temporary = gRecords + ".new";
    FILE* f = fopen(temporary.c_str(), "w");
    if (!f) return;
    for (size_t i = 0; i < gBlocks.size(); ++i) {
        fprintf(f, "%lld %lld %llu\n", static_cast<long long>(gBlocks[i]->startPos),
                static_cast<long long>(gBlocks[i]->endPos), static_cast<unsigned long long>(gCopied[i]));
    }
    fclose(f);
    rename(temporary.c_str(), gRecords.c_str());
}

struct Recorder : INetFileCopyProgressListener {
    int32_t OnNetFileCopyProgress(uint64_t block, uint64_t copied, uint64_t, double, uint64_t* limit) override {
        std::lock_guard<std::mutex> g(gMutex);
        gCopied[block] = copied;
        SaveRecords();
        if (--gPiecesLeft == 0) raise(SIGKILL);
        *limit = 8u << 20;  // slow enough that the kill lands mid-way
        return 1;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        fprintf(stderr, "usage: http_block_helper URL LOCAL RECORDS BLOCKS SIZE KILL_AFTER_PIECES\n");
        return 1;
    }
    if (!InitSysLibCURL()) return 2;
    gRecords = argv[3];
    const int blocks = atoi(argv[4]);
    const long long size = atoll(argv[5]);
    gPiecesLeft = atol(argv[6]);
    for (int i = 0; i < blocks; ++i) {
        auto b = std::make_unique<tagMTDOWNLOAD_BLOCK>();
        b->url.Set(argv[1]);
        b->localPath.Set(argv[2]);
        b->startPos = size * i / blocks;
        b->endPos = size * (i + 1) / blocks;
        gBlocks.push_back(std::move(b));
        gCopied.push_back(0);
    }
    {
        std::lock_guard<std::mutex> g(gMutex);
        SaveRecords();
    }
    Recorder recorder;
    std::vector<std::unique_ptr<CMultiThreadDownload>> downloads;
    for (size_t i = 0; i < gBlocks.size(); ++i) {
        downloads.push_back(std::make_unique<CMultiThreadDownload>());
        downloads.back()->DownloadFile(0, gBlocks[i].get(), 65536, &recorder, nullptr, i);
    }
    // Dies in the listener; a run that finishes first says so by its exit code.
    for (int second = 0; second < 120; ++second) {
        bool complete = true;
        {
            std::lock_guard<std::mutex> g(gMutex);
            for (size_t i = 0; i < gBlocks.size(); ++i) {
                complete = complete && gCopied[i] == static_cast<uint64_t>(gBlocks[i]->endPos - gBlocks[i]->startPos);
            }
        }
        if (complete) return 3;
        sleep(1);
    }
    return 4;
}
