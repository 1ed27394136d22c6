// Whole-file operations on real files in temporary folders, through the A and W forms.
#include "tests/system/system_test_util.h"

#include "tests/local_time.h"
#include "tests/log_capture.h"

#include <time.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <regex>
#include <set>

#if defined(_WIN32)
// The system's text for an error, as the log lines carry it.
std::string SystemText(DWORD error) {
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call allocate the text itself and store its address
    // here, which is why the address of this pointer is passed under a cast. Starting from null
    // keeps the lines below valid when the call fails and stores nothing.
    char* text = nullptr;
    DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s(text ? text : "", n);
    // Frees the buffer the system allocated, so it has to come after the copy into s. LocalFree
    // accepts null, which covers a failed lookup.
    LocalFree(text);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}
#endif

// Typed fixture: Ch is the character type under test and A the set of calls for that width. Tests
// write paths as narrow text and convert them with P at the call. A new fixture object is built
// for each test, so each starts with its own mRoot.
template <typename Ch>
class FileOps : public ::testing::Test {
protected:
    using A = Api<Ch>;
    std::basic_string<Ch> P(const std::string& path) const { return T<Ch>(path); }
    // A string literal picks this overload and is taken as a name below mRoot. A path that is
    // already complete has to arrive as a std::string, as "/dev/full" does further down.
    std::basic_string<Ch> P(const char* name) const { return T<Ch>(mRoot / name); }
    TempFolder mRoot;
};
TYPED_TEST_SUITE(FileOps, Widths, WidthName);

// Every entry below a folder, as paths relative to it; folders end with "/".
std::set<std::string> Tree(const std::string& root) {
    std::set<std::string> entries;
    // The iterator does not follow links to folders by default, so a link that points back up the
    // tree is listed once and the walk still ends.
    for (auto it = fs::recursive_directory_iterator(FsPath(root)); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = it->path().lexically_relative(FsPath(root)).generic_u8string();
        // is_directory() looks through a link, so the is_symlink() test is what keeps a link to a
        // folder from getting the slash. Tests count on this when they name such an entry
        // "out_link" and not "out_link/".
        entries.insert(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
    }
    return entries;
}

TYPED_TEST(FileOps, ExistenceTests) {
    using A = typename TestFixture::A;
    WriteText(this->mRoot / "file", "x");
    fs::create_directory(this->mRoot / "dir");
    struct Case {
        std::string path;
        int32_t dir;
        int32_t exists;
    };
    // A trailing slash makes even an existing folder count as absent for both calls, and the file
    // system root and the empty path do too. "file/x" goes through a regular file and so cannot
    // exist.
    std::vector<Case> cases = {
        {this->mRoot / "dir", 1, 1},
        {this->mRoot / "file", 0, 1},
        {this->mRoot / "missing", 0, 0},
        {this->mRoot / "dir/", 0, 0},
        {this->mRoot / "file/x", 0, 0},
        {N("/"), 0, 0},
        {"", 0, 0},
    };
    // Links where the system makes them.
    if (MakeLink(this->mRoot / "missing", this->mRoot / "dangling", false) &&
        MakeLink(this->mRoot / "dir", this->mRoot / "dir_link", true)) {
        // A link with a missing target still counts as an existing file, so existence is judged by
        // the link's own entry, while a link to a folder counts as a folder.
        cases.push_back({this->mRoot / "dangling", 0, 1});
        cases.push_back({this->mRoot / "dir_link", 1, 1});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(A::IsDirExist(this->P(c.path).c_str()), c.dir) << c.path;
        EXPECT_EQ(A::IsFileExist(this->P(c.path).c_str()), c.exists) << c.path;
    }
    EXPECT_EQ(A::IsDirExist(nullptr), 0);
    EXPECT_EQ(A::IsFileExist(nullptr), 0);
}

TYPED_TEST(FileOps, ReadFileData) {
    using A = typename TestFixture::A;
    WriteText(this->mRoot / "ten", "0123456789");
    WriteText(this->mRoot / "empty", "");
    fs::create_directory(this->mRoot / "dir");
    for (const char* name : {"dir", "missing", "empty"}) {
        // Starts as a non-null pointer, never dereferenced, so that the null check below proves
        // the call cleared it and did not merely leave it alone.
        uint8_t* data = reinterpret_cast<uint8_t*>(this);
        EXPECT_EQ(A::ReadFileData(this->P(name).c_str(), &data), 0) << name;
        EXPECT_EQ(data, nullptr) << name;
    }
    // With no place for the data the call still returns the length, so a caller can ask for the
    // size alone.
    EXPECT_EQ(A::ReadFileData(this->P("ten").c_str(), nullptr), 10);
    uint8_t* data = nullptr;
    ASSERT_EQ(A::ReadFileData(this->P("ten").c_str(), &data), 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 10), "0123456789");
    // The buffer belongs to the caller after a successful read and goes back through
    // ReleaseFileData. The comparison above copies the bytes into a string first. Null is
    // accepted.
    ReleaseFileData(data);
    ReleaseFileData(nullptr);
    EXPECT_EQ(A::ReadFileData(nullptr, &data), 0);
}

