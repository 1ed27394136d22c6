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
// The reverse of RGBToHSV, each channel truncated to a byte (a V of 0.999 gives 254); an H
// below 0 or from 360 on takes the formula of the last sector (300 to 360).
NORB_API void HSVToRGB(double H, double S, double V, uint8_t* R, uint8_t* G, uint8_t* B);
// H in degrees [0, 360), L and S in [0, 1].
NORB_API void RGBToHLS(double* H, double* L, double* S, uint8_t R, uint8_t G, uint8_t B);
// The reverse of RGBToHLS, each channel truncated to a byte.
NORB_API void HLSToRGB(uint8_t* R, uint8_t* G, uint8_t* B, double H, double L, double S);
// BT.601 studio range through the shared lookup tables.
NORB_API void RGBToYUV(uint8_t R, uint8_t G, uint8_t B, uint8_t* Y, uint8_t* U, uint8_t* V);
// The reverse of RGBToYUV through the same tables, each channel clamped to 0..255.
NORB_API void YUVToRGB(uint8_t Y, uint8_t U, uint8_t V, uint8_t* R, uint8_t* G, uint8_t* B);
// Fills the YUV tables once per process; every converter calls it itself.
NORB_API void InitLookupTable(void);

// ---------------------------------------------------------------- frame conversion
// planeFlag 0: U plane first, otherwise V first. order non-zero: red most
// significant (24-bit bytes B,G,R; 16-bit red in the top field).

// 3-byte pixels (rows srcStride bytes apart) into planar 4:2:0: a Y plane of width x height
// bytes, then two chroma planes of a quarter of that, each sample the average of a 2 x 2
// block. An odd last row or column is not converted. Sizes count as their absolute values;
// a null pointer does nothing, as in every converter here.
NORB_API void RGB888ToYUV420(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag,
                             int32_t srcStride, int32_t order);
// As RGB888ToYUV420 from little-endian 16-bit 5-5-5 pixels (bit 15 ignored).
NORB_API void RGB555ToYUV420(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag,
                             int32_t srcStride, int32_t order);
// As RGB888ToYUV420 from little-endian 16-bit 5-6-5 pixels.
NORB_API void RGB565ToYUV420(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag,
                             int32_t srcStride, int32_t order);
// The reverse of RGB888ToYUV420: each 2 x 2 block takes its one chroma sample; rows of the
// result dstStride bytes apart. Nothing for a height below 2.
NORB_API void YUV420ToRGB888(int32_t width, int32_t height, const uint8_t* pSrc, int32_t planeFlag, uint8_t* pDst,
                             int32_t dstStride, int32_t order);
// As YUV420ToRGB888 into little-endian 16-bit 5-5-5 pixels (bit 15 0).
NORB_API void YUV420ToRGB555(int32_t width, int32_t height, const uint8_t* pSrc, int32_t planeFlag, uint8_t* pDst,
                             int32_t dstStride, int32_t order);
// As YUV420ToRGB888 into little-endian 16-bit 5-6-5 pixels.
NORB_API void YUV420ToRGB565(int32_t width, int32_t height, const uint8_t* pSrc, int32_t planeFlag, uint8_t* pDst,
                             int32_t dstStride, int32_t order);
// As RGB888ToYUV420 into planar 4:2:2: chroma planes of half the Y plane, a row of
// width / 2 samples per image row, each the average of a pixel pair; every row is converted.
NORB_API void RGB888ToYUV422(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag,
                             int32_t srcStride, int32_t order);
// As RGB888ToYUV422 from little-endian 16-bit 5-5-5 pixels (bit 15 ignored).
NORB_API void RGB555ToYUV422(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag,
                             int32_t srcStride, int32_t order);
// As RGB888ToYUV422 from little-endian 16-bit 5-6-5 pixels.
NORB_API void RGB565ToYUV422(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag,
                             int32_t srcStride, int32_t order);
