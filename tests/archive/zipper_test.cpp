// CZipper: entry names, folder walks, counters, appending; archives read back by Python's
// zipfile.
#include "tests/archive/archive_test_util.h"
#include "tests/log_capture.h"

using Names = std::vector<std::string>;

// Each test starts from the same small tree: three files under data and d.txt beside that folder.
// Tests that take data as the root use d.txt as the file outside it. The texts have 5, 4, 5 and 5
// bytes, which the size checks rely on.
class ZipperTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(tmp / "data/sub/a.txt", "alpha");
        WriteText(tmp / "data/sub/b.txt", "beta");
        WriteText(tmp / "data/c.txt", "gamma");
        WriteText(tmp / "d.txt", "delta");
    }
    TempFolder tmp;
};

TEST_F(ZipperTest, EntryNamesFollowTheRootFolder) {
    std::string archive = tmp / "out.zip";
    // One call and its expected outcome: the path handed over, whether its folders are dropped,
    // and whether the call must succeed.
    struct Case {
        std::string path;
        bool ignorePath;
        bool ok;
    };
    std::string root = tmp / "data/";
    std::vector<Case> cases = {
        {root + "sub/a.txt", false, true},   // inside the root: path below it
        {tmp / "d.txt", false, false},       // absolute outside the root
        {"sub/b.txt", false, true},          // relative: taken from the root
        {"./c.txt", false, true},            // leading "./" dropped
        {"../d.txt", false, false},          // climbs out of the root
        {"../d.txt", true, true},            // ignore path: the name alone
        {tmp / "missing.txt", true, false},  // cannot be opened
    };
    {
        CZipper zipper(archive.c_str(), root.c_str());
        // The bool as second argument selects the form that names the entry from the root folder
        // or, when true, from the file name alone. A text there selects the form that takes a
        // folder inside the archive. One zipper serves all the cases, so a refused path must not
        // spoil the ones after it.
        for (const Case& c : cases) EXPECT_EQ(zipper.AddFileToZip(c.path.c_str(), c.ignorePath), c.ok) << c.path;
        Z_FileInfo info;
        zipper.GetFileInfo(info);
        // Seven paths are tried and four accepted, and the refused ones must not show in any
        // counter. The size is the sum of alpha, beta, gamma and delta: 5 + 4 + 5 + 5 = 19 bytes.
        EXPECT_EQ(info.nFileCount, 4);
        EXPECT_EQ(info.nFolderCount, 0);
        EXPECT_EQ(info.dwUncompressedSize, 5u + 4 + 5 + 5);
        EXPECT_TRUE(zipper.CloseZip());
    }
    // The list is compared unsorted because single files are stored in the order of the calls. The
    // last name comes from "../d.txt" with its path ignored.
    EXPECT_EQ(EntryNames(archive), (Names{"sub/a.txt", "sub/b.txt", "c.txt", "d.txt"}));
}

// The path text with every separator turned into c.
std::string WithSeparator(std::string path, char c) {
    // Both kinds of separator are rewritten, so a path that mixes them comes out uniform.
    std::replace_if(
        path.begin(), path.end(), [](char x) { return x == '/' || x == '\\'; }, c);
    return path;
}

TEST_F(ZipperTest, RootAndFolderMatchWhicheverSeparatorTheyUse) {
    // Windows takes "/" and "\" as one separator; POSIX has "/" alone.
    std::vector<std::pair<char, char>> separators = {{'/', '/'}};
#if defined(_WIN32)
    // With these three pairs Windows runs each combination of root and folder separator, the mixed
    // ones included. Elsewhere a backslash is an ordinary character in a name, so the pairs would
    // describe other paths.
    separators.insert(separators.end(), {{'\\', '\\'}, {'/', '\\'}, {'\\', '/'}});
#endif
    // Every round writes the same out.zip. Opening without the append flag replaces it, so entries
    // of an earlier round cannot hide a failure in a later one.
    for (auto [rootSeparator, folderSeparator] : separators) {
        std::string archive = tmp / "out.zip";
        // The root ends without a separator here, while EntryNamesFollowTheRootFolder passes one
        // that ends with it. Both must give names that start right below the root.
        std::string root = WithSeparator(tmp / "data", rootSeparator);
        std::string folder = WithSeparator(tmp / "data/sub", folderSeparator);
        CZipper zipper(archive.c_str(), root.c_str());
        EXPECT_TRUE(zipper.AddFolderToZip(folder.c_str(), false)) << root << " " << folder;
        EXPECT_TRUE(zipper.AddFileToZip(WithSeparator(tmp / "data/c.txt", folderSeparator).c_str(), false));
        EXPECT_TRUE(zipper.CloseZip());
        // Sorting is needed because the order in which a folder lists its files is up to the file
        // system. The walked folder gets its own entry, "sub/", named from the root.
        EXPECT_EQ(Sorted(EntryNames(archive)), (Names{"c.txt", "sub/", "sub/a.txt", "sub/b.txt"})) << root;
    }
}