TYPED_TEST(FileOps, WriteFileDataReplacesOrAppends) {
    using A = typename TestFixture::A;
    auto path = this->P("out.bin");
    // The last argument selects the mode: 0 replaces the contents, 1 appends. Replacing
    // "first+more" with "new" further down must leave 3 bytes, not "newst+more".
    A::WriteFileData(path.c_str(), "first", 5, 0);
    EXPECT_EQ(ReadText(this->mRoot / "out.bin"), "first");
    A::WriteFileData(path.c_str(), "+more", 5, 1);
    EXPECT_EQ(ReadText(this->mRoot / "out.bin"), "first+more");
    A::WriteFileData(path.c_str(), "new", 3, 0);
    EXPECT_EQ(ReadText(this->mRoot / "out.bin"), "new");
    // Appending to a file that does not exist creates it.
    A::WriteFileData(this->P("appended_new").c_str(), "a", 1, 1);
    EXPECT_EQ(ReadText(this->mRoot / "appended_new"), "a");
    // Zero bytes still create the file, which is why its existence is checked and not its
    // contents.
    A::WriteFileData(this->P("empty").c_str(), "", 0, 0);
    EXPECT_TRUE(fs::exists(this->mRoot / "empty"));
    A::WriteFileData(nullptr, "x", 1, 0);
    // Null data with a length of 1 in replace mode must be turned away before the file is opened
    // for writing, or "new" would already have been truncated.
    A::WriteFileData(path.c_str(), nullptr, 1, 0);
    EXPECT_EQ(ReadText(this->mRoot / "out.bin"), "new");
}

TYPED_TEST(FileOps, WriteFileDataLogsEveryFailure) {
    using A = typename TestFixture::A;
    LogCapture log;
    LogCapture::Plain();
    std::string missing = this->mRoot / "no/such/folder/f";
    A::WriteFileData(this->P(missing).c_str(), "x", 1, 0);
    // The target is the folder itself, so the open fails for another reason than the missing
    // parent above, and the two lines carry different error texts.
    A::WriteFileData(this->P(this->mRoot.Path()).c_str(), "x", 1, 1);
#if defined(_WIN32)
    // Windows has no device that takes the open and refuses the bytes.
    std::vector<std::string> lines = log.Lines();
    // An assertion and not an expectation, because the lines below index into the vector.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "[W]=> WriteFile failed create file:" + missing + ", error=" + SystemText(ERROR_PATH_NOT_FOUND) + "\r\n");
    EXPECT_EQ(lines[1], "[W]=> WriteFile failed create file:" + this->mRoot.Path() +
                            ", error=" + SystemText(ERROR_ACCESS_DENIED) + "\r\n");
    EXPECT_EQ(log.Levels(), (std::vector<int32_t>{3, 3}));
#else
    // /dev/full takes the open and refuses every byte.
    A::WriteFileData(this->P(std::string("/dev/full")).c_str(), "abc", 3, 0);
    std::vector<std::string> lines = log.Lines();
    // One line per failed call, in call order. The third differs in kind: the open succeeded and
    // the write failed, so it reports the byte counts, 0 of 3, as well as the error.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[W]=> WriteFile failed create file:" + missing + ", error=No such file or directory\r\n");
    EXPECT_EQ(lines[1], "[W]=> WriteFile failed create file:" + this->mRoot.Path() + ", error=Is a directory\r\n");
    EXPECT_EQ(lines[2],
              "[W]=> WriteFile failed write file:/dev/full, 0 of 3 bytes written, error=No space left on device\r\n");
    EXPECT_EQ(log.Levels(), (std::vector<int32_t>{3, 3, 3}));
#endif
}

