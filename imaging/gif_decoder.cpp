// CGifDecoder: plays an in-memory GIF frame by frame on top of giflib, which
// parses the records and decompresses the rows; composition and disposal are
// done here. This file is the only one that needs giflib.
//
// Whatever the file says, nothing is read or written outside the data, the
// colour maps and the two screen-sized buffers: an image that does not lie
// inside the logical screen is passed over, a pixel index outside the colour
// map in use is treated as transparent (the pixel keeps what the picture
// holds), and a background index outside the global map clears to 0.
#include <norb/imaging.h>

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Screens above this many pixels get no buffers, as if allocation had failed:
// the size comes from the file and must not decide how much memory is taken.
constexpr int64_t kMaxScreenPixels = static_cast<int64_t>(1) << 25;

// Pixel indexes are bytes, 0..255, so -1 can never match one.
constexpr int kNoTransparency = -1;

// giflib keeps a record of every image descriptor it reads; an animation that
// loops for hours would grow it without end, and nothing here uses it.
bool ReadImageDesc(GifFileType* pGif) {
    // The result is kept first, then the saved list is dropped and its counter reset with it.
    // giflib uses ImageCount as the index of the next saved record, so a stale count would point
    // past the newly allocated list. The descriptor in pGif->Image stays usable.
    const bool ok = DGifGetImageDesc(pGif) != GIF_ERROR;
    GifFreeSavedImages(pGif);
    pGif->ImageCount = 0;
    return ok;
}

// Consumes the compressed blocks without decompressing them. They must be read to the end,
// signalled by a null block, or the next record would be looked for in the middle of image data.
bool SkipImageData(GifFileType* pGif) {
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(pGif, &codeSize, &block) == GIF_ERROR) return false;
    while (block)
        if (DGifGetCodeNext(pGif, &block) == GIF_ERROR) return false;
    return true;
}

// A null block on entry means that the extension had no data, which counts as success.
bool SkipExtensionBlocks(GifFileType* pGif, GifByteType* block) {
    while (block)
        if (DGifGetExtensionNext(pGif, &block) == GIF_ERROR) return false;
    return true;
}

// The first byte of a block is its length. Requiring 4 guarantees that bytes 1 to 4, which the
// callers read, are there.
inline bool IsGraphicControl(int code, const GifByteType* block) {
    return code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4;
}

// A colour-map entry as a drawn pixel, bytes blue, green, red, alpha (or
// red, green, blue, alpha with rgbOrder).
inline uint32_t PixelOf(const GifColorType& c, bool rgbOrder) {
    // The channels are swapped in the value, not when storing. Pure red is 0xFFFF0000 by default,
    // stored as 00 00 FF FF, and 0xFF0000FF with rgbOrder, stored as FF 00 00 FF.
    const uint32_t hi = rgbOrder ? c.Blue : c.Red, lo = rgbOrder ? c.Red : c.Blue;
    return 0xFF000000u | (hi << 16) | (static_cast<uint32_t>(c.Green) << 8) | lo;
}

