/*
 * Computes TSSma in one of two forms chosen at construction. The window form is a rolling mean
 * over window_ rows that skips NaN and keeps infinities. The smoothing form is an adjusted
 * exponential mean with the stored factor. The history request matches: p - 1 rows for the window
 * form, unbounded for the smoothing form.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaSmaOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Platform/Checked.h"

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaSmaOperator::Evaluate(const Core::FactorOperatorContext& context,
                                           std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 2, 3, "TSSma expects 2 or 3 expression args: TSSma(x, m[, n]).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> x = XaOperatorArguments::Raw(arguments[0], n);
    // Each constructor sets exactly one optional, so smoothing_ is set whenever window_ is empty.
    return Core::FactorSeries::From(window_ ? XaCompatMath::RollingMeanSkipNaNPreserveInf(x.span(), *window_)
                                            : XaCompatMath::EwmAdjustTrue(x.span(), *smoothing_));
}

Core::FactorWindowSize XaSmaOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    if (window_) {
        return OmbraOperatorMath::ExtendLeft(children, *window_ - 1);
    }
    return {Platform::Int32Max, 0};
}

} // namespace Lumo::Factor::Extension::Operators
