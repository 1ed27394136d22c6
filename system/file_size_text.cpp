// FormatFileSizeA/W: a byte count for display, in binary units.
#include <norb/system.h>

#include <stdio.h>

namespace {

// Picks the largest binary unit that the size reaches and writes the number with two decimals, a
// space and the unit's letter to out. 1536 becomes "1.50 K". A null out is ignored.
template <typename String>
void FormatFileSize(uint64_t size, String* out) {
    if (!out) return;
    const double value = static_cast<double>(size);
    char text[64];
    if (size < 1024ULL) {
        // Plain bytes have no decimals and no letter, but keep the space: 500 becomes "500 ".
        snprintf(text, sizeof text, "%.0f ", value);
    } else if (size < (1ULL << 20)) {
        // The unit is chosen before rounding, so 1048575 shows as "1024.00 K".
        snprintf(text, sizeof text, "%.2f K", value / 1024.0);
    } else if (size < (1ULL << 30)) {
        snprintf(text, sizeof text, "%.2f M", value / (1024.0 * 1024.0));
    } else if (size < (1ULL << 40)) {
        snprintf(text, sizeof text, "%.2f G", value / (1024.0 * 1024.0 * 1024.0));
    } else {
        snprintf(text, sizeof text, "%.2f T", value / (1024.0 * 1024.0 * 1024.0 * 1024.0));
    }
    out->Set(text);
}

}  // namespace

extern "C" {

void FormatFileSizeA(uint64_t size, CBaseStringA* out) { FormatFileSize(size, out); }
void FormatFileSizeW(uint64_t size, CBaseStringW* out) { FormatFileSize(size, out); }

}  // extern "C"
