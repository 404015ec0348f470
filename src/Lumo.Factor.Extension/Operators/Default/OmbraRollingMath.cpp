/*
 * Computes the window statistics. These are a linear quantile over a sorted prefix and average-tie
 * ranks of a row within its trailing window, by direct scan or, for long windows, by sliding
 * RollingRankCounter. They also include lane-parallel sums, centred moments and correlations for
 * neighbouring windows, and dense value ids. The lane functions take a pointer to the first lane's
 * oldest value and write lanes results, finding each window's mean from WindowSums before a second
 * pass sums deviations from it. RankPairs fills its output in one pass, calling combine on every
 * row, NaN ranks included.
 */
#include "Lumo.Factor.Extension/Operators/Default/OmbraRollingMath.h"

#include "Lumo.Factor.Extension/Operators/Default/RollingRankCounter.h"
#include "Lumo.Factor.Extension/Operators/Shared/WindowLanes.h"
#include "Platform/CorrelationMath.h"
#include "Platform/InterpolationMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Lumo::Factor::Extension::Operators {

double OmbraRollingMath::QuantileFromSortedBuffer(std::span<const double> sorted, int32_t count, double q) noexcept
{
    // count is the number of valid values at the front of sorted; asking for more than the buffer
    // holds returns NaN instead of reading past its end.
    if (count <= 0 || static_cast<std::size_t>(count) > sorted.size()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // A single value is returned for any q, even one outside [0, 1].
    if (count == 1) {
        return sorted[0];
    }
    // pos is the fractional index of the order statistic; for example, count 5 and q 0.3 give 1.2,
    // which lies between sorted[1] and sorted[2].
    const double pos = static_cast<double>(count - 1) * q;
    // A q outside [0, 1] (or NaN) points outside the values.
    if (!(pos >= 0.0 && pos <= static_cast<double>(count - 1))) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // The interpolation is left to InterpolationMath::LinearQuantile, which reads the values
    // through the index accessor.
    return Platform::InterpolationMath::LinearQuantile(count, q, [&](int64_t k) {
        return sorted[static_cast<std::size_t>(k)];
    });
}

bool OmbraRollingMath::TryComputeRankPair(std::span<const double> x, std::span<const double> y, int32_t index,
                                          int32_t window, double& rx, double& ry) noexcept
{
    // Both outputs are set to NaN first, so they are NaN on every false return.
    rx = std::numeric_limits<double>::quiet_NaN();
    ry = rx;
    const int64_t start = static_cast<int64_t>(index) - window + 1;
    // start is 64-bit so that a large window cannot overflow; an index past the end of either
    // series also fails.
    if (start < 0 || static_cast<std::size_t>(index) >= x.size() || static_cast<std::size_t>(index) >= y.size()) {
        return false;
    }
    const double xv = x[static_cast<std::size_t>(index)];
    const double yv = y[static_cast<std::size_t>(index)];
    // The row's own pair is checked before the scan; the loop then checks every row of the window,
    // this one included.
    if (std::isnan(xv) || std::isnan(yv)) {
        return false;
    }
    int32_t lessX = 0;
    int32_t equalX = 0;
    int32_t lessY = 0;
    int32_t equalY = 0;
    // The window includes row index itself, so equalX and equalY each end at 1 or more.
    for (int64_t k = start; k <= index; ++k) {
        const double a = x[static_cast<std::size_t>(k)];
        const double b = y[static_cast<std::size_t>(k)];
        if (std::isnan(a) || std::isnan(b)) {
            return false;
        }
        lessX += a < xv ? 1 : 0;
        equalX += a == xv ? 1 : 0;
        lessY += b < yv ? 1 : 0;
        equalY += b == yv ? 1 : 0;
    }
    // The tied values take ranks lessX + 1 .. lessX + equalX, whose mean is lessX + (equalX + 1) /
    // 2. For example, window values 3, 1, 3 with xv = 3 give lessX 1, equalX 2 and rank 2.5.
    rx = static_cast<double>(equalX + 1) * 0.5 + lessX;
    ry = static_cast<double>(equalY + 1) * 0.5 + lessY;
    return true;
}

Platform::SharedArray<double> OmbraRollingMath::RankPairs(std::span<const double> x, std::span<const double> y,
                                                         int32_t rows, int32_t window,
                                                         double (*combine)(double rx, double ry))
{
    // Below this window a scan of the window is cheaper than sorting the series once; above
    // the rows present no window is full and the scan stops at once.
    constexpr int32_t ScannedWindow = 64;
    return Platform::SharedArray<double>::Build(static_cast<std::size_t>(rows), [&](double* out) {
        double rx = 0.0;
        double ry = 0.0;
        if (window <= ScannedWindow || window > rows) {
            for (int32_t i = 0; i < rows; ++i) {
                // The return value is ignored: on failure rx and ry are already NaN, and combine
                // still writes the row.
                TryComputeRankPair(x, y, i, window, rx, ry);
                out[i] = combine(rx, ry);
            }
            return;
        }
        const std::size_t n = static_cast<std::size_t>(rows);
        // The counters see only the first rows values of each series.
        RollingRankCounter xCounter(x.first(n));
        RollingRankCounter yCounter(y.first(n));
        const auto missing = [&](int32_t row) {
            const std::size_t k = static_cast<std::size_t>(row);
            return std::isnan(x[k]) || std::isnan(y[k]) ? 1 : 0;
        };
        // Counts the rows with a NaN in x or y inside the current window, added and dropped in
        // step with the counters.
        int32_t missingCount = 0;
        for (int32_t i = 0; i < rows; ++i) {
            missingCount += missing(i);
            xCounter.Add(i);
            yCounter.Add(i);
            // Row i - window leaves once row i has entered, so both counters hold exactly rows i -
            // window + 1 .. i.
            if (i >= window) {
                missingCount -= missing(i - window);
                xCounter.Remove(i - window);
                yCounter.Remove(i - window);
            }
            // A row is ranked only when its window is full and free of NaN, the same rule
            // TryComputeRankPair applies; otherwise combine receives NaN for both ranks.
            const bool ranked = static_cast<int64_t>(i) - window + 1 >= 0 && missingCount == 0;
            rx = ranked ? xCounter.AverageRank(i) : std::numeric_limits<double>::quiet_NaN();
            ry = ranked ? yCounter.AverageRank(i) : std::numeric_limits<double>::quiet_NaN();
            out[i] = combine(rx, ry);
        }
    });
}

void OmbraRollingMath::WindowSums(const double* first, int32_t count, int32_t lanes, double* out) noexcept
{
    // With the identity transform, WindowLanes::Sums adds the raw values of each lane's window.
    WindowLanes::Sums(first, count, lanes, out, [](double v) { return v; });
}

void OmbraRollingMath::WindowMoments(const double* first, int32_t count, int32_t lanes, double* sums,
                                     double* squares) noexcept
{
    // The means come from the sums first; the second pass then sums squared deviations from them
    // rather than subtracting a squared sum from a sum of squares.
    WindowSums(first, count, lanes, sums);
    // Each lane group comes with a compile-time width L, so the j loops have a fixed length;
    // base[k + j] is the k-th value of lane lane + j's window.
    WindowLanes::ForEach(lanes, [&](auto width, int32_t lane) {
        constexpr int32_t L = decltype(width)::value;
        const double* base = first + lane;
        double mean[L];
        double square[L] = {};
        for (int32_t j = 0; j < L; ++j) {
            mean[j] = sums[lane + j] / count;
        }
        for (int32_t k = 0; k < count; ++k) {
            for (int32_t j = 0; j < L; ++j) {
                const double d = base[k + j] - mean[j];
                square[j] += d * d;
            }
        }
        for (int32_t j = 0; j < L; ++j) {
            squares[lane + j] = square[j];
        }
    });
}

void OmbraRollingMath::PairCorrelations(const double* a, const double* b, int32_t count, int32_t lanes,
                                        double* out) noexcept
{
    // These stack buffers are WindowLanes::Width long, so lanes must not exceed that width.
    double sumsA[WindowLanes::Width];
    double sumsB[WindowLanes::Width];
    WindowSums(a, count, lanes, sumsA);
    WindowSums(b, count, lanes, sumsB);
    WindowLanes::ForEachHalf(lanes, [&](auto width, int32_t lane) {
        constexpr int32_t L = decltype(width)::value;
        const double* baseA = a + lane;
        const double* baseB = b + lane;
        double meanA[L];
        double meanB[L];
        double saa[L] = {};
        double sbb[L] = {};
        // Three accumulators per lane: the squared deviations of a, of b, and their cross
        // products.
        double sab[L] = {};
        for (int32_t j = 0; j < L; ++j) {
            meanA[j] = sumsA[lane + j] / count;
            meanB[j] = sumsB[lane + j] / count;
        }
        for (int32_t k = 0; k < count; ++k) {
            for (int32_t j = 0; j < L; ++j) {
                const double da = baseA[k + j] - meanA[j];
                const double db = baseB[k + j] - meanB[j];
                saa[j] += da * da;
                sbb[j] += db * db;
                sab[j] += da * db;
            }
        }
        for (int32_t j = 0; j < L; ++j) {
            // A constant window in either series leaves its sum of squares at 0 and yields NaN;
            // Bounded keeps rounding from pushing the ratio past -1 or 1.
            out[lane + j] = saa[j] > 0.0 && sbb[j] > 0.0
                ? Platform::CorrelationMath::Bounded(sab[j] / Platform::CorrelationMath::RootOfProduct(saa[j], sbb[j]))
                : std::numeric_limits<double>::quiet_NaN();
        }
    });
}

int32_t OmbraRollingMath::DenseValueIds(std::span<const double> values, std::vector<int32_t>& ids)
{
    // Every row starts at -1, which NaN rows keep.
    ids.assign(values.size(), -1);
    // (value, row) side by side: the sort moves pairs instead of chasing rows into the series.
    std::vector<std::pair<double, int32_t>> present;
    present.reserve(values.size());
    for (std::size_t row = 0; row < values.size(); ++row) {
        if (!std::isnan(values[row])) {
            present.emplace_back(values[row], static_cast<int32_t>(row));
        }
    }
    // The sort compares values only, so tied values end in no fixed order; this does not matter
    // because tied values get the same id.
    std::sort(present.begin(), present.end(),
              [](const std::pair<double, int32_t>& a, const std::pair<double, int32_t>& b) { return a.first < b.first; });
    int32_t distinct = 0;
    for (std::size_t k = 0; k < present.size(); ++k) {
        // The id grows by one at each change of value, and 0 and -0 compare equal, so they share
        // an id. For example, values 2, NaN, 1, 2 give ids 1, -1, 0, 1 and a count of 2.
        if (k > 0 && present[k].first != present[k - 1].first) {
            ++distinct;
        }
        ids[static_cast<std::size_t>(present[k].second)] = distinct;
    }
    // distinct holds the last id given, so the count is one more; with no non-NaN value it is 0.
    return present.empty() ? 0 : distinct + 1;
}

} // namespace Lumo::Factor::Extension::Operators
