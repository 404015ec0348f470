/*
 * Divides the rolling values of two series pairwise, row by row, using the window fixed at
 * construction. The third expression argument is only counted; its values are not read here.
 */
#include "Lumo.Factor.Extension/Operators/TsRankDivOperator.h"

#include "Lumo.Factor.Extension/Operators/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/OmbraRollingMath.h"
#include "Platform/Exceptions.h"

#include <vector>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries TsRankDivOperator::Evaluate(const Core::FactorOperatorContext& context,
                                              std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 3) {
        throw Platform::FormatException("TsRankDiv expects 3 expression arguments: TsRankDiv(x, y, window).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const auto y = OmbraOperatorMath::Values(arguments[1], n);
    std::vector<double> rx(static_cast<std::size_t>(n));
    std::vector<double> ry(static_cast<std::size_t>(n));
    // RankPairs fills rx and ry with one value per row, taken from x and y over window_ rows.
    OmbraRollingMath::RankPairs(x.span(), y.span(), window_, rx, ry);
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(static_cast<std::size_t>(n), [&](double* out) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            out[i] = rx[i] / ry[i];
        }
    }));
}

Core::FactorWindowSize TsRankDivOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    // The first row needs window_ - 1 rows of history before it, on top of the children's own left
    // extent.
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
