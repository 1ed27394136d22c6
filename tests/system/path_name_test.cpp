// Path text functions, each table run through the A and the W form.
#include "tests/system/system_test_util.h"

// Feeds tables of paths to the functions that edit or split path text, once per character width.
// Buffer makes a writable array holding the input, Api<Ch> picks the A or W form, and Str turns
// the result into UTF-8 for comparison. Input and expected text mostly pass through N alike, so
// one table serves each platform. Outputs often start as "junk", so a call that writes nothing is
// noticed.
template <typename Ch>
class PathName : public ::testing::Test {
protected:
    using A = Api<Ch>;
    using Text = std::basic_string<Ch>;

    // A 260-character path buffer holding text.
    static std::vector<Ch> Buffer(const std::string& text) {
        // Larger than the 260 characters a path may use, so a write slightly past that limit stays
        // inside the vector. The '#' filling shows up in the result when a terminator is missing.
        // The text must be shorter than 300 characters, as nothing here checks it.
        std::vector<Ch> buffer(300, Ch('#'));
        Text t = T<Ch>(N(text));
        std::copy(t.begin(), t.end(), buffer.begin());
        buffer[t.size()] = 0;
        return buffer;
    }
    static std::string Str(const std::vector<Ch>& buffer) { return U8(buffer.data()); }
};
TYPED_TEST_SUITE(PathName, Widths, WidthName);

TYPED_TEST(PathName, FixToPathAndFileName) {
    using A = typename TestFixture::A;
    // before is the length on entry: "/a" returns 2 although the result has 3 characters. An empty
    // path stays empty and does not become "/". FixToFileName takes off a single separator, so
    // "a//" becomes "a/".
    struct Case {
        const char* in;
        const char* asPath;
        int32_t before;
        const char* asFile;
    } cases[] = {
        {"/a", "/a/", 2, "/a"}, {"/a/", "/a/", 3, "/a"}, {"", "", 0, ""}, {"a//", "a//", 3, "a/"}, {"/", "/", 1, ""},
    };
    for (const Case& c : cases) {
        auto path = TestFixture::Buffer(c.in);
        EXPECT_EQ(A::FixToPathName(path.data()), c.before) << c.in;
        EXPECT_EQ(TestFixture::Str(path), N(c.asPath)) << c.in;
        auto file = TestFixture::Buffer(c.in);
        A::FixToFileName(file.data());
        EXPECT_EQ(TestFixture::Str(file), N(c.asFile)) << c.in;
    }
    EXPECT_EQ(A::FixToPathName(nullptr), 0);
    A::FixToFileName(nullptr);
}

TYPED_TEST(PathName, CombinePathName) {
    using A = typename TestFixture::A;
    using Ch = TypeParam;
    const std::string long200(200, 'x');
    // A null or empty folder adds no separator, while a null name still leaves one after the
    // folder. In the last case 200 + 1 + 200 = 401 characters are cut to 259, which keeps 58 of
    // the name, and the call still returns 1.
    struct Case {
        const char* folder;
        const char* name;
        std::string expected;
    } cases[] = {
        {"/a", "b.txt", "/a/b.txt"},
        {"/a/", "b.txt", "/a/b.txt"},
        {nullptr, "b.txt", "b.txt"},
        {"/a", nullptr, "/a/"},
        {"", "b", "b"},
        {nullptr, nullptr, ""},
        // Cut to 259 characters in all.
        {long200.c_str(), long200.c_str(), (long200 + "/" + long200).substr(0, 259)},
    };
    for (const Case& c : cases) {
        Arg<Ch> folder(c.folder), name(c.name);
        auto out = TestFixture::Buffer("junk");
        EXPECT_EQ(A::CombinePathName(out.data(), folder.get(), name.get()), 1);
        EXPECT_EQ(TestFixture::Str(out), N(c.expected));
    }
    EXPECT_EQ(A::CombinePathName(nullptr, T<Ch>(N("/a")).c_str(), T<Ch>(N("b")).c_str()), 0);

    // The output may be the folder or the name itself.
    auto folderInOut = TestFixture::Buffer("/a");
    // The folder is already in place at the start of the output, so only the separator and the
    // name have to be added.
    A::CombinePathName(folderInOut.data(), folderInOut.data(), T<Ch>(N("b")).c_str());
    EXPECT_EQ(TestFixture::Str(folderInOut), N("/a/b"));
    auto nameInOut = TestFixture::Buffer("b");
    // The harder overlap: writing "/a" first would destroy the "b" it is to be joined with, so the
    // name has to be kept before the output is touched.
    A::CombinePathName(nameInOut.data(), T<Ch>(N("/a")).c_str(), nameInOut.data());
    EXPECT_EQ(TestFixture::Str(nameInOut), N("/a/b"));
}

