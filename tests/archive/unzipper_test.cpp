// CUnzipper: walking, finding, extracting; archives built by Python's zipfile, and
// hostile ones built byte by byte.
#include "tests/archive/archive_test_util.h"
#include "tests/archive/hostile_archives.h"

#include <random>

namespace {

// Writes an archive with Python: entries given as name=data pairs (a name ending with
// "/" is a folder), at 2021-03-04 05:06:08 local time, deflated.
void MakeArchive(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<std::string> args = {archive};
    for (const auto& e : entries) {
        args.push_back(e.first);
        args.push_back(e.second);
    }
    RunResult r = Python(R"(
import sys, zipfile
a = sys.argv[2:]
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name, data in zip(a[0::2], a[1::2]):
        z.writestr(zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8)), data, zipfile.ZIP_DEFLATED)
)",
                         args);
    ASSERT_EQ(r.status, 0) << r.output;
}

}  // namespace

class UnzipperTest : public ::testing::Test {
protected:
    TempFolder tmp;
};

TEST_F(UnzipperTest, ExtensionFilter) {
    std::string archive = tmp / "f.zip";
    MakeArchive(archive, {{"a.TXT", "1"}, {"b.bin", "2"}, {"dir.txt/c", "3"}, {"c.txt", "4"}});
    CUnzipper unzipper(archive.c_str());
    UZ_FileInfo info;
    ASSERT_TRUE(unzipper.GotoFirstFile("txt"));
    ASSERT_TRUE(unzipper.GetFileInfo(info));
    EXPECT_STREQ(info.szFileName, "a.TXT");
    ASSERT_TRUE(unzipper.GotoNextFile("txt"));
    ASSERT_TRUE(unzipper.GetFileInfo(info));
    EXPECT_STREQ(info.szFileName, "c.txt");
    EXPECT_FALSE(unzipper.GotoNextFile("txt"));
    EXPECT_FALSE(unzipper.GotoFirstFile(".txt"));
    EXPECT_TRUE(unzipper.GotoFirstFile(nullptr));
    EXPECT_TRUE(unzipper.GotoNextFile(""));
}

TEST_F(UnzipperTest, FindByIndexAndName) {
    std::string archive = tmp / "f.zip";
    MakeArchive(archive, {{"first.txt", "1"}, {"Sub/X.txt", "2"}, {"back\\slash.txt", "3"}});
    CUnzipper unzipper(archive.c_str());
    EXPECT_EQ(unzipper.GetFileCount(), 3);
    UZ_FileInfo info;
    EXPECT_FALSE(unzipper.GotoFile(3));
    EXPECT_FALSE(unzipper.GotoFile(-1));
    ASSERT_TRUE(unzipper.GetFileInfo(2, info));
    EXPECT_STREQ(info.szFileName, "back/slash.txt");  // either separator reads as "/"
    ASSERT_TRUE(unzipper.GotoFile(0));
    ASSERT_TRUE(unzipper.GetFileInfo(info));
    EXPECT_STREQ(info.szFileName, "first.txt");

    EXPECT_TRUE(unzipper.GotoFile("sub/x.TXT", false));
    ASSERT_TRUE(unzipper.GetFileInfo(info));
    EXPECT_STREQ(info.szFileName, "Sub/X.txt");
    EXPECT_TRUE(unzipper.GotoFile("BACK/slash.txt", false));
    EXPECT_FALSE(unzipper.GotoFile("x.txt", false));
    ASSERT_TRUE(unzipper.GetFileInfo(info));
    EXPECT_STREQ(info.szFileName, "back/slash.txt");  // a miss keeps the current entry
    EXPECT_TRUE(unzipper.GotoFile("x.txt", true));
    ASSERT_TRUE(unzipper.GetFileInfo(info));
    EXPECT_STREQ(info.szFileName, "Sub/X.txt");
    EXPECT_FALSE(unzipper.GotoFile("none.txt", true));
}

