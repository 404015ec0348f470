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

    // sqrt(a * b) of two sums of squares (or variances). The single root of the product
    // whenever both factors and their product are positive normal doubles, so those results
    // keep their bits; when only the product leaves the range, the roots are taken apart and
    // the correlation does not depend on the scale of the data. A positive factor that left
    // the normal range has lost its value: overflowed to inf (a finite covariance over it
    // would read as 0), or underflowed into subnormals, whose few digits make a confidently
    // wrong correlation. Both give NaN. Every other case (a zero, negative or NaN factor)
    // is the root of the product as it is.
    static double RootOfProduct(double a, double b) noexcept
    {
        const double product = a * b;
        if (a >= Smallest && b >= Smallest && product >= Smallest && product <= Largest) [[likely]] {
            return std::sqrt(product);
        }
        if (LeftNormalRange(a) || LeftNormalRange(b)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (a > 0.0 && b > 0.0) {
            return std::sqrt(a) * std::sqrt(b);
        }
        return std::sqrt(product);
    }

    // True for a positive sum of squares outside the normal doubles: subnormal or infinite.
    // Zero (a constant side) and negative residues are each correlation's own case.
    static bool LeftNormalRange(double sumOfSquares) noexcept
    {
        return sumOfSquares > 0.0 && !(sumOfSquares >= Smallest && sumOfSquares <= Largest);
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

private:
    // The normal doubles: a sum of squares outside them has overflowed or lost digits.
    static constexpr double Smallest = std::numeric_limits<double>::min();
    static constexpr double Largest = std::numeric_limits<double>::max();
};

} // namespace Lumo::Platform
