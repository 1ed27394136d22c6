// Imaging: colour models, RGB/YUV frame conversion, drawing into pixel buffers,
// BMP files and bitmaps, heat maps, GIF decoding, gradual intensity maps.
#pragma once

#include <norb/last_error.h>
#include <norb/types.h>

class CPtrCtrl;

extern "C" {

// ---------------------------------------------------------------- colour models

// H in degrees [0, 360), S and V in [0, 1].
NORB_API void RGBToHSV(uint8_t R, uint8_t G, uint8_t B, double* H, double* S, double* V);
NORB_API void HSVToRGB(double H, double S, double V, uint8_t* R, uint8_t* G, uint8_t* B);
// H in degrees [0, 360), L and S in [0, 1].
NORB_API void RGBToHLS(double* H, double* L, double* S, uint8_t R, uint8_t G, uint8_t B);
NORB_API void HLSToRGB(uint8_t* R, uint8_t* G, uint8_t* B, double H, double L, double S);
// BT.601 studio range through the shared lookup tables.
NORB_API void RGBToYUV(uint8_t R, uint8_t G, uint8_t B, uint8_t* Y, uint8_t* U, uint8_t* V);
NORB_API void YUVToRGB(uint8_t Y, uint8_t U, uint8_t V, uint8_t* R, uint8_t* G, uint8_t* B);
// Fills the YUV tables once per process; every converter calls it itself.
NORB_API void InitLookupTable(void);

// ---------------------------------------------------------------- frame conversion
// planeFlag 0: U plane first, otherwise V first. order non-zero: red most
// significant (24-bit bytes B,G,R; 16-bit red in the top field).

NORB_API void RGB888ToYUV420(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag,
                             int32_t srcStride, int32_t order);
NORB_API void RGB555ToYUV420(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag,
                             int32_t srcStride, int32_t order);
NORB_API void RGB565ToYUV420(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag,
                             int32_t srcStride, int32_t order);
NORB_API void YUV420ToRGB888(int32_t width, int32_t height, const uint8_t* pSrc, int32_t planeFlag, uint8_t* pDst,
                             int32_t dstStride, int32_t order);
NORB_API void YUV420ToRGB555(int32_t width, int32_t height, const uint8_t* pSrc, int32_t planeFlag, uint8_t* pDst,
                             int32_t dstStride, int32_t order);
NORB_API void YUV420ToRGB565(int32_t width, int32_t height, const uint8_t* pSrc, int32_t planeFlag, uint8_t* pDst,
                             int32_t dstStride, int32_t order);
NORB_API void RGB888ToYUV422(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag,
                             int32_t srcStride, int32_t order);
NORB_API void RGB555ToYUV422(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag,
                             int32_t srcStride, int32_t order);
NORB_API void RGB565ToYUV422(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag,
                             int32_t srcStride, int32_t order);
NORB_API void YUV422ToRGB888(int32_t width, int32_t height, const uint8_t* pSrc, int32_t planeFlag, uint8_t* pDst,
                             int32_t dstStride, int32_t order);
NORB_API void YUV422ToRGB555(int32_t width, int32_t height, const uint8_t* pSrc, int32_t planeFlag, uint8_t* pDst,
                             int32_t dstStride, int32_t order);
NORB_API void YUV422ToRGB565(int32_t width, int32_t height, const uint8_t* pSrc, int32_t planeFlag, uint8_t* pDst,
                             int32_t dstStride, int32_t order);
NORB_API void RGB888ToYUV444(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag,
                             int32_t srcStride, int32_t order);
NORB_API void RGB555ToYUV444(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag,
                             int32_t srcStride, int32_t order);
NORB_API void RGB565ToYUV444(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag,
                             int32_t srcStride, int32_t order);
NORB_API void YUV444ToRGB888(int32_t width, int32_t height, const uint8_t* pSrc, int32_t planeFlag, uint8_t* pDst,
                             int32_t dstStride, int32_t order);
NORB_API void YUV444ToRGB565(int32_t width, int32_t height, const uint8_t* pSrc, int32_t planeFlag, uint8_t* pDst,
                             int32_t dstStride, int32_t order);
NORB_API void YUY2ToRGB888(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t dstStride,
                           int32_t order);
NORB_API void YVY2ToRGB888(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t dstStride,
                           int32_t order);
// Pixels are written blue, green, red, alpha whatever the flag; alpha comes
// from the alpha plane (one byte per pixel), which is required.
NORB_API void YUY2ToARGB32(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t dstStride,
                           int32_t flag, const uint8_t* pAlpha, int32_t alphaStride);
NORB_API void YVY2ToARGB32(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t dstStride,
                           int32_t flag, const uint8_t* pAlpha, int32_t alphaStride);
NORB_API void RGB565ToRGB555(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t srcStride,
                             int32_t dstStride, int32_t swap);
NORB_API void RGB555ToRGB565(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t srcStride,
                             int32_t dstStride, int32_t swap);
NORB_API void RGB888ToRGB565(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t srcStride,
                             int32_t dstStride, int32_t swap);
NORB_API void RGB565ToRGB888(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t srcStride,
                             int32_t dstStride, int32_t swap);
NORB_API void RGB888ToRGB555(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t srcStride,
                             int32_t dstStride, int32_t swap);
NORB_API void RGB555ToRGB888(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t srcStride,
                             int32_t dstStride, int32_t swap);
NORB_API void YUVToYUYV_422(int32_t width, int32_t height, const uint8_t* pSrc, int32_t planeFlag, uint8_t* pDst);
NORB_API void YUYVToYUV_422(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag);
NORB_API void YUYV422ToYUV420(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag);
NORB_API void YUV422ToYUV420(int32_t width, int32_t height, const uint8_t* pSrc, int32_t srcPlaneFlag, uint8_t* pDst,
                             int32_t dstPlaneFlag);
NORB_API void YUV420ToYUV422(int32_t width, int32_t height, const uint8_t* pSrc, int32_t srcPlaneFlag, uint8_t* pDst,
                             int32_t dstPlaneFlag);
NORB_API void YUV420SPToYUV420(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t flag);
NORB_API void YUV420ToYUV420SP(int32_t width, int32_t height, const uint8_t* pSrc, int32_t flag, uint8_t* pDst);

// ---------------------------------------------------------------- drawing into buffers
// 32-bit pixels are 0xAARRGGBB stored little-endian. Rectangles must lie in
// their buffers; parts left of column 0, above row 0 or beyond the row that the
// stride describes are clipped, rows below the buffer's end cannot be seen here.
// Results are non-zero when something was drawn.

// Named colours, 0x00BBGGRR (red in the low byte).
NORB_API extern const uint32_t gCommonColorTable[5][10];

NORB_API int32_t DrawBufferOnBuffer(uint8_t* pDst, const RECT* pDstRect, int32_t dstStride, const uint8_t* pSrc,
                                    const RECT* pSrcRect, int32_t srcStride, int32_t bytesPerPixel);
NORB_API int32_t AlphaDrawBufferOnBuffer_ARGB(uint32_t* pDst, const RECT* pDstRect, int32_t dstStride,
                                              const uint32_t* pSrc, const RECT* pSrcRect, int32_t srcStride);
NORB_API int32_t StretchBufferOnBuffer(uint8_t* pDst, const RECT* pDstRect, int32_t dstStride, const uint8_t* pSrc,
                                       const RECT* pSrcRect, int32_t srcStride, int32_t bytesPerPixel);
NORB_API int32_t AlphaStretchBufferOnBuffer_ARGB(uint32_t* pDst, const RECT* pDstRect, int32_t dstStride,
                                                 const uint32_t* pSrc, const RECT* pSrcRect, int32_t srcStride);
// mode: 0x01 centre / 0x04 right horizontally, 0x10 centre / 0x40 bottom vertically.
NORB_API int32_t DrawBuffer(uint8_t* pDst, const RECT* pDstRect, int32_t dstStride, const uint8_t* pSrc,
                            const RECT* pSrcRect, int32_t srcStride, int32_t bytesPerPixel, int32_t stretch,
                            int32_t useAlpha, int32_t mode);
NORB_API int32_t GetRectByMode(RECT* pDstRect, RECT* pSrcRect, int32_t stretch, int32_t mode);
NORB_API int32_t DrawColorOnBuffer(uint32_t color, uint32_t* pDst, const RECT* pRect, int32_t stride);
NORB_API int32_t SetAlphaBufferColor_ARGB(uint32_t color, uint32_t* pDst, const RECT* pDstRect, int32_t dstStride,
                                          const uint8_t* pMask, const RECT* pMaskRect, int32_t maskStride);
NORB_API int32_t DrawPointByPen(uint32_t* pDst, int32_t width, int32_t height, int32_t x, int32_t y,
                                const uint32_t* pPen, uint32_t opacity, int32_t penSize, int32_t drawnSize,
                                int32_t penLeft, int32_t penRight, int32_t penTop, int32_t penBottom);
// Points go to pPoints (may be null) as values x | (uint64)y << 32.
NORB_API int32_t DrawLineOnBuffer(uint8_t* pBuffer, POINT start, POINT end, int32_t width, int32_t height,
                                  int32_t stride, int32_t bytesPerPixel, int32_t penWidth, const uint8_t* pPen,
                                  CPtrCtrl* pPoints);

// ---------------------------------------------------------------- BMP files, bitmaps, heat maps
// A palette-less bitmap of 8 bits per pixel or fewer gets the grey ramp of 2^n
// entries (entry i = i * 255 / (2^n - 1)) in place of the system palette.

// The savers write nothing for null pixels, unusable sizes or a file that cannot be made,
// and leave no partial file when a write fails (logged at level 3). The Checked forms say
// so: 1 when the whole file was written, 0 with the last error set (GetNorbLastError).
NORB_API void SaveRgbBufferToBmpFile(const uint8_t* pPixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                                     int32_t srcStride, const void* pPalette, int32_t paletteEntries, const char* path);
NORB_API int32_t SaveRgbBufferToBmpFileChecked(const uint8_t* pPixels, int32_t width, int32_t height,
                                               int32_t bitsPerPixel, int32_t srcStride, const void* pPalette,
                                               int32_t paletteEntries, const char* path);
NORB_API void SaveRgbBufferToBmpFileV5(const uint8_t* pPixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                                       int32_t srcStride, uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                                       uint32_t alphaMask, const void* pPalette, int32_t paletteEntries,
                                       const char* path);
NORB_API int32_t SaveRgbBufferToBmpFileV5Checked(const uint8_t* pPixels, int32_t width, int32_t height,
                                                 int32_t bitsPerPixel, int32_t srcStride, uint32_t redMask,
                                                 uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask,
                                                 const void* pPalette, int32_t paletteEntries, const char* path);
NORB_API void SaveRgb565BufferToBmpFile(const uint8_t* pPixels, int32_t width, int32_t height, int32_t srcStride,
                                        const char* path);
NORB_API int32_t SaveRgb565BufferToBmpFileChecked(const uint8_t* pPixels, int32_t width, int32_t height,
                                                  int32_t srcStride, const char* path);
// *ppPixels non-null: copied into the bitmap; null: receives the bitmap's pixels.
NORB_API HBITMAP CreateHBitmap(void** ppPixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                               const void* pPalette, int32_t paletteEntries);
#if !defined(_WIN32)
// Copies the bitmap's info header, and up to maxEntries palette entries (or the
// three bit-field masks) into pPalette when given; returns the palette entries
// held, -1 for a null handle.
NORB_API int32_t NorbGetBitmapInfo(HBITMAP hBitmap, BITMAPINFOHEADER* pHeader, RGBQUAD* pPalette, int32_t maxEntries);
// The bitmap's pixel rows (|height| rows of the BMP row size, in the order the
// header's height sign gives), null for a null handle.
NORB_API void* NorbGetBitmapBits(HBITMAP hBitmap);
// Frees a bitmap made by CreateHBitmap; null is accepted.
NORB_API void NorbDeleteBitmap(HBITMAP hBitmap);
#endif

NORB_API int32_t InitHotImageColorTable(uint32_t* pTable);
NORB_API int32_t InitHotImageColorTable2(uint32_t* pTable, uint32_t firstColor, uint32_t lastColor);
NORB_API void ImageDataToHotImage(const double* pValues, int32_t count, double minimum, double maximum,
                                  const uint32_t* pTable, uint32_t* pOutPixels, uint8_t* pOutIndexes);

// ---------------------------------------------------------------- gradual intensity maps
// Map of width x height bytes; every write keeps the larger value.

NORB_API void DrawGradualLine(int32_t width, int32_t height, double x0, double y0, double x1, double y1, double r0,
                              double r1, double s0, double s1, uint8_t* pMap);
NORB_API void DrawGradualMultiLine(int32_t width, int32_t height, CPtrCtrl* pPoints, double r0, double r1, double s0,
                                   double s1, uint8_t* pMap);
NORB_API void DrawGradualPointList(int32_t width, int32_t height, CPtrCtrl* pPoints, double r0, double r1, double s0,
                                   double s1, uint8_t* pMap);

}  // extern "C"

