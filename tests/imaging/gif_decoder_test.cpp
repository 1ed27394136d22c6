// CGifDecoder against Pillow's decoding of GIFs made by Pillow and ImageMagick,
// and on hand-made files that break the rules.
#include <norb/imaging.h>

#include "tests/imaging/test_support.h"

#include <gif_lib.h>

#include <cstring>
#include <sstream>

using namespace imaging_test;

namespace {

using Bytes = std::vector<uint8_t>;

// Tests pass temporaries such as File(name), which are gone once the constructor returns, so every
// later step relies on the decoder holding its own data. The constructor uses EXPECT because
// ASSERT returns from the function and cannot be used in a constructor.
struct Loaded {
    CGifDecoder decoder;
    explicit Loaded(const Bytes& data) { EXPECT_TRUE(decoder.LoadFromGifData(data.data(), int32_t(data.size()))); }
    // Advances the decoder one frame and returns a copy of the whole picture, four bytes per
    // pixel. The copy lets a test compare frames after the decoder has drawn the next one into its
    // buffer.
    Bytes Next(bool rgbOrder = true) {
        decoder.DecNextFrame(rgbOrder);
        const uint8_t* p = decoder.GetGifFrameBuffer();
        return Bytes(p, p + size_t(decoder.GetGifWidth()) * decoder.GetGifHeight() * 4);
    }
};

// Pixels match when both are transparent (alpha 0) or all four bytes agree.
void ExpectSamePicture(const Bytes& ours, const uint8_t* theirs, int w, int h, const std::string& what) {
    // Stops after five differing pixels, so one badly decoded frame does not flood the log.
    int bad = 0;
    for (int i = 0; i < w * h && bad < 5; ++i) {
        const uint8_t* a = &ours[size_t(i) * 4];
        const uint8_t* b = theirs + size_t(i) * 4;
        // The colour bytes of a fully transparent pixel are not visible, so the two decoders may
        // differ there.
        if (a[3] == 0 && b[3] == 0) continue;
        if (std::memcmp(a, b, 4) != 0) {
            ADD_FAILURE() << what << " pixel (" << i % w << "," << i / w << "): norb " << int(a[0]) << "," << int(a[1])
                          << "," << int(a[2]) << "," << int(a[3]) << " Pillow " << int(b[0]) << "," << int(b[1]) << ","
                          << int(b[2]) << "," << int(b[3]);
            ++bad;
        }
    }
}

class GifFiles : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The tool writes the GIFs into the folder and
    // prints one file name per line, which the loop collects for all tests to share.
    static void SetUpTestSuite() {
        sDir = new TempFolder;
        std::istringstream names(RunImageTool({"make-gifs", *sDir / "", NORB_CONVERT}));
        for (std::string n; std::getline(names, n);)
            if (!n.empty()) sNames.push_back(n);
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }
    static Bytes File(const std::string& name) { return ReadFile(*sDir / name); }
    static TempFolder* sDir;
    static std::vector<std::string> sNames;
};
TempFolder* GifFiles::sDir = nullptr;
std::vector<std::string> GifFiles::sNames;

TEST_F(GifFiles, EveryFrameMatchesPillow) {
    // The loop below would pass without checking anything if the tool had printed no names, so the
    // count is fixed first.
    ASSERT_EQ(sNames.size(), 14u);
    for (const std::string& name : sNames) {
        const std::string raw = *sDir / (name + ".rgba");
        // The tool writes all frames one after the other into the raw file and prints width,
        // height and frame count. The size check below ties the two together before any frame
        // offset is computed from them.
        std::istringstream info(RunImageTool({"gif-frames", *sDir / name, raw}));
        int w = 0, h = 0, frames = 0;
        info >> w >> h >> frames;
        const Bytes expected = ReadFile(raw);
        ASSERT_EQ(expected.size(), size_t(w) * h * 4 * frames) << name;
        Loaded gif(File(name));
        ASSERT_EQ(gif.decoder.GetGifWidth(), w) << name;
        ASSERT_EQ(gif.decoder.GetGifHeight(), h) << name;
        ASSERT_EQ(gif.decoder.GetFrameCount(), frames) << name;
        // Two rounds: the second plays the reopened data.
        for (int round = 0; round < 2; ++round)
            for (int f = 0; f < frames; ++f)
                ExpectSamePicture(gif.Next(), &expected[size_t(f) * w * h * 4], w, h,
                                  name + " frame " + std::to_string(f) + " round " + std::to_string(round));
    }
}