// The reverse of RGB888ToYUV422: each pixel pair of a row takes its one chroma sample.
NORB_API void YUV422ToRGB888(int32_t width, int32_t height, const uint8_t* pSrc, int32_t planeFlag, uint8_t* pDst,
                             int32_t dstStride, int32_t order);
// As YUV422ToRGB888 into little-endian 16-bit 5-5-5 pixels (bit 15 0).
NORB_API void YUV422ToRGB555(int32_t width, int32_t height, const uint8_t* pSrc, int32_t planeFlag, uint8_t* pDst,
                             int32_t dstStride, int32_t order);
// As YUV422ToRGB888 into little-endian 16-bit 5-6-5 pixels.
NORB_API void YUV422ToRGB565(int32_t width, int32_t height, const uint8_t* pSrc, int32_t planeFlag, uint8_t* pDst,
                             int32_t dstStride, int32_t order);
// As RGB888ToYUV420 into planar 4:4:4: three planes of width x height bytes, one Y, U and V
// per pixel.
NORB_API void RGB888ToYUV444(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag,
                             int32_t srcStride, int32_t order);
// As RGB888ToYUV444 from little-endian 16-bit 5-5-5 pixels (bit 15 ignored).
NORB_API void RGB555ToYUV444(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag,
                             int32_t srcStride, int32_t order);
// As RGB888ToYUV444 from little-endian 16-bit 5-6-5 pixels.
NORB_API void RGB565ToYUV444(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag,
                             int32_t srcStride, int32_t order);
// The reverse of RGB888ToYUV444.
NORB_API void YUV444ToRGB888(int32_t width, int32_t height, const uint8_t* pSrc, int32_t planeFlag, uint8_t* pDst,
                             int32_t dstStride, int32_t order);
// As YUV444ToRGB888 into little-endian 16-bit 5-6-5 pixels.
NORB_API void YUV444ToRGB565(int32_t width, int32_t height, const uint8_t* pSrc, int32_t planeFlag, uint8_t* pDst,
                             int32_t dstStride, int32_t order);
// Packed 4:2:2 (Y0 U Y1 V for each pixel pair, rows without gaps) into 3-byte pixels, rows
// dstStride bytes apart; an odd last pixel of a row is dropped.
NORB_API void YUY2ToRGB888(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t dstStride,
                           int32_t order);
// As YUY2ToRGB888 for groups Y0 V Y1 U.
NORB_API void YVY2ToRGB888(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t dstStride,
                           int32_t order);
// As YUY2ToRGB888 into 32-bit pixels, written blue, green, red, alpha whatever the flag;
// alpha comes from the alpha plane (one byte per pixel, rows alphaStride bytes apart),
// without which nothing is converted.
NORB_API void YUY2ToARGB32(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t dstStride,
                           int32_t flag, const uint8_t* pAlpha, int32_t alphaStride);
// As YUY2ToARGB32 for groups Y0 V Y1 U.
NORB_API void YVY2ToARGB32(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t dstStride,
                           int32_t flag, const uint8_t* pAlpha, int32_t alphaStride);
// Repacks 5-6-5 pixels as 5-5-5 (green loses its lowest bit); swap non-zero first exchanges
// the top and bottom fields (red and blue). Sizes are taken as they are: below 1, nothing.
NORB_API void RGB565ToRGB555(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t srcStride,
                             int32_t dstStride, int32_t swap);
// Repacks 5-5-5 pixels as 5-6-5 (green gains a 0 lowest bit, bit 15 is dropped); swap as
// in RGB565ToRGB555.
NORB_API void RGB555ToRGB565(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t srcStride,
                             int32_t dstStride, int32_t swap);
// Packs 3-byte pixels as 5-6-5: byte 2 into the top field and byte 0 into the bottom one,
// the other way round with swap non-zero; byte 1 is green. Sizes below 1: nothing.
NORB_API void RGB888ToRGB565(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t srcStride,
                             int32_t dstStride, int32_t swap);
