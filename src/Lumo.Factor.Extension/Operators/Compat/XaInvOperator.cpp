/*
 * Evaluates CSInv by mapping 1.0 / x over its one argument through MapRows; IEEE division turns
 * infinities into signed zeros and keeps NaN as NaN.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaInvOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaInvOperator::Evaluate(const Core::FactorOperatorContext& context,
                                           std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 1, 1, "CSInv expects 1 expression argument.");
    return XaOperatorArguments::MapRows(XaOperatorArguments::RowCount(context), arguments[0],
                                        [](double x) { return 1.0 / x; });
}

} // namespace Lumo::Factor::Extension::Operators
