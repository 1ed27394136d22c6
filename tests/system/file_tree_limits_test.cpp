// Whole-file reads that stop short and folder copies whose destination paths would not
// fit a path buffer.
#include <norb/system.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/last_error_expect.h"
#include "tests/temp_folder.h"

namespace fs = std::filesystem;

namespace {

#if !defined(_WIN32)
// sysfs announces a page for every attribute and holds a few bytes.
TEST(FileDataLimits, AFileThatReadsShortOfItsSizeIsNoWholeRead) {
    const char* path = "/sys/class/net/lo/mtu";
    ASSERT_EQ(fs::file_size(path), 4096u);
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    int64_t size = 5;
    EXPECT_EQ(ReadFileDataCheckedA(path, &data, &size), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    ExpectNorbError(NORB_ERROR_INCOMPLETE, std::string("read file ") + path + ": stopped short");
}
#endif

// The source's entries fit; the same names below a longer destination do not, and are
// not copied under a cut name.
TEST(FolderTreeLimits, CopyRefusesADestinationPathTooLongForABuffer) {
    TempFolder temp;
    const std::string name(150, 'n');
    fs::create_directories(fs::u8path(temp / ("s/" + name)));
    const std::string destination = temp / std::string(120, 'd');
    ASSERT_GT(destination.size() + 1 + name.size(), 259u);
    EXPECT_EQ(RecursiveCopyDirectoryCheckedA((temp / "s").c_str(), destination.c_str()), 0);
    ExpectNorbError(NORB_ERROR_INCOMPLETE, "copy " + destination + NativePath("/") + name + ": path too long");
    EXPECT_TRUE(fs::is_directory(fs::u8path(destination)));
    EXPECT_TRUE(fs::is_empty(fs::u8path(destination)));
}

}  // namespace