// An index names the same entry from wherever the walk stands: before or after it, after
// a search by name, past the end of the list.
TEST_F(UnzipperTest, IndexReachesEveryEntryFromAnywhere) {
    std::string archive = tmp / "many.zip";
    constexpr int32_t kCount = 40;
    std::vector<std::pair<std::string, std::string>> entries;
    for (int32_t i = 0; i < kCount; ++i) entries.push_back({"e" + std::to_string(i) + ".txt", std::to_string(i)});
    MakeArchive(archive, entries);
    CUnzipper unzipper(archive.c_str());
    ASSERT_EQ(unzipper.GetFileCount(), kCount);
    std::vector<int32_t> order;
    for (int32_t i = 0; i < kCount; ++i) order.push_back(i);
    for (int32_t i = kCount - 1; i >= 0; --i) order.push_back(i);
    std::vector<int32_t> shuffled(order.begin(), order.begin() + kCount);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(1));
    order.insert(order.end(), shuffled.begin(), shuffled.end());
    UZ_FileInfo info;
    for (int32_t index : order) {
        ASSERT_TRUE(unzipper.GetFileInfo(index, info)) << index;
        EXPECT_EQ(info.szFileName, "e" + std::to_string(index) + ".txt");
    }
    ASSERT_TRUE(unzipper.GotoFile("e30.txt", false));
    ASSERT_TRUE(unzipper.GetFileInfo(5, info));
    EXPECT_STREQ(info.szFileName, "e5.txt");
    ASSERT_TRUE(unzipper.GotoFirstFile(nullptr));
    while (unzipper.GotoNextFile(nullptr)) {
    }
    ASSERT_TRUE(unzipper.GetFileInfo(7, info));
    EXPECT_STREQ(info.szFileName, "e7.txt");
    std::string out = tmp / "out";
    EXPECT_TRUE(unzipper.UnzipFile(kCount - 1, out.c_str(), false));
    EXPECT_TRUE(unzipper.UnzipFile(0, out.c_str(), false));
    EXPECT_EQ(ReadText(out + "/e39.txt"), "39");
    EXPECT_EQ(ReadText(out + "/e0.txt"), "0");
}

// An end record may claim any number of entries; the count is at most what the central
// directory has room for, and the first entry that cannot be read ends a walk.
TEST_F(UnzipperTest, EntryCountIsBoundedByTheDirectory) {
    std::string archive = tmp / "claims.zip";
    ASSERT_TRUE(WriteHostileArchive("count", archive));
    CUnzipper unzipper(archive.c_str());
    EXPECT_GE(unzipper.GetFileCount(), 1);
    EXPECT_LE(unzipper.GetFileCount(), 3);  // (189 bytes - 40 before the directory) / 46
    UZ_FileInfo info;
    ASSERT_TRUE(unzipper.GetFileInfo(0, info));
    EXPECT_STREQ(info.szFileName, "a.txt");
    EXPECT_FALSE(unzipper.GetFileInfo(1, info));
    std::string out = tmp / "out";
    EXPECT_FALSE(unzipper.UnzipTo(out.c_str(), false));
    EXPECT_EQ(ReadText(out + "/a.txt"), "hello");
}

// Entries whose data is data of an entry extracted before are refused: the first one
// extracts (and may again), every later one that shares its bytes fails and leaves no
// file. Opened afresh, the archive gives any one of them.
TEST_F(UnzipperTest, OverlappingEntriesAreRefused) {
    std::string shared = tmp / "shared.zip";
    ASSERT_TRUE(WriteHostileArchive("shared", shared, {"4", "100000"}));
    std::string out = tmp / "shared";
    {
        CUnzipper unzipper(shared.c_str());
        ASSERT_EQ(unzipper.GetFileCount(), 4);
        EXPECT_FALSE(unzipper.UnzipTo(out.c_str(), false));
        EXPECT_EQ(fs::file_size(out + "/0000.bin"), 100000u);
        EXPECT_TRUE(unzipper.UnzipFile(0, out.c_str(), false));
        for (int32_t i = 1; i < 4; ++i) EXPECT_FALSE(unzipper.UnzipFile(i, out.c_str(), true)) << i;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"0000.bin"});
    }
    struct Case {
        const char* order;
        const char* first;
        const char* second;
    };
    const Case cases[] = {{"outer-first", "outer.txt", "inner.txt"}, {"inner-first", "inner.txt", "outer.txt"}};
    for (const Case& c : cases) {
        std::string archive = tmp / (std::string(c.order) + ".zip");
        ASSERT_TRUE(WriteHostileArchive("nested", archive, {c.order}));
        std::string folder = tmp / c.order;
        {
            CUnzipper unzipper(archive.c_str());
            EXPECT_TRUE(unzipper.UnzipFile(0, folder.c_str(), false)) << c.order;
            EXPECT_FALSE(unzipper.UnzipFile(1, folder.c_str(), false)) << c.order;
            EXPECT_TRUE(fs::exists(folder + "/" + c.first)) << c.order;
            EXPECT_FALSE(fs::exists(folder + "/" + c.second)) << c.order;
        }
        CUnzipper afresh(archive.c_str());
        EXPECT_TRUE(afresh.UnzipFile(1, folder.c_str(), false)) << c.order;
        EXPECT_TRUE(fs::exists(folder + "/" + c.second)) << c.order;
    }
}

TEST_F(UnzipperTest, EntryDetails) {
    std::string archive = tmp / "f.zip";
    MakeArchive(archive, {{"d/", ""}, {"d/file.txt", "hello hello hello"}});
    CUnzipper unzipper(archive.c_str());
    UZ_FileInfo info;
    ASSERT_TRUE(unzipper.GetFileInfo(0, info));
    EXPECT_TRUE(info.bFolder);
    ASSERT_TRUE(unzipper.GetFileInfo(1, info));
    EXPECT_FALSE(info.bFolder);
    EXPECT_EQ(info.dwCompressionMethod, 8u);
    EXPECT_EQ(info.dwUncompressedSize, 17u);
    EXPECT_EQ(info.dwDosDate, ((2021u - 1980) << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) | 4u);
}

