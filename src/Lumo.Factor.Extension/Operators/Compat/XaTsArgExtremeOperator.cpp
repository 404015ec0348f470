/*
 * Evaluates TSArgMax, TSArgMin, TSHighDay and TSLowDay by one rule. The first argument is
 * normalised, and each row's window is scanned for how many rows back its extreme lies. The day
 * forms add one to that count. The operator also reports how far its window reaches back, so the
 * rows before the first output row are supplied.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaTsArgExtremeOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaWindowOrder.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaTsArgExtremeOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                    std::span<const Core::FactorSeries> arguments) const
{
    // Only arguments[0] is read. The window length comes from window_, not from the second
    // argument.
    XaOperatorArguments::RequireCount(arguments, 2, 2,
                                      "TSArgMax/TSArgMin/TSHighDay/TSLowDay expects 2 expression arguments: F(x, p).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> v = XaCompatMath::MaterializeNormalizedRollingSeries(arguments[0], n);
    // maximum_ picks between the largest and the smallest value. The result is a row count per
    // row, with 0 meaning the current row.
    const Platform::SharedArray<double> since = XaWindowOrder::RollingRowsSinceExtreme(v.span(), window_, maximum_);
    if (!dayForm_) {
        return Core::FactorSeries::From(since);
    }
    // The day form shifts the count by one. An extreme at the current row gives 0 + 1 = 1, and one
    // three rows back gives 4. A NaN count stays NaN after the addition.
    return XaOperatorArguments::MapRows(n, Core::FactorSeries::From(since), [](double rows) { return rows + 1.0; });
}

Core::FactorWindowSize XaTsArgExtremeOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    // A window of w rows needs w - 1 rows before the first output row. For example, window 5
    // extends the children by 4.
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
