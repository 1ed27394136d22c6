// CZipper on worker threads: archives of every thread count hold the same entries in the
// same order, large entries cut into pieces read back whole in Info-ZIP, Python's
// zipfile and 7-Zip, appending keeps what was there, and memory stays bounded.
#include "archive_test_util.h"

#include <map>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace {

// Bytes that compress well, bytes that do not, and runs of one byte, in turns, so that
// the pieces of an entry differ and back references cross their borders.
std::string MixedData(size_t size, uint32_t seed) {
    std::string data;
    data.reserve(size);
    uint32_t x = seed;
    int part = 0;
    while (data.size() < size) {
        size_t length = std::min<size_t>(size - data.size(), 40000 + (part * 7919) % 300000);
        switch (part++ % 3) {
        case 0:
            for (size_t i = 0; data.size() < size && i < length; i += 20) {
                data += "line " + std::to_string(i % 977) + " of text\n";
            }
            break;
        case 1:
            for (size_t i = 0; i < length; ++i) {
                x = x * 1103515245u + 12345u;
                data.push_back(static_cast<char>(x >> 24));
            }
            break;
        default: data.append(length, static_cast<char>('a' + part % 26));
        }
    }
    data.resize(size);
    return data;
}

// Sizes at and around the borders of the pieces an entry is cut into.
const std::vector<size_t> kBorderSizes = {0, 1, (512 << 10) - 1, 512 << 10, (512 << 10) + 1, 1 << 20, (3 << 20) + 4321};

// Every peer tests the archive, checking each CRC.
void ExpectPeersAccept(const std::string& archive) {
    RunResult infozip = RunCommand("unzip -tq " + Quote(archive));
    EXPECT_EQ(infozip.status, 0) << infozip.output;
    RunResult python = Python("import sys, zipfile\nassert zipfile.ZipFile(sys.argv[1]).testzip() is None", {archive});
    EXPECT_EQ(python.status, 0) << python.output;
    RunResult sevenZip = RunCommand("7zz t " + Quote(archive));
    EXPECT_EQ(sevenZip.status, 0) << sevenZip.output;
}

// Relative path -> contents of every file below root.
std::map<std::string, std::string> FilesBelow(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(fs::u8path(root))) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), fs::u8path(root)).generic_u8string()] = ReadText(entry.path().u8string());
        }
    }
    return files;
}

}  // namespace

class ParallelZipTest : public ::testing::Test {
protected:
    TempFolder tmp;
};

TEST_F(ParallelZipTest, EveryThreadCountGivesTheSameTree) {
    std::string source = tmp / "tree";
    for (size_t i = 0; i < kBorderSizes.size(); ++i) {
        WriteText(source + "/border/b" + std::to_string(i), MixedData(kBorderSizes[i], static_cast<uint32_t>(i)));
    }
    for (int i = 0; i < 300; ++i) {
        WriteText(source + "/small/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt",
                  MixedData(static_cast<size_t>(i * 131 % 9000), static_cast<uint32_t>(i)));
    }
    fs::create_directories(source + "/empty/deeper");
    SetLocalMTime(source + "/border/b3", 2021, 3, 4, 5, 6, 8);

    std::vector<std::string> firstNames;
    Z_FileInfo firstInfo{};
    for (int32_t threads : {1, 2, 7, 0}) {
        SCOPED_TRACE(threads);
        std::string archive = tmp / ("t" + std::to_string(threads) + ".zip");
        {
            CZipper zipper(archive.c_str());
            zipper.SetThreadCount(threads);
            ASSERT_TRUE(zipper.AddFolderToZip(source.c_str(), false));
            Z_FileInfo info{};
            zipper.GetFileInfo(info);
            if (threads == 1) firstInfo = info;
            EXPECT_EQ(info.nFileCount, firstInfo.nFileCount);
            EXPECT_EQ(info.nFolderCount, firstInfo.nFolderCount);
            EXPECT_EQ(info.dwUncompressedSize, firstInfo.dwUncompressedSize);
            ASSERT_TRUE(zipper.CloseZip());
        }
        // The walk's order, folders before what they hold, whatever the threads.
        std::vector<std::string> names = EntryNames(archive);
        if (threads == 1) firstNames = names;
        EXPECT_EQ(names, firstNames);

        std::string out = tmp / ("out" + std::to_string(threads));
        RunResult unzip = RunCommand("unzip -q " + Quote(archive) + " -d " + Quote(out));
        ASSERT_EQ(unzip.status, 0) << unzip.output;
        EXPECT_EQ(FilesBelow(out + "/tree"), FilesBelow(source));
        EXPECT_TRUE(fs::is_directory(fs::u8path(out + "/tree/empty/deeper")));
        EXPECT_EQ(MTime(out + "/tree/border/b3"), MTime(source + "/border/b3"));
    }
    EXPECT_EQ(firstInfo.nFileCount, static_cast<int32_t>(kBorderSizes.size() + 300));
}

