#pragma once
// The average rank read off a window's order of values, shared by every window that keeps
// one (a sorted buffer, an order-statistic tree, a sorted copy); its interpolated quantile is
// Platform::InterpolationMath::LinearQuantile.
#include <cstdint>

namespace Lumo::Factor::Core::Internal {

class WindowOrderMath final {
public:
    WindowOrderMath() = delete;

    // The percentile rank of a value among count values: less below it, equal (itself
    // included) sharing the mean of their ranks.
    static double AverageRank(int64_t less, int64_t equal, int64_t count) noexcept
    {
        return (static_cast<double>(less) + static_cast<double>(equal + 1) * 0.5) / static_cast<double>(count);
    }
};

} // namespace Lumo::Factor::Core::Internal
