// Writing pixel buffers as BMP files (classic and version-5 headers).
#include <norb/imaging.h>

#include <norb/foundation.h>

#include "imaging/bmp_bytes.h"
#include "imaging/bmp_layout.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/stdio_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace norb::detail {
namespace {

bool Put(std::FILE* f, const void* data, size_t size) { return std::fwrite(data, 1, size, f) == size; }

// File header, info block, then |height| rows of the row size: source rows
// first to last when firstToLast, else last to first. Each row is the first
// min(|stride|, row size) bytes of a source row padded with zeros. A write or
// close that fails (a full disk) is logged and leaves no partial file behind;
// a device written to is not removed. False, with the last error set, on failure.
bool WriteBmp(const char* path, const std::vector<uint8_t>& info, const uint8_t* pixels, int32_t height, int32_t stride,
              uint32_t rowSize, bool firstToLast) {
    std::FILE* f = OpenStdioFile(path, "wb");
    if (!f) return RecordSystemFailure("create file", path);
    const uint32_t rows = static_cast<uint32_t>(std::abs(static_cast<int64_t>(height)));
    ByteWriter head;
    head.U16(0x4D42);
    head.U32(static_cast<uint32_t>(14 + info.size() + static_cast<uint64_t>(rows) * rowSize));
    head.U16(0);
    head.U16(0);
    head.U32(static_cast<uint32_t>(14 + info.size()));
    bool ok = Put(f, head.bytes.data(), head.bytes.size()) && Put(f, info.data(), info.size());
    std::vector<uint8_t> row(rowSize, 0);
    const size_t take = std::min<uint64_t>(static_cast<uint64_t>(std::abs(static_cast<int64_t>(stride))), rowSize);
    for (uint32_t k = 0; ok && k < rows; ++k) {
        const uint32_t r = firstToLast ? k : rows - 1 - k;
        std::memcpy(row.data(), pixels + static_cast<ptrdiff_t>(r) * stride, take);
        ok = Put(f, row.data(), rowSize);
    }
    if (!ok) RecordSystemFailure("write file", path);
    const bool regularFile = StdioIsRegularFile(f);
    if (std::fclose(f) != 0 && ok) ok = RecordSystemFailure("close file", path);
    if (ok) return true;
    DbgOutputA(3, "BmpFile failed write file:%s, error=%s\r\n", path,
               SystemErrorMessage(ThreadLastError().systemError).c_str());
    if (regularFile) FsDeleteFile(path);
    return false;
}

bool NoPixelsOrPath(const uint8_t* pixels, const char* path) {
    if (pixels && path) return false;
    RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "save bitmap", path, "no pixels or path");
    return true;
}

bool UnusableSize(const char* path) {
    return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "save bitmap", path, "width, height or bits per pixel unusable");
}

}  // namespace
}  // namespace norb::detail

using namespace norb::detail;

extern "C" {

int32_t SaveRgbBufferToBmpFileChecked(const uint8_t* pPixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                                      int32_t srcStride, const void* pPalette, int32_t paletteEntries,
                                      const char* path) {
    ClearLastError();
    if (NoPixelsOrPath(pPixels, path)) return 0;
    const std::vector<uint8_t> info = ClassicBmpInfo(width, height, bitsPerPixel, pPalette, paletteEntries);
    if (info.empty()) return UnusableSize(path);
    return WriteBmp(path, info, pPixels, height, srcStride, BmpRowSize(width, bitsPerPixel, height), height > 0) ? 1
                                                                                                                 : 0;
}

int32_t SaveRgbBufferToBmpFileV5Checked(const uint8_t* pPixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                                        int32_t srcStride, uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                                        uint32_t alphaMask, const void* pPalette, int32_t paletteEntries,
                                        const char* path) {
    ClearLastError();
    if (NoPixelsOrPath(pPixels, path)) return 0;
    const uint32_t rowSize = BmpRowSize(width, bitsPerPixel, height);
    if (rowSize == 0) return UnusableSize(path);
    const uint32_t rows = static_cast<uint32_t>(std::abs(static_cast<int64_t>(height)));
    ByteWriter info;
    info.U32(124);
    info.U32(static_cast<uint32_t>(std::abs(static_cast<int64_t>(width))));
    info.U32(rows);  // always bottom-up
    info.U16(1);
    info.U16(static_cast<uint16_t>(bitsPerPixel));
    info.U32(3);
    info.U32(rows * rowSize);
    info.U32(2835);
    info.U32(2835);
    info.U32(0);
    info.U32(0);
    info.U32(redMask);
    info.U32(greenMask);
    info.U32(blueMask);
    info.U32(alphaMask);
    info.U32(0x73524742);       // LCS_sRGB
    info.bytes.resize(124, 0);  // end points, gamma, intent, profile, reserved
    if (pPalette && paletteEntries > 0) {
        const auto* p = static_cast<const uint8_t*>(pPalette);
        info.bytes.insert(info.bytes.end(), p, p + static_cast<size_t>(paletteEntries) * 4);
    }
    return WriteBmp(path, info.bytes, pPixels, height, srcStride, rowSize, height > 0) ? 1 : 0;
}

int32_t SaveRgb565BufferToBmpFileChecked(const uint8_t* pPixels, int32_t width, int32_t height, int32_t srcStride,
                                         const char* path) {
    return SaveRgbBufferToBmpFileV5Checked(pPixels, width, height, 16, srcStride, 0xF800, 0x07E0, 0x001F, 0, nullptr, 0,
                                           path);
}

void SaveRgbBufferToBmpFile(const uint8_t* pPixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                            int32_t srcStride, const void* pPalette, int32_t paletteEntries, const char* path) {
    SaveRgbBufferToBmpFileChecked(pPixels, width, height, bitsPerPixel, srcStride, pPalette, paletteEntries, path);
}

void SaveRgbBufferToBmpFileV5(const uint8_t* pPixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                              int32_t srcStride, uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                              uint32_t alphaMask, const void* pPalette, int32_t paletteEntries, const char* path) {
    SaveRgbBufferToBmpFileV5Checked(pPixels, width, height, bitsPerPixel, srcStride, redMask, greenMask, blueMask,
                                    alphaMask, pPalette, paletteEntries, path);
}

void SaveRgb565BufferToBmpFile(const uint8_t* pPixels, int32_t width, int32_t height, int32_t srcStride,
                               const char* path) {
    SaveRgb565BufferToBmpFileChecked(pPixels, width, height, srcStride, path);
}

}  // extern "C"