TEST_F(ZipperTest, FolderInArchive) {
    std::string archive = tmp / "out.zip";
    std::string file = tmp / "data/c.txt";
    CZipper zipper(archive.c_str());
    EXPECT_TRUE(zipper.AddFileToZip(file.c_str(), "docs"));
    // The cast spells out that the folder form is meant and not the bool form. A null folder puts
    // the file at the top level of the archive.
    EXPECT_TRUE(zipper.AddFileToZip(file.c_str(), static_cast<const char*>(nullptr)));
    // A leading separator is dropped, and in the next call the trailing one is not doubled: "/top"
    // gives "top/c.txt" and "a/b/" gives "a/b/c.txt".
    EXPECT_TRUE(zipper.AddFileToZip(file.c_str(), "/top"));
    EXPECT_TRUE(zipper.AddFileToZip(file.c_str(), "a/b/"));
    // A folder with a drive letter is refused. The archive stays usable, as the close and the four
    // entries below show.
    EXPECT_FALSE(zipper.AddFileToZip(file.c_str(), "c:docs"));
    EXPECT_TRUE(zipper.CloseZip());
    EXPECT_EQ(EntryNames(archive), (Names{"docs/c.txt", "c.txt", "top/c.txt", "a/b/c.txt"}));
}

TEST_F(ZipperTest, FolderWalkSkipsHiddenNamesAndCounts) {
    WriteText(tmp / "data/.hidden", "h");
    WriteText(tmp / "data/sub/.h2", "h");
    // A folder without files must still appear, as an entry of its own.
    fs::create_directories(tmp / "data/empty");
    std::string archive = tmp / "out.zip";
    {
        CZipper zipper(archive.c_str());
        EXPECT_TRUE(zipper.AddFolderToZip((tmp / "data").c_str(), false));
        Z_FileInfo info;
        zipper.GetFileInfo(info);
        // The files are a.txt, b.txt and c.txt; the folders are data, sub and empty. The two
        // hidden files written above are left out of the count as well as out of the archive.
        EXPECT_EQ(info.nFileCount, 3);
        EXPECT_EQ(info.nFolderCount, 3);
    }
    // No CloseZip was called: the end of the block destroys the zipper, and that completes the
    // archive. Reading it inside the block would be too early.
    Names names = EntryNames(archive);
    // Without a root folder the names begin with the walked folder itself, so its entry is
    // "data/".
    EXPECT_EQ(names.front(), "data/");
    EXPECT_EQ(Sorted(names),
              (Names{"data/", "data/c.txt", "data/empty/", "data/sub/", "data/sub/a.txt", "data/sub/b.txt"}));
    // Each folder entry precedes its contents.
    auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    // A missing name would get the index past the end. The comparison of the whole list above has
    // already shown that both names are there.
    EXPECT_LT(at("data/sub/"), at("data/sub/a.txt"));
}

TEST_F(ZipperTest, IgnorePathFlattensTheTree) {
    std::string archive = tmp / "out.zip";
    {
        CZipper zipper(archive.c_str());
        EXPECT_TRUE(zipper.AddFolderToZip((tmp / "data").c_str(), true));
    }
    // Folders lose their parents just as files do: data/sub is stored as "sub/", and a.txt no
    // longer shows where it came from.
    EXPECT_EQ(Sorted(EntryNames(archive)), (Names{"a.txt", "b.txt", "c.txt", "data/", "sub/"}));
}

