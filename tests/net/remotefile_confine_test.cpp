// The file server's root is held open: what a request reaches stays below it whatever
// links, ".." or renames say, those made while the request runs included. Each case runs
// with the kernel's resolution below a folder and with the folder-by-folder walk that
// serves kernels without it (one way on Windows).
#include "tests/net/remotefile_fixture.h"

#include <norb/checksum.h>

#include "platform/confined_folder.h"

#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <vector>

using namespace rftest;
using norb::detail::ConfinedFolder;

namespace {

struct Connected {
    Served served;
    CSocketFileClient client;
    Connected() { EXPECT_EQ(client.Create("127.0.0.1", served.port, "confined"), 1); }
};

enum class Resolution { kKernel, kWalk };

class Confinement : public ::testing::TestWithParam<Resolution> {
protected:
#if !defined(_WIN32)
    void SetUp() override { ConfinedFolder::WalkOnly(GetParam() == Resolution::kWalk); }
    void TearDown() override { ConfinedFolder::WalkOnly(false); }
#endif
};

std::string Md5Of(const std::string& bytes) {
    MD5 md5;
    md5.update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return std::string(reinterpret_cast<const char*>(md5.digest()), 16);
}

std::string DigestOver(CSocketFileClient& client, const std::string& path) {
    uint8_t digest[16] = {};
    client.GetFileMD5(W(path).c_str(), digest);
    return std::string(reinterpret_cast<const char*>(digest), 16);
}

// The file's bytes as the server reads them; empty when it does not open.
std::string ReadOver(CSocketFileClient& client, const std::string& path) {
    if (client.OpenFile(W(path).c_str(), W16("rb")) != 1) return std::string();
    uint8_t bytes[64];
    const uint32_t got = client.ReadFile(0, bytes, sizeof bytes, 5000);
    client.CloseFile();
    return std::string(reinterpret_cast<const char*>(bytes), got);
}

std::string FilesListed(CSocketFileClient& client, const std::string& folder) {
    CBaseStringW folders, files;
    client.GetFolderList(W(folder).c_str(), folders, files);
    return N(files.GetString());
}

// Every file below folder with its bytes.
std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(fs::u8path(folder))) {
        contents[entry.path().lexically_relative(fs::u8path(folder)).u8string()] =
            entry.is_regular_file() ? ReadFile(entry.path().u8string()) : "(folder)";
    }
    return contents;
}

// Links inside the root that lead to what is inside serve, relative or absolute, to a file
// or through a folder; those that lead out are refused for every request.
TEST_P(Confinement, LinksServeInsideAndAreRefusedOutside) {
    TempFolder dir;
    fs::create_directories(fs::u8path(dir / "root/in"));
    fs::create_directories(fs::u8path(dir / "out"));
    WriteFile(dir / "root/in/file", "inside");
    WriteFile(dir / "out/secret", "secret");
    if (!MakeLink("in/file", dir / "root/relative", false)) GTEST_SKIP() << "this system makes no symbolic links";
    ASSERT_TRUE(MakeLink(dir / "root/in/file", dir / "root/absolute", false));
    ASSERT_TRUE(MakeLink("in", dir / "root/folder", true));
    ASSERT_TRUE(MakeLink(NativePath("../out/secret"), dir / "root/up", false));
    ASSERT_TRUE(MakeLink(dir / "out", dir / "root/away", true));
    const std::map<std::string, std::string> outside = Contents(dir / "out");
    Connected c;
    ASSERT_EQ(c.served.server.SetRootFolder(W(dir / "root").c_str()), 1);

    for (const std::string path : {"relative", "absolute", "folder/file", "in/../relative"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ReadOver(c.client, path), "inside");
        EXPECT_EQ(DigestOver(c.client, path), Md5Of("inside"));
    }
    EXPECT_EQ(FilesListed(c.client, "folder"), "file");
    for (const std::string& path : std::vector<std::string>{"up", "away/secret", "../out/secret", dir / "out/secret"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ReadOver(c.client, path), "");
        EXPECT_EQ(DigestOver(c.client, path), std::string(16, '\0'));
        EXPECT_EQ(c.client.OpenFile(W(path).c_str(), W16("r+b")), 0);
        EXPECT_EQ(c.client.DeleteFileW(W(path).c_str()), 1);
    }
    EXPECT_EQ(FilesListed(c.client, "away"), "");
    EXPECT_EQ(c.client.OpenFile(W16("away/new"), W16("wb")), 0);
    EXPECT_EQ(c.client.MakeDirectory(W16("away/made")), 1);
    EXPECT_EQ(c.client.RenameFile(W16("in/file"), W16("away/moved")), 1);
    EXPECT_EQ(c.client.RemoveDirectoryW(W16("away")), 1);
    EXPECT_EQ(Contents(dir / "out"), outside);
    EXPECT_EQ(ReadFile(dir / "root/in/file"), "inside");
}

