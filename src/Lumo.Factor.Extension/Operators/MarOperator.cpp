/*
 * Computes Mar(x, window). Each row's one-row return of x is signed +1 when the previous row stood
 * above its w-row moving average and -1 otherwise, and each result row is the sum of the last w
 * signed returns. A first pass builds the signed returns, using NanFreeWindow::Advance to decide
 * whether a row's average exists. A second pass sums them through NanFreeWindow::Map.
 */
#include "Lumo.Factor.Extension/Operators/MarOperator.h"

#include "Lumo.Factor.Extension/Operators/NanFreeWindow.h"
#include "Lumo.Factor.Extension/Operators/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"

#include <limits>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

namespace {

// The sum of rows i - w + 1 .. i, oldest first.
double WindowSum(std::span<const double> values, int32_t i, int32_t w) noexcept
{
    double sum = 0.0;
    for (int32_t k = i - w + 1; k <= i; ++k) {
        sum += values[static_cast<std::size_t>(k)];
    }
    return sum;
}

} // namespace

Core::FactorSeries MarOperator::Evaluate(const Core::FactorOperatorContext& context,
                                         std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 2) {
        throw Platform::FormatException("Mar expects 2 expression arguments: Mar(x, window).");
    }
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const int32_t w = window_;
    // c[i]: the one-row return, signed +1 when the previous row closed above its moving
    // average and -1 otherwise (a missing value or average counts as not above).
    std::vector<double> signedReturns(static_cast<std::size_t>(n), NaN);
    NanFreeWindow averageWindow(x.span(), w);
    // This is never read before row 0 overwrites it, because the return step is skipped at i == 0.
    double previousSide = -1.0;
    for (int32_t i = 0; i < n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // When Advance reports no usable window, the average is NaN. x[k] > NaN is then false, so
        // the row counts as below its average.
        const double average = averageWindow.Advance(i) ? WindowSum(x.span(), i, w) / w : NaN;
        if (i > 0) {
            // Row 0 has no previous value and stays NaN. A previous value of 0 makes this infinite
            // or NaN.
            const double ret = (x[k] - x[k - 1]) / x[k - 1];
            // For example, a move from 10 to 11 gives 0.1: +0.1 if row k - 1 was above its
            // average, -0.1 otherwise.
            signedReturns[k] = ret * previousSide;
        }
        previousSide = x[k] > average ? 1.0 : -1.0;
    }
    return Core::FactorSeries::From(
        NanFreeWindow::Map(signedReturns, n, w, [&](int32_t i) { return WindowSum(signedReturns, i, w); }));
}

Core::FactorWindowSize MarOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    // Each output sums w signed returns, and each of those needs the previous row's w-row average,
    // so the reach is 2 * window_. It is widened to 64 bits so the doubling cannot overflow
    // int32_t.
    return OmbraOperatorMath::ExtendLeftWide(children, 2 * static_cast<int64_t>(window_));
}

} // namespace Lumo::Factor::Extension::Operators
