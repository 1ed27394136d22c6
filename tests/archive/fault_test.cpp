// The archive classes and `norb zip` / `norb unzip` when the system or a library fails
// under them: a full disk, a close that reports a lost write, a rename across devices,
// a compressor or an inflater without memory, a thread that cannot start. The faults come
// from the fault-injection library (tests/fault_injection). Each case checks the result,
// the reason given, and that nothing is left behind: no draft beside the archive, the old
// archive byte for byte, no partial file under an entry's name.
#include "tests/archive/archive_test_util.h"
#include "tests/archive/hostile_archives.h"
#include "tests/fault_injection/fault_injection.h"

#include <map>
#include <random>

namespace {

// Text-like bytes: deflate has work to do, in several blocks.
std::string Words(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string data;
    while (data.size() < size) {
        data.append(1 + random() % 9, static_cast<char>('a' + random() % 26));
        data.push_back(random() % 7 ? ' ' : '\n');
    }
    data.resize(size);
    return data;
}

// Every name below folder (relative, hidden ones included), sorted.
std::vector<std::string> NamesBelow(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(e.path(), folder).generic_string());
    }
    return Sorted(names);
}

// Python's zipfile checks every entry's CRC; "ok" when all match.
std::string TestWithZipfile(const std::string& archive) {
    RunResult r = Python("import sys, zipfile\nprint(zipfile.ZipFile(sys.argv[1]).testzip() or 'ok')", {archive});
    return r.status == 0 ? Lines(r.output).back() : r.output;
}

// What a sanitizer build changes: its allocator answers the nothrow operator new before the
// fault library, and ThreadSanitizer answers fstat; AddressSanitizer checks for leaks at
// exit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
constexpr bool kThreadSanitizer = __has_feature(thread_sanitizer);
#else
constexpr bool kThreadSanitizer = false;
#endif

const std::map<std::string, std::string>& SourceFiles() {
    static const std::map<std::string, std::string> files = {
        {"small.txt", "a small file\n"},
        // Several pieces for the compressing threads.
        {"big.txt", Words(3 << 20, 1)},
    };
    return files;
}

}  // namespace

// The fixtures of the suite: the fault library loaded, and a folder of the test's own.
class FaultTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The suite has the library; the programs it starts get it only when told.
        unsetenv("LD_PRELOAD");
    }
    void SetUp() override {
        ASSERT_TRUE(FaultInjection::Loaded()) << "run through ctest, or with LD_PRELOAD=" NORB_FAULT_LIBRARY;
    }

    TempFolder tmp;
};

class ArchiveFaultTest : public FaultTest {
protected:
    void SetUp() override {
        FaultTest::SetUp();
        if (HasFatalFailure()) return;
        for (const auto& [name, data] : SourceFiles()) WriteText(tmp / ("src/" + name), data);
        WriteText(tmp / "out/keep.txt", "kept\n");
        CZipper zipper(archive.c_str(), (tmp / "out").c_str(), false);
        ASSERT_TRUE(zipper.AddFileToZip((tmp / "out/keep.txt").c_str(), true));
        ASSERT_TRUE(zipper.CloseZip());
        fs::remove(tmp / "out/keep.txt");
        old = ReadText(archive);
    }

    const std::string archive = tmp / "out/old.zip";
    std::string old;
};