// Without its path a file keeps its whole name: a dot in a folder name starts no extension.
TEST_F(ZipperTest, IgnorePathKeepsTheWholeFileName) {
    WriteText(tmp / "v1.2/README", "readme");
    std::string archive = tmp / "out.zip";
    {
        // The root is data, so v1.2/README lies outside it and is accepted only because its path
        // is ignored.
        CZipper zipper(archive.c_str(), (tmp / "data").c_str());
        EXPECT_TRUE(zipper.AddFileToZip((tmp / "v1.2/README").c_str(), true));
        // Ignoring the path affects the entry name alone. The relative source is still looked up
        // below the root, as data/c.txt.
        EXPECT_TRUE(zipper.AddFileToZip("c.txt", true));
    }
    EXPECT_EQ(Sorted(EntryNames(archive)), (Names{"README", "c.txt"}));
}

TEST_F(ZipperTest, MissingFolderFailsWithoutEntry) {
    std::string archive = tmp / "out.zip";
    {
        CZipper zipper(archive.c_str());
        EXPECT_FALSE(zipper.AddFolderToZip((tmp / "nothing").c_str(), false));
        // This path exists but is a file, so the folder walk must refuse it as well.
        EXPECT_FALSE(zipper.AddFolderToZip((tmp / "d.txt").c_str(), false));
        Z_FileInfo info;
        zipper.GetFileInfo(info);
        // Both refused calls are included in the folder counter although neither wrote an entry,
        // so this number can be higher than the number of folders stored.
        EXPECT_EQ(info.nFolderCount, 2);
    }
    EXPECT_TRUE(EntryNames(archive).empty());
}

TEST_F(ZipperTest, WalkNeitherFollowsFolderLinksNorAddsTheArchive) {
    // The folder link points back to data, one of its own parents, so a walk that followed it
    // would go round in circles. The file link leads to d.txt outside the walked folder.
    if (!MakeLink(tmp / "data", tmp / "data/sub/loop", true) ||
        !MakeLink(tmp / "d.txt", tmp / "data/link.txt", false)) {
        // GTEST_SKIP returns from the test, so nothing below runs without the links. Windows, for
        // one, may refuse them to an ordinary account.
        GTEST_SKIP() << "the system makes no symbolic links";
    }
    // The archive lies inside the folder being walked, so the walk can meet the very file it is
    // producing.
    std::string archive = tmp / "data/self.zip";
    {
        CZipper zipper(archive.c_str(), tmp.Path().c_str());
        EXPECT_TRUE(zipper.AddFolderToZip((tmp / "data").c_str(), false));
    }
    // A link to a file is stored under the link's name, while "loop" and self.zip are both absent.
    EXPECT_EQ(Sorted(EntryNames(archive)),
              (Names{"data/", "data/c.txt", "data/link.txt", "data/sub/", "data/sub/a.txt", "data/sub/b.txt"}));
}

// The archive being replaced is not added to itself by name either.
TEST_F(ZipperTest, TheArchiveIsNotAddedToItself) {
    std::string archive = tmp / "self.zip";
    // The zipper is a temporary that is destroyed at the end of this statement. The archive is
    // therefore complete on disk before the next line opens it for appending.
    ASSERT_TRUE(CZipper(archive.c_str(), tmp.Path().c_str()).AddFileToZip((tmp / "d.txt").c_str(), false));
    CZipper zipper(archive.c_str(), tmp.Path().c_str(), true);
    EXPECT_FALSE(zipper.AddFileToZip(archive.c_str(), false));
    EXPECT_TRUE(zipper.CloseZip());
    // The entry from the first archive is still there, so the refused call did no harm to the
    // append.
    EXPECT_EQ(EntryNames(archive), (Names{"d.txt"}));
}

TEST_F(ZipperTest, AppendKeepsEntriesAndCreatesWhenMissing) {
    std::string archive = tmp / "out.zip";
    {
        CZipper zipper(archive.c_str(), nullptr, true);  // nothing there yet: a new archive
        EXPECT_TRUE(zipper.AddFileToZip((tmp / "d.txt").c_str(), false));
    }
    {
        CZipper zipper(archive.c_str(), (tmp / "data").c_str(), true);
        EXPECT_TRUE(zipper.AddFileToZip("c.txt", false));
    }
    // Entries already in the archive keep their place, and the new one follows them. Its name is
    // "c.txt" because the second zipper has data as its root.
    EXPECT_EQ(EntryNames(archive), (Names{"d.txt", "c.txt"}));
    {
        CZipper zipper(archive.c_str());  // without append: replaced
        EXPECT_TRUE(zipper.AddFileToZip((tmp / "d.txt").c_str(), false));
    }
    EXPECT_EQ(EntryNames(archive), (Names{"d.txt"}));
}

