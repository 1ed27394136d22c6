// Process utilities that behave alike on every platform: this process's own
// records, shell commands, markers held by this process, the executable's time.
#include <norb/core.h>
#include <norb/process.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/system/marker_folder.h"
#include "platform/text_convert.h"
#include "platform/thread.h"

namespace {

// Tests the process functions with this process as the subject: its own id, name, markers and file
// time, plus short shell commands whose output Collect gathers into a Collected. The marker folder
// is registered during static initialization, so its SetUp runs before the first test touches a
// marker. GoogleTest takes ownership of the environment object and deletes it.
const auto* const kMarkers = ::testing::AddGlobalTestEnvironment(new MarkerFolder);

const int32_t kSelf = static_cast<int32_t>(norb::detail::CurrentProcessId());

#if defined(_WIN32)
const char kSeparator = '\\';
// The command is used as a format string, so %% reaches the shell as a single %. A line is 10
// digits plus CR and LF, 12 bytes.
const char* const kLongOutput = "for /L %%i in (1,1,600) do @echo 0123456789";
const size_t kLongOutputBytes = 600 * 12;
const char* const kNewLine = "\r\n";
#else
const char kSeparator = '/';
// One digit more than on Windows makes up for the shorter line end: 11 + 1 = 12 bytes, 7200 in
// all.
const char* const kLongOutput = "i=0; while [ $i -lt 600 ]; do echo 01234567890; i=$((i+1)); done";
const size_t kLongOutputBytes = 600 * 12;
const char* const kNewLine = "\n";
#endif

TEST(ProcessSelf, NamePathAndListing) {
    char full[260], name[260], folder[260];
    ASSERT_NE(0, GetProgramNameA(kSelf, 1, full));
    ASSERT_NE(0, GetProgramNameA(kSelf, 0, name));
    ASSERT_NE(0, GetProgramPathA(kSelf, folder));
    EXPECT_NE(std::string::npos, std::string(name).find("test_process_common"));
    EXPECT_EQ(std::string(folder) + kSeparator + name, full);

    CPtrArrayCtrl list;
    GetPidListByNameA(name, 0, &list);
    bool found = false;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        // The list entries are process ids stored as pointer values, not addresses. Other
        // processes may share the name, so the loop looks for this id and does not expect a single
        // entry.
        found = found || static_cast<int32_t>(reinterpret_cast<uintptr_t>(list.GetAt(i))) == kSelf;
    }
    EXPECT_TRUE(found);
    // Under Wine a program started from Linux has no Windows parent: its id is 0.
    EXPECT_GE(GetParentProcessID(kSelf), 0);
    EXPECT_EQ(-1, GetParentProcessID(-1));
}

struct Collected {
    std::string text;
    size_t pieces = 0;
    size_t largest = 0;
    bool terminated = true;
};

// The address of the Collected travels through the integer user argument. Reading data[length]
// relies on a terminator after the counted bytes, and one piece without it leaves terminated false
// for good.
int32_t Collect(uint64_t user, const char* data, uint64_t length) {
    auto* c = reinterpret_cast<Collected*>(static_cast<uintptr_t>(user));
    c->terminated = c->terminated && data[length] == 0;
    c->text.append(data, static_cast<size_t>(length));
    ++c->pieces;
    if (length > c->largest) c->largest = static_cast<size_t>(length);
    return 0;
}

TEST(SysCmdCommon, OutputExitCodeAndPieces) {
    Collected out;
    int32_t code = -1;
    ASSERT_EQ(1, do_syscmd_A(&Collect, reinterpret_cast<uintptr_t>(&out), &code, "echo %s", "hello"));
    EXPECT_EQ(std::string("hello") + kNewLine, out.text);
    EXPECT_EQ(0, code);
    // Without a callback the output is dropped and the exit code still arrives.
    ASSERT_EQ(1, do_syscmd_W(nullptr, 0, &code, W16("exit %d"), 3));
    EXPECT_EQ(3, code);

    Collected many;
    ASSERT_EQ(1, do_syscmd_A(&Collect, reinterpret_cast<uintptr_t>(&many), &code, kLongOutput));
    EXPECT_EQ(kLongOutputBytes, many.text.size());
    // 7200 bytes in pieces of at most 4095 need two calls or more.
    EXPECT_GE(many.pieces, 2u);
    EXPECT_LE(many.largest, 4095u);
    EXPECT_TRUE(many.terminated);
}

TEST(SingleInstanceCommon, HeldBySelfIsSeenAsTaken) {
    // The process id in the name keeps test runs at the same time from seeing each other's marker.
    const std::string name = "norb-common-" + std::to_string(kSelf);
    EXPECT_EQ(1, CheckSingleInstanceA(name.c_str()));
    // Asking twice shows that a check does not itself take the marker.
    EXPECT_EQ(1, CheckSingleInstanceA(name.c_str()));
    ASSERT_EQ(1, HoldSingleInstanceA(name.c_str()));
    EXPECT_EQ(0, CheckSingleInstanceA(name.c_str()));
    EXPECT_EQ(0, HoldSingleInstanceA(name.c_str()));
    // The wide form must find the marker that was taken through the narrow one.
    const norb::detail::wstring16 wide = norb::detail::NarrowToWide(name.c_str());
    EXPECT_EQ(0, CheckSingleInstanceW(wide.c_str()));

    // No name is an unnamed marker: nobody else can hold it.
    for (const char* unnamed : {"", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(1, HoldSingleInstanceA(unnamed));
        EXPECT_EQ(1, CheckSingleInstanceA(unnamed));
        EXPECT_EQ(1, HoldSingleInstanceA(unnamed));
    }
}

TEST(ModuleTimeCommon, HasTheFixedLayout) {
    static const std::regex layout(R"(\d{4}/\d{2}/\d{2}_\d{2}:\d{2}:\d{2})");
    const char* text = GetModuleLastWriteTimeA();
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
    // The all-zero text would pass the layout check above, so it is ruled out separately.
    EXPECT_STRNE("0000/00/00_00:00:00", text);
}

}  // namespace