// CZipper over the old archive, or appending to it, with a fault at one step. A step that
// fails gives its reason: OpenZip and CloseZip in GetErrorText, a file through the skip
// callback. Where the archive is not finished the old one stays as it was; where it is,
// every entry in it reads back whole.
TEST_F(ArchiveFaultTest, ZipperReportsEachFaultAndKeepsTheOldArchive) {
    // What becomes of the two files.
    enum Files { kWhole, kInPart, kLeftOut };
    struct Case {
        const char* rules;
        int threads;
        bool append;
        const char* openError;  // null: OpenZip works
        const char* addError;   // null: both files go in whole
        Files files;
        const char* closeError;  // null: CloseZip works
    };
    std::vector<Case> cases = {
        // The draft beside the archive.
        {"getrandom:errno=ENOSYS", 1, false, "the system gives no random bytes", nullptr, kWhole, nullptr},
        {"open:path=*/.norb-*.part:errno=EACCES", 1, false, "Permission denied", nullptr, kWhole, nullptr},
        {"close:path=*/.norb-*.part:times=1:errno=EIO", 1, false, "Input/output error", nullptr, kWhole, nullptr},
        {"open:path=*/old.zip:errno=EACCES", 1, true, "Permission denied", nullptr, kWhole, nullptr},
        {"copy_file_range:path=*/.norb-*.part:errno=ENOSPC", 1, true, "No space left on device", nullptr, kWhole,
         nullptr},
        // The copy's reason is the one told, not the close's after it.
        {"copy_file_range:path=*/.norb-*.part:errno=ENOSPC;close:path=*/.norb-*.part:times=1", 1, true,
         "No space left on device", nullptr, kWhole, nullptr},
        // A file system that copies no ranges between the files: through memory.
        {"copy_file_range:path=*/.norb-*.part:errno=EXDEV", 1, true, nullptr, nullptr, kWhole, nullptr},
        {"zipOpen3:errno=EMFILE", 1, false, "Too many open files", nullptr, kWhole, nullptr},
        // The entries.
        {"zipOpenNewFileInZip4_64:errno=ENOSPC", 1, false, nullptr, "No space left on device", kLeftOut, nullptr},
        {"zipOpenNewFileInZip4_64:errno=ENOSPC", 4, false, nullptr, "No space left on device", kLeftOut, nullptr},
        {"zipWriteInFileInZip:errno=ENOSPC", 1, false, nullptr, "No space left on device", kInPart, nullptr},
        {"zipWriteInFileInZip:errno=ENOSPC", 4, false, nullptr, "No space left on device", kInPart, nullptr},
        {"zipCloseFileInZipRaw64:errno=EIO", 1, false, nullptr, "Input/output error", kInPart, nullptr},
        {"zipCloseFileInZipRaw64:errno=EIO", 4, false, nullptr, "Input/output error", kInPart, nullptr},
        {"pread:path=*/src/*:errno=EIO", 1, false, nullptr, "Input/output error", kInPart, nullptr},
        {"pread:path=*/src/*:errno=EIO", 4, false, nullptr, "Input/output error", kInPart, nullptr},
        // Neither libdeflate nor zlib compresses.
        {"deflateInit2_;libdeflate_deflate_compress", 4, false, nullptr, "cannot compress", kInPart, nullptr},
        {"deflate;libdeflate_deflate_compress", 4, false, nullptr, "cannot compress", kInPart, nullptr},
        {"pthread_create;deflateReset:after=1;libdeflate_deflate_compress", 4, false, nullptr, "cannot compress",
         kInPart, nullptr},
        // zlib stands in for libdeflate, and the caller for threads that cannot start.
        {"libdeflate_deflate_compress", 4, false, nullptr, nullptr, kWhole, nullptr},
        {"libdeflate_alloc_compressor", 4, false, nullptr, nullptr, kWhole, nullptr},
        {"inflate", 4, false, nullptr, nullptr, kWhole, nullptr},
        {"inflateInit2_", 4, false, nullptr, nullptr, kWhole, nullptr},
        // The caller's own compressor alone, whose inflater is used again.
        {"pthread_create;inflateReset:after=1", 4, false, nullptr, nullptr, kWhole, nullptr},
        {"pthread_create:errno=EAGAIN", 4, false, nullptr, nullptr, kWhole, nullptr},
        // Finishing the archive.
        {"zipClose:errno=EIO", 1, false, nullptr, nullptr, kWhole, "Input/output error"},
        {"fclose:path=*/.norb-*.part:errno=EIO", 4, false, nullptr, nullptr, kWhole, "Input/output error"},
        {"rename:path=*/old.zip:errno=EXDEV", 1, true, nullptr, nullptr, kWhole, "Invalid cross-device link"},
    };
    // The size of the archive to append to cannot be read.
    if (!kThreadSanitizer) {
        cases.push_back({"fstat:path=*/old.zip:after=1", 1, true, "Input/output error", nullptr, kWhole, nullptr});
    }
    // minizip 1.1 keeps the header it made for an entry it could not begin (the disk full,
    // the compressor without memory), which the leak check of AddressSanitizer reports.
    if (!kAddressSanitizer) {
        cases.push_back({"fwrite:path=*/.norb-*.part:errno=ENOSPC", 1, false, nullptr, "No space left on device",
                         kInPart, "No space left on device"});
        cases.push_back({"deflateInit2_:errno=ENOMEM", 1, false, nullptr, "Cannot allocate memory", kLeftOut, nullptr});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rules) + (c.threads > 1 ? ", threads" : "") + (c.append ? ", append" : ""));
        std::vector<std::string> reasons;
        CZipper zipper;
        zipper.SetThreadCount(c.threads);
        zipper.SetSkipCallback(
            [](uint64_t user, const char*, const char* reason) {
                reinterpret_cast<std::vector<std::string>*>(static_cast<uintptr_t>(user))->push_back(reason);
            },
            reinterpret_cast<uintptr_t>(&reasons));
        bool opened = false, added = true, closed = false;
        std::string openText, closeText;
        {
            ScopedFaults faults(c.rules);
            opened = zipper.OpenZip(archive.c_str(), (tmp / "src").c_str(), c.append);
            openText = zipper.GetErrorText();
            if (opened) {
                for (const auto& entry : SourceFiles()) {
                    added = zipper.AddFileToZip((tmp / ("src/" + entry.first)).c_str(), true) && added;
                }
                closed = zipper.CloseZip();
                closeText = zipper.GetErrorText();
            }
            EXPECT_GT(FaultInjection::Hits(), 0);
        }
        EXPECT_EQ(opened, c.openError == nullptr);
        if (c.openError) {
            EXPECT_EQ(openText, c.openError);
        }
        if (opened) {
            EXPECT_EQ(added, c.addError == nullptr);
            EXPECT_EQ(reasons, c.addError ? std::vector<std::string>(2, c.addError) : std::vector<std::string>{});
            EXPECT_EQ(closed, c.closeError == nullptr);
            if (c.closeError) {
                EXPECT_EQ(closeText, c.closeError);
            }
        }
        // Nothing but the archive beside it, and the old one unless the new one is whole.
        EXPECT_EQ(NamesBelow(tmp / "out"), std::vector<std::string>{"old.zip"});
        if (!closed) {
            EXPECT_EQ(ReadText(archive), old);
            continue;
        }
        EXPECT_EQ(TestWithZipfile(archive), "ok");
        std::vector<std::string> names;
        if (c.files != kLeftOut) names = {"big.txt", "small.txt"};
        if (c.append) names.push_back("keep.txt");
        EXPECT_EQ(Sorted(EntryNames(archive)), Sorted(names));
        if (c.files == kWhole) {
            CUnzipper unzipper(archive.c_str());
            ASSERT_TRUE(unzipper.UnzipTo((tmp / "check").c_str(), false));
            for (const auto& [name, data] : SourceFiles()) EXPECT_EQ(ReadText(tmp / ("check/" + name)), data) << name;
            fs::remove_all(tmp / "check");
        }
        // The next case starts from the old archive.
        WriteText(archive, old);
    }
}

