// The YUV lookup tables every RGB/YUV conversion shares, and the clamp they use.
#pragma once

#include <stdint.h>

namespace norb::detail {

struct YuvTables {
    // Forward: component value i times the coefficient.
    int32_t yR[256], yG[256], yB[256];
    int32_t uR[256], uG[256], uB[256];
    int32_t vR[256], vG[256], vB[256];
    // Reverse: (i - 16) or (i - 128) times the coefficient.
    int32_t rY[256], rU[256], rV[256];
    int32_t gY[256], gU[256], gV[256];
    int32_t bY[256], bU[256], bV[256];
};

// Filled on first use, once per process; the reference is valid for ever.
const YuvTables& GetYuvTables();

inline uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace norb::detail