// The reverse of RGB888ToRGB565, with the same swap; the low bits of each byte are 0.
NORB_API void RGB565ToRGB888(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t srcStride,
                             int32_t dstStride, int32_t swap);
// As RGB888ToRGB565 into 5-5-5 pixels (bit 15 0).
NORB_API void RGB888ToRGB555(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t srcStride,
                             int32_t dstStride, int32_t swap);
// The reverse of RGB888ToRGB555, with the same swap; the low bits of each byte are 0.
NORB_API void RGB555ToRGB888(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t srcStride,
                             int32_t dstStride, int32_t swap);
// Planar 4:2:2 into packed YUYV (Y0 U Y1 V for each pixel pair); the samples are moved,
// not converted.
NORB_API void YUVToYUYV_422(int32_t width, int32_t height, const uint8_t* pSrc, int32_t planeFlag, uint8_t* pDst);
// The reverse of YUVToYUYV_422.
NORB_API void YUYVToYUV_422(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag);
// Packed YUYV into planar 4:2:0: the Y of both rows of a pair is kept, each block takes the
// chroma of the upper row.
NORB_API void YUYV422ToYUV420(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t planeFlag);
// Planar 4:2:2 into planar 4:2:0: the Y plane is copied, each chroma sample is the average
// (rounded down) of the two rows; the two plane flags are independent.
NORB_API void YUV422ToYUV420(int32_t width, int32_t height, const uint8_t* pSrc, int32_t srcPlaneFlag, uint8_t* pDst,
                             int32_t dstPlaneFlag);
// Planar 4:2:0 into planar 4:2:2: the Y plane is copied, each chroma row goes to both
// image rows; the two plane flags are independent.
NORB_API void YUV420ToYUV422(int32_t width, int32_t height, const uint8_t* pSrc, int32_t srcPlaneFlag, uint8_t* pDst,
                             int32_t dstPlaneFlag);
// Semi-planar 4:2:0 (a Y plane, then interleaved chroma pairs) into planar 4:2:0: flag 0
// sends the even chroma bytes to the first plane and the odd ones to the second, non-zero
// the other way round. Sizes below 1: nothing.
NORB_API void YUV420SPToYUV420(int32_t width, int32_t height, const uint8_t* pSrc, uint8_t* pDst, int32_t flag);
// The reverse of YUV420SPToYUV420 with the same flag.
NORB_API void YUV420ToYUV420SP(int32_t width, int32_t height, const uint8_t* pSrc, int32_t flag, uint8_t* pDst);

// ---------------------------------------------------------------- drawing into buffers
// 32-bit pixels are 0xAARRGGBB stored little-endian. Rectangles must lie in
// their buffers; parts left of column 0, above row 0 or beyond the row that the
// stride describes are clipped, rows below the buffer's end cannot be seen here.
// Results are non-zero when something was drawn.

// Named colours, 0x00BBGGRR (red in the low byte).
NORB_API extern const uint32_t gCommonColorTable[5][10];

// Copies the smaller of the two rectangles' widths and heights from the source rectangle's
// top-left to the destination's, bytesPerPixel bytes a pixel. 0 for a null pointer, a
// bytesPerPixel below 1 or nothing left to copy.
NORB_API int32_t DrawBufferOnBuffer(uint8_t* pDst, const RECT* pDstRect, int32_t dstStride, const uint8_t* pSrc,
                                    const RECT* pSrcRect, int32_t srcStride, int32_t bytesPerPixel);
// As DrawBufferOnBuffer for 32-bit pixels, blending the source over the destination: a
// source alpha of 0 keeps the destination pixel, a destination alpha of 0 takes the source
// pixel, other pixels are weighted by both alphas.
NORB_API int32_t AlphaDrawBufferOnBuffer_ARGB(uint32_t* pDst, const RECT* pDstRect, int32_t dstStride,
                                              const uint32_t* pSrc, const RECT* pSrcRect, int32_t srcStride);