namespace {

// The skip callback's calls: path and reason.
using Skipped = std::vector<std::pair<std::string, std::string>>;

void RecordSkipped(uint64_t user, const char* path, const char* reason) {
    reinterpret_cast<Skipped*>(static_cast<uintptr_t>(user))->emplace_back(path, reason);
}

}  // namespace

// A folder walk goes on past a folder it cannot list, or one whose entry cannot be
// written, and tells of each.
TEST_F(ArchiveFaultTest, FolderWalkTellsOfWhatItLeavesOut) {
    WriteText(tmp / "tree/a.txt", "a");
    WriteText(tmp / "tree/sub/b.txt", "b");
    struct Case {
        const char* rules;
        const char* reason;  // told of tree/sub
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"opendir:path=*/tree/sub:errno=EACCES", "Permission denied", {"tree/", "tree/a.txt", "tree/sub/"}},
        {"zipOpenNewFileInZip4_64:path=tree/sub/:errno=ENOSPC",
         "No space left on device",
         {"tree/", "tree/a.txt", "tree/sub/b.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        Skipped skipped;
        CZipper zipper;
        zipper.SetThreadCount(1);
        zipper.SetSkipCallback(RecordSkipped, reinterpret_cast<uintptr_t>(&skipped));
        ASSERT_TRUE(zipper.OpenZip(archive.c_str(), tmp.Path().c_str(), false));
        {
            ScopedFaults faults(c.rules);
            EXPECT_TRUE(zipper.AddFolderToZip((tmp / "tree").c_str(), false));
            EXPECT_EQ(FaultInjection::Hits(), 1);
        }
        ASSERT_TRUE(zipper.CloseZip());
        EXPECT_EQ(skipped, (Skipped{{tmp / "tree/sub", c.reason}}));
        EXPECT_EQ(Sorted(EntryNames(archive)), Sorted(c.entries));
    }
}

namespace {

// What an extraction told of each entry: "" for an entry extracted, else the reason.
using Outcomes = std::map<std::string, std::string>;

void RecordOutcome(void* context, const UZ_FileInfo& info, bool extracted, const char* reason) {
    (*static_cast<Outcomes*>(context))[fs::path(info.szFileName).generic_string()] = extracted ? "" : reason;
}

}  // namespace

// An archive with a stored entry, deflated ones of each size the extraction treats its own
// way (in the scratch buffers, in buffers of their own, through a view of the file) and a
// folder entry, made by Python's zipfile.
class UnzipFaultTest : public FaultTest {
protected:
    // The archive and its files, made once: the cases only read them.
    struct Source {
        TempFolder folder;
        const std::map<std::string, std::string> files = {
            {"small.txt", "a small file\n"},
            {"stored.txt", "stored as it is\n"},
            {"sub/mid.txt", Words(1 << 20, 2)},
            {"big.txt", Words(17 << 20, 3)},
        };
        const std::string archive = folder / "in.zip";
        RunResult made;

        Source() {
            for (const auto& [name, data] : files) WriteText(folder / ("src/" + name), data);
            made = Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name in sys.argv[3:]:
        if name.endswith('/'):
            z.mkdir(name)
        else:
            z.write(sys.argv[2] + '/' + name, name, zipfile.ZIP_STORED if name == 'stored.txt' else zipfile.ZIP_DEFLATED)
)",
                          {archive, folder / "src", "small.txt", "stored.txt", "sub/mid.txt", "big.txt", "empty/"});
        }
    };
    static void SetUpTestSuite() {
        FaultTest::SetUpTestSuite();
        source = new Source;
    }
    static void TearDownTestSuite() {
        delete source;
        source = nullptr;
    }
    void SetUp() override {
        FaultTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(source->made.status, 0) << source->made.output;
    }

    // The files told as extracted are whole, those told as failed are not there, any other
    // that is there is whole, and no temporary file is left anywhere below dest.
    void ExpectOnlyWholeFiles(const std::string& dest, const Outcomes& outcomes) {
        for (const auto& [name, data] : files) {
            auto told = outcomes.find(name);
            if (told != outcomes.end() && !told->second.empty()) {
                EXPECT_FALSE(fs::exists(dest + "/" + name)) << name;
            } else if (told != outcomes.end() || fs::exists(dest + "/" + name)) {
                EXPECT_EQ(ReadText(dest + "/" + name), data) << name;
            }
        }
        if (!fs::exists(dest)) return;
        for (const std::string& name : NamesBelow(dest)) EXPECT_EQ(name.find(".norb-"), std::string::npos) << name;
    }

    static inline Source* source = nullptr;
    const std::map<std::string, std::string>& files = source->files;
    const std::string& archive = source->archive;
};

