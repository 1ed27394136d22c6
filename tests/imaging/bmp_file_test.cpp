// BMP files written by norb, read back by Pillow and ImageMagick; the header
// fields; CreateHBitmap; heat-map tables.
#include <norb/imaging.h>

#include "tests/log_capture.h"
#include "tests/imaging/test_support.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

using namespace imaging_test;

namespace {

using Bytes = std::vector<uint8_t>;

// The vector's operator[] does no bounds check, so the caller must make sure that at + 3 lies
// inside the file. The top byte is widened to uint32_t first because a byte of 0x80 or more,
// promoted to int and shifted by 24, would not fit a signed int.
uint32_t U32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }
uint16_t U16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// Five pixels make rows of 5, 10 and 15 bytes at 8, 16 and 24 bits, none of them a multiple of
// four, so those depths exercise the row padding of the file. At 32 bits a row is 20 bytes and
// needs none.
constexpr int kW = 5, kH = 3;

// A bitmap of CreateHBitmap read back: through norb's own functions off Windows, through
// the GDI's view of the DIB section on Windows. BitmapInfo gives the palette (or mask)
// entries it copied, -1 for a bitmap it cannot read.
#if defined(_WIN32)
int32_t BitmapInfo(HBITMAP bmp, BITMAPINFOHEADER* header, RGBQUAD* palette, int32_t maxEntries) {
    DIBSECTION dib{};
    // GetObjectW fills a whole DIBSECTION only for a DIB section; for another bitmap it returns a
    // smaller size, which is reported as -1 just like a null handle.
    if (!bmp || GetObjectW(bmp, sizeof dib, &dib) != sizeof dib) return -1;
    *header = dib.dsBmih;
    if (header->biCompression == BI_BITFIELDS) {
        // The section keeps exactly three colour masks, so the count is capped at three whatever
        // room the caller offers.
        const int32_t n = maxEntries < 3 ? maxEntries : 3;
        std::memcpy(palette, dib.dsBitfields, size_t(n) * 4);
        return n;
    }
    // Deeper bitmaps have no colour table. Returning before the palette is touched lets a caller
    // pass a null palette with zero entries.
    if (header->biBitCount > 8) return 0;
    // GetDIBColorTable reads the table of the bitmap selected into a DC, hence the temporary
    // memory DC. The old object is selected back before the DC goes away, so the bitmap is free to
    // be deleted later.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    const UINT n = GetDIBColorTable(dc, 0, UINT(maxEntries), palette);
    SelectObject(dc, old);
    DeleteDC(dc);
    return int32_t(n);
}
void* BitmapBits(HBITMAP bmp) {
    DIBSECTION dib{};
    // The pointer leads into the section's own memory: the caller must not free it, and it is
    // valid only until the bitmap is deleted.
    return bmp && GetObjectW(bmp, sizeof dib, &dib) == sizeof dib ? dib.dsBm.bmBits : nullptr;
}
void DeleteBitmap(HBITMAP bmp) {
    if (bmp) DeleteObject(bmp);
}
#else
int32_t BitmapInfo(HBITMAP bmp, BITMAPINFOHEADER* header, RGBQUAD* palette, int32_t maxEntries) {
    return NorbGetBitmapInfo(bmp, header, palette, maxEntries);
}
void* BitmapBits(HBITMAP bmp) { return NorbGetBitmapBits(bmp); }
void DeleteBitmap(HBITMAP bmp) { NorbDeleteBitmap(bmp); }
#endif

// Expected RGBA of a source pixel of the given depth.
void Expect(int bpp, bool alphaMask, const uint8_t* px, const uint8_t* palette, uint8_t* out) {
    switch (bpp) {
    case 8:
        // Palette entries are stored blue, green, red, reserved, while the output is RGBA, so red
        // comes from offset 2 and blue from offset 0.
        out[0] = palette[px[0] * 4 + 2];
        out[1] = palette[px[0] * 4 + 1];
        out[2] = palette[px[0] * 4 + 0];
        out[3] = 255;
        break;
    case 16: {
        // Fields are either 0 or all ones in the test picture.
        const unsigned v = px[0] | px[1] << 8;
        out[0] = (v & 0xF800) ? 255 : 0;
        out[1] = (v & 0x07E0) ? 255 : 0;
        out[2] = (v & 0x001F) ? 255 : 0;
        out[3] = 255;
        break;
    }
    default:
        out[0] = px[2];
        out[1] = px[1];
        out[2] = px[0];
        // The depth is tested first, so px[3] is not read for a 24-bit pixel, where it would
        // already belong to the next pixel or the row padding.
        out[3] = bpp == 32 && alphaMask ? px[3] : 255;
    }
}

