/*
 * Checks the least-squares fit of Gauss_PolyFit, whose coefficients come out lowest power first,
 * against known curves, closed forms and a second, more precise method. Most tests go through Fit,
 * which sizes the output; those for null pointers, negative counts and negative degrees call the
 * function directly. Points that do not determine the polynomial must show up as NaN or infinity
 * among the coefficients.
 */
#include <norb/numerics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A fit of degree d has d + 1 coefficients. Each slot starts at -999, so one that the fit leaves
// unwritten stands out.
std::vector<double> Fit(const std::vector<double>& x, const std::vector<double>& y, int32_t degree) {
    std::vector<double> c(static_cast<size_t>(degree) + 1, -999.0);
    Gauss_PolyFit(static_cast<int32_t>(x.size()), x.data(), y.data(), degree, c.data());
    return c;
}

// Exact comparison works because the sums are small integers: n = 3, sx = 3, sxx = 5, sy = 9, sxy
// = 13 give slope (39 - 27) / (15 - 9) = 2 and intercept (9 - 6) / 3 = 1.
TEST(PolyFit, ThroughThreePointsOfALine) { EXPECT_EQ(Fit({0, 1, 2}, {1, 3, 5}, 1), (std::vector<double>{1, 2})); }

struct LineCase {
    double intercept, slope;
    std::vector<double> x;
};

TEST(PolyFit, ExactLines) {
    const LineCase cases[] = {
        {1, 2, {0, 1, 2}}, {-3.5, 0.25, {-4, -1, 0, 2, 7, 11}}, {100, -7, {10, 20, 30}},
        {0, 0, {1, 2}},    {2e3, 1e-3, {-1e3, 0, 5e2, 1e3}},
    };
    for (const auto& c : cases) {
        std::vector<double> y;
        for (double x : c.x) y.push_back(c.intercept + c.slope * x);
        const std::vector<double> fit = Fit(c.x, y, 1);
        // The tolerance is relative for large coefficients and absolute near zero: an intercept of
        // 2000 may be off by about 2e-6, one of 0 by 1e-9.
        EXPECT_NEAR(fit[0], c.intercept, 1e-9 * (1 + std::fabs(c.intercept)));
        EXPECT_NEAR(fit[1], c.slope, 1e-9 * (1 + std::fabs(c.slope)));
    }
}

TEST(PolyFit, LeastSquaresLineMatchesTheClosedForm) {
    const std::vector<double> x = {0, 1, 2, 3, 4, 5, 6};
    const std::vector<double> y = {1.1, 2.9, 5.2, 6.8, 9.1, 11.2, 12.7};
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double n = static_cast<double>(x.size());
    // Here sx = 21, sxx = 91, sy = 49 and sxy = 202.3, so the slope is 387.1 / 196 = 1.975 and the
    // intercept 1.075. The divisor is zero only when all x are equal.
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double intercept = (sy - slope * sx) / n;
    const std::vector<double> fit = Fit(x, y, 1);
    EXPECT_NEAR(fit[0], intercept, 1e-12);
    EXPECT_NEAR(fit[1], slope, 1e-12);
}

TEST(PolyFit, DegreeZeroIsTheMean) {
    // At degree 0 the x values have no influence, so their order and spacing are arbitrary; the y
    // values sum to 21.
    const std::vector<double> fit = Fit({5, 1, 9, 2}, {2, 4, 6, 9}, 0);
    EXPECT_DOUBLE_EQ(fit[0], 21.0 / 4.0);
}

struct ParabolaCase {
    double c0, c1, c2;
    std::vector<double> x;
};