// Writing byte by byte, lowest first, gives the same layout on any machine and needs no alignment.
inline void StorePixel(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

// The null pointers matter: Unload runs at the start of every load and in the destructor, and it
// frees whatever these members hold.
CGifDecoder::CGifDecoder()
    : mpGif(nullptr),
      mpData(nullptr),
      mDataLength(0),
      mReadPos(0),
      mFirstRecordPos(0),
      mHasTransparency(false),
      mFrameCount(0),
      mFrameIndex(0),
      mpFrameBuffer(nullptr),
      mpBackupBuffer(nullptr),
      mPrevDisposal(0),
      mPrevLeft(0),
      mPrevTop(0),
      mPrevWidth(0),
      mPrevHeight(0),
      mDelayMS(100) {}

CGifDecoder::~CGifDecoder() { Unload(); }

// giflib's read callback, serving bytes from the decoder's copy of the file. UserData is the this
// pointer given to DGifOpen. A count shorter than asked, down to 0 at the end of the data, is how
// giflib learns that the input ran out.
int CGifDecoder::ReadData(GifFileType* pGif, uint8_t* pBuf, int size) {
    auto* self = pGif ? static_cast<CGifDecoder*>(pGif->UserData) : nullptr;
    if (!self || !self->mpData || size <= 0) return 0;
    const int32_t n = std::min<int32_t>(size, self->mDataLength - self->mReadPos);
    if (n <= 0) return 0;
    std::memcpy(pBuf, self->mpData + self->mReadPos, static_cast<size_t>(n));
    self->mReadPos += n;
    return n;
}

bool CGifDecoder::OpenGif() {
    int error = 0;
    // DGifOpen reads the header, screen size and global colour map through ReadData, so mReadPos
    // must be 0 before the call and stands at the first record after it.
    mpGif = DGifOpen(this, &CGifDecoder::ReadData, &error);
    return mpGif != nullptr;
}

// Takes its own copy of the data, since decoding goes on reading it long after this call; the
// caller may free theirs. Whatever was loaded before is gone even if the new data is refused.
bool CGifDecoder::LoadFromGifData(const uint8_t* pData, int32_t length) {
    Unload();
    if (!pData || length <= 0) return false;
    mpData = new (std::nothrow) uint8_t[static_cast<size_t>(length)];
    if (!mpData) return false;
    std::memcpy(mpData, pData, static_cast<size_t>(length));
    mDataLength = length;
    mReadPos = 0;
    mFirstRecordPos = 0;
    if (!OpenGif()) {
        Unload();
        return false;
    }
    // The position must be noted before Gif_Statistics walks the records; ResetGifFrameIndex
    // returns to it.
    mFirstRecordPos = mReadPos;
    Gif_Statistics();
    mFrameIndex = 0;
    // The product is formed in 64 bits, so a large screen size cannot overflow before it is
    // compared with the limit. Without buffers loading still succeeds: frames can be counted and
    // stepped through, but GetGifFrameBuffer returns null.
    const int64_t pixels = static_cast<int64_t>(mpGif->SWidth) * mpGif->SHeight;
    if (pixels > 0 && pixels <= kMaxScreenPixels) {
        mpFrameBuffer = new (std::nothrow) uint8_t[static_cast<size_t>(pixels) * 4]();
        mpBackupBuffer = new (std::nothrow) uint8_t[static_cast<size_t>(pixels) * 4]();
    }
    mPrevDisposal = 0;
    mPrevLeft = mPrevTop = mPrevWidth = mPrevHeight = 0;
    mDelayMS = 100;
    return true;
}

// Leaves the same state as the constructor, so it can be called repeatedly and after a load that
// failed halfway.
void CGifDecoder::Unload() {
    if (mpGif) {
        int error = 0;
        DGifCloseFile(mpGif, &error);
    }
    delete[] mpData;
    delete[] mpFrameBuffer;
    delete[] mpBackupBuffer;
    mpGif = nullptr;
    mpData = nullptr;
    mpFrameBuffer = mpBackupBuffer = nullptr;
    mDataLength = mReadPos = mFirstRecordPos = 0;
    mHasTransparency = false;
    mFrameCount = mFrameIndex = 0;
    mPrevDisposal = mPrevLeft = mPrevTop = mPrevWidth = mPrevHeight = 0;
    mDelayMS = 100;
}

bool CGifDecoder::IsLoad() { return mpGif != nullptr; }

int32_t CGifDecoder::GetGifWidth() { return mpGif ? mpGif->SWidth : 0; }

int32_t CGifDecoder::GetGifHeight() { return mpGif ? mpGif->SHeight : 0; }

int32_t CGifDecoder::GetFrameCount() { return mFrameCount; }

// DecNextFrame advances the index after drawing, so this is the frame to be decoded next, not the
// one in the buffer.
int32_t CGifDecoder::GetCurFrameIndex() { return mFrameIndex; }

// The buffer stays owned by the decoder, holds width * height * 4 bytes without row padding, and
// is freed by Unload or the next load.
uint8_t* CGifDecoder::GetGifFrameBuffer() { return mpFrameBuffer; }

int32_t CGifDecoder::GetDelayTimeMS() { return mDelayMS; }

// Nothing is redrawn here. The next DecNextFrame reads the first record again and, finding index
// 0, clears the canvas before drawing.
void CGifDecoder::ResetGifFrameIndex() {
    mReadPos = mFirstRecordPos;
    mFrameIndex = 0;
}

// Walks all records up to the terminator to count the images, without decompressing them, and
// notes whether a frame uses transparency. Data that ends before the terminator gives a count of
// 0.
void CGifDecoder::Gif_Statistics() {
    mFrameCount = 0;
    mHasTransparency = false;
    const int32_t start = mReadPos;
    for (bool more = true; more;) {
        GifRecordType type;
        if (DGifGetRecordType(mpGif, &type) == GIF_ERROR) {
            mFrameCount = 0;
            break;
        }
        switch (type) {
        case IMAGE_DESC_RECORD_TYPE:
            if (!ReadImageDesc(mpGif)) {
                mFrameCount = 0;
                break;
            }
            ++mFrameCount;
            if (!SkipImageData(mpGif)) mFrameCount = 0;
            break;
        case EXTENSION_RECORD_TYPE: {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(mpGif, &code, &block) == GIF_ERROR) {
                mFrameCount = 0;
                break;
            }
            // One transparent frame is enough to set this for the whole animation.
            // Gif_DecFromImage then clears disposed areas to 0 instead of the background colour.
            if (IsGraphicControl(code, block) && (block[1] & 1)) mHasTransparency = true;
            if (!SkipExtensionBlocks(mpGif, block)) mFrameCount = 0;
            break;
        }
        case TERMINATE_RECORD_TYPE: more = false; break;
        default:
            mFrameCount = 0;
            more = false;
            break;
        }
    }
    // The walk consumed the data, so the position goes back for the decoding that follows on the
    // same giflib handle.
    mReadPos = start;
}

