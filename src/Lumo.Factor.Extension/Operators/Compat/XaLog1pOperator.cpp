/*
 * Evaluates CSLog1P by mapping log(x + 1.0) through MapRows rather than std::log1p, so the
 * addition rounds first: x = 1e-17 gives log(1.0) = 0.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaLog1pOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"

#include <cmath>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaLog1pOperator::Evaluate(const Core::FactorOperatorContext& context,
                                             std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 1, 1, "CSLog1P expects 1 expression argument.");
    return XaOperatorArguments::MapRows(XaOperatorArguments::RowCount(context), arguments[0],
                                        [](double x) { return std::log(x + 1.0); });
}

} // namespace Lumo::Factor::Extension::Operators