// ---------------------------------------------------------------- GIF decoder

struct GifFileType;

// Plays a GIF held in memory: each DecNextFrame composes the next frame onto a
// picture of the logical screen (32-bit pixels, alpha 0xFF where drawn).
class NORB_API CGifDecoder {
public:
    CGifDecoder();
    virtual ~CGifDecoder();
    // The decoder owns its handle and buffers: copies are refused.
    CGifDecoder(const CGifDecoder&) = delete;
    CGifDecoder& operator=(const CGifDecoder&) = delete;

    bool LoadFromGifData(const uint8_t* pData, int32_t length);
    void Unload();
    bool IsLoad();
    int32_t GetGifWidth();
    int32_t GetGifHeight();
    int32_t GetFrameCount();
    int32_t GetCurFrameIndex();
    uint8_t* GetGifFrameBuffer();
    // rgbOrder false: bytes blue, green, red, alpha; true: red, green, blue, alpha.
    void DecNextFrame(bool rgbOrder);
    int32_t GetDelayTimeMS();
    void ResetGifFrameIndex();

private:
    static int ReadData(GifFileType* pGif, uint8_t* pBuf, int size);
    bool OpenGif();
    void Gif_Statistics();
    void Gif_DecFromImage(bool rgbOrder);
    void Gif_DecCopyBuf(const uint8_t* pSrc, int32_t srcLineWidth, int32_t srcX, int32_t srcY, uint8_t* pDst,
                        int32_t dstLineWidth, int32_t dstX, int32_t dstY, int32_t width, int32_t height);
    void Gif_DecSetColor(int32_t x, int32_t y, int32_t width, int32_t height, int32_t color);

    GifFileType* mpGif;
    uint8_t* mpData;
    int32_t mDataLength;
    int32_t mReadPos;
    int32_t mFirstRecordPos;
    bool mHasTransparency;
    int32_t mFrameCount;
    int32_t mFrameIndex;
    uint8_t* mpFrameBuffer;
    uint8_t* mpBackupBuffer;
    int32_t mPrevDisposal;
    int32_t mPrevLeft;
    int32_t mPrevTop;
    int32_t mPrevWidth;
    int32_t mPrevHeight;
    int32_t mDelayMS;
};
