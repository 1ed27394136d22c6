// The checked forms of the file and folder operations: what each failure reports through
// the last error, on real files and folders. A path below a regular file cannot be made by
// anyone, root included, so it serves as the folder that cannot be written.
#include "tests/last_error_expect.h"
#include "tests/system/system_test_util.h"

#include <errno.h>

// Runs the checked create, copy, remove, write and read calls on a small tree in a temporary
// folder, once per character width, and compares the return value and the last error with what
// each case expects. The typed tests reach the library through Api<Ch>, so one body serves both
// forms. Failure tables give the operation, the path and the errno value the record must hold. A
// later call can replace or clear that record, so an expectation about it must come before the
// next library call. Two untyped tests at the end do the same for comparing and copying files.
template <typename Ch>
class CheckedFileOps : public ::testing::Test {
protected:
    using A = Api<Ch>;
    // The same tree stands before each test. file.txt is the regular file that blocks paths below
    // it, and its 7 bytes are counted in the read test; src/sub/b.txt lies one level deeper so
    // that recursion shows.
    void SetUp() override {
        WriteText(mRoot / "file.txt", "content");
        WriteText(mRoot / "src/a.txt", "a");
        WriteText(mRoot / "src/sub/b.txt", "b");
    }
    std::string Path(const char* name) const { return mRoot / name; }
    // The path in the width under test, for the call itself. Expectations take the narrow Path
    // instead, whichever width made the call.
    std::basic_string<Ch> P(const char* name) const { return T<Ch>(Path(name)); }
    TempFolder mRoot;
};
TYPED_TEST_SUITE(CheckedFileOps, Widths, WidthName);

// On Windows the numbers are the system's own; the suite then checks that each has a text.
struct SystemFailureCase {
    const char* path;       // below the temporary folder
    const char* operation;  // as the last error names it
    // The path the record must name, which need not be the one passed in: copying src to
    // file.txt/out reports file.txt/out/a.txt.
    const char* failedPath;
    int posixErrno;
};

TYPED_TEST(CheckedFileOps, CreateFolderFailures) {
    using A = typename TestFixture::A;
    // A regular file in the middle of the path gives ENOTDIR, and one at its end gives EEXIST, so
    // an existing file is not mistaken for a folder that is already there. The record names the
    // full path asked for, not the part that blocked it.
    const SystemFailureCase cases[] = {
        {"file.txt/sub/deeper", "create folder", "file.txt/sub/deeper", ENOTDIR},
        {"file.txt", "create folder", "file.txt", EEXIST},
    };
    for (const SystemFailureCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(A::RecursiveCreateDirectoryChecked(this->P(c.path).c_str()), 0);
        ExpectSystemError(c.operation, this->Path(c.failedPath), c.posixErrno);
    }
    // Empty and null are both reported as a bad argument under norb's own code, not as a system
    // error.
    EXPECT_EQ(A::RecursiveCreateDirectoryChecked(T<TypeParam>("").c_str()), 0);
    ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "create folder");
    EXPECT_EQ(A::RecursiveCreateDirectoryChecked(nullptr), 0);
    ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "create folder");
}

TYPED_TEST(CheckedFileOps, CreateFolderSucceedsAndClearsTheRecord) {
    using A = typename TestFixture::A;
    // Fails on purpose: without a record left by this call, the check after the next one could not
    // show that success clears it.
    EXPECT_EQ(A::RecursiveCreateDirectoryChecked(this->P("file.txt/x").c_str()), 0);
    EXPECT_EQ(A::RecursiveCreateDirectoryChecked(this->P("new/a/b").c_str()), 1);
    ExpectNoLastError();
    EXPECT_TRUE(fs::is_directory(FsPath(this->Path("new/a/b"))));
    // A folder that already exists counts as success.
    EXPECT_EQ(A::RecursiveCreateDirectoryChecked(this->P("src").c_str()), 1);
    ExpectNoLastError();
    // The original form creates the same way and leaves the same record.
    A::RecursiveCreateDirectory(this->P("file.txt/y").c_str());
    ExpectSystemError("create folder", this->Path("file.txt/y"), ENOTDIR);
}

