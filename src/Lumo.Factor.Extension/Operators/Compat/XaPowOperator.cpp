/*
 * Raises each row of x to the power held in the same row of n; both arguments are read as exactly
 * the instrument's row count.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaPowOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"

#include <cmath>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaPowOperator::Evaluate(const Core::FactorOperatorContext& context,
                                           std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 2, 2, "CSPow expects 2 expression arguments: CSPow(x, n).");
    // A short argument is padded with NaN, so those rows give pow(x, NaN), which is NaN unless x
    // is 1.
    return XaOperatorArguments::MapRows(XaOperatorArguments::RowCount(context), arguments[0], arguments[1],
                                        [](double x, double n) { return std::pow(x, n); });
}

} // namespace Lumo::Factor::Extension::Operators