TEST_F(GifFiles, FrameIndexWrapsAndPictureRepeats) {
    Loaded gif(File("local_tables.gif"));
    ASSERT_EQ(gif.decoder.GetFrameCount(), 3);
    // The index names the frame the next step will decode: 0 before the first step, 1 after it,
    // and 0 again after the third.
    EXPECT_EQ(gif.decoder.GetCurFrameIndex(), 0);
    const Bytes first = gif.Next();
    EXPECT_EQ(gif.decoder.GetCurFrameIndex(), 1);
    gif.Next();
    EXPECT_EQ(gif.decoder.GetCurFrameIndex(), 2);
    gif.Next();
    EXPECT_EQ(gif.decoder.GetCurFrameIndex(), 0);
    // The fourth step must equal the first, so nothing of the last frame may remain when playback
    // wraps.
    EXPECT_EQ(gif.Next(), first);
    EXPECT_EQ(gif.decoder.GetCurFrameIndex(), 1);
    // Rewinding starts again from a cleared picture with the first frame.
    gif.Next();
    // The index stands at 2 here, so the reset happens in the middle of a round and not at a
    // natural wrap.
    gif.decoder.ResetGifFrameIndex();
    EXPECT_EQ(gif.decoder.GetCurFrameIndex(), 0);
    EXPECT_EQ(gif.Next(), first);
}

TEST_F(GifFiles, StillImageRepeatsAndInterlacedTwinIsEqual) {
    Loaded still(File("still.gif")), twin(File("still_interlaced.gif"));
    EXPECT_EQ(still.decoder.GetFrameCount(), 1);
    const Bytes a = still.Next();
    // With a single frame the index wraps back to 0 after each step.
    EXPECT_EQ(still.decoder.GetCurFrameIndex(), 0);
    EXPECT_EQ(still.Next(), a);
    EXPECT_EQ(twin.Next(), a);
    EXPECT_EQ(still.decoder.GetDelayTimeMS(), 100);  // no graphic control extension
}

TEST_F(GifFiles, DelaysAndByteOrder) {
    Loaded gif(File("dispose_0000.gif"));
    const int delays[] = {50, 70, 90, 110};
    for (int d : delays) {
        gif.Next();
        // The delay read after a step belongs to the frame just shown. The four values differ, so
        // a shift by one frame would fail.
        EXPECT_EQ(gif.decoder.GetDelayTimeMS(), d);
    }
    // Frame 0 of every test animation has colour (9, 99, 199) at the corner.
    Loaded order(File("dispose_0000.gif"));
    const Bytes rgba = order.Next(true);
    // Without the rewind the second call would decode frame 1 and the two byte orders could not be
    // compared.
    order.decoder.ResetGifFrameIndex();
    const Bytes bgra = order.Next(false);
    uint32_t a, b;
    std::memcpy(&a, rgba.data(), 4);
    std::memcpy(&b, bgra.data(), 4);
    // The bytes 09 63 C7 FF read as a little-endian word give 0xFFC76309. With red and blue
    // exchanged they are C7 63 09 FF, which reads as 0xFF0963C7.
    EXPECT_EQ(a, 0xFFC76309u);
    EXPECT_EQ(b, 0xFF0963C7u);
}

TEST(GifDecoder, RejectsWhatIsNotAGif) {
    CGifDecoder d;
    const uint8_t junk[] = "PNG is not GIF at all, not even close";
    EXPECT_FALSE(d.LoadFromGifData(junk, 0));
    EXPECT_FALSE(d.LoadFromGifData(junk, sizeof junk));
    // The signature alone is accepted by neither the length nor the content: no screen descriptor
    // follows it.
    EXPECT_FALSE(d.LoadFromGifData(reinterpret_cast<const uint8_t*>("GIF89a"), 6));
    EXPECT_FALSE(d.IsLoad());
    // After three failed loads on the same object the sizes are still zero and there is no buffer.
    EXPECT_EQ(d.GetGifWidth(), 0);
    EXPECT_EQ(d.GetGifHeight(), 0);
    EXPECT_EQ(d.GetGifFrameBuffer(), nullptr);
    d.DecNextFrame(false);  // nothing loaded: nothing happens
}

// ---------------------------------------------------------------- hand-made files