struct Picture {
    int bpp;
    int stride;
    Bytes pixels;
    Bytes palette;
};

Picture MakePicture(int bpp) {
    // The stride is the packed row plus three spare bytes: 8, 13, 18 and 23 for 8, 16, 24 and 32
    // bits. File rows are 8, 12, 16 and 20 bytes, so from 16 bits up a writer that steps through
    // the source by the file's row size would read shifted pixels.
    Picture p{bpp, (kW * bpp + 7) / 8 + 3, {}, {}};
    p.pixels.resize(size_t(p.stride) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* q = &p.pixels[size_t(y) * p.stride + size_t(x) * bpp / 8];
            const int k = y * kW + x;
            if (bpp == 8) {
                // k runs from 0 to 14, so the indexes run from 0 to 238 in steps of 17 and no two
                // pixels share a palette entry.
                q[0] = uint8_t(k * 17);
            } else if (bpp == 16) {
                static const uint16_t kColours[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0xF81F, 0x07FF};
                const uint16_t v = kColours[k % 7];
                q[0] = uint8_t(v);
                q[1] = uint8_t(v >> 8);
            } else {
                // The cast keeps the value modulo 256: for k = 14 and c = 2 the sum is 747, stored
                // as 235. The step of 90 between channels makes swapped colours show up.
                for (int c = 0; c < bpp / 8; ++c) q[c] = uint8_t(k * 40 + c * 90 + 7);
                // This replaces the fourth byte written by the loop. Alpha runs from 40 to 222,
                // never 0 or 255, so an ignored alpha channel cannot pass for a correct one.
                if (bpp == 32) q[3] = uint8_t(40 + k * 13);
            }
        }
    if (bpp == 8)
        for (int i = 0; i < 256; ++i)
            p.palette.insert(p.palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0});
    return p;
}

// Checks that Pillow and ImageMagick both see the picture; row 0 of the
// source is the top unless sourceBottomUp.
void CheckReaders(const std::string& path, const Picture& p, bool alphaMask, bool sourceBottomUp,
                  const Bytes& palette) {
    const std::string raw = path + ".rgba";
    std::istringstream size(RunImageTool({"bmp", path, raw, NORB_CONVERT}));
    // The zeros matter when the tool prints no size: the extraction then leaves 0 and the size
    // checks below fail.
    int w = 0, h = 0;
    size >> w >> h;
    // A failed ASSERT here leaves only this helper, not the calling test, which goes on with its
    // next statement.
    ASSERT_EQ(w, kW) << path;
    ASSERT_EQ(h, kH) << path;
    const Bytes got = ReadFile(raw);
    // The raw file holds two RGBA pictures one after the other, Pillow's first and then
    // ImageMagick's: 2 * 5 * 3 * 4 = 120 bytes.
    ASSERT_EQ(got.size(), size_t(kW) * kH * 8) << path;
    for (int reader = 0; reader < 2; ++reader)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int sy = sourceBottomUp ? kH - 1 - y : y;
                uint8_t want[4];
                // The palette may be empty for depths above 8, because Expect reads it only in its
                // 8-bit case.
                Expect(p.bpp, alphaMask, &p.pixels[size_t(sy) * p.stride + size_t(x) * p.bpp / 8], palette.data(),
                       want);
                // The readers' rows are packed, without stride padding. For reader 1, x = 2, y = 1
                // the offset is 60 + (5 + 2) * 4 = 88.
                const uint8_t* g = &got[size_t(reader) * kW * kH * 4 + (size_t(y) * kW + x) * 4];
                // Without an alpha mask the fourth byte of a 32-bit pixel has
                // no agreed meaning (ImageMagick takes it as alpha, Pillow not).
                const size_t n = p.bpp == 32 && !alphaMask ? 3 : 4;
                ASSERT_EQ(Bytes(g, g + n), Bytes(want, want + n))
                    << path << (reader ? " ImageMagick" : " Pillow") << " pixel " << x << "," << y;
            }
}