// The names in a folder, hidden ones included.
Names FolderNames(const std::string& folder) {
    Names names;
    // The conversions keep names in UTF-8 on every platform; with C++17, u8string returns a
    // std::string. The iterator gives no fixed order, so the result is sorted before it is
    // compared.
    for (const auto& e : fs::directory_iterator(fs::u8path(folder))) names.push_back(e.path().filename().u8string());
    return Sorted(names);
}

// A new archive and an append alike are written beside the old archive, which stays as it
// was until the close gives the new one its name; then nothing else is left beside it.
TEST_F(ZipperTest, TheOldArchiveStaysWholeUntilTheClose) {
    std::string archive = tmp / "out.zip";
    {
        CZipper zipper(archive.c_str());
        ASSERT_TRUE(zipper.AddFileToZip((tmp / "d.txt").c_str(), false));
    }
    // The bytes of a finished archive serve as the reference, since comparing them shows any early
    // write, even one that leaves the archive readable.
    const std::string old = ReadText(archive);
    for (bool append : {false, true}) {
        // The round before has replaced the archive, so the old bytes are put back and both modes
        // start from the same file.
        WriteText(archive, old);
        {
            CZipper zipper(archive.c_str(), (tmp / "data").c_str(), append);
            EXPECT_TRUE(zipper.AddFileToZip("c.txt", false));
            EXPECT_TRUE(zipper.AddFolderToZip((tmp / "data/sub").c_str(), false));
            // By now a file and a folder have been added, yet the file under the final name must
            // not have changed by a byte.
            EXPECT_EQ(ReadText(archive), old) << append;
            EXPECT_TRUE(zipper.CloseZip());
        }
        Names added = {"c.txt", "sub/", "sub/a.txt", "sub/b.txt"};
        // Only an append carries over the old archive's d.txt; a new archive holds just what was
        // added in this round.
        if (append) added.insert(added.begin(), "d.txt");
        EXPECT_EQ(Sorted(EntryNames(archive)), Sorted(added)) << append;
        // The listing includes hidden names, so a leftover draft would show up here under whatever
        // name it had.
        EXPECT_EQ(FolderNames(tmp.Path()), (Names{"d.txt", "data", "out.zip"})) << append;
    }
}

TEST_F(ZipperTest, FailuresGiveTheSystemsReason) {
    CZipper zipper;
    // Before any failure the text is empty and not null, so callers can print it without a check.
    EXPECT_STREQ(zipper.GetErrorText(), "");
    // Missing parent folders are not created, so opening fails. The exact reason depends on the
    // system, and the test asks only that there is one.
    EXPECT_FALSE(zipper.OpenZip((tmp / "no/such/folder.zip").c_str(), nullptr, false));
    EXPECT_STRNE(zipper.GetErrorText(), "");
    fs::create_directories(fs::u8path(tmp / "folder.zip"));
    EXPECT_FALSE(zipper.OpenZip((tmp / "folder.zip").c_str(), nullptr, true));
    EXPECT_STREQ(zipper.GetErrorText(), "a folder has that name");
    EXPECT_TRUE(zipper.OpenZip((tmp / "out.zip").c_str(), nullptr, false));
    // A successful open clears the reason left by the failure before it.
    EXPECT_STREQ(zipper.GetErrorText(), "");
    // A root of 300 characters is refused, but the archive stays open: the next call sets a usable
    // root and c.txt is found below it.
    EXPECT_FALSE(zipper.SetRootFolder(std::string(300, 'r').c_str()));
    EXPECT_TRUE(zipper.SetRootFolder((tmp / "data").c_str()));
    EXPECT_TRUE(zipper.AddFileToZip("c.txt", false));
    EXPECT_TRUE(zipper.CloseZip());
    // The root can be set only while an archive is open; after the close the same call that worked
    // above fails.
    EXPECT_FALSE(zipper.SetRootFolder((tmp / "data").c_str()));
    EXPECT_EQ(EntryNames(tmp / "out.zip"), (Names{"c.txt"}));
}

