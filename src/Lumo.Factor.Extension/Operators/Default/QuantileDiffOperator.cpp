/*
 * Differences a rolling q-quantile of the first argument between consecutive rows; the window
 * length and q come from the operator's fields. Evaluate keeps a sorted vector of the window's
 * non-NaN values, changed by one insertion and at most one erasure per row. A NanFreeWindow
 * decides whether the window ending at each row is full and free of NaN.
 * OmbraRollingMath::QuantileFromSortedBuffer reads the quantile from the sorted values.
 */
#include "Lumo.Factor.Extension/Operators/Default/QuantileDiffOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/NanFreeWindow.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraRollingMath.h"
#include "Platform/Exceptions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries QuantileDiffOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                  std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 2 && arguments.size() != 3) {
        throw Platform::FormatException(
            "QuantileDiff expects 2 or 3 expression args: QuantileDiff(x, window[, q]).");
    }
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const int32_t w = window_;
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(static_cast<std::size_t>(n), [&](double* out) {
        // The window's non-NaN values kept in ascending order as rows enter and leave: the
        // same multiset a copy and sort of the window gives, without sorting every row.
        if (w >= n) {
            // No window is full before the last row, so no row has a previous quantile.
            std::fill(out, out + n, NaN);
            return;
        }
        std::vector<double> sorted;
        sorted.reserve(static_cast<std::size_t>(w));
        NanFreeWindow window(x.span(), w);
        double previous = NaN;
        for (int32_t i = 0; i < n; ++i) {
            const double entering = x[static_cast<std::size_t>(i)];
            if (!std::isnan(entering)) {
                // upper_bound places a new value after its equals, which keeps sorted ascending.
                sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), entering), entering);
            }
            if (i >= w) {
                const double leaving = x[static_cast<std::size_t>(i - w)];
                if (!std::isnan(leaving)) {
                    // lower_bound finds a copy of the leaving value, which is present because it
                    // was inserted w rows earlier; equal copies are interchangeable.
                    sorted.erase(std::lower_bound(sorted.begin(), sorted.end(), leaving));
                }
            }
            const double current =
                window.Advance(i) ? OmbraRollingMath::QuantileFromSortedBuffer(sorted, w, q_) : NaN;
            // previous is NaN while the prior window was unusable, so the first numeric output is
            // at row w, one past the first full window. For example, w = 2 gives NaN at rows 0 and
            // 1.
            out[i] = i == 0 ? NaN : current - previous;
            previous = current;
        }
    }));
}

Core::FactorWindowSize QuantileDiffOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    // window_ rather than window_ - 1, because each output also needs the quantile of the window
    // ending one row earlier.
    return OmbraOperatorMath::ExtendLeft(children, window_);
}

} // namespace Lumo::Factor::Extension::Operators
