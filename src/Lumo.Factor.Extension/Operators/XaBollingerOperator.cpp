/*
 * Computes the middle, upper or lower Bollinger band of x, chosen by band_: 0 gives the rolling
 * mean, 1 adds the sample standard deviation, and any other value subtracts it. A window series
 * that is finite and constant over every row takes the pandas-style rolling path; otherwise each
 * row uses its own truncated window. Because the window can differ per row, the operator asks for
 * unlimited history.
 */
#include "Lumo.Factor.Extension/Operators/XaBollingerOperator.h"

#include "Lumo.Factor.Extension/Operators/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/XaOperatorArguments.h"
#include "Platform/Checked.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Lumo::Factor::Extension::Operators {

namespace {

// Callers pass only finite values. The result saturates at the int32 limits, so 3e9 gives Int32Max
// and 20.9 gives 20.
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
    if (TryGetStaticWindow(arguments[1], n, window)) {
        // A static window below 1 is clamped to 1 row, so zero or negative windows still produce
        // output.
        return Core::FactorSeries::From(StaticBands(v.span(), window > 1 ? window : 1));
    }
    return Core::FactorSeries::From(VaryingBands(v.span(), arguments[1]));
}

bool XaBollingerOperator::TryGetStaticWindow(const Core::FactorSeries& window, int32_t n, int32_t& staticWindow)
{
    staticWindow = 0;
    // With no rows, the series counts as non-static and the per-row path builds an empty array.
    if (n <= 0) {
        return false;
    }
    const double first = window.GetDouble(0);
    if (!std::isfinite(first)) {
        return false;
    }
    for (int32_t i = 1; i < n; ++i) {
        const double value = window.GetDouble(i);
        // Every row must match the first within 1e-12; a single NaN or differing row sends the
        // call to the per-row path.
        if (!std::isfinite(value) || std::fabs(value - first) > 1e-12) {
            return false;
        }
    }
    staticWindow = TruncateWindow(first);
    return true;
}

Platform::SharedArray<double> XaBollingerOperator::StaticBands(std::span<const double> v, int32_t window) const
{
    const Platform::SharedArray<double> mean = XaCompatMath::RollingMeanLikePandas(v, window, 1);
    // band_ 0 needs only the mean, so the variance pass is skipped.
    if (band_ == 0) {
        return mean;
    }
    const Platform::SharedArray<double> variance = XaCompatMath::RollingVarLikePandas(v, window, 1, 1);
    return Platform::SharedArray<double>::Build(v.size(), [&](double* out) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            const double deviation = XaCompatMath::SqrtLikePandas(variance[i]);
            out[i] = band_ == 1 ? mean[i] + deviation : mean[i] - deviation;
        }
    });
}

Platform::SharedArray<double> XaBollingerOperator::VaryingBands(std::span<const double> v,
                                                                const Core::FactorSeries& window) const
{
    return Platform::SharedArray<double>::Build(v.size(), [&](double* out) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            const double value = window.GetDouble(static_cast<int32_t>(i));
            if (!std::isfinite(value)) {
                out[i] = XaCompatMath::NaN;
                continue;
            }
            // A non-positive window still covers the current row, and the span ends at row i
            // inclusive.
            const int32_t rows = std::max(TruncateWindow(value), 1);
            const std::span<const double> span = v.subspan(XaOperatorArguments::WindowStart(i, rows),
                                                           i + 1 - XaOperatorArguments::WindowStart(i, rows));
            // NaN rows in the window are left out of the mean.
            const double mean = XaCompatMath::MeanOmitNaN(span);
            if (band_ == 0) {
                out[i] = mean;
                continue;
            }
            const double deviation = XaCompatMath::SampleStd(span);
            out[i] = band_ == 1 ? mean + deviation : mean - deviation;
        }
    });
}

Core::FactorWindowSize XaBollingerOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    const Core::FactorWindowSize arguments = OmbraOperatorMath::ExtendLeft(children, 0);
    // Lookback is unbounded because any row may ask for a window up to Int32Max; only the
    // children's lookahead passes through.
    return {Platform::Int32Max, arguments.Lookahead};
}

} // namespace Lumo::Factor::Extension::Operators
