/*
 * Evaluates TSQuantile. The first argument is normalised, and the q_ quantile of each row's
 * trailing window of window_ rows is taken. The operator also reports that window_ - 1 earlier
 * rows are needed.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaTsQuantileOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaWindowOrder.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaTsQuantileOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                  std::span<const Core::FactorSeries> arguments) const
{
    // Only emptiness is rejected here. Any arguments after the first are accepted and ignored.
    if (arguments.empty()) {
        throw Platform::FormatException("TSQuantile expects at least 1 expression argument.");
    }
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> v = XaCompatMath::MaterializeNormalizedRollingSeries(arguments[0], n);
    // q_ and window_ are fixed at construction; the expression arguments do not change them.
    return Core::FactorSeries::From(XaWindowOrder::RollingQuantile(v.span(), window_, q_));
}

Core::FactorWindowSize XaTsQuantileOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    // A window of w rows reaches back w - 1 rows.
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
