// Folder listings and searches on real folders, through the A and the W forms.
#include "tests/system/system_test_util.h"

// Runs the folder listing and search functions over a real temporary tree, once per character
// width. SetUp writes the tree anew for each test, List fills the two lists the fixture shares,
// and Texts turns a list into strings that can be compared with the expected names. List frees
// both lists before it calls the library, and TearDown frees what the last call left. Tests that
// fill a local list with tree walks free it themselves.
template <typename Ch>
class FolderList : public ::testing::Test {
protected:
    using A = Api<Ch>;
    using Text = std::basic_string<Ch>;

    void SetUp() override {
        // The names give each rule something to leave out: letter case (a.JPG), no extension (d),
        // hidden entries, and files one level down that a single-folder listing must not show.
        // Nothing else creates sub and .hsub, so WriteText has to make the parent folders.
        for (const char* f : {"a.JPG", "b.png", "c.jpeg", "d", ".hidden.png", "sub/inner.png", ".hsub/deep.png"}) {
            WriteText(mRoot / f, f);
        }
    }
    void TearDown() override {
        A::FreeFileList(&mFolders);
        A::FreeFileList(&mFiles);
    }

    Text P(const std::string& path) const { return T<Ch>(path); }

    // Passing false for folders or files hands the library a null list. Both fixture lists are
    // still freed first, so the one left out ends up empty instead of keeping entries of an
    // earlier call.
    void List(const std::string& folder, const char* filter, int32_t hidden, int32_t full, bool folders = true,
              bool files = true) {
        A::FreeFileList(&mFolders);
        A::FreeFileList(&mFiles);
        Arg<Ch> f(filter);
        A::GetLocalFolderFileList(P(folder).c_str(), folders ? &mFolders : nullptr, files ? &mFiles : nullptr, f.get(),
                                  hidden, full);
    }

    TempFolder mRoot;
    CPtrListCtrl mFolders;
    CPtrArrayCtrl mFiles;
};
TYPED_TEST_SUITE(FolderList, Widths, WidthName);

using Names = std::vector<std::string>;

TYPED_TEST(FolderList, FilterAndHiddenEntries) {
    using Ch = TypeParam;
    // The filter applies to files alone: sub is expected in every row, and .hsub joins it when
    // hidden is 1. Matching ignores case, so .JPEG finds c.jpeg. In ".pngx;.png" the first ".png"
    // sits inside ".pngx" and is followed by x, so b.png is not listed.
    struct Case {
        const char* filter;
        int32_t hidden;
        Names files;
        Names folders;
    } cases[] = {
        {".jpg;.png", 0, {"a.JPG", "b.png"}, {"sub"}},
        {".jpg;.png", 1, {".hidden.png", "a.JPG", "b.png"}, {".hsub", "sub"}},
        {nullptr, 0, {"a.JPG", "b.png", "c.jpeg", "d"}, {"sub"}},
        {"", 0, {"a.JPG", "b.png", "c.jpeg", "d"}, {"sub"}},
        {".JPEG", 0, {"c.jpeg"}, {"sub"}},
        // Only the first occurrence of the extension in the filter counts.
        {".pngx;.png", 0, {}, {"sub"}},
        {".jpeg;.jpg", 0, {"a.JPG", "c.jpeg"}, {"sub"}},
        {".txt", 0, {}, {"sub"}},
    };
    for (const auto& c : cases) {
        this->List(this->mRoot.Path(), c.filter, c.hidden, 0);
        // A null filter is printed as a word because a null char pointer must not be streamed.
        EXPECT_EQ(Texts<Ch>(&this->mFiles), c.files) << (c.filter ? c.filter : "(null)") << " " << c.hidden;
        EXPECT_EQ(Texts<Ch>(&this->mFolders), c.folders) << (c.filter ? c.filter : "(null)") << " " << c.hidden;
    }
}

