/*
 * Computes the rolling mean of the normalised x over a window given as a series, or that mean plus
 * or minus one sample standard deviation: band_ 0 gives the mean, 1 adds the deviation and any
 * other value subtracts it. Evaluate first checks whether the window series is one finite value on
 * every row. If it is, StaticBands runs the running mean and variance kernels once. Otherwise
 * VaryingBands gathers each row with a finite window into batches of WindowLanes::Width rows and
 * hands each batch to BandsOf, which sums the rows anew for each window.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaBollingerOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaWindowLaneMath.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Shared/WindowLanes.h"
#include "Platform/Checked.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

namespace {

// Truncates toward zero and saturates at the 32-bit limits, e.g. 3.9 gives 3, -2.5 gives -2 and
// 1e10 gives Int32Max; both callers pass only finite values.
int32_t TruncateWindow(double value) noexcept
{
    const double truncated = std::trunc(value);
    if (truncated >= 2147483648.0) {
        return Platform::Int32Max;
    }
    if (truncated <= -2147483648.0) {
        return Platform::Int32Min;
    }
    return static_cast<int32_t>(truncated);
}

} // namespace

Core::FactorSeries XaBollingerOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                 std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(
        arguments, 2, 2, "TSBbMiddle/TSBbUpper/TSBbLower expects 2 expression arguments: TSBb*(x, window).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> v = XaCompatMath::MaterializeNormalizedRollingSeries(arguments[0], n);
    int32_t window = 0;
    // A window of 0 or less, e.g. 0.7 truncated to 0, is raised to 1.
    if (TryGetStaticWindow(arguments[1], n, window)) {
        return Core::FactorSeries::From(StaticBands(v.span(), window > 1 ? window : 1));
    }
    return Core::FactorSeries::From(VaryingBands(v.span(), arguments[1]));
}

bool XaBollingerOperator::TryGetStaticWindow(const Core::FactorSeries& window, int32_t n, int32_t& staticWindow)
{
    staticWindow = 0;
    if (n <= 0) {
        return false;
    }
    // Row 0's value is the reference for the 1e-12 absolute tolerance.
    const double first = window.GetDouble(0);
    if (!std::isfinite(first)) {
        return false;
    }
    for (int32_t i = 1; i < n; ++i) {
        const double value = window.GetDouble(i);
        if (!std::isfinite(value) || std::fabs(value - first) > 1e-12) {
            return false;
        }
    }
    // Truncation comes after the constancy test, so 3.2 on every row gives window 3.
    staticWindow = TruncateWindow(first);
    return true;
}

Platform::SharedArray<double> XaBollingerOperator::StaticBands(std::span<const double> v, int32_t window) const
{
    // A minimum count of 1 gives a mean to any row whose window holds one valid value; the
    // variance below uses ddof 1.
    const Platform::SharedArray<double> mean = XaCompatMath::RollingMeanLikePandas(v, window, 1);
    // The mean band skips the variance pass entirely.
    if (band_ == 0) {
        return mean;
    }
    const Platform::SharedArray<double> variance = XaCompatMath::RollingVarLikePandas(v, window, 1, 1);
    return Platform::SharedArray<double>::Build(v.size(), [&](double* out) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            // SqrtLikePandas keeps NaN and turns a slightly negative variance residue into 0.
            const double deviation = XaCompatMath::SqrtLikePandas(variance[i]);
            out[i] = band_ == 1 ? mean[i] + deviation : mean[i] - deviation;
        }
    });
}

Platform::SharedArray<double> XaBollingerOperator::VaryingBands(std::span<const double> v,
                                                                const Core::FactorSeries& window) const
{
    // missing[i] = the number of NaN among rows 0 .. i - 1, so that a window's count of valid
    // values costs two reads.
    std::vector<int32_t> missing(v.size() + 1);
    for (std::size_t i = 0; i < v.size(); ++i) {
        // For v = [1, NaN, 3] this gives missing = [0, 0, 1, 1].
        missing[i + 1] = missing[i] + (std::isnan(v[i]) ? 1 : 0);
    }
    return Platform::SharedArray<double>::Build(v.size(), [&](double* out) {
        // Rows with a finite window value are computed WindowLanes::Width at a time.
        const double* firsts[WindowLanes::Width];
        int32_t counts[WindowLanes::Width];
        int32_t lanes = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const double value = window.GetDouble(static_cast<int32_t>(i));
            if (!std::isfinite(value)) {
                // A non-finite window writes NaN at once and takes no lane, so a batch may skip
                // rows.
                out[i] = XaCompatMath::NaN;
            } else {
                const std::size_t start = XaOperatorArguments::WindowStart(i, std::max(TruncateWindow(value), 1));
                firsts[lanes] = v.data() + start;
                // counts[lanes] is the number of rows from start through i, so the window's last
                // row is i.
                counts[lanes] = static_cast<int32_t>(i + 1 - start);
                ++lanes;
            }
            // A batch is flushed when full or at the last row; a partial batch cannot stay behind
            // after the loop.
            if (lanes == WindowLanes::Width || (lanes > 0 && i + 1 == v.size())) {
                BandsOf(v.data(), missing.data(), firsts, counts, lanes, out);
                lanes = 0;
            }
        }
    });
}

void XaBollingerOperator::BandsOf(const double* v, const int32_t* missing, const double* const* firsts,
                                  const int32_t* counts, int32_t lanes, double* out) const noexcept
{
    // Windows of equal length starting on consecutive rows are read as one block.
    bool sliding = true;
    for (int32_t j = 1; j < lanes; ++j) {
        // Rows 10, 11 and 12 with window 5 start at rows 6, 7 and 8 with count 5, so they are
        // sliding and take the single-block call.
        sliding = sliding && counts[j] == counts[0] && firsts[j] == firsts[0] + j;
    }
    std::size_t rows[WindowLanes::Width];
    double sums[WindowLanes::Width];
    double means[WindowLanes::Width];
    int64_t valid[WindowLanes::Width];
    if (sliding) {
        XaWindowLaneMath::ValidSums(firsts[0], counts[0], lanes, sums);
    } else {
        XaWindowLaneMath::ValidSums(firsts, counts, lanes, sums);
    }
    for (int32_t j = 0; j < lanes; ++j) {
        const auto start = static_cast<std::size_t>(firsts[j] - v);
        // start + counts[j] - 1 recovers the row i that filled lane j.
        rows[j] = start + static_cast<std::size_t>(counts[j]) - 1;
        // The prefix difference counts NaN in rows start..row; e.g. with missing = [0, 0, 1, 1],
        // start 0 and row 2 give 3 - 1 = 2 valid values.
        valid[j] = counts[j] - (missing[rows[j] + 1] - missing[start]);
        // A window with no valid value has a NaN mean, and its bands are NaN as well.
        means[j] = valid[j] == 0 ? XaCompatMath::NaN : sums[j] / static_cast<double>(valid[j]);
    }
    if (band_ == 0) {
        for (int32_t j = 0; j < lanes; ++j) {
            out[rows[j]] = means[j];
        }
        return;
    }
    double squares[WindowLanes::Width];
    if (sliding) {
        XaWindowLaneMath::ValidSquares(firsts[0], counts[0], lanes, means, squares);
    } else {
        XaWindowLaneMath::ValidSquares(firsts, counts, lanes, means, squares);
    }
    for (int32_t j = 0; j < lanes; ++j) {
        // squares[j] comes from ValidSquares over lane j's mean and is divided by valid - 1; fewer
        // than 2 valid values leave NaN.
        const double deviation =
            valid[j] < 2 ? XaCompatMath::NaN : std::sqrt(squares[j] / (static_cast<double>(valid[j]) - 1.0));
        out[rows[j]] = band_ == 1 ? means[j] + deviation : means[j] - deviation;
    }
}

Core::FactorWindowSize XaBollingerOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    const Core::FactorWindowSize arguments = OmbraOperatorMath::ExtendLeft(children, 0);
    // The window can differ on every row and is only known at evaluation, so the lookback is
    // unbounded; the lookahead is taken from the children.
    return {Platform::Int32Max, arguments.Lookahead};
}

} // namespace Lumo::Factor::Extension::Operators
