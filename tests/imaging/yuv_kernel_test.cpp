// The vector kernels' fixed-point formulas reproduce the YUV tables exactly.
#include "imaging/yuv_simd.h"

#include <gtest/gtest.h>

TEST(YuvKernels, FormulasMatchTheTables) {
    EXPECT_TRUE(norb::detail::YuvFormulasMatchTables());
}
