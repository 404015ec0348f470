/*
 * Takes the square root of each row of its single argument, read as exactly the instrument's row
 * count.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaSqrtOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"

#include <cmath>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaSqrtOperator::Evaluate(const Core::FactorOperatorContext& context,
                                            std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 1, 1, "CSSqrt expects 1 expression argument.");
    // std::sqrt gives NaN for negative values and keeps -0.0 as -0.0; padded rows stay NaN.
    return XaOperatorArguments::MapRows(XaOperatorArguments::RowCount(context), arguments[0],
                                        [](double x) { return std::sqrt(x); });
}

} // namespace Lumo::Factor::Extension::Operators