// The root is what was opened when it was set: renamed, it is still served under its new
// name, and a folder made at its old path is not. Not under Wine, which names a handle by
// the path it was opened under: after the rename no final path can be checked there.
#if !defined(_WIN32)
TEST_P(Confinement, RenamedRootIsStillWhatIsServed) {
    TempFolder dir;
    fs::create_directories(fs::u8path(dir / "root/sub"));
    WriteFile(dir / "root/file", "held");
    Connected c;
    ASSERT_EQ(c.served.server.SetRootFolder(W(dir / "root").c_str()), 1);
    fs::rename(fs::u8path(dir / "root"), fs::u8path(dir / "moved"));
    fs::create_directories(fs::u8path(dir / "root"));
    WriteFile(dir / "root/file", "decoy");

    EXPECT_EQ(ReadOver(c.client, "file"), "held");
    ASSERT_EQ(c.client.OpenFile(W16("sub/new"), W16("wb")), 1);
    EXPECT_EQ(c.client.WriteFile(0, reinterpret_cast<const uint8_t*>("new"), 3, 5000), 3u);
    EXPECT_EQ(c.client.CloseFile(), 1);
    EXPECT_EQ(ReadFile(dir / "moved/sub/new"), "new");
    EXPECT_EQ(FilesListed(c.client, "sub"), "new");
    EXPECT_EQ(c.client.DeleteFileW(W16("file")), 1);
    EXPECT_FALSE(fs::exists(fs::u8path(dir / "moved/file")));
    EXPECT_EQ(ReadFile(dir / "root/file"), "decoy");
    EXPECT_FALSE(fs::exists(fs::u8path(dir / "root/sub")));
}
#endif

#if defined(_WIN32)
INSTANTIATE_TEST_SUITE_P(OneWay, Confinement, ::testing::Values(Resolution::kKernel));
#else
INSTANTIATE_TEST_SUITE_P(BothWays, Confinement, ::testing::Values(Resolution::kKernel, Resolution::kWalk),
                         [](const ::testing::TestParamInfo<Resolution>& info) {
                             return info.param == Resolution::kKernel ? "Kernel" : "Walk";
                         });
#endif

}  // namespace

#if !defined(_WIN32)
#include <fcntl.h>
#include <stdio.h>

