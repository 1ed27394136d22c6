// SmoothData: keeps the longest steady stretch of a series and rebuilds the
// unsteady samples around it from straight lines.
#include <norb/numerics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// NaN sorts after every number, so the ordering stays strict-weak for std::sort.
bool LessNanLast(double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

// Mean of the samples without the smallest and the largest, summed in sorted order.
double TrimmedCentre(const double* input, int64_t count) {
    std::vector<double> sorted(input, input + count);
    std::sort(sorted.begin(), sorted.end(), LessNanLast);
    double sum = 0.0;
    for (int64_t i = 1; i < count - 1; ++i) sum += sorted[i];
    return sum / static_cast<double>(count - 2);
}

// Twice the sample standard deviation.
double DeviationBand(const double* input, int64_t count) {
    double sum = 0.0;
    for (int64_t i = 0; i < count; ++i) sum += input[i];
    const double mean = sum / static_cast<double>(count);
    double squares = 0.0;
    for (int64_t i = 0; i < count; ++i) squares += (input[i] - mean) * (input[i] - mean);
    return 2.0 * std::sqrt(squares / static_cast<double>(count - 1));
}

struct Limits {
    double jump;
    double centre;
    double band;

    // A sample this far off opens a gap; one exactly at a limit does not.
    bool Rejects(double jumpIn, double value) const {
        return std::fabs(jumpIn) > jump || std::fabs(value - centre) > band;
    }
    // Steady samples anchor the series and close gaps; one exactly at a limit does not.
    bool Steady(double jumpIn, double value) const {
        return std::fabs(jumpIn) < jump && std::fabs(value - centre) < band;
    }
};

// Jump index before the first sample of the longest steady run of at least two
// samples (the earlier of equal runs), or -1.
int64_t FindAnchor(const double* input, const std::vector<double>& jumps, const Limits& limits) {
    int64_t best = -1, bestLength = 1;
    int64_t start = 0, length = 0;
    for (int64_t i = 0; i < static_cast<int64_t>(jumps.size()); ++i) {
        if (!limits.Steady(jumps[i], input[i + 1])) {
            length = 0;
            continue;
        }
        if (length == 0) start = i;
        if (++length > bestLength) {
            bestLength = length;
            best = start;
        }
    }
    return best;
}

}  // namespace

extern "C" int32_t SmoothData(const double* input, double* output, int32_t count, double jumpLimit) {
    if (input == nullptr || output == nullptr || count < 3) return 0;
    const int64_t n = count;
    std::vector<double> jumps(static_cast<size_t>(n - 1));
    for (int64_t i = 0; i < n - 1; ++i) jumps[i] = input[i + 1] - input[i];
    const Limits limits{jumpLimit, TrimmedCentre(input, n), DeviationBand(input, n)};

    const int64_t anchor = FindAnchor(input, jumps, limits);
    if (anchor < 0) return 0;
    output[anchor] = input[anchor];
    int64_t replaced = 0;

    // Forward from the anchor; g is the last kept sample while a gap is open.
    // The anchor run is steady, so a gap opens at anchor + 2 at the earliest and
    // jumps[g - 1] exists.
    int64_t g = -1;
    for (int64_t i = anchor; i < n - 1; ++i) {
        const double v = input[i + 1];
        if (g < 0) {
            if (limits.Rejects(jumps[i], v))
                g = i;
            else
                output[i + 1] = v;
        } else if (limits.Steady(jumps[i], v)) {
            const double span = static_cast<double>(i + 1 - g);
            for (int64_t k = 1; k <= i - g; ++k) output[g + k] = input[g] + k * (v - input[g]) / span;
            replaced += i - g;
            output[i + 1] = v;
            g = -1;
        }
    }
    if (g >= 0) {
        for (int64_t k = 1; k <= n - 1 - g; ++k) output[g + k] = input[g] + k * jumps[g - 1];
        replaced += n - 1 - g;
    }

    // Backward from the anchor; h is the first rejected sample while a gap is
    // open and h + 1 the last kept one.
    int64_t h = -1;
    for (int64_t k = anchor; k >= 1; --k) {
        const double v = input[k];
        if (h < 0) {
            if (limits.Rejects(jumps[k - 1], v))
                h = k;
            else
                output[k] = v;
        } else if (limits.Steady(jumps[k - 1], v)) {
            const double span = static_cast<double>(h + 1 - k);
            for (int64_t m = 1; m <= h - k; ++m) output[h + 1 - m] = input[h + 1] + m * (v - input[h + 1]) / span;
            replaced += h - k;
            output[k] = v;
            output[k - 1] = input[k - 1];
            h = -1;
        }
    }
    if (h < 0) {
        output[0] = input[0];
    } else {
        for (int64_t m = h; m >= 0; --m) output[m] = input[h + 1] - (h + 1 - m) * jumps[h];
        replaced += h + 1;
    }
    return replaced <= n / 3 ? 1 : 0;
}