// Scales the source rectangle onto the destination rectangle by nearest sample, without
// interpolation. 0 for a null pointer, a bytesPerPixel below 1 or an empty rectangle.
NORB_API int32_t StretchBufferOnBuffer(uint8_t* pDst, const RECT* pDstRect, int32_t dstStride, const uint8_t* pSrc,
                                       const RECT* pSrcRect, int32_t srcStride, int32_t bytesPerPixel);
// As StretchBufferOnBuffer for 32-bit pixels, blending each sample over the destination
// pixel as AlphaDrawBufferOnBuffer_ARGB does, in integers.
NORB_API int32_t AlphaStretchBufferOnBuffer_ARGB(uint32_t* pDst, const RECT* pDstRect, int32_t dstStride,
                                                 const uint32_t* pSrc, const RECT* pSrcRect, int32_t srcStride);
// Places the source in the destination rectangle by mode (GetRectByMode) and copies it:
// scaled when stretch is non-zero and the sizes differ, blended when useAlpha is non-zero
// and bytesPerPixel is 4. mode: 0x01 centre / 0x04 right horizontally, 0x10 centre / 0x40
// bottom vertically (a centre bit wins).
NORB_API int32_t DrawBuffer(uint8_t* pDst, const RECT* pDstRect, int32_t dstStride, const uint8_t* pSrc,
                            const RECT* pSrcRect, int32_t srcStride, int32_t bytesPerPixel, int32_t stretch,
                            int32_t useAlpha, int32_t mode);
// Fits the two rectangles to each other for DrawBuffer. Without stretch, or with equal sizes,
// mode aligns the smaller picture in the larger by moving the left and top of the destination
// (source smaller) or of the source (source larger). With stretch and a centre bit (0x01 or
// 0x10) the destination becomes the largest centred rectangle of the source's aspect ratio;
// with neither bit both stay. 0 for a null rectangle or, when keeping the ratio, an empty one.
NORB_API int32_t GetRectByMode(RECT* pDstRect, RECT* pSrcRect, int32_t stretch, int32_t mode);
// Sets every 32-bit pixel of the rectangle to color. 0 for a null pointer or nothing left
// to fill.
NORB_API int32_t DrawColorOnBuffer(uint32_t color, uint32_t* pDst, const RECT* pRect, int32_t stride);
// Over the smaller of the two rectangles, each destination pixel becomes color's red, green
// and blue with the alpha (color's alpha x mask byte) >> 8; the mask has one byte a pixel.
NORB_API int32_t SetAlphaBufferColor_ARGB(uint32_t color, uint32_t* pDst, const RECT* pDstRect, int32_t dstStride,
                                          const uint8_t* pMask, const RECT* pMaskRect, int32_t maskStride);
// Stamps a square pen image of penSize x penSize 32-bit pixels centred on (x, y) into a
// buffer of width x height pixels (rows width pixels apart), blending each pen pixel at
// opacity (its low 8 bits); a buffer pixel of alpha 0 takes the pen pixel as it is. Each side
// of the stamped area ends at the pen image's edge when its flag (penLeft ...) is set, else
// at that of a square of drawnSize. Pixels outside the buffer are skipped. 0 for a null
// pointer or a size below 1.
NORB_API int32_t DrawPointByPen(uint32_t* pDst, int32_t width, int32_t height, int32_t x, int32_t y,
                                const uint32_t* pPen, uint32_t opacity, int32_t penSize, int32_t drawnSize,
                                int32_t penLeft, int32_t penRight, int32_t penTop, int32_t penBottom);
