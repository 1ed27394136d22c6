// Heat-map colour tables and the mapping of measured values onto them.
#include <norb/imaging.h>

#include <cmath>

namespace {

// Builds 256-entry colour tables from hue ramps and turns measured values into table indexes,
// colours or both. Both table builders go through HsvColor, which packs an opaque pixel with red
// in bits 16 to 23. ImageDataToHotImage works with whatever 256-entry table the caller passes.
uint32_t HsvColor(double h, double s, double v) {
    uint8_t r, g, b;
    HSVToRGB(h, s, v, &r, &g, &b);
    return 0xFF000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}

}  // namespace

extern "C" {

int32_t InitHotImageColorTable(uint32_t* pTable) {
    if (!pTable) return 0;
    pTable[0] = HsvColor(247.5, 0.564655172413793, 0.9098039215686274);
    // Hue falls evenly from about 119.5 at entry 1 to 0 at entry 255; entry 0 keeps its own
    // colour.
    for (int32_t i = 1; i < 256; ++i) pTable[i] = HsvColor((30600 - 120 * i) / 255.0, 1, 1);
    return 1;
}

int32_t InitHotImageColorTable2(uint32_t* pTable, uint32_t firstColor, uint32_t lastColor) {
    if (!pTable) return 0;
    double h1, s1, b1, h2, s2, b2;
    RGBToHSV(static_cast<uint8_t>(firstColor), static_cast<uint8_t>(firstColor >> 8),
             static_cast<uint8_t>(firstColor >> 16), &h1, &s1, &b1);
    RGBToHSV(static_cast<uint8_t>(lastColor), static_cast<uint8_t>(lastColor >> 8),
             static_cast<uint8_t>(lastColor >> 16), &h2, &s2, &b2);
    const double s = (s1 + s2) / 2, v = (b1 + b2) / 2;
    // Only the hue varies, and dividing by 256 leaves entry 255 one step short of the second hue.
    for (int32_t i = 0; i < 256; ++i) pTable[i] = HsvColor(h1 + (h2 - h1) * i / 256, s, v);
    return 1;
}

void ImageDataToHotImage(const double* pValues, int32_t count, double minimum, double maximum, const uint32_t* pTable,
                         uint32_t* pOutPixels, uint8_t* pOutIndexes) {
    if (!pValues || (!pTable && pOutPixels)) return;
    // With limits 0 and 100 a value of 50 gets index 128. Equal limits make the scale infinite, so
    // larger values go to 255 and the rest to 0.
    const double scale = 256 / (maximum - minimum);
    for (int32_t i = 0; i < count; ++i) {
        const double t = (pValues[i] - minimum) * scale;
        // Below the range and not-a-number go to 0, above it to 255.
        const int32_t index = !(t > 0) ? 0 : t >= 255 ? 255 : static_cast<int32_t>(t);
        if (pOutPixels) pOutPixels[i] = pTable[index];
        if (pOutIndexes) pOutIndexes[i] = static_cast<uint8_t>(index);
    }
}

}  // extern "C"