TYPED_TEST(FolderList, FullPathsAreTheSameWithOrWithoutTrailingSeparator) {
    using Ch = TypeParam;
    const std::string& root = this->mRoot.Path();
    this->List(root, ".png", 0, 1);
    // Texts returns strings of its own, so these results outlive the next List call, which frees
    // the list entries.
    Names files = Texts<Ch>(&this->mFiles), folders = Texts<Ch>(&this->mFolders);
    EXPECT_EQ(files, Names{root + N("/b.png")});
    EXPECT_EQ(folders, Names{root + N("/sub")});
    this->List(root + N("/"), ".png", 0, 1);
    EXPECT_EQ(Texts<Ch>(&this->mFiles), files);
    EXPECT_EQ(Texts<Ch>(&this->mFolders), folders);
}

TYPED_TEST(FolderList, ListsAreEmptiedAndEitherMayBeMissing) {
    using Ch = TypeParam;
    using A = typename TestFixture::A;
    // Five files: a.JPG, b.png, c.jpeg, d and .hidden.png. The two nested files do not count.
    this->List(this->mRoot.Path(), nullptr, 1, 0, false, true);
    EXPECT_EQ(this->mFiles.GetCount(), 5);
    this->List(this->mRoot.Path(), nullptr, 1, 0, true, false);
    EXPECT_EQ(this->mFolders.GetCount(), 2);

    // A folder that cannot be enumerated, or none at all, still empties the lists.
    for (const char* folder : {"/nonexistent/norb", static_cast<const char*>(nullptr)}) {
        CPtrListCtrl files;
        // The entry is the address of the list object on the stack, so releasing it as if it were
        // text would be an invalid free.
        files.AddData(&files, -1);  // not a list text: emptied, never released
        Arg<Ch> f(folder);
        A::GetLocalFolderFileList(f.get(), nullptr, &files, nullptr, 1, 1);
        EXPECT_EQ(files.GetCount(), 0);
    }
    // There is no result to check; the test passes if a null list is accepted without a crash.
    A::FreeFileList(nullptr);
}

TYPED_TEST(FolderList, NamesBeyondThePathLimitAreLeftOutNotCut) {
    using Ch = TypeParam;
    using A = typename TestFixture::A;
    // The folder path is 200 characters and more: a 100-character name joined to it
    // does not fit 259, a short one does.
    std::string folder = this->mRoot.Path() + N("/") + std::string(200 - this->mRoot.Path().size(), 'f');
    // The folder path comes to 201 characters, so this file needs 201 + 1 + 100 = 302, while
    // "short" needs 207. The root must be no longer than 200 characters, or the subtraction above
    // wraps around.
    WriteText(folder + N("/") + std::string(100, 'n'), "x");
    WriteText(folder + N("/short"), "x");
    this->List(folder, nullptr, 0, 1);
    EXPECT_EQ(Texts<Ch>(&this->mFiles), Names{folder + N("/short")});
    // With bare names the limit no longer matters, since 100 and 5 characters both fit, so both
    // files are listed.
    this->List(folder, nullptr, 0, 0);
    EXPECT_EQ(this->mFiles.GetCount(), 2);

    // A folder whose search pattern cannot be built lists nothing.
    std::string deep = folder + N("/") + std::string(57, 'g');
    fs::create_directories(FsPath(deep));
    WriteText(deep + N("/f"), "x");
    // deep is 201 + 1 + 57 = 259 characters: it just fits by itself, but leaves no room for
    // anything joined to it.
    ASSERT_GT(deep.size() + 4, 259u);
    this->List(deep, nullptr, 0, 0);
    EXPECT_EQ(this->mFiles.GetCount(), 0);
    // The file f does exist, so 0 here comes from the length of the path and not from a missing
    // entry.
    EXPECT_EQ(A::FindFileInFolder(T<Ch>(deep).c_str(), T<Ch>("f").c_str(), 1), 0);
}

