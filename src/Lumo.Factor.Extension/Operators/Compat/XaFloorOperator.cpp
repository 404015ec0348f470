/*
 * Evaluates CSFloor by mapping std::floor over its one argument through MapRows; NaN and
 * infinities pass through unchanged, and -0.5 becomes -1.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaFloorOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"

#include <cmath>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaFloorOperator::Evaluate(const Core::FactorOperatorContext& context,
                                             std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 1, 1, "CSFloor expects 1 expression argument.");
    return XaOperatorArguments::MapRows(XaOperatorArguments::RowCount(context), arguments[0],
                                        [](double x) { return std::floor(x); });
}

} // namespace Lumo::Factor::Extension::Operators
