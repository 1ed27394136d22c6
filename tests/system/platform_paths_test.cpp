// The POSIX layer's less travelled paths under files, paths, instance markers and RFCOMM
// addressing: refusals a caller can meet and the fallbacks the layer takes.
#include "platform/bluetooth.h"
#include "platform/dynamic_library.h"
#include "platform/file_move.h"
#include "platform/file_system.h"
#include "platform/full_path.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/stdio_file.h"
#include "platform/text_convert.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/system/pe_image.h"
#include "tests/temp_folder.h"

namespace {

using namespace norb::detail;

// Runs the layer against the real file system, environment, sockets and child processes and checks
// each refusal by its result, often with errno or the state left behind. ReadAll and WriteAll
// prepare and read back files in binary, so byte counts and contents compare exactly. The marker
// tests share the MarkerFolder fixture: a test calls Use to point the two folder variables where
// it needs them, and TearDown puts back what SetUp saved. Tests that change process-wide state,
// such as the environment or a signal action, must restore it, since later tests run in the same
// process.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

TEST(FileSystemPaths, DeletingAFolderAsAFileIsRefused) {
    TempFolder temp;
    const std::string folder = temp.Path() + "/inner";
    ASSERT_TRUE(FsCreateFolder(folder.c_str()));
    // Cleared first, so the EISDIR checked below must come from this call and not from an earlier
    // one.
    errno = 0;
    EXPECT_FALSE(FsDeleteFile(folder.c_str()));
    EXPECT_EQ(errno, EISDIR);
    uint32_t attributes = 0;
    EXPECT_TRUE(FsFindEntry(folder.c_str(), &attributes));
    EXPECT_EQ(attributes & kFileAttrFolder, kFileAttrFolder);
}

// Names that start with a dot are hidden, except the folder's own two entries.
TEST(FileSystemPaths, DotNamesAreHiddenButTheFolderEntriesAreNot) {
    TempFolder temp;
    // "..x" and "..." begin like the parent entry but are ordinary names, so only a comparison of
    // the whole name tells them apart; "a." shows that a dot elsewhere hides nothing.
    for (const char* name : {".h", "..x", "...", "a."}) WriteAll(temp.Path() + "/" + name, "x");
    std::map<std::string, uint32_t> seen;
    FolderHandle folder = FsFolderOpen(temp.Path().c_str());
    ASSERT_NE(folder, nullptr);
    wstring16 name;
    uint32_t attributes = 0;
    while (FsFolderNext(folder, &name, &attributes)) seen[WideToNarrow(name.c_str())] = attributes;
    FsFolderClose(folder);
    const std::map<std::string, uint32_t> expected{{".", kFileAttrFolder},   {"..", kFileAttrFolder},
                                                   {".h", kFileAttrHidden},  {"..x", kFileAttrHidden},
                                                   {"...", kFileAttrHidden}, {"a.", 0}};
    // Comparing whole maps also catches an entry that is missing or was not expected, whatever
    // order the folder lists them in.
    EXPECT_EQ(seen, expected);
}

// copy_file_range refuses a destination opened for appending: the range then goes through
// the caller's buffer, in pieces of its size.
TEST(FileSystemPaths, CopyIntoAppendedFileGoesThroughTheBuffer) {
    TempFolder temp;
    const std::string from = temp.Path() + "/from", to = temp.Path() + "/to";
    std::string content;
    for (int i = 0; i < 1000; ++i) content += std::to_string(i) + ",";
    WriteAll(from, content);
    FileHandle in = FsOpenFile(from.c_str(), FileOpenMode::kRead);
    FileHandle out = FsOpenFile(to.c_str(), FileOpenMode::kAppend);
    ASSERT_NE(in, kInvalidFile);
    ASSERT_NE(out, kInvalidFile);
    // The content is 20 + 270 + 3600 = 3890 bytes, so a 100-byte buffer forces at least 39 rounds
    // and a short last piece.
    char scratch[100];
    const auto size = static_cast<int64_t>(content.size());
    EXPECT_EQ(FsCopyRange(in, out, 0, size, scratch, sizeof scratch), size);
    // Asking past the end copies what there is.
    EXPECT_EQ(FsCopyRange(in, out, size - 4, 100, scratch, sizeof scratch), 4);
    EXPECT_TRUE(FsCloseFile(in));
    EXPECT_TRUE(FsCloseFile(out));
    // The second copy started at 3886 and found only "999,"; append mode put it after the first
    // copy.
    EXPECT_EQ(ReadAll(to), content + content.substr(content.size() - 4));
}

TEST(FileSystemPaths, StdioModeOtherThanReadWriteOrAppendIsRefused) {
    TempFolder temp;
    const wstring16 path = NarrowToWide((temp.Path() + "/file").c_str());
    // "+" and "x" may follow a mode letter in standard fopen but cannot open a mode on their own.
    for (const char* mode : {"z", "+", "x"}) {
        SCOPED_TRACE(mode);
        errno = 0;
        EXPECT_EQ(OpenRegularStdioFile(path.c_str(), mode), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
    // The file was never there, so finding none shows that the refusal came without creating it.
    uint32_t attributes = 0;
    EXPECT_FALSE(FsFindEntry((temp.Path() + "/file").c_str(), &attributes));
}

TEST(FullPathPaths, ParentsAboveTheRootStayAtTheRoot) {
    struct Case {
        const char* path;
        const char* full;
    };
    // In the last case the first ".." removes "a", the second has nothing left to remove, and "b/"
    // keeps its closing slash: "/b/".
    for (const Case& c : {Case{"/..", "/"}, Case{"/../../a/b", "/a/b"}, Case{"/a/../../b/", "/b/"}}) {
        SCOPED_TRACE(c.path);
        std::string full;
        ASSERT_TRUE(FsFullPath(c.path, &full));
        EXPECT_EQ(full, c.full);
    }
}

TEST(FileMovePaths, FolderIntoItselfIsRefused) {
    TempFolder temp;
    const std::string folder = temp.Path() + "/outer";
    ASSERT_TRUE(FsCreateFolder(folder.c_str()));
    const wstring16 from = NarrowToWide(folder.c_str());
    const wstring16 to = NarrowToWide((folder + "/inner").c_str());
    // The target lies below the folder being moved, so carrying it out would cut the folder off
    // from its own parent; the checks after it see that nothing moved.
    EXPECT_FALSE(FsMoveNoReplace(from.c_str(), to.c_str()));
    uint32_t attributes = 0;
    EXPECT_TRUE(FsFindEntry(folder.c_str(), &attributes));
    EXPECT_FALSE(FsFindEntry((folder + "/inner").c_str(), &attributes));
}

// Sets the environment variables the instance markers look at, restored afterwards.
class MarkerFolder : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            const char* value = getenv(kVariables[i]);
            // getenv gives null for an unset variable, which a std::string must not be built from;
            // mHad keeps unset apart from set but empty.
            mSaved[i] = value ? value : "";
            mHad[i] = value != nullptr;
        }
    }
    void TearDown() override {
        for (int i = 0; i < 2; ++i) {
            if (mHad[i]) {
                setenv(kVariables[i], mSaved[i].c_str(), 1);
            } else {
                unsetenv(kVariables[i]);
            }
        }
    }
    // Null means unset, not empty. Both variables are written on each call, so nothing from the
    // surrounding environment reaches the marker lookup.
    static void Use(const char* runtime, const char* temporary) {
        // Deduction turns the literals into const char*, so both pairs have the same type, as the
        // braced list requires, although the names differ in length.
        for (auto [variable, value] : {std::pair{"XDG_RUNTIME_DIR", runtime}, std::pair{"TMPDIR", temporary}}) {
            if (value) {
                setenv(variable, value, 1);
            } else {
                unsetenv(variable);
            }
        }
    }

private:
    // The index into this array also selects the entry in mSaved and mHad, so the three must keep
    // the same length and order.
    static constexpr const char* kVariables[2] = {"XDG_RUNTIME_DIR", "TMPDIR"};
    std::string mSaved[2];
    bool mHad[2] = {false, false};
};