TEST_F(UnzipFaultTest, EachEntryTellsItsFaultAndLeavesNoPartialFile) {
    const std::string kAll[] = {"small.txt", "stored.txt", "sub/mid.txt", "big.txt", "empty/"};
    struct Case {
        const char* rules;
        int threads;
        Outcomes failing;  // the entries that fail, with their reasons; the others extract
        int told = -1;     // entries told of, when the walk ends early (else all)
    };
    const std::string full = "No space left on device";
    std::vector<Case> cases = {
        // Writes of a full disk; a large entry's view takes its room before it is written.
        {"write:path=*/dest/*:errno=ENOSPC", 1, {{"small.txt", full}, {"stored.txt", full}, {"sub/mid.txt", full}}},
        {"write:path=*/dest/*:errno=ENOSPC;fallocate:path=*/dest/*:errno=ENOSPC",
         1,
         {{"small.txt", full}, {"stored.txt", full}, {"sub/mid.txt", full}, {"big.txt", full}}},
        // Where the view, or memory for the one-piece inflate, is missing the entry streams
        // through zlib.
        {"fallocate:path=*/dest/*:errno=EOPNOTSUPP", 1, {}},
        {"mmap:path=*/dest/*:errno=ENOMEM", 1, {}},
        {"libdeflate_alloc_decompressor", 1, {}},
        {"libdeflate_alloc_decompressor;inflate",
         1,
         {{"small.txt", "damaged data"}, {"sub/mid.txt", "damaged data"}, {"big.txt", "damaged data"}}},
        // Without an inflater from zlib either.
        {"libdeflate_alloc_decompressor;inflateInit2_",
         1,
         {{"small.txt", "cannot inflate"}, {"sub/mid.txt", "cannot inflate"}, {"big.txt", "cannot inflate"}}},
        {"libdeflate_alloc_decompressor;inflateReset:after=1",
         1,
         {{"small.txt", "cannot inflate"}, {"sub/mid.txt", "cannot inflate"}, {"big.txt", "cannot inflate"}}},
        // The archive's data cannot be read (the large reads: the directory's are small).
        {"pread:path=*/in.zip:min=65536",
         1,
         {{"sub/mid.txt", "Input/output error"}, {"big.txt", "Input/output error"}}},
        {"pread:path=*/in.zip:min=65536;libdeflate_alloc_decompressor",
         1,
         {{"sub/mid.txt", "Input/output error"}, {"big.txt", "Input/output error"}}},
        {"libdeflate_deflate_decompress",
         1,
         {{"small.txt", "damaged data"}, {"sub/mid.txt", "damaged data"}, {"big.txt", "damaged data"}}},
        // The entries' records and local headers.
        {"unzGetFilePos64",
         1,
         {{"small.txt", "damaged local header"},
          {"stored.txt", "damaged local header"},
          {"sub/mid.txt", "damaged local header"},
          {"big.txt", "damaged local header"}}},
        {"unzOpenCurrentFile3",
         1,
         {{"small.txt", "damaged local header"},
          {"stored.txt", "damaged local header"},
          {"sub/mid.txt", "damaged local header"},
          {"big.txt", "damaged local header"}}},
        // A directory that cannot be walked on ends the run where it fails.
        {"unzGoToNextFile:after=1", 1, {}, 2},
        {"unzGetCurrentFileInfo64:after=2", 1, {}, 2},
        {"unzGoToFirstFile", 1, {}, 0},
        {"unzGetGlobalInfo64", 1, {}, 0},
        // The files and folders below the destination.
        {"mkdirat:path=*/dest/*:errno=EACCES",
         1,
         {{"sub/mid.txt", "Permission denied"}, {"empty/", "Permission denied"}}},
        {"openat:path=*/dest/*:errno=EMFILE",
         4,
         {{"small.txt", "Too many open files"},
          {"stored.txt", "Too many open files"},
          {"sub/mid.txt", "Too many open files"},
          {"big.txt", "Too many open files"},
          {"empty/", "Too many open files"}}},
        {"linkat:path=*/dest/*:errno=EIO",
         1,
         {{"small.txt", "Input/output error"},
          {"stored.txt", "Input/output error"},
          {"sub/mid.txt", "Input/output error"},
          {"big.txt", "Input/output error"}}},
        // A close that reports a lost write takes the name back.
        {"close:path=*/dest/*:errno=EIO",
         4,
         {{"small.txt", "Input/output error"},
          {"stored.txt", "Input/output error"},
          {"sub/mid.txt", "Input/output error"},
          {"big.txt", "Input/output error"}}},
        // Threads that cannot start leave the work to the caller.
        {"pthread_create:errno=EAGAIN", 4, {}},
    };
    // Memory for the one-piece inflate; a sanitizer's allocator answers before the library.
    if (!kAddressSanitizer && !kThreadSanitizer) cases.push_back({"new_nothrow:errno=ENOMEM", 1, {}});
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rules) + (c.threads > 1 ? ", threads" : ""));
        const std::string dest = tmp / ("run" + std::to_string(run++) + "/dest");
        CUnzipper unzipper(archive.c_str());
        unzipper.SetThreadCount(c.threads);
        Outcomes outcomes;
        bool ok = false;
        {
            ScopedFaults faults(c.rules);
            ok = unzipper.UnzipEachWithReasons(dest.c_str(), false, RecordOutcome, &outcomes);
            EXPECT_GT(FaultInjection::Hits(), 0);
        }
        const int told = c.told >= 0 ? c.told : 5;
        EXPECT_EQ(ok, c.failing.empty() && told == 5);
        Outcomes expected;
        for (int i = 0; i < told; ++i) {
            auto failing = c.failing.find(kAll[i]);
            expected[kAll[i]] = failing == c.failing.end() ? "" : failing->second;
        }
        EXPECT_EQ(outcomes, expected);
        ExpectOnlyWholeFiles(dest, outcomes);
    }
}