TEST(IsFileDataEqual, ComparesContents) {
    TempFolder root;
    // Two and a half mebibytes, so that a comparison working in mebibyte pieces would need two
    // full ones and a partial one.
    const std::string big = Pattern(2 * 1024 * 1024 + 512 * 1024, 7);
    std::string bigSecondChunk = big;
    // Offset 1048581 lies just past the first mebibyte, so a comparison that stopped after one
    // piece would wrongly call the files equal.
    bigSecondChunk[1024 * 1024 + 5] ^= 1;
    std::string lastByte = big;
    // The final byte, at offset 2621439, catches a comparison that drops the partial tail.
    lastByte.back() ^= 0x80;
    struct Case {
        std::string a;
        std::string b;
        int32_t equal;
    } cases[] = {
        {"", "", 1},   {"abc", "abc", 1},        {"abc", "abd", 0},  {"abc", "abcd", 0},
        {big, big, 1}, {big, bigSecondChunk, 0}, {big, lastByte, 0},
    };
    for (const auto& c : cases) {
        WriteText(root / "a", c.a);
        WriteText(root / "b", c.b);
        // Only the size of the contents goes into the failure message, since the large cases would
        // print megabytes.
        EXPECT_EQ(IsFileDataEqual((root / "a").c_str(), (root / "b").c_str()), c.equal) << c.a.size();
    }
    EXPECT_EQ(IsFileDataEqual((root / "a").c_str(), (root / "missing").c_str()), 0);
    EXPECT_EQ(IsFileDataEqual((root / "missing").c_str(), (root / "a").c_str()), 0);
    EXPECT_EQ(IsFileDataEqual(nullptr, (root / "a").c_str()), 0);
    // A folder compared with itself gives 0, so identical paths are no shortcut to equality: both
    // have to be readable as files.
    EXPECT_EQ(IsFileDataEqual(root.Path().c_str(), root.Path().c_str()), 0);
}

TYPED_TEST(FileOps, FormatFileSize) {
    using A = typename TestFixture::A;
    // The unit is chosen from the exact size before rounding. One byte short of 1 GiB is
    // 1023.999999 M, which prints as "1024.00 M" and not "1.00 G". T is the largest unit, so 5 <<
    // 50 gives 5 * 1024 = "5120.00 T". Below 1024 there are no decimals and no letter, but the
    // space stays.
    struct Case {
        uint64_t size;
        const char* text;
    } cases[] = {
        {0, "0 "},
        {1023, "1023 "},
        {1024, "1.00 K"},
        {1536 * 1024, "1.50 M"},
        {(1ULL << 30) - 1, "1024.00 M"},
        {1ULL << 30, "1.00 G"},
        {(1ULL << 40) - 1, "1024.00 G"},
        {1ULL << 40, "1.00 T"},
        {5ULL << 50, "5120.00 T"},
    };
    for (const auto& c : cases) {
        typename A::String out;
        A::FormatFileSize(c.size, &out);
        EXPECT_EQ(U8(out.GetString()), c.text) << c.size;
    }
    A::FormatFileSize(1, nullptr);
}

// Records the progress calls in order so that a test can compare the whole sequence, including the
// user value passed through. It returns 0 each time, with which the copies below run to their end.
class ProgressLog : public IFileCopyProgressListener {
public:
    int32_t OnFileCopyProgress(uint64_t userValue, int64_t copied, int64_t total) override {
        calls.push_back({userValue, copied, total});
        return 0;
    }
    struct Call {
        uint64_t user;
        int64_t copied;
        int64_t total;
        // EXPECT_EQ on two vectors of Call needs this comparison.
        bool operator==(const Call& o) const { return user == o.user && copied == o.copied && total == o.total; }
    };
    std::vector<Call> calls;
};

