#pragma once
// Order statistics over one window of an instrument's rows: the linear quantile of a
// sorted window, the average-tie rank of a row's value within its window, and the
// dense numbering of values by equality that sliding counters key on.
#include <cstdint>
#include <span>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

class OmbraRollingMath final {
public:
    OmbraRollingMath() = delete;

    // Linear interpolation between the neighbouring order statistics of the first count values
    // of an ascending buffer; NaN when count <= 0.
    static double QuantileFromSortedBuffer(std::span<const double> sorted, int32_t count, double q) noexcept;

    // The 1-based ranks of x[index] and y[index] within the window of rows index - window + 1 ..
    // index, tied values sharing the mean of their ranks. False (both NaN) when the window is
    // not full or holds a NaN in x or y.
    static bool TryComputeRankPair(std::span<const double> x, std::span<const double> y, int32_t index,
                                   int32_t window, double& rx, double& ry) noexcept;

    // TryComputeRankPair for every row of x and y (rx, ry: one entry per row). Small windows
    // are scanned; larger ones slide exact counters, giving the same ranks in O(log n) per row.
    static void RankPairs(std::span<const double> x, std::span<const double> y, int32_t window,
                          std::span<double> rx, std::span<double> ry);

    // One id per row, equal for values that compare equal (0 and -0 alike) and ascending with
    // the value; -1 for NaN. Returns the number of distinct ids.
    static int32_t DenseValueIds(std::span<const double> values, std::vector<int32_t>& ids);
};

} // namespace Lumo::Factor::Extension::Operators