// Opening an archive fails whole where its file or its directory cannot be read.
TEST_F(UnzipFaultTest, OpenFailsWhereTheArchiveCannotBeRead) {
    std::vector<const char*> faults = {"unzOpen2_64", "pread:path=*/in.zip:errno=EIO"};
    if (!kThreadSanitizer) faults.push_back("fstat:path=*/in.zip:after=1");
    for (const char* rules : faults) {
        SCOPED_TRACE(rules);
        CUnzipper unzipper;
        {
            ScopedFaults faults(rules);
            EXPECT_FALSE(unzipper.OpenZip(archive.c_str()));
            EXPECT_GT(FaultInjection::Hits(), 0);
        }
        EXPECT_EQ(unzipper.GetFileCount(), 0);
        EXPECT_FALSE(unzipper.CloseZip());
    }
}

// An archive whose size is not known when its directory is sized opens with room for no
// entry.
TEST_F(UnzipFaultTest, ArchiveOfUnknownSizeHasNoEntries) {
    if (kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer answers fstat before the fault library";
    CUnzipper unzipper;
    {
        ScopedFaults faults("fstat:path=*/in.zip:after=2");
        EXPECT_TRUE(unzipper.OpenZip(archive.c_str()));
        EXPECT_EQ(FaultInjection::Hits(), 1);
    }
    EXPECT_EQ(unzipper.GetFileCount(), 0);
    EXPECT_FALSE(unzipper.UnzipTo((tmp / "dest").c_str(), false));
    EXPECT_EQ(NamesBelow(tmp / "dest"), std::vector<std::string>{});
}

// Moving through the entries: a step that fails is false, and a search that fails leaves
// the current entry where it was.
TEST_F(UnzipFaultTest, FindingEntriesFailsCleanly) {
    CUnzipper unzipper(archive.c_str());
    auto currentName = [&] {
        UZ_FileInfo info;
        return unzipper.GetFileInfo(info) ? std::string(info.szFileName) : std::string();
    };
    struct Step {
        int from;  // the entry made current first
        const char* rules;
        std::function<bool()> step;
    };
    const Step steps[] = {
        {0, "unzGetGlobalInfo64", [&] { return unzipper.GetFileCount() != 0; }},
        {0, "unzGoToFirstFile", [&] { return unzipper.GotoFirstFile(nullptr); }},
        {0, "unzGetCurrentFileInfo64", [&] { return unzipper.GotoFirstFile("txt"); }},
        {0, "unzGetCurrentFileInfo64", [&] { return unzipper.GotoNextFile("txt"); }},
        {3, "unzGetFilePos64;unzGoToFirstFile", [&] { return unzipper.GotoFile(1); }},
        {0, "unzGoToNextFile", [&] { return unzipper.GotoFile(2); }},
        {0, "unzGetCurrentFileInfo64", [&] { return unzipper.UnzipFile(0, (tmp / "one").c_str(), false); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.rules);
        ASSERT_TRUE(unzipper.GotoFile(s.from));
        ScopedFaults faults(s.rules);
        EXPECT_FALSE(s.step());
        EXPECT_GT(FaultInjection::Hits(), 0);
    }
    EXPECT_FALSE(fs::exists(tmp / "one/small.txt"));
    // A search whose reading fails leaves the entry current that was.
    ASSERT_TRUE(unzipper.GotoFile(3));
    {
        ScopedFaults faults("unzGetCurrentFileInfo64");
        EXPECT_FALSE(unzipper.GotoFile("stored.txt", false));
    }
    EXPECT_EQ(currentName(), "big.txt");
    {
        ScopedFaults faults("unzGetFilePos64;unzGetCurrentFileInfo64");
        EXPECT_FALSE(unzipper.GotoFile("stored.txt", false));
        EXPECT_EQ(FaultInjection::Hits(), 2);
    }
    {
        ScopedFaults faults("unzClose:errno=EIO");
        EXPECT_FALSE(unzipper.CloseZip());
    }
    EXPECT_EQ(unzipper.GetFileCount(), 0);
}

// A run over the whole archive ends at the first entry that fails: the plans made ahead of
// the workers, more than they hold at once, are dropped and nothing after it is written.
TEST_F(UnzipFaultTest, AFailedEntryEndsAWholeArchiveRun) {
    const std::string many = tmp / "many.zip";
    RunResult made = Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('a/first.txt', 'first')
    for i in range(20000):
        z.writestr('f%05d' % i, b'')
)",
                            {many});
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string dest = tmp / "dest";
    CUnzipper unzipper(many.c_str());
    unzipper.SetThreadCount(4);
    {
        ScopedFaults faults("mkdirat:path=*/dest/a:errno=EACCES");
        EXPECT_FALSE(unzipper.UnzipTo(dest.c_str(), false));
        EXPECT_EQ(FaultInjection::Hits(), 1);
    }
    EXPECT_FALSE(fs::exists(dest + "/a"));
    EXPECT_FALSE(fs::exists(dest + "/f19999"));
}