TEST_F(UnzipperTest, ExtractsTreesWithTimes) {
    std::string archive = tmp / "photos.zip";
    MakeArchive(archive, {{"top/", ""}, {"top/deep/er/", ""}, {"top/a.txt", "A"}, {"b.txt", "B"}, {"e", ""}});
    CUnzipper unzipper(archive.c_str());
    ASSERT_TRUE(unzipper.Unzip(false));  // default output: the archive path without extension
    std::string out = tmp / "photos";
    EXPECT_TRUE(fs::is_directory(out + "/top/deep/er"));
    EXPECT_EQ(ReadText(out + "/top/a.txt"), "A");
    EXPECT_EQ(ReadText(out + "/b.txt"), "B");
    EXPECT_TRUE(fs::is_regular_file(out + "/e"));
    EXPECT_EQ(fs::file_size(out + "/e"), 0u);
    EXPECT_EQ(MTime(out + "/top/a.txt"), LocalTime(2021, 3, 4, 5, 6, 8));
    EXPECT_TRUE(unzipper.CloseZip());
    EXPECT_FALSE(unzipper.CloseZip());
}

TEST_F(UnzipperTest, IgnorePathFlattensAndOverwrites) {
    std::string archive = tmp / "f.zip";
    MakeArchive(archive, {{"x/", ""}, {"x/same.txt", "first"}, {"y/same.txt", "second"}, {"y/z/other", "o"}});
    std::string out = tmp / "out";
    EXPECT_TRUE(CUnzipper::Unzip(archive.c_str(), out.c_str(), true));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"other", "same.txt"}));
    EXPECT_EQ(ReadText(out + "/same.txt"), "second");
}

TEST_F(UnzipperTest, OutputFolders) {
    std::string archive = tmp / "f.zip";
    MakeArchive(archive, {{"a.txt", "A"}});
    WriteText(tmp / "plain", "p");
    CUnzipper unzipper(archive.c_str());
    EXPECT_FALSE(unzipper.SetOutputFolder((tmp / "plain").c_str()));
    EXPECT_TRUE(unzipper.Unzip(false));
    EXPECT_EQ(ReadText(tmp / "f/a.txt"), "A");  // still the default
    EXPECT_TRUE(unzipper.SetOutputFolder((tmp / "new/deeper/").c_str()));
    EXPECT_TRUE(fs::is_directory(tmp / "new/deeper"));
    EXPECT_TRUE(unzipper.Unzip(false));
    EXPECT_EQ(ReadText(tmp / "new/deeper/a.txt"), "A");
    // One relative name counts as present and is not created: the file cannot be made.
    const fs::path cwd = fs::current_path();
    fs::current_path(tmp.Path());
    EXPECT_FALSE(unzipper.UnzipTo("notthere", false));
    EXPECT_FALSE(fs::exists(tmp / "notthere"));
    fs::current_path(cwd);
}

TEST_F(UnzipperTest, ClosedObject) {
    CUnzipper unzipper;
    UZ_FileInfo info;
    EXPECT_FALSE(unzipper.CloseZip());
    EXPECT_EQ(unzipper.GetFileCount(), 0);
    EXPECT_FALSE(unzipper.GotoFirstFile(nullptr));
    EXPECT_FALSE(unzipper.GotoFile("a", true));
    EXPECT_FALSE(unzipper.GetFileInfo(info));
    EXPECT_FALSE(unzipper.UnzipFile(nullptr, false));
    EXPECT_FALSE(unzipper.Unzip(false));
    EXPECT_FALSE(unzipper.GotoNextFile(nullptr));
    EXPECT_FALSE(unzipper.GotoFile(0));
    EXPECT_FALSE(unzipper.GetFileInfo(0, info));
    EXPECT_FALSE(unzipper.UnzipFile(0, tmp.Path().c_str(), false));
    EXPECT_FALSE(unzipper.UnzipTo(tmp.Path().c_str(), false));
    EXPECT_FALSE(unzipper.UnzipEach(tmp.Path().c_str(), false, nullptr, nullptr));
    unzipper.SetOverwrite(false);
    EXPECT_FALSE(unzipper.OpenZip(nullptr));
    EXPECT_FALSE(unzipper.OpenZip(""));
    EXPECT_FALSE(unzipper.OpenZip((tmp / "none.zip").c_str()));
    EXPECT_FALSE(CUnzipper::Unzip((tmp / "none.zip").c_str(), tmp.Path().c_str(), false));
}