TYPED_TEST(PathName, ParentAndShortName) {
    using A = typename TestFixture::A;
    using Ch = TypeParam;
    // A trailing separator is dropped before the parent is cut: "x/a/" becomes "x/a" and then "x",
    // and "/a/" becomes "/a" and then nothing. The short name is what follows the last separator,
    // so it is empty for a path ending in one.
    struct Case {
        const char* path;
        const char* parent;
        const char* shortName;
    } cases[] = {
        {"/a/b.txt", "/a", "b.txt"}, {"x/a/", "x", ""}, {"/a/", "", ""}, {"b.txt", "", "b.txt"}, {"", "", ""},
    };
    for (const Case& c : cases) {
        auto out = TestFixture::Buffer("junk");
        EXPECT_EQ(A::GetFileParentDir(out.data(), T<Ch>(N(c.path)).c_str()), 1);
        EXPECT_EQ(TestFixture::Str(out), N(c.parent)) << c.path;
        // Runs the same case with one buffer as both input and output.
        auto same = TestFixture::Buffer(c.path);
        EXPECT_EQ(A::GetFileParentDir(same.data(), same.data()), 1);
        EXPECT_EQ(TestFixture::Str(same), N(c.parent)) << c.path;
        EXPECT_EQ(A::GetFileShortName(out.data(), T<Ch>(N(c.path)).c_str()), 1);
        EXPECT_EQ(TestFixture::Str(out), N(c.shortName)) << c.path;
    }
    auto out = TestFixture::Buffer("");
    EXPECT_EQ(A::GetFileParentDir(nullptr, T<Ch>(N("/a")).c_str()), 0);
    EXPECT_EQ(A::GetFileParentDir(out.data(), nullptr), 0);
    EXPECT_EQ(A::GetFileShortName(nullptr, T<Ch>(N("/a")).c_str()), 0);
    EXPECT_EQ(A::GetFileShortName(out.data(), nullptr), 0);

    // Only the first 259 characters of a long path count.
    std::string deep = "/" + std::string(258, 'd') + "/tail";
    // The leading separator and 258 letters fill the 259 characters, so "/tail" is not seen and
    // the short name is the run of letters.
    EXPECT_EQ(A::GetFileShortName(out.data(), T<Ch>(N(deep)).c_str()), 1);
    EXPECT_EQ(TestFixture::Str(out), N(std::string(258, 'd')));
}

TYPED_TEST(PathName, SetAndGetExtension) {
    using A = typename TestFixture::A;
    using Ch = TypeParam;
    // The new extension brings its own dot. The old one is looked for in the whole path, not just
    // in the file name: "/ver1.2/readme" is cut at the dot in the folder, giving "/ver1.md".
    struct SetCase {
        const char* path;
        const char* extension;
        const char* expected;
    } sets[] = {
        {"a.txt", ".log", "a.log"}, {"a.txt", "", "a"}, {"/ver1.2/readme", ".md", "/ver1.md"},
        {"a", ".txt", "a.txt"},     {"a", "", "a"},
    };
    for (const SetCase& c : sets) {
        auto path = TestFixture::Buffer(c.path);
        A::SetFileExtName(path.data(), T<Ch>(N(c.extension)).c_str());
        EXPECT_EQ(TestFixture::Str(path), N(c.expected)) << c.path << " " << c.extension;
    }
    auto untouched = TestFixture::Buffer("a.txt");
    // A null extension changes nothing, whereas an empty one removes the extension.
    A::SetFileExtName(untouched.data(), nullptr);
    A::SetFileExtName(nullptr, T<Ch>(N(".x")).c_str());
    EXPECT_EQ(TestFixture::Str(untouched), N("a.txt"));

    // The size counts the terminator: 3 holds "gz", 2 holds "g" and 1 holds only the end. The text
    // starts after the last dot of the whole path, so "/v1.2/x" gives "2/x".
    struct GetCase {
        const char* path;
        int32_t size;
        const char* expected;
    } gets[] = {
        {"a.tar.gz", 3, "gz"},   {"a.tar.gz", 2, "g"}, {"a.tar.gz", 1, ""},
        {"a.tar.gz", 260, "gz"}, {"abc", 260, ""},     {"/v1.2/x", 260, "2/x"},
    };
    for (const GetCase& c : gets) {
        auto out = TestFixture::Buffer("junk");
        A::GetFileExtName(T<Ch>(N(c.path)).c_str(), out.data(), c.size);
        EXPECT_EQ(TestFixture::Str(out), N(c.expected)) << c.path << " " << c.size;
    }
    // A size of 0 has no room even for the terminator.
    auto out = TestFixture::Buffer("keep");
    A::GetFileExtName(T<Ch>(N("a.b")).c_str(), out.data(), 0);
    EXPECT_EQ(TestFixture::Str(out), N("keep"));
    A::GetFileExtName(T<Ch>(N("a.b")).c_str(), nullptr, 10);
}