// A close that cannot put the archive in its place fails with the reason and leaves no
// draft behind.
TEST_F(ZipperTest, CloseThatCannotReplaceFails) {
    const std::string archive = tmp / "late.zip";
    CZipper zipper(archive.c_str(), tmp.Path().c_str(), false);
    ASSERT_TRUE(zipper.AddFileToZip((tmp / "d.txt").c_str(), false));
    // Writing this file turns late.zip into a folder that is not empty, which a rename cannot
    // replace. The name is still free at this point because the archive is written under another
    // one until the close.
    WriteText(archive + "/taken", "a folder took the name meanwhile");
    EXPECT_FALSE(zipper.CloseZip());
    EXPECT_STRNE(zipper.GetErrorText(), "");
    EXPECT_EQ(ReadText(archive + "/taken"), "a folder took the name meanwhile");
    // Here late.zip is the folder made above. The unfinished archive is gone, although the close
    // failed.
    EXPECT_EQ(FolderNames(tmp.Path()), (Names{"d.txt", "data", "late.zip"}));
}

// Adding to a file that is no archive keeps its bytes and puts a new archive after them.
TEST_F(ZipperTest, AppendToAFileThatIsNoArchive) {
    const std::string archive = tmp / "stub.zip";
    WriteText(archive, "a stub that is no archive");
    CZipper zipper(archive.c_str(), tmp.Path().c_str(), true);
    ASSERT_TRUE(zipper.AddFileToZip((tmp / "d.txt").c_str(), false));
    ASSERT_TRUE(zipper.CloseZip());
    // rfind with position 0 can match only at the start, so a result of 0 means that the file
    // begins with the stub.
    EXPECT_EQ(ReadText(archive).rfind("a stub that is no archive", 0), 0u);
    // Python's zipfile finds the directory from the end of the file, so it can read an archive
    // that has other bytes in front.
    RunResult dump = Python(kDumpArchive, {archive});
    ASSERT_EQ(dump.status, 0) << dump.output;
    ASSERT_EQ(Lines(dump.output).size(), 1u);
    EXPECT_EQ(Lines(dump.output)[0].rfind("d.txt 5 ", 0), 0u) << dump.output;
}

// Each file left out is told, with the reason, and the walk goes on.
TEST_F(ZipperTest, FilesLeftOutAreTold) {
    std::vector<std::string> told;
    // The lambda captures nothing and so converts to a plain function pointer. The list to fill
    // travels as the user number and is cast back here. It is declared before the zipper and
    // therefore outlives it.
    auto hear = [](uint64_t user, const char* path, const char* reason) {
        reinterpret_cast<std::vector<std::string>*>(static_cast<uintptr_t>(user))
            ->push_back(std::string(path) + ": " + reason);
    };
    CZipper zipper((tmp / "out.zip").c_str());
    zipper.SetSkipCallback(hear, reinterpret_cast<uintptr_t>(&told));
    std::string missing = tmp / "missing.txt";
    EXPECT_FALSE(zipper.AddFileToZip(missing.c_str(), true));
    EXPECT_TRUE(zipper.AddFolderToZip((tmp / "data").c_str(), false));
    // The walk adds three files without a word; only the missing one is reported.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind(missing + ": ", 0), 0u) << told[0];
    // The 2 stands for the ": " put in by the callback, so anything longer means that the reason
    // was not empty.
    EXPECT_GT(told[0].size(), missing.size() + 2);
}