// Draws a line from start to end with a square pen of penWidth pixels (at least 1), each of
// its rows the penWidth pixels of pPen, both points first moved so that the pen fits the
// buffer. The start point, then at each step the pen's new column or the top-left corner of
// its new row, go to pPoints (may be null) as values x | (uint64)y << 32, a point equal to
// the one before left out: with a pen width of 1, every pixel of the line once, in drawing
// order. 0 for a null pointer or a buffer smaller than the pen.
NORB_API int32_t DrawLineOnBuffer(uint8_t* pBuffer, POINT start, POINT end, int32_t width, int32_t height,
                                  int32_t stride, int32_t bytesPerPixel, int32_t penWidth, const uint8_t* pPen,
                                  CPtrCtrl* pPoints);

// ---------------------------------------------------------------- BMP files, bitmaps, heat maps
// A palette-less bitmap of 8 bits per pixel or fewer gets the grey ramp of 2^n
// entries (entry i = i * 255 / (2^n - 1)) in place of the system palette.

// Writes pixels as a BMP file with the 40-byte header: |width| x |height| pixels of
// bitsPerPixel (1, 4, 8, 16, 24 or 32) bits, source rows srcStride bytes apart and row 0 the
// top of the picture; pPalette holds paletteEntries entries of 4 bytes (blue, green, red, 0)
// or, for 16 and 32 bits, the red, green and blue masks. The savers write nothing for null
// pixels, unusable sizes or a file that cannot be made, and leave no partial file when a
// write fails (logged at level 3). The Checked forms say so: 1 when the whole file was
// written, 0 with the last error set (GetNorbLastError).
NORB_API void SaveRgbBufferToBmpFile(const uint8_t* pPixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                                     int32_t srcStride, const void* pPalette, int32_t paletteEntries, const char* path);
// As SaveRgbBufferToBmpFile: 1 when the whole file was written, 0 with the last error set.
NORB_API int32_t SaveRgbBufferToBmpFileChecked(const uint8_t* pPixels, int32_t width, int32_t height,
                                               int32_t bitsPerPixel, int32_t srcStride, const void* pPalette,
                                               int32_t paletteEntries, const char* path);
// Writes pixels as a BMP file with the 124-byte header: the given red, green, blue and alpha
// masks, sRGB, 72 dpi, and the rows stored bottom-up, so that with a positive height source
// row 0 is the bottom of the picture and with a negative one the top. Fails as
// SaveRgbBufferToBmpFile does.
NORB_API void SaveRgbBufferToBmpFileV5(const uint8_t* pPixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                                       int32_t srcStride, uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                                       uint32_t alphaMask, const void* pPalette, int32_t paletteEntries,
                                       const char* path);
// As SaveRgbBufferToBmpFileV5: 1 when the whole file was written, 0 with the last error set.
NORB_API int32_t SaveRgbBufferToBmpFileV5Checked(const uint8_t* pPixels, int32_t width, int32_t height,
                                                 int32_t bitsPerPixel, int32_t srcStride, uint32_t redMask,
                                                 uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask,
                                                 const void* pPalette, int32_t paletteEntries, const char* path);
// SaveRgbBufferToBmpFileV5 of 16-bit 5-6-5 pixels: masks 0xF800, 0x07E0, 0x001F, no alpha,
// no palette.
NORB_API void SaveRgb565BufferToBmpFile(const uint8_t* pPixels, int32_t width, int32_t height, int32_t srcStride,
                                        const char* path);
// As SaveRgb565BufferToBmpFile: 1 when the whole file was written, 0 with the last error set.
NORB_API int32_t SaveRgb565BufferToBmpFileChecked(const uint8_t* pPixels, int32_t width, int32_t height,
                                                  int32_t srcStride, const char* path);
// A bitmap with the layout SaveRgbBufferToBmpFile writes. *ppPixels non-null: copied into the
// bitmap; null: receives the bitmap's pixels. The caller owns the bitmap (NorbDeleteBitmap
// off Windows, DeleteObject on Windows); null for unusable sizes or when it cannot be made.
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

