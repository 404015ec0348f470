/*
 * Computes, for each row, the largest minus the smallest value among the last window_ rows of the
 * first argument. One WindowExtremes, built with minimum tracking on, supplies both extreme rows
 * at each step and tells whether the window is full and free of NaN. Every other row is NaN.
 */
#include "Lumo.Factor.Extension/Operators/Default/RollingGapOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Default/WindowExtremes.h"
#include "Platform/Exceptions.h"

#include <limits>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries RollingGapOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 2) {
        throw Platform::FormatException("RollingGap expects 2 expression arguments: RollingGap(x, window).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    // The span is cut to n rows, the length the WindowExtremes slides over.
    const std::span<const double> values = x.span().first(static_cast<std::size_t>(n));
    const int32_t w = window_;
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(static_cast<std::size_t>(n), [&](double* out) {
        WindowExtremes window(values, w, true);
        for (int32_t i = 0; i < n; ++i) {
            // Example: w = 3 and values 4, 1, 6 give 6 - 1 = 5 at row 2.
            out[i] = window.Advance(i) ? values[static_cast<std::size_t>(window.MaximumRow())] -
                                             values[static_cast<std::size_t>(window.MinimumRow())]
                                       : std::numeric_limits<double>::quiet_NaN();
        }
    }));
}

Core::FactorWindowSize RollingGapOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
