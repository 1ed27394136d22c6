// The file server's path rules on their own: which spellings name a root that must never
// be emptied. Without a root set, the file system's root cannot be tried on the server
// itself.
#include "net/remotefile/server_paths.h"

#include "platform/text_convert.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using norb::detail::NarrowToWide;
using norb::detail::ServerPathRules;
using norb::detail::wstring16;

// The local path of a wire path, empty when the rules refuse it.
wstring16 Local(ServerPathRules& rules, const std::string& path) {
    const wstring16 wire = NarrowToWide(path.c_str());
    wstring16 local;
    return rules.ToLocal(wire.c_str(), wire.size() + 1, &local) ? local : wstring16();
}

std::string FileSystemRoot() {
#if defined(_WIN32)
    return std::filesystem::temp_directory_path().root_path().string();
#else
    return "/";
#endif
}

TEST(ServerPaths, RootsUnderEverySpelling) {
    TempFolder dir;
    std::filesystem::create_directories(std::filesystem::u8path(dir / "root/sub"));
    const std::string top = FileSystemRoot();
    struct Case {
        std::string path;
        bool root;
    };
    ServerPathRules open;
    const Case withoutRoot[] = {
        {top, true},         {top + ".", true},     {NativePath(top + "./"), true},
        {dir / "..", false}, {dir / "root", false}, {dir / "root/sub/../..", false},
    };
    for (const Case& c : withoutRoot) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(open.IsRootFolder(Local(open, c.path)), c.root);
    }
    ServerPathRules confined;
    ASSERT_TRUE(confined.SetRoot(NarrowToWide((dir / "root").c_str()).c_str()));
    const Case withRoot[] = {
        {".", true}, {"sub/..", true}, {dir / "root", true}, {dir / "root/sub/..", true}, {"sub", false},
    };
    for (const Case& c : withRoot) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(confined.IsRootFolder(Local(confined, c.path)), c.root);
    }
}

// A root must be a folder that is there: a file or a missing name is refused and the root
// set before stays.
TEST(ServerPaths, RootIsAFolderThatIsThere) {
    TempFolder dir;
    std::filesystem::create_directories(std::filesystem::u8path(dir / "root"));
    std::ofstream(std::filesystem::u8path(dir / "file")) << "f";
    ServerPathRules rules;
    ASSERT_TRUE(rules.SetRoot(NarrowToWide((dir / "root").c_str()).c_str()));
    for (const std::string& refused : {dir / "file", dir / "missing"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(rules.SetRoot(NarrowToWide(refused.c_str()).c_str()));
        EXPECT_TRUE(rules.IsRootFolder(Local(rules, ".")));
    }
}

// A link inside the root that leads nowhere cannot be shown to stay inside: refused.
TEST(ServerPaths, DanglingLinkIsRefused) {
    TempFolder dir;
    std::filesystem::create_directories(std::filesystem::u8path(dir / "root"));
    std::error_code failed;
    std::filesystem::create_symlink(std::filesystem::u8path(dir / "gone"), std::filesystem::u8path(dir / "root/link"),
                                    failed);
    if (failed) GTEST_SKIP() << "this system makes no symbolic links";
    ServerPathRules rules;
    ASSERT_TRUE(rules.SetRoot(NarrowToWide((dir / "root").c_str()).c_str()));
    EXPECT_TRUE(Local(rules, "link").empty());
    EXPECT_FALSE(Local(rules, "other").empty());
}

}  // namespace