TEST_F(MarkerFolder, WithoutRuntimeOrTemporaryFolderTheMarkerLivesInTmp) {
    TempFolder temp;
    // /tmp is shared with other processes; the process id keeps two concurrent runs off each
    // other's marker.
    const std::string name = "platform-paths-" + std::to_string(getpid());
    const std::string marker = "/tmp/norb-instance-" + name + ".lock";
    // A variable that names no folder is passed over as well.
    Use(nullptr, (temp.Path() + "/missing").c_str());
    EXPECT_EQ(MarkerProbe(NarrowToWide(name.c_str())), MarkerState::Free);
    uint32_t attributes = 0;
    EXPECT_TRUE(FsFindEntry(marker.c_str(), &attributes));
    // Probing leaves the marker file behind, and this one lies outside the TempFolder, so the test
    // removes it itself.
    unlink(marker.c_str());
}

TEST_F(MarkerFolder, MarkerThatIsALinkIsDenied) {
    TempFolder temp;
    Use(temp.Path().c_str(), nullptr);
    const std::string target = temp.Path() + "/elsewhere";
    // The link dangles on purpose: opening it with creation while following links would make
    // "elsewhere", which the last check would find.
    ASSERT_EQ(symlink(target.c_str(), (temp.Path() + "/norb-instance-linked.lock").c_str()), 0);
    EXPECT_EQ(MarkerProbe(NarrowToWide("linked")), MarkerState::Denied);
    EXPECT_FALSE(MarkerHold(NarrowToWide("linked")));
    uint32_t attributes = 0;
    EXPECT_FALSE(FsFindEntry(target.c_str(), &attributes));
}

