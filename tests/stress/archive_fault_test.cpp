// Faults while an archive is written over an old one: the writing process killed with
// SIGKILL at a chosen point, and a disk that fills up. The old archive must come out
// whole and readable by Info-ZIP, and nothing of the new one may stay under its name.
#include <norb/archive.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "tests/archive/archive_test_util.h"

namespace {

std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random());
    return data;
}

// Info-ZIP's test of every entry's data.
void ExpectInfoZipReads(const std::string& archive) {
    RunResult test = RunCommand("unzip -tq " + Quote(archive));
    EXPECT_EQ(test.status, 0) << test.output;
}

// The names in a folder, hidden ones included.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return Sorted(names);
}

// Runs body in a child process and gives its exit status, or 128 + the signal that
// ended it. The child leaves with _exit: nothing of the test's own state runs twice.
int InChild(const std::function<int()>& body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

class ArchiveFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 4; ++i) WriteText(tmp / ("src/f" + std::to_string(i) + ".bin"), RandomBytes(1 << 20, i));
        archive = tmp / "out/old.zip";
        WriteText(tmp / "out/keep.txt", "kept\n");
        RunResult made = RunCommand("cd " + Quote(tmp / "out") + " && zip -q old.zip keep.txt");
        ASSERT_EQ(made.status, 0) << made.output;
        old = ReadText(archive);
    }

    TempFolder tmp;
    std::string archive;
    std::string old;
};

// SIGKILL after some entries are written, and in the middle of an entry's data, both for
// a new archive over the old one and for an append to it.
TEST_F(ArchiveFaultTest, KilledWhileWritingLeavesTheOldArchive) {
    struct Case {
        bool append;
        int entriesBefore;   // files added before the kill
        uint64_t bytesRead;  // or, when not 0, read bytes after which the kill comes
    };
    for (const Case& c : {Case{false, 2, 0}, Case{false, 0, 1536 << 10}, Case{true, 3, 0}, Case{true, 0, 512 << 10}}) {
        int status = InChild([&] {
            CZipper zipper(archive.c_str(), (tmp / "src").c_str(), c.append);
            struct Reads {
                uint64_t killAfter;
                uint64_t seen = 0;
            } reads{c.bytesRead};
            zipper.SetProgressCallback(
                [](uint64_t user, uint64_t bytes) {
                    Reads* r = reinterpret_cast<Reads*>(static_cast<uintptr_t>(user));
                    if (r->killAfter && (r->seen += bytes) >= r->killAfter) kill(getpid(), SIGKILL);
                },
                reinterpret_cast<uintptr_t>(&reads));
            for (int i = 0; i < 4; ++i) {
                if (c.bytesRead == 0 && i == c.entriesBefore) kill(getpid(), SIGKILL);
                zipper.AddFileToZip(("f" + std::to_string(i) + ".bin").c_str(), false);
            }
            return 0;
        });
        EXPECT_EQ(status, 128 + SIGKILL);
        EXPECT_EQ(ReadText(archive), old) << c.append << " " << c.entriesBefore;
        ExpectInfoZipReads(archive);
        EXPECT_EQ(EntryNames(archive), std::vector<std::string>{"keep.txt"});
        // Only the draft, under its hidden name, may stay behind after a kill.
        for (const std::string& name : FolderNames(tmp / "out")) {
            if (name != "old.zip" && name != "keep.txt") {
                EXPECT_EQ(name.rfind(".norb-", 0), 0u) << name;
                fs::remove(tmp / ("out/" + name));
            }
        }
    }
}

// A disk that fills up: too small for the data, and full at the last bytes of the
// archive. The close fails with the system's reason, the old archive stays as it was and
// no draft is left. A small tmpfs in a mount namespace of a child process's own is the
// disk.
TEST_F(ArchiveFaultTest, FullDiskLeavesTheOldArchive) {
    const std::string disk = tmp / "disk";
    fs::create_directories(disk);
    // What the child found, for each size of the new file: the close's result and
    // reason, the old archive's bytes after it, and the folder's names.
    const std::string report = tmp / "report";
    int status = InChild([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
            return 77;
        }
        const std::string target = disk + "/old.zip";
        FILE* out = fopen(report.c_str(), "w");
        // One line: the case, whether the add went through, the close's reason, whether
        // the old archive is whole, the folder's names.
        auto attempt = [&](const char* what, bool append, size_t size) {
            WriteText(tmp / "big.bin", RandomBytes(size, 7));
            CZipper zipper(target.c_str(), tmp.Path().c_str(), append);
            const bool added = zipper.AddFileToZip((tmp / "big.bin").c_str(), false);
            if (zipper.CloseZip()) return false;
            fprintf(out, "%s %d %s|%d|", what, added, zipper.GetErrorText(), ReadText(target) == old);
            for (const auto& e : fs::directory_iterator(disk)) fprintf(out, "%s ", e.path().filename().c_str());
            fprintf(out, "\n");
            return true;
        };
        for (bool append : {false, true}) {
            WriteText(target, old);
            struct statvfs fsInfo;
            statvfs(disk.c_str(), &fsInfo);
            // The draft has what is free, less the copy of the old archive when appending.
            const size_t room = fsInfo.f_bavail * fsInfo.f_frsize - (append ? old.size() : 0);
            attempt(append ? "append-data" : "new-data", append, 2 * room);
            // Sizes rise until the close fails: then the disk is full at the last bytes.
            for (size_t size = room - 8192; size < room + 8192; size += 64) {
                if (attempt(append ? "append-end" : "new-end", append, size)) break;
                WriteText(target, old);
            }
        }
        fclose(out);
        umount(disk.c_str());
        return 0;
    });
    if (status == 77) GTEST_SKIP() << "no mount namespace here (needs root)";
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Lines(ReadText(report)), (std::vector<std::string>{
                                           "new-data 0 No space left on device|1|old.zip ",
                                           "new-end 1 No space left on device|1|old.zip ",
                                           "append-data 0 No space left on device|1|old.zip ",
                                           "append-end 1 No space left on device|1|old.zip ",
                                       }));
}