void CGifDecoder::DecNextFrame(bool rgbOrder) {
    if (!mpGif) return;
    // Index 0 means a new round: the canvas and its backup are emptied, and no earlier frame is
    // left to dispose of.
    if (mFrameIndex == 0) {
        const size_t bytes = static_cast<size_t>(mpGif->SWidth) * static_cast<size_t>(mpGif->SHeight) * 4;
        if (mpFrameBuffer) std::memset(mpFrameBuffer, 0, bytes);
        if (mpFrameBuffer && mpBackupBuffer) std::memcpy(mpBackupBuffer, mpFrameBuffer, bytes);
        mPrevDisposal = 0;
        mPrevLeft = mPrevTop = mPrevWidth = mPrevHeight = 0;
    }
    Gif_DecFromImage(rgbOrder);
    // With three frames the index runs 1, 2, 0. If the count is 0 the index stays 0, so each call
    // clears the canvas and reopens the data afterwards.
    if (mFrameCount > 0) mFrameIndex = (mFrameIndex + 1) % mFrameCount;
    if (mFrameIndex == 0) {
        // Start over on the same data: giflib's decoder state cannot be rewound.
        int error = 0;
        // The new handle is opened as soon as the last frame is drawn. mReadPos must be 0 first,
        // because opening reads the header again. The frame buffer is left alone, so the last
        // frame remains visible.
        DGifCloseFile(mpGif, &error);
        mpGif = nullptr;
        mReadPos = 0;
        // If reopening fails everything is released, and IsLoad reports false from then on.
        if (!OpenGif()) {
            Unload();
            return;
        }
        mFirstRecordPos = mReadPos;
        mPrevDisposal = 0;
    }
}

