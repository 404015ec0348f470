#pragma once
// Statistics over the windows of an instrument's rows: the linear quantile of a sorted
// window, the average-tie rank of a row's value within its window, the dense numbering of
// values by equality that sliding counters key on, and window sums, moments and pair
// correlations summed afresh per window (oldest value first), for up to WindowLanes::Width
// windows of neighbouring rows at once: lane j's window is first[j] .. first[j + count - 1].
#include "Platform/SharedArray.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

class OmbraRollingMath final {
public:
    OmbraRollingMath() = delete;

    // Linear interpolation between the neighbouring order statistics of the first count values
    // of an ascending buffer; NaN when count <= 0, when the buffer holds fewer than count values,
    // or (count >= 2) when q lies outside [0, 1].
    static double QuantileFromSortedBuffer(std::span<const double> sorted, int32_t count, double q) noexcept;

    // The 1-based ranks of x[index] and y[index] within the window of rows index - window + 1 ..
    // index, tied values sharing the mean of their ranks. False (both NaN) when the window is
    // not full or holds a NaN in x or y.
    static bool TryComputeRankPair(std::span<const double> x, std::span<const double> y, int32_t index,
                                   int32_t window, double& rx, double& ry) noexcept;

    // combine(rx, ry) of TryComputeRankPair for every one of rows rows (rx and ry NaN where it
    // fails). Small windows are scanned; larger ones slide exact counters, giving the same
    // ranks in O(log n) per row.
    static Platform::SharedArray<double> RankPairs(std::span<const double> x, std::span<const double> y, int32_t rows,
                                                   int32_t window, double (*combine)(double rx, double ry));

    // out[j] = the sum of lane j's window.
    static void WindowSums(const double* first, int32_t count, int32_t lanes, double* out) noexcept;
    // sums[j] = the sum of lane j's window and squares[j] = the sum of (v - sums[j] / count)^2 over it.
    static void WindowMoments(const double* first, int32_t count, int32_t lanes, double* sums,
                              double* squares) noexcept;
    // out[j] = the correlation of the pairs (a[j + k], b[j + k]), k < count: both means first, then
    // the sums of squared and crossed deviations, held within [-1, 1] at any scale; NaN when either
    // sum of squares is not above 0.
    static void PairCorrelations(const double* a, const double* b, int32_t count, int32_t lanes,
                                 double* out) noexcept;

    // One id per row, equal for values that compare equal (0 and -0 alike) and ascending with
    // the value; -1 for NaN. Returns the number of distinct ids.
    static int32_t DenseValueIds(std::span<const double> values, std::vector<int32_t>& ids);
};

} // namespace Lumo::Factor::Extension::Operators
