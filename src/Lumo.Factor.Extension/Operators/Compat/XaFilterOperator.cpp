/*
 * Applies TSFilter row by row through MapRows as x * cond: cond 1 keeps x, cond 0 gives 0 (but NaN
 * when x is NaN or infinite), and any other cond scales x.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaFilterOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaFilterOperator::Evaluate(const Core::FactorOperatorContext& context,
                                              std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 2, 2,
                                      "TSFilter expects 2 expression arguments: TSFilter(x, cond).");
    return XaOperatorArguments::MapRows(XaOperatorArguments::RowCount(context), arguments[0], arguments[1],
                                        [](double x, double cond) { return x * cond; });
}

} // namespace Lumo::Factor::Extension::Operators
