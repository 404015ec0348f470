/*
 * Computes TSPercentile for one instrument. Without a window, every non-NaN value of the series is
 * gathered into one vector, and its single linear quantile fills every row. With a window, the
 * rolling quantile over p rows is handed to XaWindowOrder. The history request follows the same
 * split.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaPercentileOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaWindowOrder.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Platform/Checked.h"

#include <vector>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaPercentileOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                  std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 2, 3,
                                      "TSPercentile expects 2 or 3 expression args: TSPercentile(x, q[, p]).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> x = XaOperatorArguments::Raw(arguments[0], n);
    const std::span<const double> v = x.span();
    if (!window_) {
        std::vector<double> all(v.size());
        // all is sized to the whole series so that no value is dropped. count says how many
        // leading entries were filled, for example 2 for [1, NaN, 3].
        const int32_t count = XaOperatorArguments::CopyValid(v, 0, v.size(), all);
        const double quantile = XaCompatMath::QuantileLinear(all, count, q_);
        return Core::FactorSeries::From(Platform::SharedArray<double>::Filled(v.size(), quantile));
    }
    return Core::FactorSeries::From(XaWindowOrder::RollingQuantile(v, *window_, q_));
}

Core::FactorWindowSize XaPercentileOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    // A window of p rows needs p - 1 earlier rows; the whole-series quantile needs all of them.
    return OmbraOperatorMath::ExtendLeft(children, window_ ? *window_ - 1 : Platform::Int32Max);
}

} // namespace Lumo::Factor::Extension::Operators