TYPED_TEST(FolderList, FindFileInFolderMatchesExactly) {
    using Ch = TypeParam;
    using A = typename TestFixture::A;
    WriteText(this->mRoot / "README.TXT", "x");
    auto root = T<Ch>(this->mRoot.Path());
    // Unlike the listing filter, the name must match in case too. Folders count as entries,
    // inner.png is missed because it lies one level down, and ".." is not reported even with
    // hidden entries on.
    struct Case {
        const char* name;
        int32_t hidden;
        int32_t found;
    } cases[] = {
        {"README.TXT", 0, 1}, {"readme.txt", 0, 0},  {"sub", 0, 1},       {".hsub", 0, 0},
        {".hsub", 1, 1},      {".hidden.png", 1, 1}, {"inner.png", 1, 0}, {"..", 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(A::FindFileInFolder(root.c_str(), T<Ch>(c.name).c_str(), c.hidden), c.found) << c.name;
    }
    EXPECT_EQ(A::FindFileInFolder(nullptr, T<Ch>("d").c_str(), 1), 0);
    EXPECT_EQ(A::FindFileInFolder(root.c_str(), nullptr, 1), 0);
}

TYPED_TEST(FolderList, FindFileInSubFolder) {
    using Ch = TypeParam;
    using A = typename TestFixture::A;
    WriteText(this->mRoot / "sub/x/y/target.bin", "x");
    WriteText(this->mRoot / ".hsub/hidden_only.bin", "x");
    auto root = T<Ch>(this->mRoot.Path());
    // A null or empty sub starts the search at the root itself. Without recurse only that folder
    // is looked at, so target.bin is missed from sub but found from sub/x/y. With hidden at 0 the
    // walk does not enter .hsub, although hidden_only.bin itself has a plain name.
    struct Case {
        const char* sub;
        const char* name;
        int32_t hidden;
        int32_t recurse;
        int32_t found;
        std::string path;
    } cases[] = {
        {"", "target.bin", 0, 1, 1, "/sub/x/y/target.bin"},
        {"sub", "target.bin", 0, 0, 0, ""},
        {"sub/x/y", "target.bin", 0, 0, 1, "/sub/x/y/target.bin"},
        {nullptr, "inner.png", 0, 1, 1, "/sub/inner.png"},
        {"", "hidden_only.bin", 0, 1, 0, ""},
        {"", "hidden_only.bin", 1, 1, 1, "/.hsub/hidden_only.bin"},
        {"", "absent", 1, 1, 0, ""},
    };
    for (const auto& c : cases) {
        // Room for 259 characters and the terminator. The '#' filling makes a missing terminator
        // visible as extra characters in the compared path.
        std::vector<Ch> found(260, Ch('#'));
        found[0] = 0;
        Arg<Ch> sub(c.sub);
        EXPECT_EQ(
            A::FindFileInSubFolder(root.c_str(), sub.get(), T<Ch>(c.name).c_str(), c.hidden, c.recurse, found.data()),
            c.found)
            << c.name;
        // The buffer is compared after a hit only; the test does not fix what it holds after a
        // miss.
        if (c.found) {
            EXPECT_EQ(U8(found.data()), this->mRoot.Path() + N(c.path));
        }
        // The same search without an output buffer must give the same answer, so a caller may ask
        // merely whether the file exists.
        EXPECT_EQ(A::FindFileInSubFolder(root.c_str(), sub.get(), T<Ch>(c.name).c_str(), c.hidden, c.recurse, nullptr),
                  c.found);
    }
}

TYPED_TEST(FolderList, SubFolderFilesComeAfterTheirSubtreesAndAppend) {
    using Ch = TypeParam;
    using A = typename TestFixture::A;
    TempFolder tree;
    for (const char* f : {"top.txt", "one/one.txt", "one/two/two.txt", "one/two/skip.bin"}) WriteText(tree / f, f);
    auto root = T<Ch>(tree.Path());
    CPtrListCtrl files;
    A::GetSubFolderFileList(root.c_str(), nullptr, &files, T<Ch>(".txt").c_str(), 0, 1);
    const std::string& r = tree.Path();
    // Deepest first: two.txt, then one.txt, then top.txt. skip.bin fails the filter.
    Names expected{r + N("/one/two/two.txt"), r + N("/one/one.txt"), r + N("/top.txt")};
    // The order is what is being tested here, so Texts is told to keep it as the list has it.
    EXPECT_EQ(Texts<Ch>(&files, false), expected);

    // A second call appends; without recurse only the folder itself counts.
    A::GetSubFolderFileList(root.c_str(), T<Ch>("one").c_str(), &files, T<Ch>(".txt").c_str(), 0, 0);
    // one.txt now appears twice, as second and as last entry: appending does not remove
    // duplicates. two.txt is not added again, because this call does not go below "one".
    expected.push_back(r + N("/one/one.txt"));
    EXPECT_EQ(Texts<Ch>(&files, false), expected);
    A::FreeFileList(&files);
    EXPECT_EQ(files.GetCount(), 0);
}

TYPED_TEST(FolderList, TreeWalksDoNotFollowLinksToFolders) {
    using Ch = TypeParam;
    using A = typename TestFixture::A;
    TempFolder outside, tree;
    WriteText(outside / "secret.txt", "x");
    WriteText(tree / "inside/own.txt", "x");
    // If the first link can be made, the system supports them, so a failure of the later ones is
    // an error and not a reason to skip.
    if (!MakeLink(outside.Path(), tree / "out_link", true)) GTEST_SKIP() << "this system makes no symbolic links";
    // This link leads back to the root, so a walk that followed it would run through
    // inside/cycle/inside/cycle without reaching an end.
    ASSERT_TRUE(MakeLink(tree.Path(), tree / "inside/cycle", true));
    ASSERT_TRUE(MakeLink(outside / "secret.txt", tree / "file_link.txt", false));
    auto root = T<Ch>(tree.Path());

    // The single-folder listing shows a link by what it points to.
    this->List(tree.Path(), nullptr, 0, 0);
    EXPECT_EQ(Texts<Ch>(&this->mFolders), (Names{"inside", "out_link"}));
    EXPECT_EQ(Texts<Ch>(&this->mFiles), Names{"file_link.txt"});

    CPtrListCtrl files;
    A::GetSubFolderFileList(root.c_str(), nullptr, &files, nullptr, 1, 1);
    // own.txt appears once, so the cycle was not entered, and secret.txt is absent, so neither was
    // out_link. A link to a file is still listed as a file.
    EXPECT_EQ(Texts<Ch>(&files), (Names{tree / "file_link.txt", tree / "inside/own.txt"}));
    A::FreeFileList(&files);
    EXPECT_EQ(A::FindFileInSubFolder(root.c_str(), nullptr, T<Ch>("secret.txt").c_str(), 1, 1, nullptr), 0);
    // The link itself is an entry and is found by its name.
    EXPECT_EQ(A::FindFileInSubFolder(root.c_str(), nullptr, T<Ch>("cycle").c_str(), 1, 1, nullptr), 1);
}

TEST(FolderListW, NamesOutsideAsciiComeBackAsUtf16) {
    TempFolder root;
    // The three characters take 2, 3 and 4 bytes in UTF-8, but 1, 1 and 2 units in UTF-16, where
    // the emoji becomes a surrogate pair.
    const std::string name = "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80.txt";  // u-umlaut, euro sign, emoji
    WriteText(root / name, "x");
    CPtrArrayCtrl files;
    GetLocalFolderFileListW(T<wchar16>(root.Path()).c_str(), nullptr, &files, W16(".TXT"), 0, 0);
    ASSERT_EQ(files.GetCount(), 1);
    // Both sides are wrapped in strings because comparing the bare pointers would compare
    // addresses.
    EXPECT_EQ(std::basic_string<wchar16>(static_cast<const wchar16*>(files.GetAt(0))),
              std::basic_string<wchar16>(W16("\u00FC\u20AC\U0001F600.txt")));
    EXPECT_EQ(FindFileInFolderW(T<wchar16>(root.Path()).c_str(), W16("\u00FC\u20AC\U0001F600.txt"), 0), 1);
    FreeFileListW(&files);
}
