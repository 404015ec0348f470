#pragma once
// Interpolated order statistics: the linearly interpolated quantile of ordered values and the
// step it ends with, a value between two neighbouring values of an order. Header only: the
// rolling kernels take it once per row.
#include <cmath>
#include <cstdint>

namespace Lumo::Platform {

class InterpolationMath {
public:
    InterpolationMath() = delete;

    // The q-quantile of count >= 1 ordered values: pos = (count - 1) * q, interpolated between
    // the values at floor(pos) and ceil(pos). q must keep pos within the values. kth(k) reads
    // the k-th smallest value.
    template <class Kth>
    static double LinearQuantile(int64_t count, double q, Kth kth)
    {
        if (count == 1) {
            return kth(0);
        }
        const double pos = static_cast<double>(count - 1) * q;
        const double lo = std::floor(pos);
        const double hi = std::ceil(pos);
        const double low = kth(static_cast<int64_t>(lo));
        if (lo == hi) {
            return low;
        }
        return Between(low, kth(static_cast<int64_t>(hi)), pos - lo);
    }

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
