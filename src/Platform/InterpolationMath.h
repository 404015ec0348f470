#pragma once
// The step every interpolated order statistic ends with: a value between two neighbouring
// values of an order. Header only: the rolling kernels take it once per row.
#include <cmath>

namespace Lumo::Platform {

class InterpolationMath {
public:
    InterpolationMath() = delete;

    // low + (high - low) * fraction for low <= high and fraction in [0, 1]. Two finite values
    // of opposite signs can lie further apart than the largest double; only then is each
    // weighted on its own, which keeps the result finite and between them. Every other case
    // keeps the bits of the difference form.
    static double Between(double low, double high, double fraction) noexcept
    {
        const double span = high - low;
        if (std::isinf(span) && std::isfinite(low) && std::isfinite(high)) [[unlikely]] {
            return low * (1.0 - fraction) + high * fraction;
        }
        return low + span * fraction;
    }

    // (a + b) * 0.5, the middle of the two middle values of an even count. When the sum of two
    // finite values overflows, their halves are added instead (exact, as both are far from
    // the subnormal range); every other case keeps the bits of the sum form.
    static double Midpoint(double a, double b) noexcept
    {
        const double sum = a + b;
        if (std::isinf(sum) && std::isfinite(a) && std::isfinite(b)) [[unlikely]] {
            return a * 0.5 + b * 0.5;
        }
        return sum * 0.5;
    }
};

} // namespace Lumo::Platform