// Missing or unusable arguments fail the call and leave the archive open.
TEST_F(UnzipperTest, BadArgumentsOnAnOpenArchive) {
    std::string archive = tmp / "a.zip";
    MakeArchive(archive, {{"a.txt", "a"}, {"b.dat", "b"}});
    CUnzipper unzipper(archive.c_str());
    UZ_FileInfo info;
    EXPECT_TRUE(unzipper.GotoFirstFile(""));
    EXPECT_FALSE(unzipper.GotoFile(nullptr, false));
    EXPECT_FALSE(unzipper.GotoFile(-1));
    EXPECT_FALSE(unzipper.GotoFile(2));
    EXPECT_FALSE(unzipper.GetFileInfo(2, info));
    EXPECT_FALSE(unzipper.UnzipTo(nullptr, false));
    EXPECT_FALSE(unzipper.UnzipEach(nullptr, false, nullptr, nullptr));
    EXPECT_FALSE(unzipper.UnzipEachWithReasons(nullptr, false, nullptr, nullptr));
    EXPECT_FALSE(CUnzipper::Unzip(archive.c_str(), nullptr, false));
    EXPECT_FALSE(unzipper.SetOutputFolder(nullptr));
    EXPECT_FALSE(unzipper.SetOutputFolder(std::string(300, 'x').c_str()));
    EXPECT_FALSE(unzipper.GotoFile(std::string(300, 'n').c_str(), false));
    WriteText(tmp / "file", "f");
    EXPECT_FALSE(unzipper.SetOutputFolder((tmp / "file").c_str()));
    EXPECT_FALSE(unzipper.UnzipTo((tmp / "file").c_str(), false));
    EXPECT_FALSE(unzipper.UnzipEach((tmp / "file").c_str(), false, nullptr, nullptr));
    EXPECT_FALSE(unzipper.UnzipFile((tmp / "file").c_str(), false));
    EXPECT_TRUE(unzipper.SetOutputFolder(tmp.Path().c_str()));
    // Past the last entry there is no current one; a search by name still starts over.
    while (unzipper.GotoNextFile(nullptr)) {
    }
    EXPECT_TRUE(unzipper.GotoFile("b.dat", false));
    EXPECT_EQ(unzipper.GetFileCount(), 2);
    // A folder given with separators at its end is that folder; a file without a folder
    // of its own goes to the output folder.
    ASSERT_TRUE(unzipper.SetOutputFolder((tmp / "out//").c_str()));
    ASSERT_TRUE(unzipper.GotoFile(1));
    EXPECT_TRUE(unzipper.UnzipFile(nullptr, false));
    EXPECT_EQ(ReadText(tmp / "out/b.dat"), "b");
}

// Entries whose names leave the target folder fail one by one; the others extract.
TEST_F(UnzipperTest, RefusesNamesOutsideTheFolder) {
    std::string archive = tmp / "evil.zip";
    std::vector<std::string> evil = {"../up.txt",   "/abs.txt",           "C:drive.txt",       "a/../../up2.txt",
                                     "..\\up3.txt", "a\\..\\..\\up4.txt", "\\\\server\\x.txt", "d/../.."};
    std::vector<std::pair<std::string, std::string>> entries = {{"ok.txt", "fine"}};
    for (const std::string& e : evil) entries.push_back({e, "bad"});
    entries.push_back({"dot/./inner.txt", "in"});
    MakeArchive(archive, entries);
    std::string out = tmp / "deep/out";
    CUnzipper unzipper(archive.c_str());
    ASSERT_EQ(unzipper.GetFileCount(), static_cast<int32_t>(evil.size()) + 2);
    EXPECT_TRUE(unzipper.UnzipFile(0, out.c_str(), false));
    for (size_t i = 0; i < evil.size(); ++i) {
        EXPECT_FALSE(unzipper.UnzipFile(static_cast<int32_t>(i + 1), out.c_str(), false)) << evil[i];
        EXPECT_FALSE(unzipper.UnzipFile(static_cast<int32_t>(i + 1), out.c_str(), true)) << evil[i];
    }
    EXPECT_TRUE(unzipper.UnzipFile(static_cast<int32_t>(evil.size() + 1), out.c_str(), false));
    EXPECT_EQ(ReadText(out + "/dot/inner.txt"), "in");
    EXPECT_FALSE(unzipper.UnzipTo(out.c_str(), false));  // the run stops at the first refusal
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(tmp.Path()))
        if (e.is_regular_file()) found.push_back(fs::relative(e.path(), tmp.Path()).string());
    EXPECT_EQ(Sorted(found), (std::vector<std::string>{"deep/out/dot/inner.txt", "deep/out/ok.txt", "evil.zip"}));
}

// What a whole-archive extraction tells: each entry's name and, for one that failed, why.
struct Told {
    std::vector<std::string> lines;

