/*
 * Computes rolling biased skewness and kurtosis in blocks of Width consecutive output rows, with
 * one row per lane. Rolling first builds a prefix count of non-NaN values, which gives each
 * window's count and shows whether a block's rows hold any NaN, so the NaN test can be compiled
 * out. Rows whose window still starts at row 0 reuse running first-pass sums and take their second
 * pass from GrowingBlock; later rows take both passes from SlidingBlock. Statistic then turns a
 * lane's sums into the result, or NaN below the minimum count.
 */
#include "Lumo.Factor.Extension/Operators/XaWindowMoments.h"

#include "Lumo.Factor.Extension/Operators/WindowLanes.h"
#include "Lumo.Factor.Extension/Operators/XaCompatMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

namespace {

using Array = Platform::SharedArray<double>;
// Lanes per block; every per-lane array here is sized by it.
constexpr int32_t Width = WindowLanes::Width;

// A NaN counts as +0 in every sum, which leaves the sum as skipping the value would: each sum
// starts at +0, and a sum of doubles that starts at +0 never holds -0. Windows known to hold
// no NaN skip the test.
template <bool Clean>
double Valid(double value) noexcept
{
    if constexpr (Clean) {
        return value;
    } else {
        return std::isnan(value) ? 0.0 : value;
    }
}

// A NaN gives a deviation of 0, so it adds nothing to the squares or higher powers; the mean it
// would be measured against comes from the valid values only.
template <bool Clean>
double Deviation(double value, double mean) noexcept
{
    if constexpr (Clean) {
        return value - mean;
    } else {
        return std::isnan(value) ? 0.0 : value - mean;
    }
}

// The per-window sums of one block of up to Width windows.
struct BlockSums {
    // Counts holds the valid values in the lane's window. Sums and AbsSums hold their sum and sum
    // of magnitudes. Squares holds the summed squared deviations from the mean. Higher holds the
    // summed cubes for skew and fourth powers for kurtosis.
    double Counts[Width];
    double Sums[Width];
    double AbsSums[Width];
    double Squares[Width];
    double Higher[Width];
};

template <bool Fourth>
double Statistic(const BlockSums& s, int32_t j) noexcept
{
    // Skew needs at least 3 valid values and kurtosis 4; below that the lane is NaN whatever its
    // other sums hold, which is what lets callers skip the second pass.
    if (s.Counts[j] < (Fourth ? 4.0 : 3.0)) {
        return XaCompatMath::NaN;
    }
    return Fourth ? XaCompatMath::KurtosisBiasOfSums(s.Counts[j], s.AbsSums[j], s.Squares[j], s.Higher[j])
                  : XaCompatMath::SkewBiasOfSums(s.Counts[j], s.AbsSums[j], s.Squares[j], s.Higher[j]);
}

template <bool Fourth>
void AddPowers(double d, double& squares, double& higher) noexcept
{
    const double d2 = d * d;
    squares += d2;
    higher += Fourth ? d2 * d2 : d * d2;
}

// Windows of rows rows each, lane j starting at first + j: both passes in lanes.
template <bool Fourth, bool Clean>
void SlidingBlock(const double* first, std::size_t rows, int32_t lanes, BlockSums& s) noexcept
{
    // First pass: window lane + j reads first[lane + j + k] for k below rows, summing plain values
    // and magnitudes.
    WindowLanes::ForEach(lanes, [&](auto width, int32_t lane) {
        constexpr int32_t L = decltype(width)::value;
        const double* base = first + lane;
        double sum[L] = {};
        double abs[L] = {};
        for (std::size_t k = 0; k < rows; ++k) {
            for (int32_t j = 0; j < L; ++j) {
                const double v = Valid<Clean>(base[k + j]);
                sum[j] += v;
                abs[j] += std::fabs(v);
            }
        }
        for (int32_t j = 0; j < L; ++j) {
            s.Sums[lane + j] = sum[j];
            s.AbsSums[lane + j] = abs[j];
        }
    });
    WindowLanes::ForEachHalf(lanes, [&](auto width, int32_t lane) {
        constexpr int32_t L = decltype(width)::value;
        const double* base = first + lane;
        double mean[L];
        double squares[L] = {};
        double higher[L] = {};
        for (int32_t j = 0; j < L; ++j) {
            // The mean divides by Counts, which the caller fills before the call; a lane with no
            // valid value gets a NaN mean, which Statistic discards by its count.
            mean[j] = s.Sums[lane + j] / s.Counts[lane + j];
        }
        for (std::size_t k = 0; k < rows; ++k) {
            for (int32_t j = 0; j < L; ++j) {
                AddPowers<Fourth>(Deviation<Clean>(base[k + j], mean[j]), squares[j], higher[j]);
            }
        }
        for (int32_t j = 0; j < L; ++j) {
            s.Squares[lane + j] = squares[j];
            s.Higher[lane + j] = higher[j];
        }
    });
}

// Windows that all start at row 0, lane j ending at row last + j (the sums of the first pass
// already in s): every lane reads the same rows, and the rows a lane does not cover add +0.
template <bool Fourth, bool Clean>
void GrowingBlock(const double* values, std::size_t last, int32_t lanes, BlockSums& s) noexcept
{
    WindowLanes::ForEachHalf(lanes, [&](auto width, int32_t lane) {
        constexpr int32_t L = decltype(width)::value;
        // Lanes lane .. lane + L - 1 end at rows last + lane .. last + lane + L - 1, so rows 0 ..
        // last + lane are common to all of them.
        const std::size_t common = last + static_cast<std::size_t>(lane) + 1;
        double mean[L];
        double squares[L] = {};
        double higher[L] = {};
        for (int32_t j = 0; j < L; ++j) {
            mean[j] = s.Sums[lane + j] / s.Counts[lane + j];
        }
        for (std::size_t k = 0; k < common; ++k) {
            const double v = values[k];
            for (int32_t j = 0; j < L; ++j) {
                AddPowers<Fourth>(Deviation<Clean>(v, mean[j]), squares[j], higher[j]);
            }
        }
        // Each later row belongs only to the lanes that end at or after it: with last 0, lane 0
        // and L 3, row 1 goes to lanes 1 and 2, and row 2 goes to lane 2.
        for (int32_t t = 1; t < L; ++t) {
            const double v = values[common - 1 + static_cast<std::size_t>(t)];
            for (int32_t j = t; j < L; ++j) {
                AddPowers<Fourth>(Deviation<Clean>(v, mean[j]), squares[j], higher[j]);
            }
        }
        for (int32_t j = 0; j < L; ++j) {
            s.Squares[lane + j] = squares[j];
            s.Higher[lane + j] = higher[j];
        }
    });
}

template <bool Fourth>
Array Rolling(std::span<const double> values, int32_t window)
{
    const std::size_t n = values.size();
    const double minimum = Fourth ? 4.0 : 3.0;
    // validBefore[r]: the valid values among rows 0 .. r - 1.
    std::vector<int32_t> validBefore(n + 1);
    for (std::size_t r = 0; r < n; ++r) {
        validBefore[r + 1] = validBefore[r] + (std::isnan(values[r]) ? 0 : 1);
    }
    const auto rows = static_cast<std::size_t>(window);
    return Array::Build(n, [&](double* out) {
        BlockSums s;
        // Rows whose window still starts at row 0: their first-pass sums are the running sums
        // in row order, the same additions each window makes from zero.
        const std::size_t growing = std::min(n, rows - 1);
        // sum and abs carry on across blocks, so each block continues from the previous block's
        // last row.
        double sum = 0.0;
        double abs = 0.0;
        for (std::size_t i = 0; i < growing; i += Width) {
            const auto lanes = static_cast<int32_t>(std::min<std::size_t>(Width, growing - i));
            bool any = false;
            for (int32_t j = 0; j < lanes; ++j) {
                const double v = values[i + static_cast<std::size_t>(j)];
                if (!std::isnan(v)) {
                    sum += v;
                    abs += std::fabs(v);
                }
                s.Counts[j] = validBefore[i + static_cast<std::size_t>(j) + 1];
                s.Sums[j] = sum;
                s.AbsSums[j] = abs;
                any = any || s.Counts[j] >= minimum;
            }
            // When no lane reaches the minimum, the second pass is skipped and Statistic returns
            // NaN from the counts alone.
            if (any) {
                // The block is clean when rows 0 .. i + lanes - 1, every row it reads, hold no
                // NaN.
                if (validBefore[i + static_cast<std::size_t>(lanes)] == static_cast<int32_t>(i) + lanes) {
                    GrowingBlock<Fourth, true>(values.data(), i, lanes, s);
                } else {
                    GrowingBlock<Fourth, false>(values.data(), i, lanes, s);
                }
            }
            for (int32_t j = 0; j < lanes; ++j) {
                out[i + static_cast<std::size_t>(j)] = Statistic<Fourth>(s, j);
            }
        }
        for (std::size_t i = growing; i < n; i += Width) {
            const auto lanes = static_cast<int32_t>(std::min<std::size_t>(Width, n - i));
            // Row i's window starts at i + 1 - rows: with window 5, row 10 starts at row 6.
            const std::size_t start = i + 1 - rows;
            bool any = false;
            for (int32_t j = 0; j < lanes; ++j) {
                const auto jj = static_cast<std::size_t>(j);
                s.Counts[j] = validBefore[i + jj + 1] - validBefore[start + jj];
                any = any || s.Counts[j] >= minimum;
            }
            if (any) {
                // The lanes read rows start .. start + span - 1. With window 5, i 10 and 4 lanes,
                // that is rows 6 to 13, covering the windows of rows 10 to 13.
                const auto span = static_cast<std::size_t>(lanes) + rows - 1;
                if (static_cast<std::size_t>(validBefore[start + span] - validBefore[start]) == span) {
                    SlidingBlock<Fourth, true>(values.data() + start, rows, lanes, s);
                } else {
                    SlidingBlock<Fourth, false>(values.data() + start, rows, lanes, s);
                }
            }
            for (int32_t j = 0; j < lanes; ++j) {
                out[i + static_cast<std::size_t>(j)] = Statistic<Fourth>(s, j);
            }
        }
    });
}

} // namespace

Array XaWindowMoments::RollingSkewBias(std::span<const double> values, int32_t window)
{
    return Rolling<false>(values, window);
}

Array XaWindowMoments::RollingKurtosisBias(std::span<const double> values, int32_t window)
{
    return Rolling<true>(values, window);
}

} // namespace Lumo::Factor::Extension::Operators
