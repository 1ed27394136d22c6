// The checked forms of the BMP savers: what each failure records as the last error.
#include <norb/imaging.h>

#include "tests/last_error_expect.h"
#include "tests/temp_folder.h"

#include <errno.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace {

// The three savers, for a 100 x 100 picture of 32 bits per pixel (5-6-5: 16).
struct Saver {
    const char* name;
    std::function<int32_t(const uint8_t*, int32_t width, const char*)> save;
};

const Saver kSavers[] = {
    {"classic", [](const uint8_t* px, int32_t w,
                   const char* path) { return SaveRgbBufferToBmpFileChecked(px, w, 100, 32, 400, nullptr, 0, path); }},
    {"version 5",
     [](const uint8_t* px, int32_t w, const char* path) {
         return SaveRgbBufferToBmpFileV5Checked(px, w, 100, 32, 400, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, nullptr, 0,
                                                path);
     }},
    {"5-6-5", [](const uint8_t* px, int32_t w,
                 const char* path) { return SaveRgb565BufferToBmpFileChecked(px, w, 100, 200, path); }},
};

TEST(BmpChecked, FailuresSayWhy) {
    TempFolder dir;
    const std::string file = dir / "file.txt";
    std::ofstream(std::filesystem::u8path(file)) << "x";
    const std::vector<uint8_t> px(400 * 100, 7);
    for (const Saver& s : kSavers) {
        SCOPED_TRACE(s.name);
        const std::string picture = dir / (std::string(s.name) + ".bmp");
        EXPECT_EQ(s.save(px.data(), 100, (file + NativePath("/x.bmp")).c_str()), 0);
        ExpectSystemError("create file", file + NativePath("/x.bmp"), ENOTDIR);
        EXPECT_EQ(s.save(px.data(), 100, dir.Path().c_str()), 0);
        ExpectSystemError("create file", dir.Path(), EISDIR);
#if !defined(_WIN32)
        EXPECT_EQ(s.save(px.data(), 100, "/dev/full"), 0);
        ExpectSystemError("write file", "/dev/full", ENOSPC);
#endif
        EXPECT_EQ(s.save(nullptr, 100, picture.c_str()), 0);
        ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "save bitmap");
        EXPECT_EQ(s.save(px.data(), 1 << 30, picture.c_str()), 0);
        ExpectNorbError(NORB_ERROR_INVALID_ARGUMENT, "save bitmap " + picture);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(picture)));

        EXPECT_EQ(s.save(px.data(), 100, picture.c_str()), 1);
        ExpectNoLastError();
        EXPECT_GT(std::filesystem::file_size(std::filesystem::u8path(picture)), 100u * 100 * 2);
    }
}

TEST(BmpChecked, TheOriginalFormsLeaveTheSameRecord) {
    TempFolder dir;
    const std::vector<uint8_t> px(400 * 100, 7);
    const std::string path = dir / "missing/x.bmp";
    SaveRgbBufferToBmpFile(px.data(), 100, 100, 32, 400, nullptr, 0, path.c_str());
    ExpectSystemError("create file", path, ENOENT);
}

}  // namespace