#if !defined(_WIN32)
// Neither the zip format nor Linux limits a path to 260 characters: a file 302 characters
// below the root and one 140 folders down are stored like any other. (Windows keeps the
// limit of its narrow calls.)
TEST_F(ZipperTest, LongPathsAreStored) {
    // 250 + 1 + 47 + 4 = 302 characters. Each part stays below the 255 bytes that Linux file
    // systems commonly allow for one name, so only the whole path is long.
    const std::string wide = std::string(250, 'w') + "/" + std::string(47, 'n') + ".txt";
    std::string deep;
    // The 140 folders take 280 characters, and with "f.txt" the path has 285, again more than 260.
    for (int i = 0; i < 140; ++i) deep += "d/";
    deep += "f.txt";
    WriteText(tmp / ("data/" + wide), "wide");
    WriteText(tmp / ("data/" + deep), "deep");
    std::vector<std::string> told;
    CZipper zipper((tmp / "out.zip").c_str(), tmp.Path().c_str());
    zipper.SetSkipCallback(
        [](uint64_t user, const char* path, const char*) {
            reinterpret_cast<std::vector<std::string>*>(static_cast<uintptr_t>(user))->push_back(path);
        },
        reinterpret_cast<uintptr_t>(&told));
    EXPECT_TRUE(zipper.AddFolderToZip((tmp / "data").c_str(), false));
    // The walk has stored this file already. A second entry of the same name is accepted, which is
    // why the count below is 2.
    EXPECT_TRUE(zipper.AddFileToZip((tmp / ("data/" + wide)).c_str(), false));
    EXPECT_TRUE(zipper.CloseZip());
    EXPECT_TRUE(told.empty());
    Names names = EntryNames(tmp / "out.zip");
    EXPECT_EQ(std::count(names.begin(), names.end(), "data/" + wide), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "data/" + deep), 1);
}
#endif

TEST_F(ZipperTest, StaticZipFileAndZipFolder) {
    // The archive is put beside the file, with .zip in place of the file's extension. For a
    // folder, .zip is added to the folder's name.
    EXPECT_TRUE(CZipper::ZipFile((tmp / "data/c.txt").c_str()));
    EXPECT_EQ(EntryNames(tmp / "data/c.zip"), (Names{"c.txt"}));
    EXPECT_TRUE(CZipper::ZipFolder((tmp / "data/sub").c_str(), false));
    EXPECT_EQ(Sorted(EntryNames(tmp / "data/sub.zip")), (Names{"sub/", "sub/a.txt", "sub/b.txt"}));
    // A trailing separator names the archive ".zip" inside the folder itself.
    EXPECT_TRUE(CZipper::ZipFolder((tmp / "data/sub/").c_str(), false));
    // With the trailing separator the names start below sub, so there is no "sub/" entry. The
    // archive being written in that folder is not among them either.
    EXPECT_EQ(Sorted(EntryNames(tmp / "data/sub/.zip")), (Names{"a.txt", "b.txt"}));
}

TEST_F(ZipperTest, ClosedObject) {
    CZipper zipper;
    // Closing when nothing is open counts as success, whereas adding fails.
    EXPECT_TRUE(zipper.CloseZip());
    EXPECT_FALSE(zipper.AddFileToZip((tmp / "d.txt").c_str(), false));
    EXPECT_FALSE(zipper.AddFolderToZip((tmp / "data").c_str(), false));
    EXPECT_FALSE(zipper.OpenZip("", nullptr, false));
    EXPECT_FALSE(zipper.OpenZip((tmp / "no/such/folder.zip").c_str(), nullptr, false));
    // The counters start at 1 so that a 0 afterwards proves the call wrote to them.
    Z_FileInfo info{1, 1, 1};
    zipper.GetFileInfo(info);
    EXPECT_EQ(info.nFileCount, 0);
}

// Missing or unusable arguments add nothing and leave the archive open for the next call.
TEST_F(ZipperTest, BadArgumentsAddNothing) {
    WriteText(tmp / "other/e.txt", "epsilon");
    std::string archive = tmp / "a.zip";
    CZipper zipper(archive.c_str(), (tmp / "data").c_str(), false);
    EXPECT_FALSE(zipper.AddFileToZip(nullptr, false));
    EXPECT_FALSE(zipper.AddFileToZip(nullptr, "folder"));
    EXPECT_FALSE(zipper.AddFileToZip((tmp / "d.txt").c_str(), "C:folder"));
    EXPECT_FALSE(zipper.AddFolderToZip(nullptr, false));
    EXPECT_FALSE(zipper.AddFolderToZip((tmp / "other").c_str(), false));  // outside the root
    // Repeated separators at the end are dropped, so the entry is "sub/".
    EXPECT_TRUE(zipper.AddFolderToZip((tmp / "data/sub//").c_str(), false));
    EXPECT_TRUE(zipper.AddFileToZip("./c.txt", false));
    EXPECT_TRUE(zipper.CloseZip());
    // The five refused calls left no trace, and the later ones still reached the archive.
    EXPECT_EQ(Sorted(EntryNames(archive)), (std::vector<std::string>{"c.txt", "sub/", "sub/a.txt", "sub/b.txt"}));
    EXPECT_FALSE(CZipper::ZipFile(nullptr));
    EXPECT_FALSE(CZipper::ZipFolder(nullptr, false));
}

