#pragma once
// Window statistics that keep the window's order as it moves, instead of collecting
// and sorting each row's window afresh: a sorted buffer for short windows, an order-
// statistic tree for long ones, monotonic queues for the extremes. They give the values
// of the per-window definitions (the quantile and argmax kernels of XaCompatMath, the
// average rank), in O(log window) or amortised O(1) per row. Both orders put -0 before +0.
#include "Platform/SharedArray.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaWindowOrder final {
public:
    XaWindowOrder() = delete;

    // Row i: XaCompatMath::QuantileLinear of the non-NaN values of rows max(0, i - window + 1)
    // to i (infinities count as values); NaN for a window without one.
    static Platform::SharedArray<double> RollingQuantile(std::span<const double> values, int32_t window, double q);
    // Row i: the median absolute deviation from the median of rows max(0, i - window + 1) to
    // i (XaCompatMath::QuantileLinear with q = 0.5 of the values, then of their distances
    // |value - median|); NaN when any of those rows is NaN.
    static Platform::SharedArray<double> RollingMedianAbsoluteDeviation(std::span<const double> values,
                                                                        int32_t window);
    // Row i: (below + (equal + 1) * 0.5) / count for values[i] among the window's non-NaN
    // values (equal includes values[i]); NaN when values[i] is NaN.
    static Platform::SharedArray<double> RollingAverageRank(std::span<const double> values, int32_t window);
    // Row i: the window's largest (smallest) non-NaN value; NaN for a window without one.
    static Platform::SharedArray<double> RollingExtreme(std::span<const double> values, int32_t window,
                                                        bool maximum);
    // Row i: count - e - 1, where e is XaCompatMath::ArgMaxLikeNumpy (ArgMinLikeNumpy) of the
    // window's count rows, NaN included (so the first NaN wins); NaN for a window without a
    // valid value. 0 when the current row holds the extreme.
    static Platform::SharedArray<double> RollingRowsSinceExtreme(std::span<const double> values, int32_t window,
                                                                 bool maximum);
};

} // namespace Lumo::Factor::Extension::Operators
