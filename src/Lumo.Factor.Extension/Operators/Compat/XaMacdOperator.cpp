/*
 * Computes the MACD line for one instrument. The price argument is smoothed twice, with adjusted
 * exponential means of the short and long spans held by the operator, and the slow mean is
 * subtracted from the fast one row by row. The history request is unbounded because each
 * exponential mean depends on every earlier row.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaMacdOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"
#include "Platform/Checked.h"

#include <cstddef>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaMacdOperator::Evaluate(const Core::FactorOperatorContext& context,
                                            std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(
        arguments, 1, 3, "TSMacdCompat expects 1 to 3 expression args: TSMacdCompat(price[, short, long]).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    // Only the price is read here. The span arguments are only counted, and the spans come from
    // the constructor.
    const Platform::SharedArray<double> price = XaOperatorArguments::Raw(arguments[0], n);
    const Platform::SharedArray<double> fast = XaCompatMath::EwmSpanAdjustTrue(price.span(), shortSpan_);
    const Platform::SharedArray<double> slow = XaCompatMath::EwmSpanAdjustTrue(price.span(), longSpan_);
    return XaOperatorArguments::Result(n, [&](double* out) {
        for (std::size_t i = 0; i < price.size(); ++i) {
            // A NaN in either mean gives NaN on this row.
            out[i] = fast[i] - slow[i];
        }
    });
}

Core::FactorWindowSize XaMacdOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize>) const
{
    return {Platform::Int32Max, 0};
}

} // namespace Lumo::Factor::Extension::Operators
