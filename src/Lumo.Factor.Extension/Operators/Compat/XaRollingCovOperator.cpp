/*
 * Computes the rolling covariance of x and y over window_ rows. Both arguments are read as exactly
 * n rows and handed to RollingCovLikePandas. The window comes from the constructor, not from the
 * third argument.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaRollingCovOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaRollingCovOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                  std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 3, 3,
                                      "TSCovariance expects 3 expression arguments: TSCovariance(x, y, p).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> x = XaOperatorArguments::Raw(arguments[0], n);
    const Platform::SharedArray<double> y = XaOperatorArguments::Raw(arguments[1], n);
    // The last two arguments are fixed here and are not taken from the expression.
    return Core::FactorSeries::From(XaCompatMath::RollingCovLikePandas(x.span(), y.span(), window_, 2, 1));
}

Core::FactorWindowSize XaRollingCovOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    // Each row's window reaches window_ - 1 rows back, for example 4 rows for p = 5.
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