// Records read twice: a name too long for the entry record, read whole, and the sizes in
// a zip64 record. Where the second read fails the entry is refused, never written from
// what the first read gave.
TEST_F(UnzipFaultTest, EntryWhoseRecordCannotBeReadAgainIsRefused) {
    const std::string longName = std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
    const std::string named = tmp / "long.zip";
    RunResult made =
        Python("import sys, zipfile\nzipfile.ZipFile(sys.argv[1], 'w').writestr(sys.argv[2], 'x')", {named, longName});
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string odd = tmp / "odd.zip";
    ASSERT_TRUE(WriteHostileArchive("odd", odd));
    struct Case {
        std::string archive;
        const char* rules;  // the later reads fail: by count, or by the room they ask
        std::string entry;
        std::string reason;
    };
    const Case cases[] = {
        {named, "unzGetCurrentFileInfo64:after=1", longName, "unsafe name"},
        {named, "unzGetCurrentFileInfo64:min=300", longName, "unsafe name"},
        {odd, "unzGetCurrentFileInfo64:min=65535", "zip64.bin", "damaged data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        const std::string dest = tmp / "dest";
        CUnzipper unzipper(c.archive.c_str());
        unzipper.SetThreadCount(1);
        Outcomes outcomes;
        {
            ScopedFaults faults(c.rules);
            EXPECT_FALSE(unzipper.UnzipEachWithReasons(dest.c_str(), false, RecordOutcome, &outcomes));
            EXPECT_GT(FaultInjection::Hits(), 0);
        }
        // The entry record holds the first 260 characters of a name.
        EXPECT_EQ(outcomes[c.entry.substr(0, 260)], c.reason);
        EXPECT_FALSE(fs::exists(dest + "/" + c.entry));
        fs::remove_all(dest);
    }
}

#if defined(NORB_TOOL_PATH)
namespace {

// The tool run by a shell with the faults of rules; its exit status and what it printed,
// and the count of faults it met.
struct ToolRun {
    int status;
    std::string output;
    long long hits;
};

ToolRun RunTool(const TempFolder& tmp, const std::string& rules, const std::string& arguments) {
    const std::string log = tmp / "faults.log";
    RunResult r = RunCommand(FaultInjection::Environment(rules, log) + " " + Quote(NORB_TOOL_PATH) + " " + arguments);
    return {r.status, r.output, std::stoll("0" + ReadText(log))};
}

}  // namespace

// norb zip as a user sees a fault: the reason on its error line and a failing exit, the old
// archive kept where the new one is not finished, and no draft; a fault it works around
// changes nothing it prints.
TEST_F(ArchiveFaultTest, ZipToolTellsTheFault) {
    const std::string src = tmp / "src";
    struct Case {
        const char* rules;
        int status;
        std::string message;
        bool replaced;
    };
    const Case cases[] = {
        {"getrandom:errno=ENOSYS", 1, "norb: cannot create " + archive + ": the system gives no random bytes", false},
        {"zipOpen3:errno=EMFILE", 1, "norb: cannot create " + archive + ": Too many open files", false},
        {"fclose:path=*/.norb-*.part:errno=EIO", 1, "norb: cannot finish " + archive + ": Input/output error", false},
        {"rename:path=*/old.zip:errno=EXDEV", 1, "norb: cannot finish " + archive + ": Invalid cross-device link",
         false},
        {"pread:path=*/big.txt:errno=EIO", 1, "norb: " + src + "/big.txt not added: Input/output error", true},
        {"zipWriteInFileInZip:errno=ENOSPC", 1, "norb: " + src + "/small.txt not added: No space left on device", true},
        {"opendir:path=*/src:errno=EACCES", 1, "norb: " + src + " not added: Permission denied", true},
        {"zipOpenNewFileInZip4_64:path=src/:errno=ENOSPC", 1, "norb: " + src + " not added: No space left on device",
         true},
        {"pthread_create:errno=EAGAIN", 0, archive + ": 2 files", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        ToolRun run = RunTool(tmp, c.rules, "zip --overwrite --threads 2 " + Quote(archive) + " " + Quote(src));
        EXPECT_EQ(run.status, c.status);
        EXPECT_GT(run.hits, 0);
        EXPECT_NE(run.output.find(c.message + "\n"), std::string::npos) << run.output;
        EXPECT_EQ(NamesBelow(tmp / "out"), std::vector<std::string>{"old.zip"});
        EXPECT_EQ(ReadText(archive) == old, !c.replaced);
        WriteText(archive, old);
    }
}

// norb unzip as a user sees a fault: the entry and the reason, a failing exit, and no
// partial file; a fault it works around changes nothing it prints.
TEST_F(UnzipFaultTest, UnzipToolTellsTheFault) {
    const std::string dest = tmp / "dest";
    struct Case {
        const char* rules;
        int threads;
        int status;
        std::string message;
        Outcomes failing;
    };
    const std::string io = "Input/output error";
    const Case cases[] = {
        {"write:path=*/dest/*:errno=ENOSPC",
         1,
         1,
         "norb: cannot extract small.txt (No space left on device)",
         {{"small.txt", "No space left on device"}}},
        {"linkat:path=*/dest/*:errno=EIO",
         1,
         1,
         "norb: cannot extract stored.txt (Input/output error)",
         {{"small.txt", io}, {"stored.txt", io}, {"sub/mid.txt", io}, {"big.txt", io}}},
        {"pread:path=*/in.zip:min=65536",
         1,
         1,
         "norb: cannot extract big.txt (Input/output error)",
         {{"sub/mid.txt", io}, {"big.txt", io}}},
        {"libdeflate_deflate_decompress",
         1,
         1,
         "norb: cannot extract sub/mid.txt (damaged data)",
         {{"small.txt", "damaged data"}, {"sub/mid.txt", "damaged data"}, {"big.txt", "damaged data"}}},
        {"unzGoToNextFile:after=1", 1, 1, "norb: " + archive + ": damaged directory entry", {}},
        {"unzOpen2_64", 1, 1, "norb: " + archive + " is not a zip archive", {}},
        {"pthread_create:errno=EAGAIN", 4, 0, archive + ": 4 files extracted to " + dest, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        ToolRun run = RunTool(
            tmp, c.rules,
            "unzip --overwrite --threads " + std::to_string(c.threads) + " -d " + Quote(dest) + " " + Quote(archive));
        EXPECT_EQ(run.status, c.status);
        EXPECT_GT(run.hits, 0);
        EXPECT_NE(run.output.find(c.message + "\n"), std::string::npos) << run.output;
        ExpectOnlyWholeFiles(dest, c.failing);
        fs::remove_all(dest);
    }
}
#endif