// A marker that cannot be made for another reason than rights is nobody's: free.
TEST_F(MarkerFolder, MarkerNameTooLongForTheFileSystemIsFree) {
    TempFolder temp;
    Use(temp.Path().c_str(), nullptr);
    // 300 bytes exceed the 255 that common Linux file systems allow for one name, even before the
    // prefix and suffix are added.
    const std::string name(300, 'n');
    EXPECT_EQ(MarkerProbe(NarrowToWide(name.c_str())), MarkerState::Free);
    // Free from the probe is therefore no promise that a hold will succeed.
    EXPECT_FALSE(MarkerHold(NarrowToWide(name.c_str())));
}

// Bytes outside letters, digits, '.', '_' and '-' are escaped: no name reaches another folder.
TEST_F(MarkerFolder, MarkerNameIsEscapedIntoOneFileName) {
    TempFolder temp;
    Use(temp.Path().c_str(), nullptr);
    EXPECT_TRUE(MarkerHold(NarrowToWide("Up/../x \xC3\xA9")));
    uint32_t attributes = 0;
    // Escaping works on UTF-8 bytes, so the two-byte letter becomes %C3%A9; the slashes become %2F
    // and the dots stay, which leaves ".." harmless inside a longer name.
    EXPECT_TRUE(FsFindEntry((temp.Path() + "/norb-instance-Up%2F..%2Fx%20%C3%A9.lock").c_str(), &attributes));
    // The probe comes from the process that holds the marker, and still has to report it as held.
    EXPECT_EQ(MarkerProbe(NarrowToWide("Up/../x \xC3\xA9")), MarkerState::Held);
}

// This machine has no Bluetooth stack: RFCOMM addressing fails with a reason, on any socket.
TEST(BluetoothPaths, WithoutTheBluetoothLibraryConnectingByNameFails) {
    // Loading the library is only a check for its presence, so the handle is closed again before
    // skipping.
    if (void* library = dlopen("libbluetooth.so.3", RTLD_NOW | RTLD_LOCAL)) {
        dlclose(library);
        GTEST_SKIP() << "libbluetooth is installed: a name lookup would run a device inquiry";
    }
    // An open socket rules out a bad handle as the cause, so ENOSYS stands for the absent library.
    SocketHandle s = SocketOpen(SocketKind::Tcp4);
    ASSERT_NE(s, kInvalidSocket);
    errno = 0;
    EXPECT_FALSE(BluetoothConnectByName(s, "norb-device"));
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_FALSE(BluetoothConnectByName(s, nullptr));
    SocketClose(s);
}

TEST(BluetoothPaths, BindingAChannelOnAnotherKindOfSocketFails) {
    SocketHandle s = SocketOpen(SocketKind::Tcp4);
    ASSERT_NE(s, kInvalidSocket);
    // Channel 1 is within RFCOMM's range of 1 to 30, which leaves the kind of socket as the reason
    // for the failure.
    EXPECT_FALSE(BluetoothBindChannel(s, 1));
    SocketClose(s);
}

