/*
 * Computes a conditional rolling sum. Each row's x is multiplied by its cond value, and the
 * products are summed over window_ rows with NaN skipped. The window comes from the constructor;
 * the p argument is only counted.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaSumIfOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"

#include <cstddef>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaSumIfOperator::Evaluate(const Core::FactorOperatorContext& context,
                                             std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 3, 3,
                                      "TSSumIf expects 3 expression arguments: TSSumIf(x, p, cond).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> x = XaOperatorArguments::Raw(arguments[0], n);
    const Platform::SharedArray<double> cond = XaOperatorArguments::Raw(arguments[2], n);
    std::vector<double> products(x.size());
    for (std::size_t i = 0; i < products.size(); ++i) {
        // cond is multiplied, not tested: 1 keeps x, 0 drops it and 2 doubles it. An x of inf with
        // cond 0 gives NaN, which the sum skips.
        products[i] = x[i] * cond[i];
    }
    return Core::FactorSeries::From(XaCompatMath::RollingSumSkipNaNPreserveInf(products, window_));
}

Core::FactorWindowSize XaSumIfOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