// Three little-endian 32-bit masks, 0xF800, 0x07E0 and 0x001F for red, green and blue. They take
// the place of a palette, so the 12 bytes count as three 4-byte entries.
const Bytes kMasks565 = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};

TEST(BmpFile, ClassicHeaderReadBackByPillowAndImageMagick) {
    TempFolder dir;
    for (int bpp : {8, 16, 24, 32})
        for (int sign : {1, -1}) {
            const Picture p = MakePicture(bpp);
            const std::string path = dir / ("c" + std::to_string(bpp) + (sign > 0 ? "td" : "bu") + ".bmp");
            const Bytes& palette = bpp == 16 ? kMasks565 : p.palette;
            // This gives 256 entries at 8 bits, 3 masks at 16 bits and 0 at 24 and 32 bits, where
            // a null palette is passed.
            const int entries = int(palette.size() / 4);
            SaveRgbBufferToBmpFile(p.pixels.data(), kW, sign * kH, bpp, p.stride,
                                   palette.empty() ? nullptr : palette.data(), entries, path.c_str());
            const Bytes file = ReadFile(path);
            // Rows are rounded up to whole 32-bit words: at 24 bits, (120 + 31) >> 5 = 4 words, or
            // 16 bytes for 15 bytes of pixels.
            const uint32_t row = ((kW * bpp + 31) >> 5) << 2;
            ASSERT_EQ(file.size(), 14 + 40 + palette.size() + row * kH) << path;
            EXPECT_EQ(U16(file, 0), 0x4D42);
            EXPECT_EQ(U32(file, 2), file.size());
            EXPECT_EQ(U32(file, 10), 14 + 40 + palette.size());
            // The stored height has the opposite sign of the argument: a height of 3 is written as
            // -3, which marks a top-down file.
            EXPECT_EQ(int32_t(U32(file, 22)), -sign * kH);
            // The compression field is 3 (BI_BITFIELDS) when the masks follow the header and 0
            // (BI_RGB) otherwise.
            EXPECT_EQ(U32(file, 30), bpp == 16 ? 3u : 0u);
            EXPECT_EQ(U32(file, 46), uint32_t(entries));
            // A negative height writes source rows last to first, bottom-up:
            // either way source row 0 is the top of the picture.
            CheckReaders(path, p, false, false, p.palette);
        }
}

TEST(BmpFile, VersionFiveHeaderReadBack) {
    TempFolder dir;
    const Picture p = MakePicture(32);
    for (int sign : {1, -1}) {
        const std::string path = dir / (sign > 0 ? "v5a.bmp" : "v5b.bmp");
        SaveRgbBufferToBmpFileV5(p.pixels.data(), kW, sign * kH, 32, p.stride, 0x00FF0000, 0x0000FF00, 0x000000FF,
                                 0xFF000000, nullptr, 0, path.c_str());
        const Bytes file = ReadFile(path);
        // No palette lies between the 124-byte header and the pixels, and 32-bit rows of 20 bytes
        // need no padding: 14 + 124 + 60 = 198 bytes.
        ASSERT_EQ(file.size(), 14 + 124 + 20u * kH);
        EXPECT_EQ(U32(file, 14), 124u);
        EXPECT_EQ(int32_t(U32(file, 22)), kH);  // always bottom-up
        EXPECT_EQ(U32(file, 38), 2835u);
        EXPECT_EQ(U32(file, 14 + 56), 0x73524742u);
        // A positive height means the buffer itself is stored bottom-up.
        CheckReaders(path, p, true, sign > 0, {});
    }
    const Picture q = MakePicture(16);
    const std::string path = dir / "v5_565.bmp";
    SaveRgb565BufferToBmpFile(q.pixels.data(), kW, -kH, q.stride, path.c_str());
    const Bytes file = ReadFile(path);
    EXPECT_EQ(U32(file, 30), 3u);
    // The masks are fields of the version 5 header itself, at offsets 54 to 66, so unlike in the
    // classic file nothing has to follow the header. The alpha mask is zero, as 5-6-5 has no alpha
    // bits.
    EXPECT_EQ(U32(file, 54), 0xF800u);
    EXPECT_EQ(U32(file, 58), 0x07E0u);
    EXPECT_EQ(U32(file, 62), 0x001Fu);
    EXPECT_EQ(U32(file, 66), 0u);
    CheckReaders(path, q, false, false, {});
}

