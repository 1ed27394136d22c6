// HSV and HLS conversions in double precision.
#include <norb/imaging.h>

#include <cmath>

namespace {

constexpr double kInv255 = 0.00392156862745098;
constexpr double kInv60 = 0.016666666666666666;

// Scales a 0..1 value to a byte, truncating; NaN gives 0.
uint8_t ToByte(double x) {
    const double p = x * 255;
    if (!(p >= 0)) return 0;
    if (p > 255) return 255;
    return static_cast<uint8_t>(p);
}

// Yields one channel for a hue angle: a rise from m1 to m2 over 0..60, level until 180, a fall
// until 240, then m1. It wraps by one turn only, which is enough for the shifts of 120 degrees
// that HLSToRGB applies to a hue in 0..360.
double HlsValue(double m1, double m2, double h) {
    if (h > 360)
        h -= 360;
    else if (h < 0)
        h += 360;
    if (h < 60) return m1 + (m2 - m1) * h * kInv60;
    if (h < 180) return m2;
    if (h < 240) return m1 + (m2 - m1) * (240 - h) * kInv60;
    return m1;
}

}  // namespace

extern "C" {

void RGBToHSV(uint8_t R, uint8_t G, uint8_t B, double* H, double* S, double* V) {
    const double r = R * kInv255, g = G * kInv255, b = B * kInv255;
    const double mx = std::fmax(r, std::fmax(g, b));
    const double mn = std::fmin(r, std::fmin(g, b));
    const double delta = mx - mn;
    double h = 0, s = 0;
    // Greys and black have no hue, so they report 0 for hue and saturation. The test also keeps
    // both divisions below away from zero.
    if (mx != 0 && delta != 0) {
        s = delta / mx;
        const double k = 1 / delta;
        double a;
        // Exact comparison works because mx is a copy of one of the three values. The largest
        // channel picks the base angle, 0, 120 or 240 after scaling by 60, and the other two move
        // it by up to 60 either way.
        if (r == mx)
            a = (g - b) * k;
        else if (g == mx)
            a = (b - r) * k + 2;
        else
            a = (r - g) * k + 4;
        h = a * 60;
        // Only the red case goes negative, when blue exceeds green: (255, 0, 128) gives about
        // -30.1, which becomes 329.9.
        if (h < 0) h += 360;
    }
    if (H) *H = h;
    if (S) *S = s;
    if (V) *V = mx;
}

void HSVToRGB(double H, double S, double V, uint8_t* R, uint8_t* G, uint8_t* B) {
    double r, g, b;
    // Without saturation the hue is not looked at, so it may hold any value.
    if (S == 0) {
        r = g = b = V;
    } else {
        const double a = H * kInv60;
        const double fi = std::floor(a);
        // f is the position inside the 60 degree sector; q falls and t rises along it, while p is
        // the lowest channel. H = 90 with S = V = 1 gives sector 1, f = 0.5, q = 0.5 and p = 0, so
        // the bytes are 127, 255, 0.
        const double f = a - fi;
        const double p = (1 - S) * V;
        const double q = (1 - f * S) * V;
        const double t = (1 - (1 - f) * S) * V;
        // Sectors 0..4 by the integer part; everything else (5, 6 and above,
        // negative, not a number) is the last sector.
        const int sector = (fi >= 0 && fi < 5) ? static_cast<int>(fi) : 5;
        switch (sector) {
        case 0:
            r = V;
            g = t;
            b = p;
            break;
        case 1:
            r = q;
            g = V;
            b = p;
            break;
        case 2:
            r = p;
            g = V;
            b = t;
            break;
        case 3:
            r = p;
            g = q;
            b = V;
            break;
        case 4:
            r = t;
            g = p;
            b = V;
            break;
        default:
            r = V;
            g = p;
            b = q;
            break;
        }
    }
    if (R) *R = ToByte(r);
    if (G) *G = ToByte(g);
    if (B) *B = ToByte(b);
}

void RGBToHLS(double* H, double* L, double* S, uint8_t R, uint8_t G, uint8_t B) {
    const double r = R * kInv255, g = G * kInv255, b = B * kInv255;
    const double mx = std::fmax(r, std::fmax(g, b));
    const double mn = std::fmin(r, std::fmin(g, b));
    const double delta = mx - mn;
    const double l = (mx + mn) * 0.5;
    double h = 0, s = 0;
    if (delta != 0) {
        // Two formulas keep saturation within 0..1 for light and dark colours. Neither divisor can
        // be zero, because only white or black would make it so and both have delta 0. For (255,
        // 128, 128), l is about 0.75 and s is 1.
        s = l > 0.5 ? delta / (2 - mx - mn) : delta / (mx + mn);
        const double k = 1 / delta;
        if (r == mx)
            h = (g - b) * k * 60;
        else if (g == mx)
            h = (b - r) * k * 60 + 120;
        else
            h = (r - g) * k * 60 + 240;
        if (h < 0) h += 360;
    }
    if (H) *H = h;
    if (L) *L = l;
    if (S) *S = s;
}

void HLSToRGB(uint8_t* R, uint8_t* G, uint8_t* B, double H, double L, double S) {
    // m2 is the highest channel and m1 the lowest, placed evenly around L. L = 0.5 with S = 1
    // gives 1 and 0; a hue of 30 then evaluates HlsValue at 150, 30 and -90, giving the bytes 255,
    // 127, 0.
    const double m2 = L <= 0.5 ? L * (1 + S) : (1 - S) * L + S;
    const double m1 = 2 * L - m2;
    double r, g, b;
    if (S == 0) {
        r = g = b = L;
    } else {
        r = HlsValue(m1, m2, H + 120);
        g = HlsValue(m1, m2, H);
        b = HlsValue(m1, m2, H - 120);
    }
    if (R) *R = ToByte(r);
    if (G) *G = ToByte(g);
    if (B) *B = ToByte(b);
}

}  // extern "C"