// Times past the last the format can hold are stored as that last time.
TEST_F(ZipperTest, TimesPastTheFormatAreClamped) {
    // The zip time holds the year in seven bits counted from 1980, so 2107 is the last one.
    // Seconds are kept in steps of two, which makes 58 the highest value.
    SetLocalMTime(tmp / "d.txt", 2110, 5, 6, 7, 8, 10);
    std::string archive = tmp / "a.zip";
    CZipper zipper(archive.c_str(), tmp.Path().c_str(), false);
    ASSERT_TRUE(zipper.AddFileToZip((tmp / "d.txt").c_str(), false));
    ASSERT_TRUE(zipper.CloseZip());
    RunResult dump = Python(kDumpArchive, {archive});
    ASSERT_EQ(dump.status, 0) << dump.output;
    EXPECT_EQ(Lines(dump.output), (std::vector<std::string>{"d.txt 5 2107-12-31 23:59:58 64656c7461"}));
}

// The hook for a source path given relative to the root folder.
TEST_F(ZipperTest, PrepareSourcePathJoinsTheRoot) {
    // The derived class takes over the constructors and makes the hook callable from the test.
    struct Probe : CZipper {
        using CZipper::CZipper;
        using CZipper::PrepareSourcePath;
    };
    const std::string root = tmp / "data";
    Probe zipper((tmp / "a.zip").c_str(), root.c_str(), false);
    // The path is rewritten in place, so the buffer must have room for the joined result: 260
    // characters and the terminator.
    char path[261] = "c.txt";
    zipper.PrepareSourcePath(path);
    const std::string joined = tmp / "data/c.txt";
    EXPECT_EQ(std::string(path), joined);
    zipper.PrepareSourcePath(path);  // absolute already
    EXPECT_EQ(std::string(path), joined);
    // Root, separator and name come to 261 characters, one too many. A root of 30 characters, for
    // example, gives 30 + 1 + 230.
    std::string tooLong(260 - root.size(), 'n');
    snprintf(path, sizeof path, "%s", tooLong.c_str());
    zipper.PrepareSourcePath(path);
    // A result that does not fit leaves an empty path and not a shortened one, which could name
    // another file.
    EXPECT_EQ(path[0], 0);
    zipper.PrepareSourcePath(nullptr);
}

// The first form and the folder walk log each file, every line ending with one "\r\n".
TEST_F(ZipperTest, LogsEachFileOfTheFirstFormAndTheWalk) {
    LogCapture log;
    LogCapture::Plain();
    CZipper zipper((tmp / "out.zip").c_str());
    std::string path = tmp / "d.txt";
    EXPECT_TRUE(zipper.AddFileToZip(path.c_str(), false));
    EXPECT_TRUE(zipper.AddFileToZip(path.c_str(), "folder"));
    EXPECT_TRUE(zipper.AddFolderToZip((tmp / "data").c_str(), false));
    // The path was added twice but is logged once, because the form with a folder in the archive
    // writes no line.
    EXPECT_EQ(log.CountContaining("CZipper::AddFileToZip(" + path + ")\r\n"), 1u);
    for (const char* file : {"data/c.txt", "data/sub/a.txt", "data/sub/b.txt"}) {
        EXPECT_EQ(log.CountContaining("CZipper::AddFileToZip(" + (tmp / file) + ")\r\n"), 1u) << file;
    }
    std::vector<std::string> lines = log.Lines();
    // One line comes from the first call and three from the files of the walk; the folders are not
    // logged.
    EXPECT_EQ(lines.size(), 4u);
    for (const std::string& line : lines) {
        // find gives the first match, so a newline in the last place is also the only one. The
        // same holds for the carriage return just before it.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
        EXPECT_EQ(line.find('\r'), line.size() - 2) << line;
    }
}