    static void Hear(void* self, const UZ_FileInfo& info, bool extracted, const char* reason) {
        static_cast<Told*>(self)->lines.push_back(std::string(info.szFileName) + (extracted ? "" : ": ") + reason);
    }
};

// Without overwrite an extracted file takes its name only where nothing has it, checked
// and placed in one step: a file another run put there meanwhile is kept.
TEST_F(UnzipperTest, WithoutOverwriteAnExistingFileIsKept) {
    std::string archive = tmp / "a.zip";
    MakeArchive(archive, {{"taken.txt", "new"}, {"free.txt", "free"}, {"../up.txt", "bad"}});
    std::string out = tmp / "out";
    WriteText(out + "/taken.txt", "theirs");
    for (int32_t threads : {1, 4}) {
        fs::remove(fs::u8path(out + "/free.txt"));
        CUnzipper unzipper(archive.c_str());
        unzipper.SetOverwrite(false);
        unzipper.SetThreadCount(threads);
        Told told;
        EXPECT_FALSE(unzipper.UnzipEachWithReasons(out.c_str(), false, Told::Hear, &told));
        ASSERT_EQ(told.lines.size(), 3u);
        EXPECT_EQ(told.lines[0].rfind("taken.txt: ", 0), 0u) << told.lines[0];
        EXPECT_GT(told.lines[0].size(), strlen("taken.txt: "));
        EXPECT_EQ(told.lines[1], "free.txt");
        EXPECT_EQ(told.lines[2], NativePath("../up.txt") + ": unsafe name");
        EXPECT_EQ(ReadText(out + "/taken.txt"), "theirs");
        EXPECT_EQ(ReadText(out + "/free.txt"), "free");
        // The default replaces.
        unzipper.SetOverwrite(true);
        EXPECT_TRUE(unzipper.GotoFile(0) && unzipper.UnzipFile(out.c_str(), false));
        EXPECT_EQ(ReadText(out + "/taken.txt"), "new");
        WriteText(out + "/taken.txt", "theirs");
    }
}

#if !defined(_WIN32)
// Stored names past 259 characters, and paths below the folder as long, extract like any
// other where the file system takes them; the entry record holds the name cut to fit.
// (Windows keeps the limit of its narrow calls.)
TEST_F(UnzipperTest, LongNamesAreExtracted) {
    const std::string wide = std::string(250, 'w') + "/" + std::string(47, 'n') + ".txt";
    std::string deep;
    for (int i = 0; i < 140; ++i) deep += "d/";
    deep += "f.txt";
    std::string archive = tmp / "long.zip";
    MakeArchive(archive, {{wide, "wide"}, {deep, "deep"}});
    std::string out = tmp / "out";
    CUnzipper unzipper(archive.c_str());
    Told told;
    EXPECT_TRUE(unzipper.UnzipEachWithReasons(out.c_str(), false, Told::Hear, &told));
    ASSERT_EQ(told.lines.size(), 2u);
    EXPECT_EQ(told.lines[0], wide.substr(0, 260));
    EXPECT_EQ(ReadText(out + "/" + wide), "wide");
    EXPECT_EQ(ReadText(out + "/" + deep), "deep");
}
#endif

// A link to a folder planted in the target is no way out of it; a file name that is a
// symbolic or a hard link is replaced by the extracted file, never written through.
TEST_F(UnzipperTest, PlantedLinksAreNotFollowed) {
    std::string outside = tmp / "outside";
    fs::create_directories(outside);
    WriteText(outside + "/victim.txt", "keep");
    std::string out = tmp / "out";
    fs::create_directories(out);
    if (!MakeLink(outside, out + NativePath("/dirlink"), true) ||
        !MakeLink(outside + NativePath("/victim.txt"), out + NativePath("/filelink"), false)) {
        GTEST_SKIP() << "the system makes no symbolic links";
    }
    fs::create_hard_link(outside + NativePath("/victim.txt"), out + NativePath("/hardlink"));
    std::string archive = tmp / "links.zip";
    MakeArchive(archive, {{"dirlink/new.txt", "x"}, {"dirlink/sub/", ""}, {"filelink", "sym"}, {"hardlink", "hard"}});
    CUnzipper unzipper(archive.c_str());
    EXPECT_FALSE(unzipper.UnzipFile(0, out.c_str(), false));
    EXPECT_FALSE(unzipper.UnzipFile(1, out.c_str(), false));
    EXPECT_TRUE(unzipper.UnzipFile(2, out.c_str(), false));
    EXPECT_TRUE(unzipper.UnzipFile(3, out.c_str(), false));
    EXPECT_EQ(ReadText(outside + "/victim.txt"), "keep");
    EXPECT_EQ(fs::hard_link_count(outside + "/victim.txt"), 1u);
    EXPECT_FALSE(fs::exists(outside + "/new.txt"));
    EXPECT_FALSE(fs::exists(outside + "/sub"));
    EXPECT_FALSE(fs::is_symlink(out + "/filelink"));
    EXPECT_EQ(ReadText(out + "/filelink"), "sym");
    EXPECT_EQ(ReadText(out + "/hardlink"), "hard");
}