// Reads records until it has handled one image. Extensions met on the way set the disposal, delay
// and transparent index for that image. The previous frame is disposed of here, just before the
// new one is drawn, so it stays visible until then.
void CGifDecoder::Gif_DecFromImage(bool rgbOrder) {
    GifFileType* gif = mpGif;
    const int32_t sw = gif->SWidth, sh = gif->SHeight;
    // One row of colour indexes, as wide as the screen; the max avoids a zero-sized request.
    std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[static_cast<size_t>(std::max(sw, 1))]);
    if (!line) return;
    int transparent = kNoTransparency;
    int32_t disposal = 0;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
        if (type == TERMINATE_RECORD_TYPE) continue;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
            if (IsGraphicControl(code, block)) {
                // Bits 2 to 4 hold the disposal and bit 0 tells whether block[4] is a transparent
                // index: 0x09 means disposal 2 with transparency.
                disposal = (block[1] >> 2) & 7;
                // The delay comes in hundredths of a second, low byte first, and is turned into
                // milliseconds: bytes 44 and 1 mean 300 hundredths, 440 + 2560 = 3000 ms. An image
                // without this block keeps the delay set earlier.
                mDelayMS = block[2] * 10 + block[3] * 2560;
                transparent = (block[1] & 1) ? block[4] : kNoTransparency;
            }
            if (!SkipExtensionBlocks(gif, block)) break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || !ReadImageDesc(gif)) break;

        const GifImageDesc& desc = gif->Image;
        const int32_t left = desc.Left, top = desc.Top, w = desc.Width, h = desc.Height;
        // The image's data is still consumed, so the next call starts at a record. The mPrev
        // fields are not touched, which leaves the disposal of the last drawn frame pending.
        if (left < 0 || top < 0 || w < 0 || h < 0 || left + w > sw || top + h > sh) {
            SkipImageData(gif);
            return;
        }
        // An image's own colour map takes precedence over the global one. If neither exists,
        // colors below is 0 and no pixel passes the index test.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;

        // Dispose of the frame drawn before this one.
        const bool prevInside = mPrevLeft >= 0 && mPrevTop >= 0 && mPrevWidth >= 0 && mPrevHeight >= 0 &&
                                mPrevLeft + mPrevWidth <= sw && mPrevTop + mPrevHeight <= sh;
        // Disposal 3 puts back the area from the backup, which holds the regions of frames with
        // disposal 1 drawn since the round began, on a cleared canvas.
        if (prevInside && mPrevDisposal == 3) {
            Gif_DecCopyBuf(mpBackupBuffer, sw, mPrevLeft, mPrevTop, mpFrameBuffer, sw, mPrevLeft, mPrevTop, mPrevWidth,
                           mPrevHeight);
        } else if (prevInside && mPrevDisposal == 2) {
            // 0 is a fully transparent pixel; an opaque background is used only if no frame has
            // transparency and the index lies inside the global map.
            uint32_t color = 0;
            const ColorMapObject* global = gif->SColorMap;
            if (!mHasTransparency && global && gif->SBackGroundColor >= 0 && gif->SBackGroundColor < global->ColorCount)
                color = PixelOf(global->Colors[gif->SBackGroundColor], rgbOrder);
            Gif_DecSetColor(mPrevLeft, mPrevTop, mPrevWidth, mPrevHeight, static_cast<int32_t>(color));
        }

        // Compose this image's rows; interlaced images come in four passes.
        static const int kPassStart[4] = {0, 4, 2, 1}, kPassStep[4] = {8, 8, 4, 2};
        // For a height of 10 the interlaced passes read rows 0 and 8, then 4, then 2 and 6, then
        // 1, 3, 5, 7 and 9, so each row comes up once.
        const int passes = desc.Interlace ? 4 : 1;
        const int colors = map ? map->ColorCount : 0;
        // An image without pixels has no rows to decode, so its data is skipped by hand to reach
        // the next record. It still becomes the previous frame.
        bool stop = w == 0 || h == 0;
        if (stop) SkipImageData(gif);
        for (int pass = 0; pass < passes && !stop; ++pass) {
            const int first = desc.Interlace ? kPassStart[pass] : 0, step = desc.Interlace ? kPassStep[pass] : 1;
            for (int32_t r = first; r < h; r += step) {
                // Offsetting by left stays inside the line, because left + w was checked against
                // the screen width.
                uint8_t* indexes = line.get() + left;
                // A row that cannot be decoded ends the image, but the rows already drawn stay and
                // the frame is recorded as usual.
                if (DGifGetLine(gif, indexes, w) == GIF_ERROR) {
                    stop = true;
                    break;
                }
                // Rows are decoded even without a frame buffer, since giflib has to use up the
                // image's data before the next record can be read.
                if (!mpFrameBuffer) continue;
                uint8_t* out = mpFrameBuffer +
                               (static_cast<size_t>(top + r) * static_cast<size_t>(sw) + static_cast<size_t>(left)) * 4;
                for (int32_t c = 0; c < w; ++c) {
                    const int index = indexes[c];
                    // Skipped pixels keep what the canvas shows. The second test also protects
                    // map, which may be null only when colors is 0.
                    if (index == transparent || index >= colors) continue;
                    StorePixel(out + 4 * c, PixelOf(map->Colors[index], rgbOrder));
                }
            }
        }

        // Must follow the drawing, so that the backup receives the composed picture. A later frame
        // with disposal 3 is undone back to this state.
        if (disposal == 1) Gif_DecCopyBuf(mpFrameBuffer, sw, left, top, mpBackupBuffer, sw, left, top, w, h);
        mPrevLeft = left;
        mPrevTop = top;
        mPrevWidth = w;
        mPrevHeight = h;
        mPrevDisposal = disposal;
        return;
    }
    // A damaged or missing record: nothing drawn this time.
    mPrevLeft = mPrevTop = mPrevWidth = mPrevHeight = 0;
    // With the remembered size at zero, this disposal value has no area to act on in the next
    // call.
    mPrevDisposal = disposal;
}