TEST(PolyFit, ParabolasAreRecovered) {
    const ParabolaCase cases[] = {
        // Three points: the interpolating parabola.
        {1, -2, 3, {0, 1, 2}},
        {-4, 0.5, -0.125, {-3, 1, 6}},
        {0, 0, 1, {-1, 0, 1}},
        {7.25, 3, -2, {0.5, 2.5, 10}},
        // More points on one parabola: the least-squares fit is exact.
        {2, -1, 0.5, {-5, -3, -1, 0, 2, 4, 6, 9}},
    };
    for (const auto& c : cases) {
        std::vector<double> y;
        for (double x : c.x) y.push_back(c.c0 + c.c1 * x + c.c2 * x * x);
        const std::vector<double> fit = Fit(c.x, y, 2);
        EXPECT_NEAR(fit[0], c.c0, 1e-9);
        EXPECT_NEAR(fit[1], c.c1, 1e-9);
        EXPECT_NEAR(fit[2], c.c2, 1e-9);
    }
}

TEST(PolyFit, ThreePointsGiveTheLagrangeParabola) {
    // Closed form of the parabola through three arbitrary points.
    const double x0 = -1.5, x1 = 0.75, x2 = 4, y0 = 2, y1 = -3, y2 = 8;
    // Each d is one y divided by its point's distances to the other two, which makes it the
    // leading coefficient of that point's Lagrange term. The three x must differ.
    const double d0 = y0 / ((x0 - x1) * (x0 - x2)), d1 = y1 / ((x1 - x0) * (x1 - x2)),
                 d2 = y2 / ((x2 - x0) * (x2 - x1));
    // Expanding d0 * (x - x1) * (x - x2) gives d0, -d0 * (x1 + x2) and d0 * x1 * x2 for the powers
    // 2, 1 and 0; the other two terms add up likewise.
    const double c2 = d0 + d1 + d2;
    const double c1 = -(d0 * (x1 + x2) + d1 * (x0 + x2) + d2 * (x0 + x1));
    const double c0 = d0 * x1 * x2 + d1 * x0 * x2 + d2 * x0 * x1;
    const std::vector<double> fit = Fit({x0, x1, x2}, {y0, y1, y2}, 2);
    EXPECT_NEAR(fit[0], c0, 1e-12);
    EXPECT_NEAR(fit[1], c1, 1e-12);
    EXPECT_NEAR(fit[2], c2, 1e-12);
}

// Least squares by modified Gram-Schmidt on the design matrix, in long double:
// a different method from the normal equations, and more precise.
std::vector<long double> ReferenceFit(const std::vector<double>& x, const std::vector<double>& y, int degree) {
    const size_t n = x.size(), m = static_cast<size_t>(degree) + 1;
    // Stored by column: q[j] holds x to the power j at every point, and is later turned in place
    // into an orthonormal column.
    std::vector<std::vector<long double>> q(m, std::vector<long double>(n));
    for (size_t i = 0; i < n; ++i) {
        long double p = 1;
        for (size_t j = 0; j < m; ++j, p *= x[i]) q[j][i] = p;
    }
    std::vector<std::vector<long double>> r(m, std::vector<long double>(m, 0));
    std::vector<long double> b(y.begin(), y.end()), qtb(m);
    for (size_t j = 0; j < m; ++j) {
        for (size_t k = 0; k < j; ++k) {
            // The projection is taken from the column as already reduced by earlier k, not from
            // the original powers. This is the modified form, which loses less to rounding.
            long double dot = 0;
            for (size_t i = 0; i < n; ++i) dot += q[k][i] * q[j][i];
            r[k][j] = dot;
            for (size_t i = 0; i < n; ++i) q[j][i] -= dot * q[k][i];
        }
        long double norm = 0;
        for (size_t i = 0; i < n; ++i) norm += q[j][i] * q[j][i];
        r[j][j] = std::sqrt(norm);
        // Needs at least m distinct x values; with fewer, a column shrinks to nearly zero and this
        // division ruins the result.
        for (size_t i = 0; i < n; ++i) q[j][i] /= r[j][j];
        long double dot = 0;
        for (size_t i = 0; i < n; ++i) dot += q[j][i] * b[i];
        qtb[j] = dot;
        // Takes the fitted part out of b before the next column, for the same gain in precision.
        for (size_t i = 0; i < n; ++i) b[i] -= dot * q[j][i];
    }
    std::vector<long double> c(m);
    // Back substitution from the highest power down, as each row needs the coefficients after it.
    // Testing before the decrement lets the unsigned j reach 0 without wrapping.
    for (size_t j = m; j-- > 0;) {
        long double rest = qtb[j];
        for (size_t k = j + 1; k < m; ++k) rest -= r[j][k] * c[k];
        c[j] = rest / r[j][j];
    }
    return c;
}