TYPED_TEST(CheckedFileOps, CopyFolderFailures) {
    using A = typename TestFixture::A;
    // The path member of expected stays empty because the loop takes its paths from source and
    // destination.
    const struct {
        const char* source;
        const char* destination;
        SystemFailureCase expected;
    } cases[] = {
        // The destination is made all the same, as the original form makes it.
        {"missing", "out1", {"", "list folder", "missing", ENOENT}},
        {"file.txt", "out2", {"", "list folder", "file.txt", ENOTDIR}},
        // Every entry fails; the last one tried is the top folder's file.
        {"src", "file.txt/out", {"", "create file", "file.txt/out/a.txt", ENOTDIR}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(A::RecursiveCopyDirectoryChecked(this->P(c.source).c_str(), this->P(c.destination).c_str()), 0);
        ExpectSystemError(c.expected.operation, this->Path(c.expected.failedPath), c.expected.posixErrno);
    }
    EXPECT_TRUE(fs::is_directory(FsPath(this->Path("out1"))));
    EXPECT_EQ(A::RecursiveCopyDirectoryChecked(nullptr, this->P("out3").c_str()), 0);
    ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "copy folder");

    // A good copy after the failures returns 1 and clears the record; the file compared is the one
    // in the subfolder, so the copy must have gone down into it.
    EXPECT_EQ(A::RecursiveCopyDirectoryChecked(this->P("src").c_str(), this->P("copy").c_str()), 1);
    ExpectNoLastError();
    EXPECT_TRUE(IsFileDataEqual((this->Path("copy/sub/b.txt")).c_str(), this->Path("src/sub/b.txt").c_str()));
}

TYPED_TEST(CheckedFileOps, RemoveFailures) {
    using A = typename TestFixture::A;
    // Removal begins by listing the folder, so a missing path and a regular file both fail as
    // "list folder".
    const SystemFailureCase cases[] = {
        {"missing", "list folder", "missing", ENOENT},
        {"file.txt", "list folder", "file.txt", ENOTDIR},
    };
    for (const SystemFailureCase& c : cases) {
        SCOPED_TRACE(c.path);
        // The null filter selects files of any name, and the 1 after it asks for subfolders to go
        // as well.
        EXPECT_EQ(A::RemoveFileChecked(this->P(c.path).c_str(), nullptr, 1, 1), 0);
        ExpectSystemError(c.operation, this->Path(c.failedPath), c.posixErrno);
    }
    EXPECT_EQ(A::RemoveFileChecked(T<TypeParam>("").c_str(), nullptr, 1, 1), 0);
    ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "remove files");

    // A read-only file stays, even for root: the rest goes and the call says it failed.
    fs::permissions(FsPath(this->Path("src/sub/b.txt")), fs::perms::owner_write, fs::perm_options::remove);
    // On POSIX, deleting a file needs write permission on its folder, not on the file, so the
    // refusal here comes from the library's own rule and holds for root too.
    EXPECT_EQ(A::RemoveFileChecked(this->P("src").c_str(), nullptr, 1, 1), 0);
    // Taken once, then checked in two parts. The text is compared only up to the colon, since the
    // system's wording follows it.
    const RecordedError e = ReadLastError();
    EXPECT_EQ(e.code, NORB_ERROR_SYSTEM);
    // The folder that holds it cannot go either, and is the last failure.
    EXPECT_EQ(e.text.rfind("remove folder " + this->Path("src/sub") + ": ", 0), 0u) << e.text;
    EXPECT_FALSE(fs::exists(FsPath(this->Path("src/a.txt"))));
    EXPECT_TRUE(fs::exists(FsPath(this->Path("src/sub/b.txt"))));

    // With the write bit back, the same call can finish, which shows that the bit alone held it
    // up.
    fs::permissions(FsPath(this->Path("src/sub/b.txt")), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(A::RemoveFileChecked(this->P("src").c_str(), nullptr, 1, 1), 1);
    ExpectNoLastError();
    // The call empties the folder it is given but leaves that folder itself in place.
    EXPECT_TRUE(fs::is_empty(FsPath(this->Path("src"))));
}