// Positions and line widths count pixels of 4 bytes. Ranges are not checked here, so callers must
// pass areas inside both buffers. A missing buffer, such as a backup that could not be allocated,
// turns the copy into a no-op.
void CGifDecoder::Gif_DecCopyBuf(const uint8_t* pSrc, int32_t srcLineWidth, int32_t srcX, int32_t srcY, uint8_t* pDst,
                                 int32_t dstLineWidth, int32_t dstX, int32_t dstY, int32_t width, int32_t height) {
    if (!pSrc || !pDst || width <= 0) return;
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(
            pDst + (static_cast<size_t>(dstY + r) * static_cast<size_t>(dstLineWidth) + static_cast<size_t>(dstX)) * 4,
            pSrc + (static_cast<size_t>(srcY + r) * static_cast<size_t>(srcLineWidth) + static_cast<size_t>(srcX)) * 4,
            static_cast<size_t>(width) * 4);
}

// Fills an area of the canvas without blending. The colour is a pixel packed by PixelOf, or 0, and
// arrives signed, so it is cast back before its bytes are split. An area that is not wholly inside
// the screen is ignored, not clipped.
void CGifDecoder::Gif_DecSetColor(int32_t x, int32_t y, int32_t width, int32_t height, int32_t color) {
    if (!mpFrameBuffer || !mpGif) return;
    const int32_t sw = mpGif->SWidth, sh = mpGif->SHeight;
    if (x < 0 || y < 0 || width < 0 || height < 0 || x + width > sw || y + height > sh) return;
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* p =
            mpFrameBuffer + (static_cast<size_t>(y + r) * static_cast<size_t>(sw) + static_cast<size_t>(x)) * 4;
        for (int32_t c = 0; c < width; ++c) StorePixel(p + 4 * c, static_cast<uint32_t>(color));
    }
}