struct HighDegreeCase {
    int degree;
    int points;
    // Scaled by 1 + |reference| when used. It loosens from 1e-12 at degree 4 to 1e-8 at degree 10,
    // since normal equations square the condition number of the problem.
    double tolerance;
};

TEST(PolyFit, HighDegreeFitMatchesALongDoubleReference) {
    // Known data: a smooth curve with a fixed ripple on [-1, 1], which no
    // polynomial fits exactly.
    const HighDegreeCase cases[] = {{4, 25, 1e-12}, {6, 40, 1e-11}, {8, 60, 1e-10}, {10, 80, 1e-8}};
    for (const auto& c : cases) {
        std::vector<double> x, y;
        for (int i = 0; i < c.points; ++i) {
            const double t = -1.0 + 2.0 * i / (c.points - 1);
            x.push_back(t);
            // The ripple cycles through -0.02, 0, 0.02, -0.01 and 0.01, so it repeats exactly on
            // every run.
            y.push_back(std::exp(t) * std::cos(3 * t) + 0.01 * ((i * 7) % 5 - 2));
        }
        const std::vector<double> fit = Fit(x, y, c.degree);
        const std::vector<long double> reference = ReferenceFit(x, y, c.degree);
        for (int k = 0; k <= c.degree; ++k)
            EXPECT_NEAR(fit[k], static_cast<double>(reference[k]),
                        c.tolerance * (1 + std::fabs(static_cast<double>(reference[k]))))
                << "degree " << c.degree << " coefficient " << k;
    }
}

// One bad coefficient is enough, since a singular system need not spoil them all.
bool AnyNonFinite(const std::vector<double>& c) {
    for (double v : c)
        if (!std::isfinite(v)) return true;
    return false;
}

TEST(PolyFit, SingularSystemsGiveNonFiniteCoefficients) {
    // One distinct x cannot fix a line; no points fix nothing.
    EXPECT_TRUE(AnyNonFinite(Fit({2, 2, 2}, {1, 2, 3}, 1)));
    // Two points cannot fix the four coefficients of a cubic.
    EXPECT_TRUE(AnyNonFinite(Fit({0, 1}, {0, 1}, 3)));
    EXPECT_TRUE(AnyNonFinite(Fit({}, {}, 0)));
    EXPECT_TRUE(AnyNonFinite(Fit({}, {}, 2)));
    // Starts from finite zeros, so a non-finite value must have been written by the call. A null x
    // and a negative count are both expected to end like a singular system.
    std::vector<double> c(2, 0.0);
    const double y[] = {1, 2};
    Gauss_PolyFit(2, nullptr, y, 1, c.data());
    EXPECT_TRUE(AnyNonFinite(c));
    c.assign(2, 0.0);
    Gauss_PolyFit(-5, y, y, 1, c.data());
    EXPECT_TRUE(AnyNonFinite(c));
}

TEST(PolyFit, NothingIsWrittenWithoutCoefficients) {
    const double x[] = {0, 1, 2}, y[] = {1, 3, 5};
    double c[1] = {-999.0};
    // Degree -1 has no coefficients, so the marker must survive.
    Gauss_PolyFit(3, x, y, -1, c);
    EXPECT_EQ(c[0], -999.0);
    // Has no result to compare: the call only has to return when there is nowhere to write.
    Gauss_PolyFit(3, x, y, 1, nullptr);
}

}  // namespace
