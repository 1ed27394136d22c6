// Gauss_PolyFit: least-squares polynomial through the normal equations, solved
// by Gaussian elimination with partial pivoting.
#include <norb/numerics.h>

#include <cmath>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace {

// The normal matrix holds (degree + 1)^2 doubles; a size the allocator cannot
// express is the same out-of-memory condition as one it cannot provide.
size_t MatrixElements(size_t order) {
    const size_t limit = std::vector<double>().max_size();
    if (order > limit / order) throw std::bad_alloc();
    return order * order;
}

// Sums of value[p] * x[p]^k for k = 0 .. sums.size() - 1, advancing a running
// power per point.
void PowerSums(int32_t count, const double* x, const double* value, std::vector<double>& sums) {
    std::vector<double> power(value, value + count);
    for (double& sum : sums) {
        sum = 0.0;
        for (int32_t p = 0; p < count; ++p) sum += power[p];
        for (int32_t p = 0; p < count; ++p) power[p] *= x[p];
    }
}

}  // namespace

extern "C" void Gauss_PolyFit(int32_t count, const double* x, const double* y, int32_t degree, double* coefficients) {
    if (coefficients == nullptr || degree < 0) return;
    // Without usable points every sum is 0 and the solve yields NaN, as for any
    // other singular system.
    if (x == nullptr || y == nullptr || count < 0) count = 0;
    const size_t order = static_cast<size_t>(degree) + 1;
    std::vector<double> a(MatrixElements(order));

    std::vector<double> s(2 * order - 1);
    const std::vector<double> ones(static_cast<size_t>(count), 1.0);
    PowerSums(count, x, ones.data(), s);
    std::vector<double> t(order);
    PowerSums(count, x, y, t);
    for (size_t i = 0; i < order; ++i)
        for (size_t j = 0; j < order; ++j) a[i * order + j] = s[i + j];

    for (size_t j = 0; j + 1 < order; ++j) {
        size_t pivot = j;
        for (size_t r = j + 1; r < order; ++r)
            if (std::fabs(a[r * order + j]) > std::fabs(a[pivot * order + j])) pivot = r;
        if (pivot != j) {
            for (size_t col = 0; col < order; ++col) std::swap(a[j * order + col], a[pivot * order + col]);
            std::swap(t[j], t[pivot]);
        }
        const double* rowJ = &a[j * order];
        for (size_t r = j + 1; r < order; ++r) {
            double* row = &a[r * order];
            for (size_t col = j + 1; col < order; ++col) row[col] -= rowJ[col] * row[j] / rowJ[j];
            t[r] -= t[j] * row[j] / rowJ[j];
        }
    }

    for (size_t i = order; i-- > 0;) {
        double rest = t[i];
        for (size_t k = i + 1; k < order; ++k) rest -= a[i * order + k] * coefficients[k];
        coefficients[i] = rest / a[i * order + i];
    }
}