TEST(BmpFile, SizesFromTheLayoutRules) {
    TempFolder dir;
    const Bytes px(64, 9);
    const std::string a = dir / "a.bmp", b = dir / "b.bmp";
    SaveRgbBufferToBmpFile(px.data(), 3, 2, 24, 9, nullptr, 0, a.c_str());
    const Bytes fa = ReadFile(a);
    // Each row of 9 bytes grows to 12, so the file is 14 + 40 + 2 * 12 = 78 bytes.
    EXPECT_EQ(fa.size(), 78u);
    EXPECT_EQ(U32(fa, 10), 54u);
    EXPECT_EQ(int32_t(U32(fa, 22)), -2);
    // Padding beyond the source stride is zero.
    EXPECT_EQ(Bytes(fa.begin() + 54, fa.begin() + 66), (Bytes{9, 9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0}));
    SaveRgb565BufferToBmpFile(px.data(), 2, 2, 4, b.c_str());
    // Two 16-bit pixels already fill four bytes, so no padding is added: 14 + 124 + 2 * 4 = 146.
    EXPECT_EQ(ReadFile(b).size(), 146u);
    // Nothing is written for null pixels or an unopenable path.
    SaveRgbBufferToBmpFile(nullptr, 3, 2, 24, 9, nullptr, 0, (dir / "none.bmp").c_str());
    SaveRgbBufferToBmpFile(px.data(), 3, 2, 24, 9, nullptr, 0, (dir / "no/such/dir.bmp").c_str());
    EXPECT_TRUE(ReadFile(dir / "none.bmp").empty());
}

// A full disk and a file size limit are POSIX devices and limits.
#if !defined(_WIN32)
// The three writers on a 100 x 100 picture, large enough to outgrow a stdio buffer.
struct Writer {
    const char* name;
    // Each call fixes its own size, depth and stride, so the tests supply only pixels and a path.
    // The pixel buffer must hold 100 rows of the largest stride, 400 bytes.
    std::function<void(const uint8_t*, const char*)> save;
};
const Writer kWriters[] = {
    {"classic",
     [](const uint8_t* px, const char* path) { SaveRgbBufferToBmpFile(px, 100, 100, 24, 300, nullptr, 0, path); }},
    {"version 5",
     [](const uint8_t* px, const char* path) {
         SaveRgbBufferToBmpFileV5(px, 100, -100, 32, 400, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, nullptr, 0, path);
     }},
    {"5-6-5", [](const uint8_t* px, const char* path) { SaveRgb565BufferToBmpFile(px, 100, 100, 200, path); }},
};

TEST(BmpFile, FullDeviceIsLoggedAndLeftInPlace) {
    const Bytes px(400 * 100, 7);
    for (const Writer& w : kWriters) {
        LogCapture log;
        LogCapture::Plain();
        // On Linux /dev/full opens normally and refuses the data with ENOSPC, so the failure comes
        // from writing, not from opening.
        w.save(px.data(), "/dev/full");
        EXPECT_EQ(
            log.Lines(),
            std::vector<std::string>{"[W]=> BmpFile failed write file:/dev/full, error=No space left on device\r\n"})
            << w.name;
        struct stat st;
        // A failed write removes a regular file, as FailedWriteRemovesThePartialFile checks. A
        // device must not be removed that way, so the path still has to name a character device
        // afterwards.
        EXPECT_TRUE(stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode)) << w.name;
    }
}

