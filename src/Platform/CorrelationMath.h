#pragma once
// The last step every correlation shares: a covariance over the square root of the
// product of two variances (or sums of squares), kept inside [-1, 1]. Header only: the
// rolling kernels run it once per row, and a call would spill their running sums.
#include <cmath>
#include <limits>

namespace Lumo::Platform {

class CorrelationMath {
public:
    CorrelationMath() = delete;

    // sqrt(a * b). The single root of the product whenever the product is a positive
    // normal double, so those results keep their bits. When a and b are positive and
    // finite but their product overflows or underflows, the roots are taken apart: the
    // correlation then does not depend on the scale of the data. Every other case (a
    // zero, negative, infinite or NaN factor) is the root of the product as it is.
    static double RootOfProduct(double a, double b) noexcept
    {
        constexpr double Largest = std::numeric_limits<double>::max();
        const double product = a * b;
        if (product >= std::numeric_limits<double>::min() && product <= Largest) [[likely]] {
            return std::sqrt(product);
        }
        if (a > 0.0 && a <= Largest && b > 0.0 && b <= Largest) {
            return std::sqrt(a) * std::sqrt(b);
        }
        return std::sqrt(product);
    }

    // r limited to [-1, 1]: rounding can carry a perfect correlation just past its
    // bound, where an inverse hyperbolic tangent would turn it into NaN. An infinite
    // ratio is no correlation (a rounding residue over a variance of exactly 0, or an
    // overflowed covariance): NaN. NaN stays NaN; every value inside keeps its bits.
    static double Bounded(double r) noexcept
    {
        if (r > 1.0 || r < -1.0) [[unlikely]] {
            if (std::isinf(r)) {
                return std::numeric_limits<double>::quiet_NaN();
            }
            return r > 0.0 ? 1.0 : -1.0;
        }
        return r;
    }
};

} // namespace Lumo::Platform