TEST(CopyFileWithCallback, ReportsEveryMebibyte) {
    TempFolder root;
    const int64_t size = 2 * 1024 * 1024 + 512 * 1024;
    const std::string data = Pattern(static_cast<size_t>(size), 3);
    WriteText(root / "src", data);
    // The destination already exists with other contents, so the copy has to replace them
    // completely.
    WriteText(root / "dst", "old content that is replaced");
    ProgressLog progress;
    ASSERT_EQ(CopyFileWithCallback((root / "src").c_str(), (root / "dst").c_str(), &progress, 42), 1);
    EXPECT_EQ(ReadText(root / "dst"), data);
    const int64_t mib = 1024 * 1024;
    // For 2621440 bytes the calls come at 0, 1048576, 2097152 and 2621440: one before the first
    // byte, one after each full mebibyte, and a last one for the half mebibyte left over.
    std::vector<ProgressLog::Call> expected{{42, 0, size}, {42, mib, size}, {42, 2 * mib, size}, {42, size, size}};
    EXPECT_EQ(progress.calls, expected);

    // Without a listener the copy is the same.
    ASSERT_EQ(CopyFileWithCallback((root / "src").c_str(), (root / "dst2").c_str(), nullptr, 0), 1);
    EXPECT_EQ(ReadText(root / "dst2"), data);
}

TEST(CopyFileWithCallback, EdgeCases) {
    TempFolder root;
    WriteText(root / "empty", "");
    WriteText(root / "src", "payload");
    WriteText(root / "dst", "stale");
    ProgressLog progress;
    // An empty source is a successful copy that still truncates "stale" to nothing, and it makes
    // no progress call, not even the one at 0.
    EXPECT_EQ(CopyFileWithCallback((root / "empty").c_str(), (root / "dst").c_str(), &progress, 0), 1);
    EXPECT_EQ(ReadText(root / "dst"), "");
    EXPECT_TRUE(progress.calls.empty());

    struct Case {
        const char* source;
        const char* destination;
    } failures[] = {
        {"missing", "out"},
        {"src", "no/such/folder/out"},
        {"src", ""},
        {"dir", "out2"},
    };
    // Made before the loop runs, so the last case fails because its source is a folder and not
    // because it is missing.
    fs::create_directory(root / "dir");
    for (const auto& c : failures) {
        EXPECT_EQ(CopyFileWithCallback((root / c.source).c_str(), (root / c.destination).c_str(), &progress, 0), 0)
            << c.source << " -> " << c.destination;
    }
    // A source that cannot be copied must not leave an empty destination behind.
    EXPECT_FALSE(fs::exists(root / "out2"));
    EXPECT_EQ(CopyFileWithCallback(nullptr, (root / "out").c_str(), nullptr, 0), 0);
    EXPECT_EQ(CopyFileWithCallback((root / "src").c_str(), nullptr, nullptr, 0), 0);

    // A copy onto the source itself (by name or by a second link) is refused, not a truncation.
    fs::create_hard_link(root / "src", root / "src_link");
    // The hard link has a different path but names the same file, so comparing paths would not
    // detect it. Opening the destination for replacement would then empty the source before it was
    // read.
    EXPECT_EQ(CopyFileWithCallback((root / "src").c_str(), (root / "src").c_str(), nullptr, 0), 0);
    EXPECT_EQ(CopyFileWithCallback((root / "src").c_str(), (root / "src_link").c_str(), nullptr, 0), 0);
    EXPECT_EQ(ReadText(root / "src"), "payload");
    // The listener was passed to the failing copies above as well, so this also shows that none of
    // them reported progress before failing.
    EXPECT_TRUE(progress.calls.empty());
}