#if !defined(_WIN32)
// A path longer than a path buffer cannot be made on Windows without the long-path
// prefix, which norb does not use; on Linux a file's full path can pass 259 characters.
TYPED_TEST(CheckedFileOps, RemoveSaysWhenAPathIsTooLongToDelete) {
    using A = typename TestFixture::A;
    std::string folder = this->Path("src");
    while (folder.size() + 21 < 240) folder += "/" + std::string(20, 'd');
    WriteText(folder + "/" + std::string(30, 'f'), "x");
    // Folders stay, so the file left out is the only failure.
    EXPECT_EQ(A::RemoveFileChecked(this->P("src").c_str(), nullptr, 0, 1), 0);
    ExpectNorbError(NORB_ERROR_INCOMPLETE, "list folder ");
    EXPECT_NE(ReadLastError().text.find(": an entry's path is too long"), std::string::npos) << ReadLastError().text;
    EXPECT_TRUE(fs::exists(FsPath(folder + "/" + std::string(30, 'f'))));
}
#endif

TYPED_TEST(CheckedFileOps, RemoveWithFilterKeepsFoldersWithoutFailing) {
    using A = typename TestFixture::A;
    // Keeps src/sub from becoming empty once the .txt files are gone.
    WriteText(this->Path("src/sub/keep.bin"), "k");
    // Folders are asked to go, yet src/sub stays because the filter spared keep.bin. That still
    // returns 1, unlike the read-only file above, which the call was meant to delete and could
    // not.
    EXPECT_EQ(A::RemoveFileChecked(this->P("src").c_str(), T<TypeParam>(".txt").c_str(), 1, 1), 1);
    ExpectNoLastError();
    EXPECT_TRUE(fs::exists(FsPath(this->Path("src/sub/keep.bin"))));
    EXPECT_FALSE(fs::exists(FsPath(this->Path("src/sub/b.txt"))));
}

TYPED_TEST(CheckedFileOps, WriteFailures) {
    using A = typename TestFixture::A;
    // The array holds six bytes with its terminator; the calls pass 5, so the terminator is not
    // written.
    const char data[] = "bytes";
    const SystemFailureCase cases[] = {
        {"file.txt/x.bin", "create file", "file.txt/x.bin", ENOTDIR},
        {"src", "create file", "src", EISDIR},
    };
    for (const SystemFailureCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(A::WriteFileDataChecked(this->P(c.path).c_str(), data, 5, 0), 0);
        ExpectSystemError(c.operation, this->Path(c.failedPath), c.posixErrno);
    }
    EXPECT_EQ(A::WriteFileDataChecked(this->P("w.bin").c_str(), nullptr, 5, 0), 0);
    ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "write file");
    EXPECT_EQ(A::WriteFileDataChecked(this->P("w.bin").c_str(), data, 5, 0), 1);
    ExpectNoLastError();
    // A last argument of 1 appends: 5 bytes already there plus 5 more make 10, where replacing
    // would leave 5.
    EXPECT_EQ(A::WriteFileDataChecked(this->P("w.bin").c_str(), data, 5, 1), 1);
    EXPECT_EQ(fs::file_size(FsPath(this->Path("w.bin"))), 10u);
}