// Fills the 256 entries of a heat-map table (0xAARRGGBB, alpha 0xFF): entry 0 is 0xFF7565E8,
// 1 to 255 run from green through yellow to red. 0 for a null table, else 1.
NORB_API int32_t InitHotImageColorTable(uint32_t* pTable);
// Fills the 256 entries with the hues from firstColor's toward lastColor's (both 0x00BBGGRR;
// entry 255 stops one step short), all with the mean saturation and value of the two.
// 0 for a null table, else 1.
NORB_API int32_t InitHotImageColorTable2(uint32_t* pTable, uint32_t firstColor, uint32_t lastColor);
// Maps count values onto a table: index (value - minimum) x 256 / (maximum - minimum), held
// to 0..255 (not a number: 0). pOutPixels receives the table's colours (it needs pTable) and
// pOutIndexes the indexes; either may be null.
NORB_API void ImageDataToHotImage(const double* pValues, int32_t count, double minimum, double maximum,
                                  const uint32_t* pTable, uint32_t* pOutPixels, uint8_t* pOutIndexes);

// ---------------------------------------------------------------- gradual intensity maps
// Map of width x height bytes; every write keeps the larger value.

// A thick line from (x0, y0) to (x1, y1) whose half-width runs from r0 to r1 pixels and
// whose strength runs from s0 to s1: a pixel on the centre line gets about 255 x strength,
// one at the edge about half. Nothing for a null map, a line of zero length or a value that
// is not finite.
NORB_API void DrawGradualLine(int32_t width, int32_t height, double x0, double y0, double x1, double y1, double r0,
                              double r1, double s0, double s1, uint8_t* pMap);
// Lines through the points of pPoints (values x | (uint64)y << 32) with round joints, the
// half-width and strength running by length from r0 and s0 at the first point to r1 and s1
// at the last. Nothing with fewer than two points.
NORB_API void DrawGradualMultiLine(int32_t width, int32_t height, CPtrCtrl* pPoints, double r0, double r1, double s0,
                                   double s1, uint8_t* pMap);
// A soft disc at each of the k points of pPoints (values x | (uint64)y << 32): point i has
// the radius r0 + i x (r1 - r0) / k and the strength s0 + i x (s1 - s0) / k.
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

    // Unloads, then takes a copy of the length bytes and counts the frames; false, and nothing
    // loaded, for null or empty data, no memory, or data giflib cannot open. A logical screen
    // of more than 2^25 pixels loads without a picture: nothing is drawn.
    bool LoadFromGifData(const uint8_t* pData, int32_t length);
    // Frees the data copy, the giflib handle and the picture; the decoder is empty again.
    void Unload();
    // true while GIF data are loaded.
    bool IsLoad();
    // Width of the logical screen in pixels, 0 when nothing is loaded.
    int32_t GetGifWidth();
    // Height of the logical screen in pixels, 0 when nothing is loaded.
    int32_t GetGifHeight();
    // Number of images in the data; 0 when nothing is loaded or a record is damaged, and then
    // every DecNextFrame shows the first image.
    int32_t GetFrameCount();
    // Index of the frame that the next DecNextFrame draws; 0 again after the last.
    int32_t GetCurFrameIndex();
    // The composed picture: width x height pixels of 4 bytes, rows without gaps, owned by the
    // decoder until the next load or unload; null when nothing (or no picture) is loaded.
    uint8_t* GetGifFrameBuffer();
    // Draws the next frame onto the picture, honouring transparency and the previous frame's
    // disposal, and after the last one starts again from the first.
    // rgbOrder false: bytes blue, green, red, alpha; true: red, green, blue, alpha.
    void DecNextFrame(bool rgbOrder);
    // Milliseconds the last graphic control extension read asks the frame to show; 100 before
    // any.
    int32_t GetDelayTimeMS();
    // Back to the first frame: the next DecNextFrame starts from a cleared picture.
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