TYPED_TEST(PathName, RelativeAndAbsolute) {
    using A = typename TestFixture::A;
    using Ch = TypeParam;
    // The base is matched without regard to case, with or without its final separator. "/ab"
    // matches the first three characters of "/abc/x", which leaves "c/x"; a path equal to the base
    // leaves an empty string.
    struct Case {
        const char* path;
        const char* base;
        const char* relative;  // null: the path itself comes back
    } cases[] = {
        {"/a/b/c.txt", "/A/", "b/c.txt"},
        {"/a/b/c.txt", "/a", "b/c.txt"},
        {"/a/b/c.txt", "/x", nullptr},
        {"/abc/x", "/ab", "c/x"},  // no boundary check
        {"/a/b", "/a/b/", ""},
        {"/a", "/a/b", nullptr},
    };
#if defined(_WIN32)
    // Either separator, in the path and in the base alike.
    for (const char* mixed : {"C:/data/sub/f.txt", "C:\\data/sub\\f.txt"}) {
        auto path = T<Ch>(mixed);
        for (const char* base : {"C:\\DATA\\", "C:/data", "c:\\data/"}) {
            // Only "sub" is compared, because the separator after it stays as it was written and
            // differs between the two paths.
            EXPECT_EQ(U8(A::GetFileRelativePath(path.c_str(), T<Ch>(base).c_str())).substr(0, 3), "sub")
                << mixed << " " << base;
        }
    }
#endif
    for (const Case& c : cases) {
        // Kept in a variable because the result points into this text; a temporary would be gone
        // before it is read.
        auto path = T<Ch>(N(c.path));
        const Ch* got = A::GetFileRelativePath(path.c_str(), T<Ch>(N(c.base)).c_str());
        if (c.relative) {
            EXPECT_EQ(U8(got), N(c.relative)) << c.path << " " << c.base;
        } else {
            // Compares addresses, not text: without a match the caller gets back the very pointer
            // it passed.
            EXPECT_EQ(got, path.c_str()) << c.path << " " << c.base;
        }
    }

    // The result is 1 when the base was put in front and 0 when the path was already absolute. A 0
    // is no failure here, as the path is still copied to the output.
    struct AbsCase {
        const char* path;
        const char* base;
        int32_t result;
        const char* expected;
    } abs[] = {
        {"sub/f.txt", "/base", 1, "/base/sub/f.txt"},
    // Absolute: a drive on Windows, a leading separator elsewhere.
#if defined(_WIN32)
        {"C:/f.txt", "/base", 0, "C:/f.txt"},
#else
        {"/f.txt", "/base", 0, "/f.txt"},
#endif
        {"f", "/base/", 1, "/base/f"},
    };
    for (const AbsCase& c : abs) {
        auto out = TestFixture::Buffer("junk");
        EXPECT_EQ(A::GetFileAbsolutePath(out.data(), T<Ch>(N(c.path)).c_str(), T<Ch>(N(c.base)).c_str()), c.result);
        EXPECT_EQ(TestFixture::Str(out), N(c.expected));
    }
}
