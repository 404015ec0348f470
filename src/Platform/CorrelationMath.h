#pragma once
// The last step every correlation shares: a covariance over the square root of the
// product of two variances (or sums of squares), kept inside [-1, 1].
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
        const double product = a * b;
        if (product >= std::numeric_limits<double>::min() && product <= std::numeric_limits<double>::max()) {
            return std::sqrt(product);
        }
        return RootOfUnrepresentableProduct(a, b, product);
    }

    // r limited to [-1, 1]: rounding can carry a perfect correlation just past its
    // bound, where an inverse hyperbolic tangent would turn it into NaN. An infinite
    // ratio is no correlation (a rounding residue over a variance of exactly 0, or an
    // overflowed covariance): NaN. NaN stays NaN; every value inside keeps its bits.
    static double Bounded(double r) noexcept
    {
        if (std::fabs(r) <= 1.0 || std::isnan(r)) {
            return r;
        }
        if (std::isinf(r)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        return r > 0.0 ? 1.0 : -1.0;
    }

private:
    static double RootOfUnrepresentableProduct(double a, double b, double product) noexcept;
};

} // namespace Lumo::Platform