// A file size limit makes the disk refuse the rest of the picture, as a full one does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with EFBIG instead, which is the error the log line must show.
        mOldHandler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &mOld);
        rlimit limited = mOld;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        limited.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() {
        // The old limit returns before the old handler, so there is no moment when the low limit
        // meets the default signal action.
        setrlimit(RLIMIT_FSIZE, &mOld);
        signal(SIGXFSZ, mOldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit mOld{};
    void (*mOldHandler)(int);
};

TEST(BmpFile, FailedWriteRemovesThePartialFile) {
    TempFolder dir;
    const Bytes px(400 * 100, 7);
    for (const Writer& w : kWriters) {
        const std::string path = dir / "partial.bmp";
        // What was there before is replaced in any case: "wb" empties it.
        std::ofstream(path, std::ios::binary) << "an older picture";
        LogCapture log;
        LogCapture::Plain();
        {
            // The inner scope lifts the limit before the checks and the second save. 1000 bytes
            // hold any of the three headers but none of the pictures, so the write breaks off
            // among the pixels.
            FileSizeLimit limit(1000);
            w.save(px.data(), path.c_str());
        }
        EXPECT_EQ(log.Lines(),
                  std::vector<std::string>{"[W]=> BmpFile failed write file:" + path + ", error=File too large\r\n"})
            << w.name;
        EXPECT_FALSE(std::filesystem::exists(path)) << w.name;
        // Without the limit the same call writes the whole picture.
        w.save(px.data(), path.c_str());
        EXPECT_GT(ReadFile(path).size(), 1000u) << w.name;
        // The count is still one, the line from the failed save, so the successful save logged
        // nothing.
        EXPECT_EQ(log.Lines().size(), 1u) << w.name;
    }
}
#endif

TEST(BmpFile, PalettelessEightBitGetsTheGreyRamp) {
    TempFolder dir;
    const std::string path = dir / "grey.bmp";
    Picture p = MakePicture(8);
    SaveRgbBufferToBmpFile(p.pixels.data(), kW, kH, 8, p.stride, nullptr, 0, path.c_str());
    // The picture carries its own coloured palette, but the writer is given none. The readers are
    // therefore checked against this ramp, in which index i is the grey i, i, i.
    Bytes grey;
    for (int i = 0; i < 256; ++i) grey.insert(grey.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    // The colours-used field says 256 although the caller passed 0 entries.
    EXPECT_EQ(U32(ReadFile(path), 46), 256u);
    CheckReaders(path, p, false, false, grey);
}

TEST(CreateHBitmap, CopiesOrLendsPixels) {
    const Picture p = MakePicture(24);
    Bytes packed(size_t(16) * kH);
    // The source is repacked because its stride is 18: bitmap rows are 15 bytes of pixels padded
    // to 16. The last byte of each row stays zero.
    for (int y = 0; y < kH; ++y) std::memcpy(&packed[size_t(y) * 16], &p.pixels[size_t(y) * p.stride], 15);
    void* pixels = packed.data();
    // With a non-null pointer behind the first argument the pixels are taken from there; the
    // comparison below covers all 48 bytes, padding included.
    HBITMAP bmp = CreateHBitmap(&pixels, kW, kH, 24, nullptr, 0);
    ASSERT_NE(bmp, nullptr);
    BITMAPINFOHEADER h{};
    EXPECT_EQ(BitmapInfo(bmp, &h, nullptr, 0), 0);
    EXPECT_EQ(h.biWidth, kW);
#if defined(_WIN32)
    EXPECT_EQ(std::abs(h.biHeight), kH);  // the GDI's view gives the row count
#else
    EXPECT_EQ(h.biHeight, -kH);
#endif
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biSizeImage, 16u * kH);
    EXPECT_EQ(std::memcmp(BitmapBits(bmp), packed.data(), packed.size()), 0);
    DeleteBitmap(bmp);

    void* own = nullptr;
    HBITMAP grey = CreateHBitmap(&own, 4, 2, 4, nullptr, 0);
    ASSERT_NE(grey, nullptr);
    // A null pointer behind the first argument is instead filled with the address of the bitmap's
    // own bits. It must not be used after DeleteBitmap.
    EXPECT_EQ(own, BitmapBits(grey));
    RGBQUAD pal[16];
    EXPECT_EQ(BitmapInfo(grey, &h, pal, 16), 16);
#if !defined(_WIN32)
    // Windows takes the system palette here.
    EXPECT_EQ(pal[1].rgbRed, 17);
    // Sixteen greys from 0 to 255 are 255 / 15 = 17 apart, which gives 17 for entry 1 and 255 for
    // entry 15.
    EXPECT_EQ(pal[15].rgbBlue, 255);
#endif
    DeleteBitmap(grey);

    // The first argument itself may be null when the caller wants neither to supply pixels nor to
    // learn their address.
    HBITMAP fields = CreateHBitmap(nullptr, 2, 2, 16, kMasks565.data(), 3);
    RGBQUAD masks[3];
    EXPECT_EQ(BitmapInfo(fields, &h, masks, 3), 3);
    EXPECT_EQ(h.biCompression, 3u);
    EXPECT_EQ(std::memcmp(masks, kMasks565.data(), 12), 0);
    DeleteBitmap(fields);
    EXPECT_EQ(CreateHBitmap(nullptr, 0, 2, 24, nullptr, 0), nullptr);
    EXPECT_EQ(BitmapInfo(nullptr, &h, nullptr, 0), -1);
    DeleteBitmap(nullptr);
}

TEST(HeatMap, Tables) {
    uint32_t t[256];
    InitHotImageColorTable(t);
    EXPECT_EQ(t[0], 0xFF7565E8u);
    EXPECT_EQ(t[1], 0xFF01FF00u);
    EXPECT_EQ(t[128], 0xFFFFFE00u);
    EXPECT_EQ(t[255], 0xFFFF0000u);
    const uint32_t colours[] = {0x00FF0000, 0x0000FF00, 0x004080C0};
    for (uint32_t c : colours) {
        // With both ends the same colour there is no hue to run through, so all 256 entries must
        // be that colour.
        InitHotImageColorTable2(t, c, c);
        // The colours come in as 0x00BBGGRR and the table holds ARGB, so red and blue trade
        // places: 0x004080C0 becomes 0xFFC08040.
        const uint32_t want = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
        for (int i = 0; i < 256; ++i) {
            // Shifts 0, 8 and 16 cover blue, green and red; alpha is not compared. The tolerance
            // of 1 leaves room for rounding in the colour conversion.
            for (int shift = 0; shift < 24; shift += 8)
                ASSERT_NEAR(int(t[i] >> shift & 0xFF), int(want >> shift & 0xFF), 1) << std::hex << c << " " << i;
        }
    }
    // Hue runs from the first colour toward the second: red (0 deg) to blue (240 deg).
    InitHotImageColorTable2(t, 0x000000FF, 0x00FF0000);
    uint8_t r, g, b;
    // Entry 128 lies halfway along the 256 steps, at 240 * 128 / 256 = 120 degrees, which is pure
    // green.
    HSVToRGB(240.0 * 128 / 256, 1, 1, &r, &g, &b);
    EXPECT_EQ(t[128], 0xFF000000u | r << 16 | g << 8 | b);
}

TEST(HeatMap, ValuesToIndexes) {
    uint32_t table[256];
    // Each entry carries its own index in the low byte, so a wrong pixel shows which entry was
    // taken.
    for (int i = 0; i < 256; ++i) table[i] = 0xFF000000u | uint32_t(i);
    const double values[] = {0, 50, 100, 1000, -3, 99.9, 0.39, 0.4};
    // The results fit value / 100 * 256, cut to a whole number and clamped to 0..255: 50 gives
    // 128, 0.39 gives 0.998 and so 0, 0.4 gives 1.024 and so 1, and 100 gives 256, clamped to 255.
    const uint8_t want[] = {0, 128, 255, 255, 0, 255, 0, 1};
    uint32_t px[8];
    uint8_t idx[8];
    ImageDataToHotImage(values, 8, 0, 100, table, px, idx);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(idx[i], want[i]) << values[i];
        EXPECT_EQ(px[i], table[want[i]]);
    }
    ImageDataToHotImage(values, 8, 0, 100, table, nullptr, idx);  // either output may be left out
}

}  // namespace
