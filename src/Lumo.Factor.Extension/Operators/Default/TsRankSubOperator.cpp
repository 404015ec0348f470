/*
 * Subtracts the rank of y within its rolling window from the rank of x within its own window, row
 * by row. OmbraRollingMath::RankPairs does the windowing and ranking and applies the lambda to
 * each row's two ranks. The window length comes from window_; the third argument is not read.
 */
#include "Lumo.Factor.Extension/Operators/Default/TsRankSubOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraRollingMath.h"
#include "Platform/Exceptions.h"

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries TsRankSubOperator::Evaluate(const Core::FactorOperatorContext& context,
                                              std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 3) {
        throw Platform::FormatException("TsRankSub expects 3 expression arguments: TsRankSub(x, y, window).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const auto y = OmbraOperatorMath::Values(arguments[1], n);
    return Core::FactorSeries::From(
        OmbraRollingMath::RankPairs(x.span(), y.span(), n, window_, [](double rx, double ry) { return rx - ry; }));
}

Core::FactorWindowSize TsRankSubOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    // A window ending at a row reaches window_ - 1 rows back.
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