// Damaged archives fail where they are damaged, and never crash.
TEST_F(UnzipperTest, CorruptArchives) {
    std::string good = tmp / "good.zip";
    std::string data(100000, 'q');
    for (size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<char>('a' + i % 26);
    MakeArchive(good, {{"one.txt", data}});
    std::string bytes = ReadText(good);

    std::string crc = bytes;
    crc[14] ^= 1;  // the CRC in the local header; the central one is what minizip checks
    size_t central = bytes.rfind(std::string("PK\1\2", 4));
    ASSERT_NE(central, std::string::npos);
    crc[central + 16] ^= 1;
    WriteText(tmp / "crc.zip", crc);

    std::string body = bytes;
    body[30 + 7 + 200] ^= 0x55;  // inside the deflate stream
    WriteText(tmp / "body.zip", body);

    std::string sizes = bytes;
    sizes[central + 24] ^= 1;  // the recorded uncompressed size
    WriteText(tmp / "size.zip", sizes);

    // The uncompressed size of both headers: one byte short of the data, and one that no
    // deflate stream of that length can reach (which never gets room in one piece).
    auto withSize = [&](uint32_t size) {
        std::string lie = bytes;
        for (size_t at : {size_t(22), central + 24}) {
            for (int i = 0; i < 4; ++i) lie[at + i] = static_cast<char>(size >> (8 * i));
        }
        return lie;
    };
    WriteText(tmp / "short.zip", withSize(static_cast<uint32_t>(data.size() - 1)));
    WriteText(tmp / "impossible.zip", withSize(0x7FFFFFF0u));

    // A failed entry leaves the file of its name as it was, and nothing else behind.
    std::string out = tmp / "out";
    WriteText(out + "/one.txt", "old");
    auto untouched = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
        return names == std::vector<std::string>{"one.txt"} && ReadText(out + "/one.txt") == "old";
    };
    for (const char* name : {"crc.zip", "body.zip", "size.zip", "short.zip", "impossible.zip"}) {
        CUnzipper unzipper((tmp / name).c_str());
        ASSERT_EQ(unzipper.GetFileCount(), 1) << name;
        EXPECT_FALSE(unzipper.UnzipTo(out.c_str(), false)) << name;
        EXPECT_TRUE(untouched()) << name;
    }
    // Both headers agree on the lying sizes: the data itself is found wrong.
    for (const char* name : {"short.zip", "impossible.zip"}) {
        CUnzipper unzipper((tmp / name).c_str());
        Told told;
        EXPECT_FALSE(unzipper.UnzipEachWithReasons(out.c_str(), false, Told::Hear, &told)) << name;
        EXPECT_EQ(told.lines, std::vector<std::string>{"one.txt: damaged data"}) << name;
    }
    for (size_t cut : {size_t(0), size_t(10), size_t(200), bytes.size() - 30}) {
        WriteText(tmp / "cut.zip", bytes.substr(0, cut));
        CUnzipper unzipper((tmp / "cut.zip").c_str());
        EXPECT_FALSE(unzipper.UnzipTo(out.c_str(), false)) << cut;
        EXPECT_TRUE(untouched()) << cut;
    }
}

// A large entry, inflated in one piece into a buffer or (past 16 MiB) into a view of its
// file, is held to its recorded size and CRC as a small one is: a lie fails it and leaves
// the old file.
TEST_F(UnzipperTest, LargeEntriesAreCheckedInOnePiece) {
    // A field is changed in the local and the central header alike, so that minizip,
    // which compares the two, lets the entry through to its data.
    struct Damage {
        const char* name;
        size_t local;    // the byte in the local header, or in the data
        size_t central;  // the same byte in the central header; 0 for none
        char mask;
    };
    const Damage damages[] = {
        {"crc", 14, 16, 1},                     // the CRC
        {"longer", 22, 24, 1},                  // the uncompressed size, one more
        {"shorter", 24, 26, 0x10},              // a MiB less than the stream holds
        {"body", 30 + 7 + (1 << 20), 0, 0x55},  // inside the deflate stream
    };
    // Both sizes have the bit that "shorter" clears.
    for (size_t size : {size_t{3} << 20, size_t{19} << 20}) {
        // Letters of a small alphabet: compressed, still more than a quarter of a MiB.
        std::mt19937 random(11);
        std::string data(size, ' ');
        for (char& c : data) c = static_cast<char>('a' + random() % 16);
        // Too long for a command line: Python zips it from a file.
        const std::string label = std::to_string(size >> 20) + "MiB";
        WriteText(tmp / (label + ".txt"), data);
        std::string good = tmp / (label + ".zip");
        RunResult r = Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.write(sys.argv[2], 'big.txt')
)",
                             {good, tmp / (label + ".txt")});
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string bytes = ReadText(good);
        const size_t central = bytes.rfind(std::string("PK\1\2", 4));
        ASSERT_NE(central, std::string::npos);
        ASSERT_GT(central, size_t{1} << 20);
        std::string out = tmp / ("out" + label);
        for (const Damage& damage : damages) {
            std::string bad = bytes;
            bad[damage.local] = static_cast<char>(bad[damage.local] ^ damage.mask);
            if (damage.central) {
                bad[central + damage.central] = static_cast<char>(bad[central + damage.central] ^ damage.mask);
            }
            std::string archive = tmp / (label + damage.name + ".zip");
            WriteText(archive, bad);
            WriteText(out + "/big.txt", "old");
            EXPECT_FALSE(CUnzipper::Unzip(archive.c_str(), out.c_str(), false)) << label << damage.name;
            EXPECT_EQ(ReadText(out + "/big.txt"), "old") << label << damage.name;
            EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1) << label << damage.name;
        }
        EXPECT_TRUE(CUnzipper::Unzip(good.c_str(), out.c_str(), false)) << label;
        EXPECT_EQ(ReadText(out + "/big.txt"), data) << label;
    }
}

