// A folder held open, and every call below it: what is inside is reached, nothing above
// it is, by "..", by an absolute name or through a link. On Linux each case runs with the
// kernel's resolution and with the folder-by-folder walk.
#include "platform/confined_folder.h"

#include "platform/stdio_file.h"
#include "platform/text_convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using norb::detail::ConfinedFolder;
using norb::detail::FolderHandle;
using norb::detail::wstring16;

// Converts the characters only; a relative path goes through NativePath first, as P and ReadBelow
// do.
wstring16 W(const std::string& text) { return norb::detail::NarrowToWide(text.c_str()); }

// The stream is a temporary, so the file is flushed and closed when the statement ends and the
// next call sees all of it.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(fs::u8path(path), std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of relative as read below folder; "(refused)" when it does not open.
std::string ReadBelow(const ConfinedFolder& folder, const std::string& relative) {
    // Opening through folder is what puts the path under its confinement. A folder in the last
    // place is refused too, as the "sub" case shows.
    FILE* file = OpenRegularStdioFile(folder, W(NativePath(relative)), "rb");
    if (!file) return "(refused)";
    // Reads at most 64 bytes, which is enough for the short contents used here.
    char bytes[64];
    const size_t got = fread(bytes, 1, sizeof bytes, file);
    fclose(file);
    return std::string(bytes, got);
}

// Collects the names in a set because the listing order is not fixed. A folder that cannot be
// listed gives an empty set, so callers compare with sets that have a member.
std::set<std::string> Names(const ConfinedFolder& folder) {
    std::set<std::string> names;
    FolderHandle listing = folder.List();
    if (!listing) return names;
    std::string name;
    uint32_t attributes = 0;
    while (norb::detail::FsFolderNext(listing, &name, &attributes)) {
        if (name != "." && name != "..") names.insert(name);
    }
    // The listing handle belongs to this function and has to be closed here.
    norb::detail::FsFolderClose(listing);
    return names;
}

enum class Resolution { kKernel, kWalk };

class HeldFolder : public ::testing::TestWithParam<Resolution> {
protected:
    void SetUp() override {
#if !defined(_WIN32)
        // The setting is static and so reaches beyond this fixture. It is made before the test
        // body opens its folder, and TearDown takes it back so that later tests do not inherit the
        // walk.
        ConfinedFolder::WalkOnly(GetParam() == Resolution::kWalk);
#endif
        // root is the folder held open; out lies beside it, so its secret can be reached only by
        // leaving root.
        fs::create_directories(fs::u8path(dir / "root/sub"));
        fs::create_directories(fs::u8path(dir / "out"));
        WriteFile(dir / "root/sub/file", "inside");
        WriteFile(dir / "out/secret", "secret");
    }
    void TearDown() override {
#if !defined(_WIN32)
        ConfinedFolder::WalkOnly(false);
#endif
    }
    wstring16 P(const std::string& relative) const { return W(NativePath(relative)); }

    TempFolder dir;
};

TEST_P(HeldFolder, EveryCallWorksInside) {
    const ConfinedFolder root(W(dir / "root").c_str());
    ASSERT_TRUE(root.Holds());
    EXPECT_EQ(ReadBelow(root, "sub/file"), "inside");
    EXPECT_EQ(ReadBelow(root, "sub"), "(refused)") << "a folder is no file";
    EXPECT_EQ(Names(root.Folder(P("sub"))), std::set<std::string>{"file"});
    // An empty path means the held folder itself. The two objects differ, so HoldsSameAs has to
    // compare the folders behind them.
    EXPECT_TRUE(root.Folder(P("")).HoldsSameAs(root));
    EXPECT_FALSE(root.Folder(P("sub")).HoldsSameAs(root));
    EXPECT_TRUE(root.CreateFolder(P("sub/made")));
    EXPECT_TRUE(fs::is_directory(fs::u8path(dir / "root/sub/made")));
    EXPECT_TRUE(root.Move(P("sub/file"), P("moved"), false));
    EXPECT_EQ(ReadFile(dir / "root/moved"), "inside");
    WriteFile(dir / "root/other", "other");
    EXPECT_FALSE(root.Move(P("other"), P("moved"), false)) << "no replacing without asking";
    EXPECT_FALSE(root.Move(P("other"), P("sub/made"), true)) << "a folder is never replaced";
    // Succeeds only if the two refused moves left "other" where it was.
    EXPECT_TRUE(root.Move(P("other"), P("moved"), true));
    EXPECT_EQ(ReadFile(dir / "root/moved"), "other");
    EXPECT_FALSE(root.Delete(P("sub/made"))) << "folders stay";
    EXPECT_TRUE(root.Delete(P("moved")));
    // The file has been moved out by now, so sub/made alone keeps sub from being empty; it is
    // removed next.
    EXPECT_FALSE(root.RemoveFolder(P("sub"))) << "not empty";
    EXPECT_TRUE(root.RemoveFolder(P("sub/made")));
    EXPECT_EQ(Names(root), std::set<std::string>{"sub"});
}

