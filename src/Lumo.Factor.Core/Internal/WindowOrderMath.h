#pragma once
// The two statistics read off a window's order of values, shared by every window that keeps
// one (a sorted buffer, an order-statistic tree, a sorted copy): the linearly interpolated
// quantile and the average rank. Callers supply how to read the k-th smallest value.
#include "Platform/InterpolationMath.h"

#include <cmath>
#include <cstdint>

namespace Lumo::Factor::Core::Internal {

class WindowOrderMath final {
public:
    WindowOrderMath() = delete;

    // The q-quantile of count >= 1 ordered values: pos = (count - 1) * q, interpolated between
    // the values at floor(pos) and ceil(pos). q must keep pos within the values.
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
        return Platform::InterpolationMath::Between(low, kth(static_cast<int64_t>(hi)), pos - lo);
    }

    // The percentile rank of a value among count values: less below it, equal (itself
    // included) sharing the mean of their ranks.
    static double AverageRank(int64_t less, int64_t equal, int64_t count) noexcept
    {
        return (static_cast<double>(less) + static_cast<double>(equal + 1) * 0.5) / static_cast<double>(count);
    }
};

} // namespace Lumo::Factor::Core::Internal