// Writes GIFs with giflib's encoder into memory.
class GifWriter {
public:
    // giflib keeps the address of mOut as its user data, so a writer must not be copied or moved
    // while it is open. The version has to be set before the screen descriptor, which writes the
    // header. giflib copies the colour map, so it is freed here, and it accepts only map sizes
    // that are powers of two.
    GifWriter(int w, int h, const std::vector<GifColorType>& global, int background = 0) {
        int err = 0;
        mGif = EGifOpen(&mOut, &GifWriter::Write, &err);
        EGifSetGifVersion(mGif, true);
        ColorMapObject* map = global.empty() ? nullptr : GifMakeMapObject(int(global.size()), global.data());
        EGifPutScreenDesc(mGif, w, h, 8, background, map);
        GifFreeMapObject(map);
    }
    // Describes the image written next, so it must come directly before it. Disposal sits in bits
    // 2 to 4, bit 0 says whether a transparent index exists, and the delay is in hundredths of a
    // second, low byte first. Control(1, 5, -1) writes 4, 5, 0, 0; a negative transparent means
    // none.
    void Control(int disposal, int delay, int transparent) {
        GifByteType ext[4] = {GifByteType((disposal << 2) | (transparent >= 0 ? 1 : 0)), GifByteType(delay & 0xFF),
                              GifByteType(delay >> 8), GifByteType(transparent >= 0 ? transparent : 0)};
        EGifPutExtension(mGif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    // indexes holds w * h entries row by row. An empty local list leaves the image with the global
    // map. A failed ASSERT leaves only this method, and the calling test goes on.
    void Image(int left, int top, int w, int h, const Bytes& indexes, const std::vector<GifColorType>& local = {}) {
        ColorMapObject* map = local.empty() ? nullptr : GifMakeMapObject(int(local.size()), local.data());
        ASSERT_NE(EGifPutImageDesc(mGif, left, top, w, h, false, map), GIF_ERROR);
        GifFreeMapObject(map);
        // giflib takes a non-const row and masks the indexes in place to the code width.
        for (int r = 0; r < h; ++r) EGifPutLine(mGif, const_cast<GifPixelType*>(&indexes[size_t(r) * w]), w);
    }
    // Closing writes the trailer and frees the giflib handle, so this can be called once and no
    // image may follow.
    Bytes Finish() {
        int err = 0;
        EGifCloseFile(mGif, &err);
        return mOut;
    }

private:
    // giflib hands over each piece of output here and treats a returned count other than n as a
    // write error.
    static int Write(GifFileType* gif, const GifByteType* data, int n) {
        auto* out = static_cast<Bytes*>(gif->UserData);
        out->insert(out->end(), data, data + n);
        return n;
    }
    Bytes mOut;
    GifFileType* mGif;
};

const std::vector<GifColorType> kFour = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// On a little-endian machine pictures from Next(false) read as 0xAARRGGBB and those from
// Next(true) as 0xAABBGGRR.
uint32_t PixelAt(const Bytes& pic, int w, int x, int y) {
    uint32_t v;
    std::memcpy(&v, &pic[(size_t(y) * w + x) * 4], 4);
    return v;
}

TEST(GifDecoder, ImageOutsideTheScreenIsPassedOver) {
    GifWriter w(4, 4, kFour);
    w.Image(0, 0, 4, 4, Bytes(16, 1));
    // Starts at 2 and is 4 wide, so it ends at 6 on a screen of 4. It still counts as a frame and
    // takes a step of its own.
    w.Image(2, 2, 4, 4, Bytes(16, 2));  // reaches past the screen
    w.Image(0, 0, 2, 2, Bytes(4, 3));
    const Bytes data = w.Finish();
    Loaded gif(data);
    ASSERT_EQ(gif.decoder.GetFrameCount(), 3);
    const Bytes red = gif.Next(false);
    EXPECT_EQ(PixelAt(red, 4, 3, 3), 0xFFFF0000u);
    EXPECT_EQ(gif.Next(false), red);  // nothing drawn
    const Bytes last = gif.Next(false);
    EXPECT_EQ(PixelAt(last, 4, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(last, 4, 3, 3), 0xFFFF0000u);
}

TEST(GifDecoder, IndexesOutsideTheMapAreTransparent) {
    // A two-entry global map; indexes 2 and 3 have no colour.
    GifWriter w(4, 1, {{10, 20, 30}, {40, 50, 60}});
    w.Image(0, 0, 4, 1, {1, 1, 1, 1});
    // The smallest GIF code size is two bits, so 2 and 3 can be stored even though the map has
    // only two entries.
    w.Image(0, 0, 4, 1, {0, 2, 3, 1});
    Loaded gif(w.Finish());
    gif.Next(true);
    const Bytes pic = gif.Next(true);
    EXPECT_EQ(PixelAt(pic, 4, 0, 0), 0xFF1E140Au);
    EXPECT_EQ(PixelAt(pic, 4, 1, 0), 0xFF3C3228u);  // kept from the frame before
    EXPECT_EQ(PixelAt(pic, 4, 2, 0), 0xFF3C3228u);
}

TEST(GifDecoder, NoColourMapDrawsNothingAndBackgroundOutsideMapClears) {
    {
        GifWriter w(2, 2, kFour);
        w.Image(0, 0, 2, 2, {1, 1, 1, 1});
        Bytes data = w.Finish();
        // Take the global colour table out: flag bit 7 of byte 10, 4 entries after the screen descriptor.
        ASSERT_EQ(data[10] & 0x87, 0x81);
        data[10] &= 0x7F;
        // The table must go together with its flag, or its bytes would be read as the start of the
        // next block.
        data.erase(data.begin() + 13, data.begin() + 13 + 12);
        Loaded gif(data);
        EXPECT_EQ(gif.decoder.GetFrameCount(), 1);
        EXPECT_EQ(gif.Next(), Bytes(16, 0));
    }
    {
        GifWriter w(2, 1, {{1, 2, 3}, {4, 5, 6}}, /*background*/ 200);
        w.Control(2, 0, -1);
        w.Image(0, 0, 2, 1, {1, 1});
        // Covers only the left pixel, so the right one shows what the disposal of the first image
        // left behind.
        w.Image(0, 0, 1, 1, {0});
        Loaded gif(w.Finish());
        gif.Next(true);
        const Bytes pic = gif.Next(true);
        EXPECT_EQ(PixelAt(pic, 2, 0, 0), 0xFF030201u);
        EXPECT_EQ(PixelAt(pic, 2, 1, 0), 0u);  // cleared, the background index has no colour
    }
}

TEST(GifDecoder, DisposalRules) {
    // Disposal 2 without transparency anywhere fills with the background colour.
    GifWriter w(2, 1, kFour, /*background*/ 3);
    // Each Control sets what happens to its image when the following frame is decoded, not while
    // the image itself is shown. That is why every check on a disposal below looks at the picture
    // one step later.
    w.Control(1, 5, -1);
    w.Image(0, 0, 2, 1, {1, 1});
    w.Control(2, 0, -1);
    w.Image(1, 0, 1, 1, {2});
    w.Control(3, 0, -1);
    w.Image(0, 0, 1, 1, {2});
    w.Control(0, 0, -1);
    w.Image(0, 0, 1, 1, {0});
    Loaded gif(w.Finish());
    Bytes p = gif.Next(false);
    EXPECT_EQ(gif.decoder.GetDelayTimeMS(), 50);
    p = gif.Next(false);
    EXPECT_EQ(PixelAt(p, 2, 1, 0), 0xFF00FF00u);
    p = gif.Next(false);  // the disposal-2 rectangle became blue first
    EXPECT_EQ(PixelAt(p, 2, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(p, 2, 1, 0), 0xFF0000FFu);
    p = gif.Next(false);  // disposal 3 restored (0,0) from the backup of frame 0
    // Index 0 is opaque black here, because the control block names no transparent index.
    EXPECT_EQ(PixelAt(p, 2, 0, 0), 0xFF000000u);
    EXPECT_EQ(PixelAt(p, 2, 1, 0), 0xFF0000FFu);
}

TEST(GifDecoder, DamagedDataEndsTheStepAndStillAdvances) {
    GifWriter w(3, 3, kFour);
    w.Image(0, 0, 3, 3, Bytes(9, 1));
    w.Image(0, 0, 3, 3, Bytes(9, 2));
    Bytes data = w.Finish();
    Bytes cut(data.begin(), data.end() - 8);  // the second image's data is cut short
    CGifDecoder d;
    ASSERT_TRUE(d.LoadFromGifData(cut.data(), int32_t(cut.size())));
    // Loading succeeds although the count is 0, so callers cannot take a true result as proof that
    // there are frames.
    EXPECT_EQ(d.GetFrameCount(), 0);  // the counting pass failed
    for (int i = 0; i < 3; ++i) {
        d.DecNextFrame(false);
        // With a count of 0 the index stays at 0 after each step.
        EXPECT_EQ(d.GetCurFrameIndex(), 0);
        uint32_t v;
        std::memcpy(&v, d.GetGifFrameBuffer(), 4);
        EXPECT_EQ(v, 0xFFFF0000u);  // every call shows the first image
    }
}

}  // namespace