namespace {

// Calls swap again and again on a thread of its own until it returns false or the test
// ends, however it ends.
class Swapper {
public:
    explicit Swapper(std::function<bool()> swap)
        : mThread([this, swap] {
              while (!mStop.load() && swap()) std::this_thread::yield();
          }) {}
    ~Swapper() {
        mStop = true;
        mThread.join();
    }

private:
    std::atomic<bool> mStop{false};  // before the thread, which reads it from its start
    std::thread mThread;
};

// While a thread swaps, again and again, a file inside the root with a link to a file
// outside, and a folder inside with a link to a folder outside (each swap one atomic
// exchange of two names), a client keeps reading, writing, digesting, listing, deleting,
// renaming, making and emptying through those names. Linux only: Windows has no atomic
// exchange of a folder with a link.
void SwapWhileRequesting(std::chrono::seconds duration) {
    TempFolder dir;
    fs::create_directories(fs::u8path(dir / "root/sub"));
    fs::create_directories(fs::u8path(dir / "out"));
    WriteFile(dir / "root/name", "inside");
    WriteFile(dir / "root/sub/in1", "inside");
    WriteFile(dir / "root/mover", "inside");
    WriteFile(dir / "out/secret", "secret");
    WriteFile(dir / "out/victim", "outside");
    WriteFile(dir / "out/victim2", "outside");
    ASSERT_TRUE(MakeLink(dir / "out/secret", dir / "root/.evil", false));
    ASSERT_TRUE(MakeLink(dir / "out", dir / "root/.evilfolder", true));
    const std::map<std::string, std::string> outside = Contents(dir / "out");
    Connected c;
    ASSERT_EQ(c.served.server.SetRootFolder(W(dir / "root").c_str()), 1);

    std::atomic<uint64_t> swaps{0};
    const std::string name = dir / "root/name", evil = dir / "root/.evil";
    const std::string sub = dir / "root/sub", evilFolder = dir / "root/.evilfolder";
    const Swapper swapper([&] {
        const bool swapped = renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, evil.c_str(), RENAME_EXCHANGE) == 0 &&
                             renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, evilFolder.c_str(), RENAME_EXCHANGE) == 0;
        EXPECT_TRUE(swapped) << strerror(errno);
        if (swapped) ++swaps;
        return swapped;
    });
    const std::string secretDigest = Md5Of("secret");
    const auto end = std::chrono::steady_clock::now() + duration;
    int rounds = 0, served = 0;
    while (std::chrono::steady_clock::now() < end) {
        ++rounds;
        const std::string read = ReadOver(c.client, "name");
        served += read == "inside";
        ASSERT_NE(read, "secret") << "round " << rounds;
        if (c.client.OpenFile(W16("name"), W16("r+b")) == 1) {
            c.client.WriteFile(0, reinterpret_cast<const uint8_t*>("inside"), 6, 5000);
            c.client.CloseFile();
        }
        ASSERT_NE(DigestOver(c.client, "name"), secretDigest) << "round " << rounds;
        ASSERT_EQ(FilesListed(c.client, "sub").find("secret"), std::string::npos) << "round " << rounds;
        if (c.client.OpenFile(W16("sub/written"), W16("wb")) == 1) c.client.CloseFile();
        c.client.DeleteFileW(W16("sub/victim"));
        c.client.RenameFile(W16("sub/victim2"), W16("moved"));
        c.client.RenameFile(W16("mover"), W16("sub/renamed"));
        c.client.RenameFile(W16("sub/renamed"), W16("mover"));
        c.client.MakeDirectory(W16("sub/made"));
        c.client.RemoveDirectoryW(W16("sub"));
        ASSERT_EQ(Contents(dir / "out"), outside) << "round " << rounds;
    }
    // The race ran, and the inside file was served in it, not only refused.
    EXPECT_GT(swaps.load(), 100u);
    EXPECT_GT(served, 0);
}

// The root is never emptied, not even through a folder that is swapped for a link to the
// root between the check of its name and the removal.
TEST(ConfinementRace, FolderSwappedForALinkToTheRootNeverEmptiesIt) {
    TempFolder dir;
    fs::create_directories(fs::u8path(dir / "root/sub"));
    WriteFile(dir / "root/kept", "kept");
    ASSERT_TRUE(MakeLink(".", dir / "root/.toroot", true));
    Connected c;
    ASSERT_EQ(c.served.server.SetRootFolder(W(dir / "root").c_str()), 1);
    const std::string sub = dir / "root/sub", link = dir / "root/.toroot";
    const Swapper swapper(
        [&] { return renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0; });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int round = 1; std::chrono::steady_clock::now() < end; ++round) {
        EXPECT_EQ(c.client.RemoveDirectoryW(W16("sub")), 1);
        ASSERT_EQ(ReadFile(dir / "root/kept"), "kept") << "round " << round;
    }
}

TEST(ConfinementRace, SwappedLinksNeverLeadOutOfTheRoot) { SwapWhileRequesting(std::chrono::seconds(10)); }

TEST(ConfinementRace, WalkWithoutTheKernelsHelpHoldsTheSame) {
    ConfinedFolder::WalkOnly(true);
    SwapWhileRequesting(std::chrono::seconds(2));
    ConfinedFolder::WalkOnly(false);
}

}  // namespace
#endif