// Entries of a method or encryption never read, and zip64 records that do not hold the
// sizes, fail one by one, as does an entry named "." that names no file; a whole zip64
// record found after another extra field gives the sizes. Data said to run past the end
// of the archive shuts out no entry after it.
TEST_F(UnzipperTest, OddEntriesFailOneByOne) {
    std::string archive = tmp / "odd.zip";
    ASSERT_TRUE(WriteHostileArchive("odd", archive));
    std::string out = tmp / "out";
    CUnzipper unzipper(archive.c_str());
    Told told;
    EXPECT_FALSE(unzipper.UnzipEachWithReasons(out.c_str(), false, Told::Hear, &told));
    // Each told line starts so: a failed one with the name, ": " and the reason.
    const std::vector<std::string> expected = {"method.bin: unsupported compression or encryption",
                                               "secret.bin: unsupported compression or encryption",
                                               ".: unsafe name",
                                               "zip64.bin",
                                               "zip64-short.bin: ",
                                               "zip64-overrun.bin: ",
                                               "zip64-missing.bin: ",
                                               "zip64-compressed.bin",
                                               "zip64-huge.bin: damaged data",
                                               "attr-folder",
                                               "undated-1.txt",
                                               "undated-2.txt"};
    ASSERT_EQ(told.lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(told.lines[i].rfind(expected[i], 0), 0u) << told.lines[i];
        EXPECT_EQ(expected[i].back() == ' ', told.lines[i].size() > expected[i].size()) << told.lines[i];
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"attr-folder", "undated-1.txt", "undated-2.txt",
                                                       "zip64-compressed.bin", "zip64.bin"}));
    EXPECT_TRUE(fs::is_directory(out + "/attr-folder"));
    for (const char* name : {"zip64.bin", "zip64-compressed.bin", "undated-1.txt", "undated-2.txt"}) {
        EXPECT_EQ(ReadText(out + "/" + name), "hello") << name;
    }
}

// A folder checked for one entry and then swapped for a link to somewhere else is checked
// again for the next: nothing is written through the link.
TEST_F(UnzipperTest, LinkPlantedDuringTheRunIsNotFollowed) {
    std::string outside = tmp / "outside";
    fs::create_directories(outside);
    std::string archive = tmp / "swap.zip";
    MakeArchive(archive, {{"a/one.txt", "1"}, {"a/two.txt", "2"}, {"a/b/three.txt", "3"}, {"a/c/", ""}});
    struct Swap {
        std::string out, outside;
        bool linked = false;
        std::vector<bool> extracted;
    } swap{tmp / "out", outside, false, {}};
    auto done = [](void* context, const UZ_FileInfo&, bool extracted) {
        auto* s = static_cast<Swap*>(context);
        s->extracted.push_back(extracted);
        if (s->extracted.size() == 1) {
            fs::rename(s->out + NativePath("/a"), s->out + NativePath("/moved"));
            s->linked = MakeLink(s->outside, s->out + NativePath("/a"), true);
        }
    };
    CUnzipper unzipper(archive.c_str());
    // One thread: each entry is extracted only after the one before was told of.
    unzipper.SetThreadCount(1);
    EXPECT_FALSE(unzipper.UnzipEach(swap.out.c_str(), false, done, &swap));
    if (!swap.linked) GTEST_SKIP() << "the system makes no symbolic links";
    EXPECT_EQ(swap.extracted, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(ReadText(swap.out + "/moved/one.txt"), "1");
    EXPECT_TRUE(fs::is_empty(outside));
}

// Entries whose central header keeps the size in a zip64 record (as for 4 GiB or more),
// built byte by byte: the system's minizip loses that size, norb reads it itself.
TEST_F(UnzipperTest, Zip64SizesAreChecked) {
    const char* program = R"(
import struct, sys, zlib
# One deflated entry whose central header keeps its uncompressed size in a zip64 record,
# as writers do for entries of 4 GiB or more.
def build(name, data, declared=None, crc=None):
    comp = zlib.compressobj(6, zlib.DEFLATED, -15)
    raw = comp.compress(data) + comp.flush()
    c = zlib.crc32(data) if crc is None else crc
    size = len(data) if declared is None else declared
    n = name.encode()
    extra = struct.pack('<HHQ', 1, 8, size)
    local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 8, 0, 0x5421, c, len(raw), 0xFFFFFFFF, len(n), len(extra)) + n + extra
    central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 8, 0, 0x5421, c, len(raw), 0xFFFFFFFF,
                          len(n), len(extra), 0, 0, 0, 0, 0) + n + extra
    body = local + raw
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), len(body), 0)
    return body + central + end