TYPED_TEST(FileOps, RemoveFile) {
    using A = typename TestFixture::A;
    // The layout holds both extensions at the top and below it, a hidden file, and a folder s/t
    // whose only file is a .txt.
    const std::vector<std::string> layout{"a.txt", "b.log", ".h.txt", "ro.txt", "s/c.txt", "s/d.log", "s/t/e.txt"};
    struct Case {
        const char* filter;
        int32_t removeFolders;
        int32_t recurse;
        // What must remain. With ".txt", both folder flags set, s/t loses its only file and goes
        // too, while s/ stays because s/d.log is still in it. Without recursion nothing below s/
        // is touched, even when folders may be removed.
        std::set<std::string> left;
    } cases[] = {
        {nullptr, 1, 1, {"ro.txt"}},
        {nullptr, 0, 1, {"ro.txt", "s/", "s/t/"}},
        {".txt", 1, 1, {"b.log", "ro.txt", "s/", "s/d.log"}},
        {nullptr, 1, 0, {"ro.txt", "s/", "s/c.txt", "s/d.log", "s/t/", "s/t/e.txt"}},
        {".log", 0, 0, {"a.txt", ".h.txt", "ro.txt", "s/", "s/c.txt", "s/d.log", "s/t/", "s/t/e.txt"}},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, because the call destroys the layout the next case needs.
        TempFolder root;
        for (const std::string& f : layout) WriteText(root / f, f);
        // The owner may not write it: a read-only file, which stays.
        fs::permissions(root / "ro.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        Arg<TypeParam> filter(c.filter);
        A::RemoveFile(this->P(root.Path()).c_str(), filter.get(), c.removeFolders, c.recurse);
        // Streaming a null char pointer is not allowed, so a missing filter is shown as "(null)".
        EXPECT_EQ(Tree(root.Path()), c.left) << (c.filter ? c.filter : "(null)") << c.removeFolders << c.recurse;
        // Only the contents are removed; the named folder stays even with folder removal on.
        EXPECT_TRUE(fs::is_directory(root.Path()));
    }
    A::RemoveFile(nullptr, nullptr, 1, 1);
    A::RemoveFile(this->P("").c_str(), nullptr, 1, 1);
}

TYPED_TEST(FileOps, RemoveFileRemovesLinksNotWhatTheyPointTo) {
    using A = typename TestFixture::A;
    // A separate temporary folder, so that anything deleted through a link shows up outside the
    // tree being emptied.
    TempFolder outside;
    WriteText(outside / "keep.txt", "x");
    WriteText(this->mRoot / "s/own.txt", "x");
    if (!MakeLink(outside.Path(), this->mRoot / "s/out_link", true))
        GTEST_SKIP() << "this system makes no symbolic links";
    // Links to the root from inside it: a removal that followed links would go round in a circle.
    // This is asserted, not skipped, since the first link has shown that the system makes them.
    ASSERT_TRUE(MakeLink(this->mRoot.Path(), this->mRoot / "s/cycle", true));
    ASSERT_TRUE(MakeLink(outside / "keep.txt", this->mRoot / "file_link", false));
    A::RemoveFile(this->P(this->mRoot.Path()).c_str(), nullptr, 1, 1);
    // Nothing may be left, so the three links themselves are deleted, and s/ can go once its
    // entries are gone.
    EXPECT_TRUE(Tree(this->mRoot.Path()).empty());
    EXPECT_EQ(Tree(outside.Path()), std::set<std::string>{"keep.txt"});
}

TYPED_TEST(FileOps, RecursiveCreateDirectory) {
    using A = typename TestFixture::A;
    // A trailing slash is accepted and adds no further level.
    A::RecursiveCreateDirectory(this->P("a/b/c/").c_str());
    EXPECT_EQ(Tree(this->mRoot.Path()), (std::set<std::string>{"a/", "a/b/", "a/b/c/"}));
    A::RecursiveCreateDirectory(this->P("a/b/x").c_str());
    // The second call finds the whole path in place and must leave it as it is.
    A::RecursiveCreateDirectory(this->P("a/b/x").c_str());
    EXPECT_TRUE(fs::is_directory(this->mRoot / "a/b/x"));
    // A file in the way stops it quietly.
    WriteText(this->mRoot / "f", "x");
    A::RecursiveCreateDirectory(this->P("f/sub").c_str());
    EXPECT_TRUE(fs::is_regular_file(this->mRoot / "f"));
    A::RecursiveCreateDirectory(nullptr);
    A::RecursiveCreateDirectory(this->P("").c_str());
    A::RecursiveCreateDirectory(this->P("/").c_str());
}

TYPED_TEST(FileOps, RecursiveCopyDirectory) {
    using A = typename TestFixture::A;
    TempFolder outside;
    WriteText(outside / "secret", "x");
    const std::string src = this->mRoot / "src", dst = this->mRoot / "out/dst";
    for (const char* f : {"a.txt", ".hidden", "s/b.bin", "s/t/c", ".hs/d", "empty/.keep"})
        WriteText(src + N("/" + std::string(f)), f);
    // A folder with no files at all: it stays in the expected tree below, so the copy has to
    // create folders for their own sake and not only on the way to a file.
    fs::create_directory(FsPath(src + N("/vacant")));
    // The destination exists beforehand with one clashing and one unrelated file, so the copy has
    // to overwrite the first and merge around the second.
    WriteText(dst + N("/a.txt"), "replaced by the copy");
    WriteText(dst + N("/extra"), "stays");
    // Links, where the system makes them, are not copied.
    if (MakeLink(outside.Path(), src + N("/out_link"), true)) {
        ASSERT_TRUE(MakeLink(src, src + N("/s/cycle"), true));
    }
    A::RecursiveCopyDirectory(this->P(src).c_str(), this->P(dst).c_str());
    // The expectation is derived from the source tree, minus the links and plus the file that was
    // already there. Erasing a name that is absent does nothing, so the same lines serve where no
    // links were made.
    std::set<std::string> expected = Tree(src);
    expected.erase("out_link");
    expected.erase("s/cycle");
    expected.insert("extra");
    EXPECT_EQ(Tree(dst), expected);
    for (const char* f : {"a.txt", ".hidden", "s/b.bin", "s/t/c", ".hs/d"}) {
        // Each source file holds its own relative name, so contents that end up under the wrong
        // name are noticed, and a.txt proves the old text was replaced.
        EXPECT_EQ(ReadText(dst + N("/" + std::string(f))), f) << f;
    }
    A::RecursiveCopyDirectory(nullptr, this->P(dst).c_str());
    A::RecursiveCopyDirectory(this->P(src).c_str(), nullptr);
}

// Local calendar time of a time_t, as the file times come back.
SYSTEMTIME LocalCalendar(time_t t, uint16_t ms) {
    const tm local = LocalFields(t);
    SYSTEMTIME st{};
    // tm counts years from 1900 and months from 0, so June 2021 arrives as 121 and 5 and becomes
    // 2021 and 6.
    st.wYear = static_cast<uint16_t>(local.tm_year + 1900);
    st.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    st.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    st.wDay = static_cast<uint16_t>(local.tm_mday);
    st.wHour = static_cast<uint16_t>(local.tm_hour);
    st.wMinute = static_cast<uint16_t>(local.tm_min);
    st.wSecond = static_cast<uint16_t>(local.tm_sec);
    st.wMilliseconds = ms;
    return st;
}

// Covers every field, weekday and milliseconds included, so comparing two of these texts compares
// the whole structure and a failure prints readable times.
std::string Show(const SYSTEMTIME& s) {
    char text[64];
    snprintf(text, sizeof text, "%04u-%02u-%02u(%u) %02u:%02u:%02u.%03u", s.wYear, s.wMonth, s.wDay, s.wDayOfWeek,
             s.wHour, s.wMinute, s.wSecond, s.wMilliseconds);
    return text;
}

// Calendar time to the second, ordered as text.
std::string Key(const SYSTEMTIME& s) {
    // Zero-padded fields of fixed width, largest unit first, make text order equal time order:
    // 20210615120000 sorts before 20231231235959. Weekday and milliseconds are left out.
    char text[64];
    snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u", s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond);
    return text;
}

TYPED_TEST(FileOps, GetFileSystemTime) {
    using A = typename TestFixture::A;
    // The file system's clock may run a tick ahead of time(): allow a second either way.
    time_t before = time(nullptr) - 1;
    WriteText(this->mRoot / "f", "x");
    // Birth (or status change) time: while the test made the file. It is read before
    // the times are set, where a system without birth times would derive it from them.
    SYSTEMTIME created{}, accessed{}, written{};
    ASSERT_EQ(A::GetFileSystemTime(this->P("f").c_str(), &created, nullptr, nullptr), 1);
    EXPECT_GE(Key(created), Key(LocalCalendar(before, 0)));
    EXPECT_LE(Key(created), Key(LocalCalendar(time(nullptr) + 1, 0)));
    // 2021-06-15 and 2023-12-31 (UTC) with milliseconds, set on the file.
#if defined(_WIN32)
    auto fileTime = [](int64_t seconds, int64_t ms) {
        // FILETIME counts 100 ns steps from 1601, and 11644473600 is the number of seconds from
        // there to 1970. A second is 10000000 steps and a millisecond 10000, so 250 ms adds
        // 2500000.
        uint64_t ticks = static_cast<uint64_t>((seconds + 11644473600LL) * 10000000LL + ms * 10000);
        return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    };
    FILETIME access = fileTime(1623758400, 250), write = fileTime(1704067199, 999);
    HANDLE h =
        CreateFileW(FsPath(this->mRoot / "f").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(h, nullptr, &access, &write));
    CloseHandle(h);
#else
    // utimensat takes the access time first and the modification time second, with the fraction in
    // nanoseconds: 250000000 is 250 ms.
    timespec times[2] = {{1623758400, 250000000}, {1704067199, 999000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, (this->mRoot / "f").c_str(), times, 0), 0);
#endif
    ASSERT_EQ(A::GetFileSystemTime(this->P("f").c_str(), nullptr, &accessed, &written), 1);
    EXPECT_EQ(Show(accessed), Show(LocalCalendar(1623758400, 250)));
    // The write time is one millisecond short of a new year in UTC, so rounding the fraction up,
    // and not keeping 999, would change every field down to the year.
    EXPECT_EQ(Show(written), Show(LocalCalendar(1704067199, 999)));

    // All three outputs are optional; with none the call still tells whether the file's times can
    // be read.
    EXPECT_EQ(A::GetFileSystemTime(this->P("f").c_str(), nullptr, nullptr, nullptr), 1);
    fs::create_directory(this->mRoot / "dir");
    EXPECT_EQ(A::GetFileSystemTime(this->P("dir").c_str(), &created, nullptr, nullptr), 0);
    EXPECT_EQ(A::GetFileSystemTime(this->P("missing").c_str(), &created, nullptr, nullptr), 0);
    EXPECT_EQ(A::GetFileSystemTime(nullptr, &created, nullptr, nullptr), 0);
}

TYPED_TEST(FileOps, FileNameByNumber) {
    using A = typename TestFixture::A;
    using Ch = TypeParam;
    // A dot is put before the extension only when it holds none, so ".txt" and "tar.gz" are
    // appended as they are. An empty extension leaves a lone dot, a null one nothing. The number
    // prints as signed 32-bit: 0x80000000 becomes -2147483648.
    struct Case {
        const char* extension;
        const char* prefix;
        uint32_t number;
        const char* expected;
    } cases[] = {
        {"txt", "log_", 7, "log_7.txt"}, {".txt", "log_", 7, "log_7.txt"}, {"", "log_", 7, "log_7."},
        {nullptr, "log_", 7, "log_7"},   {"bin", nullptr, 0, "0.bin"},     {"x", "p", 0x80000000u, "p-2147483648.x"},
        {"tar.gz", "a", 1, "a1tar.gz"},
    };
    for (const auto& c : cases) {
        // Filled with '#' so that a missing terminator shows up as extra characters in the
        // comparison.
        std::vector<Ch> out(260, Ch('#'));
        Arg<Ch> extension(c.extension), prefix(c.prefix);
        A::GetFileNameByNumber(out.data(), extension.get(), prefix.get(), c.number);
        EXPECT_EQ(U8(out.data()), c.expected);
    }
    // Cut to 259 characters.
    std::vector<Ch> out(260, Ch('#'));
    A::GetFileNameByNumber(out.data(), T<Ch>("txt").c_str(), T<Ch>(std::string(300, 'p')).c_str(), 1);
    // The buffer of 260 keeps one place for the terminator. The 300-character prefix takes the
    // other 259, so neither number nor extension fits.
    EXPECT_EQ(U8(out.data()), std::string(259, 'p'));
    A::GetFileNameByNumber(nullptr, nullptr, nullptr, 1);
}

TYPED_TEST(FileOps, FileNameByDate) {
    using A = typename TestFixture::A;
    using Ch = TypeParam;
    // Only the patterns with a date have capture groups, for year, month and day; the check below
    // reads them only when withDate is set. Unlike the numbered names, an empty extension adds no
    // dot here.
    struct Case {
        const char* extension;
        int32_t withDate;
        int32_t withMs;
        const char* pattern;
    } cases[] = {
        {"bin", 1, 1, R"(p(\d{4})_(\d\d)_(\d\d)_\d\d_\d\d_\d\d_\d{3}s\.bin)"},
        {"bin", 0, 0, R"(p\d\d_\d\d_\d\ds\.bin)"},
        {".bin", 0, 1, R"(p\d\d_\d\d_\d\d_\d{3}s\.bin)"},
        {"", 1, 0, R"(p(\d{4})_(\d\d)_(\d\d)_\d\d_\d\d_\d\ds)"},
        {nullptr, 0, 0, R"(p\d\d_\d\d_\d\ds)"},
    };
    for (const auto& c : cases) {
        std::vector<Ch> out(260, Ch('#'));
        Arg<Ch> extension(c.extension);
        time_t before = time(nullptr);
        A::GetFileNameByDate(out.data(), extension.get(), T<Ch>("p").c_str(), T<Ch>("s").c_str(), nullptr, c.withDate,
                             c.withMs);
        time_t after = time(nullptr);
        std::smatch m;
        std::string name = U8(out.data());
        ASSERT_TRUE(std::regex_match(name, m, std::regex(c.pattern))) << name;
        if (c.withDate) {
            // The call may run across midnight, so the days before and after it are both accepted.
            // Usually they are the same and the set holds one entry.
            std::set<std::string> days;
            for (time_t t : {before, after}) {
                SYSTEMTIME s = LocalCalendar(t, 0);
                char day[40];
                snprintf(day, sizeof day, "%04u_%02u_%02u", s.wYear, s.wMonth, s.wDay);
                days.insert(day);
            }
            EXPECT_TRUE(days.count(m[1].str() + "_" + m[2].str() + "_" + m[3].str())) << name;
        }
    }
}

TYPED_TEST(FileOps, FileNameByRandom) {
    using A = typename TestFixture::A;
    using Ch = TypeParam;
    std::vector<Ch> first(260), second(260);
    srand(99);
    A::GetFileNameByRandom(first.data(), T<Ch>("dat").c_str(), T<Ch>("r_").c_str(), 12);
    // Seeding again with the same value must give the same name, which ties the random characters
    // to rand().
    srand(99);
    A::GetFileNameByRandom(second.data(), T<Ch>("dat").c_str(), T<Ch>("r_").c_str(), 12);
    std::string name = U8(first.data());
    EXPECT_EQ(name, U8(second.data()));
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(r_[A-Za-z0-9]{12}\.dat)"))) << name;

    // A count beyond the buffer fills it and stops.
    A::GetFileNameByRandom(first.data(), T<Ch>("dat").c_str(), T<Ch>("r_").c_str(), int64_t(1) << 40);
    name = U8(first.data());
    // 259 characters fit before the terminator. The prefix takes 2 and random characters the other
    // 257, so the extension is dropped. The count of 2^40 also needs the loop to stop at the
    // buffer's end, not run on.
    EXPECT_EQ(name.size(), 259u);
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(r_[A-Za-z0-9]{257})")));
    // The buffer still holds the long name, so an empty result shows that the terminator is
    // written even when there is nothing to put before it.
    A::GetFileNameByRandom(first.data(), nullptr, nullptr, 0);
    EXPECT_EQ(U8(first.data()), "");
    A::GetFileNameByRandom(nullptr, nullptr, nullptr, 5);
}
