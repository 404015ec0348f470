#pragma once
// Small statistics over finite values, shared by the analytics.
#include "Platform/CorrelationMath.h"

#include <cmath>
#include <cstddef>
#include <span>

namespace Lumo::Factor::Analysis::Internal {

class StatsMath {
public:
    StatsMath() = delete;

    static bool IsFinite(double x) noexcept;
    static int CountFinite(std::span<const double> values) noexcept;
    // Sum of the finite values in index order over their count; NaN when there is none.
    static double MeanSkipNa(std::span<const double> values) noexcept;
    // Sample standard deviation of the finite values around mean; NaN when
    // mean is not finite or fewer than two values are finite.
    static double StdSkipNa(std::span<const double> values, double mean) noexcept;
    // a / b when both are finite and b is not 0; NaN otherwise.
    static double DivideOrNaN(double a, double b) noexcept;

    // Pearson correlation of the pairs (x(i), y(i)) for i < n: the means first,
    // then the centred sums, each in index order, held within [-1, 1]. fallback when
    // n < 2 or a side has no variance; a NaN input gives NaN.
    template <class X, class Y>
    static double Pearson(int n, const X& x, const Y& y, double fallback) noexcept;
    // The same over the first n entries of x and y.
    static double Pearson(std::span<const double> x, std::span<const double> y, int n, double fallback) noexcept;
};

template <class X, class Y>
double StatsMath::Pearson(int n, const X& x, const Y& y, double fallback) noexcept
{
    if (n < 2) {
        return fallback;
    }
    const auto count = static_cast<std::size_t>(n);
    double sumX = 0.0;
    double sumY = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        sumX += x(i);
        sumY += y(i);
    }
    const double mx = sumX / n;
    const double my = sumY / n;
    double sxy = 0.0;
    double sxx = 0.0;
    double syy = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double dx = x(i) - mx;
        const double dy = y(i) - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    if (sxx <= 0.0 || syy <= 0.0) {
        return fallback;
    }
    // A spread beyond about 1e150 overflows the sums of squares themselves, and one below
    // about 1e-154 leaves them subnormal: no correlation can be had there (NaN).
    return Platform::CorrelationMath::Bounded(sxy / Platform::CorrelationMath::RootOfProduct(sxx, syy));
}

} // namespace Lumo::Factor::Analysis::Internal