import sys
data = b'zip64 sized ' * 1000
variants = {'good': {}, 'long': {'declared': len(data) + 1}, 'short': {'declared': len(data) - 1},
            'crc': {'crc': zlib.crc32(data) ^ 1}}
for key, args in variants.items():
    open(sys.argv[1] + '/' + key + '.zip', 'wb').write(build('z.txt', data, **args))
)";
    RunResult r = Python(program, {tmp.Path()});
    ASSERT_EQ(r.status, 0) << r.output;
    std::string data;
    for (int i = 0; i < 1000; ++i) data += "zip64 sized ";
    for (const char* key : {"good", "long", "short", "crc"}) {
        CUnzipper unzipper((tmp.Path() + "/" + key + ".zip").c_str());
        ASSERT_EQ(unzipper.GetFileCount(), 1) << key;
        std::string out = tmp.Path() + "/" + key;
        EXPECT_EQ(unzipper.UnzipTo(out.c_str(), false), std::string(key) == "good") << key;
        if (std::string(key) == "good") {
            EXPECT_EQ(ReadText(out + "/z.txt"), data);
        }
    }
}

TEST_F(UnzipperTest, HelpersCreateFoldersAndSetTimes) {
    struct Probe : CUnzipper {
        using CUnzipper::CreateFilePath;
        using CUnzipper::CreateFolder;
        using CUnzipper::SetFileModTime;
    };
    EXPECT_TRUE(Probe::CreateFolder((tmp / "a/b/c/").c_str()));
    EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
    WriteText(tmp / "file", "f");
    EXPECT_FALSE(Probe::CreateFolder((tmp / "file").c_str()));
    EXPECT_FALSE(Probe::CreateFolder((tmp / "file/below").c_str()));
    EXPECT_FALSE(Probe::CreateFolder(""));
    EXPECT_TRUE(Probe::CreateFolder("/"));
    EXPECT_TRUE(Probe::CreateFilePath((tmp / "x/y/z.txt").c_str()));
    EXPECT_TRUE(fs::is_directory(tmp / "x/y"));
    EXPECT_FALSE(Probe::CreateFilePath("plain.txt"));
    uint32_t dos = ((2030u - 1980) << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    EXPECT_TRUE(Probe::SetFileModTime((tmp / "file").c_str(), dos));
    EXPECT_EQ(MTime(tmp / "file"), LocalTime(2030, 12, 31, 23, 59, 58));
    EXPECT_FALSE(Probe::SetFileModTime((tmp / "file").c_str(), 0));  // month 0
    const uint32_t date = ((2030u - 1980) << 9) | (6u << 5) | 15u, time = (12u << 11) | (30u << 5) | 10u;
    for (uint32_t bad : {(date & ~(15u << 5)) | (13u << 5), date & ~31u}) {
        EXPECT_FALSE(Probe::SetFileModTime((tmp / "file").c_str(), (bad << 16) | time)) << bad;
    }
    for (uint32_t bad : {(time & 0x7FF) | (24u << 11), (time & ~(63u << 5)) | (60u << 5), (time & ~31u) | 30u}) {
        EXPECT_FALSE(Probe::SetFileModTime((tmp / "file").c_str(), (date << 16) | bad)) << bad;
    }
    EXPECT_TRUE(Probe::SetFileModTime((tmp / "file").c_str(), (date << 16) | time));
    EXPECT_EQ(MTime(tmp / "file"), LocalTime(2030, 6, 15, 12, 30, 20));
    EXPECT_FALSE(Probe::SetFileModTime(nullptr, dos));
    EXPECT_FALSE(Probe::CreateFolder(nullptr));
    EXPECT_FALSE(Probe::CreateFilePath(nullptr));
    EXPECT_FALSE(Probe::SetFileModTime((tmp / "none").c_str(), dos));
}