TEST_P(HeldFolder, NothingAboveIsReached) {
    const ConfinedFolder root(W(dir / "root").c_str());
    // A folder that failed to open refuses every call, so without this stop the refusals below
    // would pass for the wrong reason.
    ASSERT_TRUE(root.Holds());
    // The second path goes down before it climbs: sub, back to root, then above it. Looking only
    // at the first part would let it through.
    for (const std::string& path : {std::string("../out/secret"), std::string("sub/../../out/secret")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ReadBelow(root, path), "(refused)");
        EXPECT_FALSE(root.Delete(P(path)));
        EXPECT_FALSE(root.Move(P(path), P("taken"), false));
        // Replacing is allowed here, so the refusal must come from the path and not from the
        // secret already being there.
        EXPECT_FALSE(root.Move(P("sub/file"), P(path), true));
    }
    EXPECT_FALSE(root.Folder(P("..")).Holds());
    EXPECT_FALSE(root.Folder(P("../out")).Holds());
    EXPECT_FALSE(root.CreateFolder(P("../made")));
    EXPECT_FALSE(root.RemoveFolder(P("../out")));
    EXPECT_EQ(ReadFile(dir / "out/secret"), "secret");
    EXPECT_FALSE(fs::exists(fs::u8path(dir / "made")));
    EXPECT_FALSE(fs::exists(fs::u8path(dir / "root/taken")));
    // The refused moves must also leave their source in place.
    EXPECT_EQ(ReadFile(dir / "root/sub/file"), "inside");
}

// A link that leads out is refused on the way and in the last place; removing it removes
// the link, never what it leads to.
TEST_P(HeldFolder, LinksOutAreRefusedAndRemovedAsLinks) {
    // The last argument tells a folder link from a file link, which are two different things on
    // Windows.
    if (!MakeLink(dir / "out", dir / "root/away", true)) GTEST_SKIP() << "this system makes no symbolic links";
    ASSERT_TRUE(MakeLink(dir / "out/secret", dir / "root/secret", false));
    const ConfinedFolder root(W(dir / "root").c_str());
    ASSERT_TRUE(root.Holds());
    EXPECT_EQ(ReadBelow(root, "away/secret"), "(refused)");
    EXPECT_EQ(ReadBelow(root, "secret"), "(refused)");
    EXPECT_FALSE(root.Folder(P("away")).Holds());
    EXPECT_FALSE(root.Delete(P("away/secret")));
    EXPECT_FALSE(root.CreateFolder(P("away/made")));
    EXPECT_FALSE(root.Move(P("sub/file"), P("away/moved"), false));
    EXPECT_TRUE(root.Delete(P("secret")));
    // The link goes although out is not empty. On POSIX, rmdir refuses a symbolic link, so
    // RemoveFolder has to deal with one itself.
    EXPECT_TRUE(root.RemoveFolder(P("away")));
    EXPECT_EQ(ReadFile(dir / "out/secret"), "secret");
    EXPECT_EQ(fs::directory_iterator(fs::u8path(dir / "out"))->path().filename().u8string(), "secret");
    EXPECT_EQ(Names(root), std::set<std::string>{"sub"});
}

#if defined(_WIN32)
// WalkOnly is not called on Windows, so there is one way to run.
INSTANTIATE_TEST_SUITE_P(OneWay, HeldFolder, ::testing::Values(Resolution::kKernel));
#else
INSTANTIATE_TEST_SUITE_P(BothWays, HeldFolder, ::testing::Values(Resolution::kKernel, Resolution::kWalk),
                         [](const ::testing::TestParamInfo<Resolution>& info) {
                             return info.param == Resolution::kKernel ? "Kernel" : "Walk";
                         });
#endif

// Holding nothing, paths are taken as they are, links followed; a folder that cannot be
// opened holds nothing and refuses every call.
TEST(UnheldFolder, PathsAsTheyAreAndAMissingFolderRefusesAll) {
    TempFolder dir;
    WriteFile(dir / "file", "plain");
    const ConfinedFolder anywhere;
    EXPECT_FALSE(anywhere.Holds());
    // With nothing held there is no confinement, and an absolute path opens as usual.
    EXPECT_EQ(ReadBelow(anywhere, dir / "file"), "plain");
    EXPECT_TRUE(anywhere.Folder(W(dir.Path())).Holds());
    const ConfinedFolder missing(W(dir / "missing").c_str());
    // Holds() is false here as it was for anywhere, so it cannot tell the two states apart. The
    // calls below do: a failed open must not turn into unconfined access.
    EXPECT_FALSE(missing.Holds());
    EXPECT_EQ(ReadBelow(missing, "file"), "(refused)");
    // The same absolute path opened through anywhere, so this refusal comes from the failed folder
    // and not from the file.
    EXPECT_EQ(ReadBelow(missing, dir / "file"), "(refused)");
    EXPECT_FALSE(missing.CreateFolder(W(dir / "made")));
    EXPECT_FALSE(fs::exists(fs::u8path(dir / "made")));
}

}  // namespace