TEST(DynamicLibraryPaths, MissingNamesAndLibrariesGiveNothing) {
    EXPECT_EQ(LibraryLoad(nullptr), nullptr);
    EXPECT_EQ(LibraryLoad(""), nullptr);
    EXPECT_EQ(LibraryLoad("libnorb-no-such-library.so.9"), nullptr);
    EXPECT_EQ(LibrarySymbol(nullptr, "getpid"), nullptr);
    // Nothing to compare here: the call passes by returning without a crash.
    LibraryUnload(nullptr);
    LibraryHandle libc = LibraryLoad("libc.so.6");
    ASSERT_NE(libc, nullptr);
    // A symbol that does exist shows that the null results around it come from the arguments and
    // not from a broken lookup.
    EXPECT_NE(LibrarySymbol(libc, "getpid"), nullptr);
    EXPECT_EQ(LibrarySymbol(libc, nullptr), nullptr);
    EXPECT_EQ(LibrarySymbol(libc, "norb_no_such_symbol"), nullptr);
    LibraryUnload(libc);
}

TEST(ProcessPaths, ProcessesThatCannotBeNamedOrEnded) {
    // Above the largest process id Linux hands out (2^22): nobody ever has it.
    constexpr uint32_t kUnusedId = (1u << 22) + 1;
    std::string path = "unchanged";
    EXPECT_FALSE(ProcessImagePathA(0, &path));
    EXPECT_FALSE(ProcessImagePathA(kUnusedId, &path));
    EXPECT_EQ(path, "unchanged");
    // To kill(), 0 means the caller's own process group, and 0x80000000 turns negative as a signed
    // id, which also addresses a group. Either one reaching it could end the test run itself.
    for (uint32_t pid : {0u, 0x80000000u, kUnusedId}) {
        SCOPED_TRACE(pid);
        EXPECT_FALSE(ProcessTerminate(pid));
    }
}

TEST(ProcessPaths, VersionOfWhatIsNoWholeImageIsNotFound) {
    TempFolder temp;
    wstring16 value;
    // Starts as true so that the check below proves the failing call clears it.
    bool hasValue = true;
    EXPECT_FALSE(FileVersionText(NarrowToWide(temp.Path().c_str()), &value, &hasValue));
    EXPECT_FALSE(hasValue);
    // An image cut after its headers: the resource section lies past the end.
    const std::string cut = temp.Path() + "/cut.exe";
    const pe_image::Bytes image = pe_image::Image(pe_image::VersionBlock(u"1.0"));
    // Image puts its section data at file offset 0x200, so these 512 bytes keep the headers and
    // section table but nothing they point to.
    WriteAll(cut, std::string(image.begin(), image.begin() + 0x200));
    EXPECT_FALSE(FileVersionText(NarrowToWide(cut.c_str()), &value, &hasValue));
    EXPECT_FALSE(hasValue);
}

// Output callback for RunShellCommandA: context is the string to fill. Appending by length needs
// no terminator and joins output that arrives in several pieces.
void Collect(void* context, const char* data, size_t length) {
    static_cast<std::string*>(context)->append(data, length);
}

// With SIGCHLD ignored the system reaps the shell itself: its output still comes, its
// exit code cannot be known.
TEST(ProcessPaths, ShellWhoseEndTheSystemReapedHasNoExitCode) {
    // The struct keyword is needed because a function named sigaction exists too.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &old), 0);
    std::string output;
    int32_t exitCode = 0;
    const bool ran = RunShellCommandA("echo reaped; exit 3", Collect, &output, &exitCode);
    // Restored before the expectations: the action is process-wide, and later tests that wait for
    // a child need its exit status.
    sigaction(SIGCHLD, &old, nullptr);
    EXPECT_TRUE(ran);
    EXPECT_EQ(output, "reaped\n");
    // The shell exits with 3 and the variable began as 0, so -1 can only be the call's own mark
    // for an unknown code.
    EXPECT_EQ(exitCode, -1);
}

}  // namespace