TYPED_TEST(CheckedFileOps, ReadTellsAnEmptyFileFromAFailure) {
    using A = typename TestFixture::A;
    // POSIX lets a folder be opened for reading, so the library has to turn src down itself for
    // the failure to appear under "open file".
    const SystemFailureCase cases[] = {
        {"missing.bin", "open file", "missing.bin", ENOENT},
        {"src", "open file", "src", EISDIR},
        {"file.txt/x", "open file", "file.txt/x", ENOTDIR},
    };
    // Both outputs start with values no failure should leave, this pointer's own address and -1,
    // so finding null and 0 proves that the failed call set them. The address is never read
    // through.
    uint8_t* data = reinterpret_cast<uint8_t*>(&data);
    int64_t size = -1;
    for (const SystemFailureCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(A::ReadFileDataChecked(this->P(c.path).c_str(), &data, &size), 0);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0);
        ExpectSystemError(c.operation, this->Path(c.failedPath), c.posixErrno);
    }
    WriteText(this->Path("empty.bin"), "");
    // An empty file gives the same null and 0 as a failure; only the return value and the cleared
    // record tell them apart.
    EXPECT_EQ(A::ReadFileDataChecked(this->P("empty.bin").c_str(), &data, &size), 1);
    ExpectNoLastError();
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(A::ReadFileDataChecked(this->P("file.txt").c_str(), &data, &size), 1);
    // Stops the test on a wrong size, because the next line reads 7 bytes through data.
    ASSERT_EQ(size, 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 7), "content");
    // The caller owns the buffer and gives it back through ReleaseFileData.
    ReleaseFileData(data);
    // The checked form needs somewhere to put the data, while ReadFileDataA accepts null there and
    // returns the size.
    EXPECT_EQ(A::ReadFileDataChecked(this->P("file.txt").c_str(), nullptr, &size), 0);
    ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "read file");
}

// The return value says whether both files could be read, and equal says whether they match.
// IsFileDataEqual has one result for both, so it gives 0 for "c" and for "missing" alike.
TEST(CheckedFileCompare, TellsDifferentFromUnreadable) {
    TempFolder root;
    WriteText(root / "a", "same");
    WriteText(root / "b", "same");
    // As long as "same", so the difference has to be found in the bytes and not in the size.
    WriteText(root / "c", "diff");
    const struct {
        const char* other;
        int32_t result;
        int32_t equal;
    } cases[] = {{"b", 1, 1}, {"c", 1, 0}, {"missing", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other);
        // Starting at -1 shows that equal is set to 0 even when a file cannot be read.
        int32_t equal = -1;
        EXPECT_EQ(IsFileDataEqualChecked((root / "a").c_str(), (root / c.other).c_str(), &equal), c.result);
        EXPECT_EQ(equal, c.equal);
        EXPECT_EQ(IsFileDataEqual((root / "a").c_str(), (root / c.other).c_str()), c.equal);
    }
    // Without a place for the result, the call still records which file did not open.
    IsFileDataEqualChecked((root / "a").c_str(), (root / "missing").c_str(), nullptr);
    ExpectSystemError("open file", root / "missing", ENOENT);
}

TEST(CheckedFileCopy, CopyFileWithCallbackSaysWhy) {
    TempFolder root;
    WriteText(root / "a", "data");
    EXPECT_EQ(CopyFileWithCallback((root / "missing").c_str(), (root / "b").c_str(), nullptr, 0), 0);
    ExpectSystemError("open file", root / "missing", ENOENT);
    EXPECT_EQ(CopyFileWithCallback((root / "a").c_str(), (root / "a/b").c_str(), nullptr, 0), 0);
    ExpectSystemError("create file", root / "a/b", ENOTDIR);
    // Opening the destination for writing would empty the source, so a file copied onto itself is
    // refused as a bad argument. The copy after this one needs the file still there.
    EXPECT_EQ(CopyFileWithCallback((root / "a").c_str(), (root / "a").c_str(), nullptr, 0), 0);
    ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "copy file");
    EXPECT_EQ(CopyFileWithCallback((root / "a").c_str(), (root / "b").c_str(), nullptr, 0), 1);
    ExpectNoLastError();
}