TEST_F(ParallelZipTest, LargeEntriesInPiecesPassEveryPeer) {
    std::string archive = tmp / "large.zip";
    std::vector<std::string> sources;
    for (size_t size : {size_t{6 << 20} + 777, size_t{4 << 20}}) {
        sources.push_back(tmp / ("large" + std::to_string(size) + ".bin"));
        WriteText(sources.back(), MixedData(size, static_cast<uint32_t>(size)));
    }
    {
        CZipper zipper(archive.c_str());
        zipper.SetThreadCount(4);
        for (const std::string& source : sources) EXPECT_TRUE(zipper.AddFileToZip(source.c_str(), "pieces"));
        Z_FileInfo info{};
        zipper.GetFileInfo(info);
        EXPECT_EQ(info.nFileCount, 2);
        EXPECT_EQ(info.dwUncompressedSize, static_cast<uint32_t>((6 << 20) + 777 + (4 << 20)));
        ASSERT_TRUE(zipper.CloseZip());
    }
    ExpectPeersAccept(archive);
    std::string out = tmp / "out";
    ASSERT_TRUE(CUnzipper::Unzip(archive.c_str(), out.c_str(), false));
    for (const std::string& source : sources) {
        EXPECT_EQ(ReadText(out + "/pieces/" + fs::u8path(source).filename().u8string()), ReadText(source)) << source;
    }
}

TEST_F(ParallelZipTest, AppendingOnThreadsKeepsTheEntriesThere) {
    std::string archive = tmp / "grow.zip";
    WriteText(tmp / "first.bin", MixedData(2 << 20, 1));
    WriteText(tmp / "second.bin", MixedData((1 << 20) + 5, 2));
    for (const char* name : {"first.bin", "second.bin"}) {
        CZipper zipper(archive.c_str(), nullptr, true);
        zipper.SetThreadCount(3);
        EXPECT_TRUE(zipper.AddFileToZip((tmp / name).c_str(), true));
        EXPECT_TRUE(zipper.CloseZip());
    }
    EXPECT_EQ(EntryNames(archive), (std::vector<std::string>{"first.bin", "second.bin"}));
    ExpectPeersAccept(archive);
}

#if !defined(_WIN32)
// However large a file, only a bounded number of its pieces is in memory at a time.
TEST_F(ParallelZipTest, MemoryStaysBoundedForAHugeEntry) {
    std::string big = tmp / "big.bin";
    {
        // Sparse: it takes no disk, and zeros compress fast.
        std::ofstream file(big, std::ios::binary);
        file.seekp((256 << 20) - 1);
        file.put('x');
    }
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    std::string archive = tmp / "big.zip";
    CZipper zipper(archive.c_str());
    zipper.SetThreadCount(4);
    ASSERT_TRUE(zipper.AddFileToZip(big.c_str(), true));
    ASSERT_TRUE(zipper.CloseZip());
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is in KiB: a quarter of the file would be far past what the queue holds.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 << 10);
    RunResult test = RunCommand("unzip -tq " + Quote(archive));
    EXPECT_EQ(test.status, 0) << test.output;
}
#endif
